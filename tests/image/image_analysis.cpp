/*
 * Takes a linked firmware image apart for checking, from its ELF file, its Intel HEX file and its
 * disassembly text. readElf keeps the raw file bytes beside the decoded tables, so that later
 * queries such as startupCallees can still read section contents through Elf::word. The size
 * figures join section addresses to segments to learn where the bytes lie in flash. startupCallees
 * yields a list of the kind estimateStack needs to follow the calls out of _reset. A damaged ELF
 * file ends in an exception, whereas readHex and estimateStack gather messages in their results,
 * so a caller has to look at those before relying on the numbers.
 */
#include "image_analysis.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace imagecheck {

namespace {

// Bytes 78 56 34 12 give 0x12345678 whatever the host's byte order. The bounds check makes a bad
// offset in a header an exception, not a read past the buffer.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    if (at + 4 > b.size()) throw std::runtime_error("ELF file truncated");
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t le16(const std::vector<uint8_t>& b, size_t at) {
    if (at + 2 > b.size()) throw std::runtime_error("ELF file truncated");
    return uint16_t(b[at] | b[at + 1] << 8);
}
// Unlike le32 this does not throw: an offset beyond the file gives an empty string, and a name
// without its terminator ends with the file.
std::string cstring(const std::vector<uint8_t>& b, size_t at) {
    std::string s;
    while (at < b.size() && b[at] != 0) s.push_back(char(b[at++]));
    return s;
}

}  // namespace

// The pointer leads into `sections`, so it lasts only while the Elf lives and that vector is
// unchanged. The first of several equal names wins; null means none.
const Section* Elf::section(const std::string& name) const {
    for (const Section& s : sections)
        if (s.name == name) return &s;
    return nullptr;
}
const Symbol* Elf::symbol(const std::string& name) const {
    for (const Symbol& s : symbols)
        if (s.name == name) return &s;
    return nullptr;
}
// Takes an offset in the file, not an address: add a section's `offset` to the position within it.
uint32_t Elf::word(uint32_t fileOffset) const { return le32(file, fileOffset); }

Elf readElf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    Elf e;
    e.file.assign(std::istreambuf_iterator<char>(in), {});
    const auto& b = e.file;
    // 52 bytes is the size of the ELF32 header, so once this has passed, the fixed header fields
    // below lie within the file.
    if (b.size() < 52 || b[0] != 0x7F || b[1] != 'E' || b[2] != 'L' || b[3] != 'F' || b[4] != 1 || b[5] != 1)
        throw std::runtime_error(path + " is not a 32-bit little-endian ELF file");
    e.machine = le16(b, 18);
    e.entry = le32(b, 24);
    uint32_t phoff = le32(b, 28), shoff = le32(b, 32);
    e.flags = le32(b, 36);
    uint16_t phentsize = le16(b, 42), phnum = le16(b, 44), shentsize = le16(b, 46), shnum = le16(b, 48),
             shstrndx = le16(b, 50);
    for (unsigned i = 0; i < phnum; ++i) {
        // The stride comes from the header, so entries longer than the fields read here still
        // work. The seven words follow the ELF32 order: type, offset, virtual address, physical
        // address, file size, memory size, flags.
        size_t p = phoff + size_t(i) * phentsize;
        e.segments.push_back({le32(b, p), le32(b, p + 4), le32(b, p + 8), le32(b, p + 12), le32(b, p + 16),
                              le32(b, p + 20), le32(b, p + 24)});
    }
    // Names wait for a second pass, because the section holding their text may itself come later
    // in the table. This vector runs parallel to `sections`.
    std::vector<uint32_t> nameOffsets;
    for (unsigned i = 0; i < shnum; ++i) {
        size_t s = shoff + size_t(i) * shentsize;
        Section sec;
        nameOffsets.push_back(le32(b, s));
        sec.type = le32(b, s + 4);
        sec.flags = le32(b, s + 8);
        sec.addr = le32(b, s + 12);
        sec.offset = le32(b, s + 16);
        sec.size = le32(b, s + 20);
        e.sections.push_back(sec);
    }
    if (shstrndx < e.sections.size()) {
        for (size_t i = 0; i < e.sections.size(); ++i)
            e.sections[i].name = cstring(b, e.sections[shstrndx].offset + nameOffsets[i]);
    }
    for (size_t i = 0; i < e.sections.size(); ++i) {
        const Section& symtab = e.sections[i];
        if (symtab.type != 2 /* SHT_SYMTAB */) continue;
        size_t s = shoff + i * shentsize;
        // The section header's link field is the index of the symbol table's string table; `at`
        // throws if there is no such section.
        uint32_t link = le32(b, s + 24);
        const Section& strtab = e.sections.at(link);
        for (uint32_t at = symtab.offset; at + 16 <= symtab.offset + symtab.size; at += 16) {
            Symbol sym;
            sym.name = cstring(b, strtab.offset + le32(b, at));
            sym.value = le32(b, at + 4);
            sym.size = le32(b, at + 8);
            sym.info = b[at + 12];
            sym.other = b[at + 13];
            sym.shndx = le16(b, at + 14);
            e.symbols.push_back(sym);
        }
    }
    return e;
}

// Faulty lines are noted and reading goes on, so one call can report several of them.
Hex readHex(const std::string& path) {
    Hex h;
    std::ifstream in(path);
    if (!in) {
        h.errors.push_back("cannot open " + path);
        return h;
    }
    std::string line;
    // Upper half of the address, in force for the data records until the next type 4 record
    // changes it.
    uint32_t upper = 0;
    bool ended = false;
    int lineNo = 0;
    // Accepts upper-case digits only. `ok` is cleared but never set here, so one flag can serve a
    // whole line.
    auto hexByte = [](const std::string& s, size_t at, bool& ok) -> unsigned {
        unsigned v = 0;
        for (size_t i = at; i < at + 2; ++i) {
            char c = i < s.size() ? s[i] : '?';
            v <<= 4;
            if (c >= '0' && c <= '9') v |= unsigned(c - '0');
            else if (c >= 'A' && c <= 'F') v |= unsigned(c - 'A' + 10);
            else ok = false;
        }
        return v;
    };
    while (std::getline(in, line)) {
        ++lineNo;
        std::string where = "line " + std::to_string(lineNo) + ": ";
        if (ended) {
            h.errors.push_back(where + "record after the end-of-file record");
            break;
        }
        // The shortest record is a colon and five bytes of two digits each, 11 characters. A
        // carriage return left at the end makes the digit count odd and is rejected too.
        if (line.size() < 11 || line[0] != ':' || (line.size() - 1) % 2 != 0) {
            h.errors.push_back(where + "not a record: " + line);
            continue;
        }
        bool ok = true;
        std::vector<unsigned> rec;
        for (size_t i = 1; i < line.size(); i += 2) rec.push_back(hexByte(line, i, ok));
        // The five bytes beyond the data are count, two of address, type and checksum. In
        // :0400000001020304F2 the count is 4 and there are 9 bytes; they add up to 0x100, whose
        // low byte is 0 as the next check wants.
        if (!ok || rec.size() != rec[0] + 5u) {
            h.errors.push_back(where + "malformed record: " + line);
            continue;
        }
        unsigned sum = 0;
        for (unsigned v : rec) sum += v;
        if ((sum & 0xFF) != 0) h.errors.push_back(where + "checksum wrong: " + line);
        unsigned count = rec[0], offset = rec[1] << 8 | rec[2], type = rec[3];
        h.recordTypes.insert(int(type));
        switch (type) {
            case 0:
                for (unsigned i = 0; i < count; ++i) {
                    uint32_t addr = upper + offset + i;
                    // emplace does not overwrite: of a byte given twice, the first value stays.
                    if (!h.bytes.emplace(addr, uint8_t(rec[4 + i])).second)
                        h.errors.push_back(where + "byte given twice");
                }
                break;
            case 1:
                ended = true;
                break;
            case 4:
                // Data bytes 1D 00 make `upper` 0x1D000000; a data record at offset 0x0010 then
                // starts at 0x1D000010.
                if (count != 2) h.errors.push_back(where + "extended linear address record of wrong length");
                else upper = (rec[4] << 8 | rec[5]) << 16;
                break;
            default:
                h.errors.push_back(where + "record type " + std::to_string(type) + " not expected");
        }
    }
    if (!ended) h.errors.push_back("no end-of-file record");
    return h;
}

// Initialised data runs at a RAM address but is stored in flash. With a segment at virtual
// 0xA0000000 and physical 0x1D004000, a section at 0xA0000010 loads from 0x1D004010. The section
// must fit wholly in the segment; if none holds it, its own address is returned.
uint32_t loadAddress(const Elf& elf, const Section& section) {
    for (const Segment& seg : elf.segments) {
        if (seg.type == 1 && section.addr >= seg.vaddr && section.addr + section.size <= seg.vaddr + seg.memsz &&
            seg.memsz > 0)
            return seg.paddr + (section.addr - seg.vaddr);
    }
    return section.addr;
}

bool isLoaded(const Section& section) {
    return (section.flags & 0x2 /* SHF_ALLOC */) && section.type != 8 /* SHT_NOBITS */ && section.size > 0;
}

// Initialised data counts twice, in flash by its load address and in RAM by its run address;
// zero-filled sections count in RAM only.
Sizes sizesOf(const Elf& elf) {
    Sizes s;
    for (const Section& sec : elf.sections) {
        if (!(sec.flags & 0x2) || sec.size == 0) continue;
        if (isLoaded(sec)) {
            uint32_t lma = loadAddress(elf, sec);
            if (lma >= kProgramFlash && lma < kProgramFlash + kProgramFlashSize) s.programFlash += sec.size;
            if (lma >= kBootFlash && lma < kBootFlash + kBootFlashSize) s.bootFlash += sec.size;
        }
        // A high-water mark, not a sum, so alignment gaps count: a section of 0x40 bytes at RAM
        // offset 0x100 gives 0x140.
        if (sec.addr >= kRamVirtual && sec.addr < kRamVirtual + kRamSize)
            s.ramStatic = std::max(s.ramStatic, sec.addr + sec.size - kRamVirtual);
    }
    return s;
}

std::vector<uint32_t> startupCallees(const Elf& elf) {
    std::vector<uint32_t> callees;
    if (const Symbol* m = elf.symbol("main")) callees.push_back(m->value);
    // Each word of .init_array is the address of a constructor, read from the file's copy of the
    // section.
    if (const Section* init = elf.section(".init_array")) {
        for (uint32_t at = 0; at + 4 <= init->size; at += 4) callees.push_back(elf.word(init->offset + at));
    }
    return callees;
}

// Collects frames and jumps from the text, turns jumps into call edges, then takes the costliest
// path from _reset. A function that never lowers $sp counts as 0 bytes.
StackEstimate estimateStack(const std::string& disassembly, const std::vector<uint32_t>& startup) {
    struct Function {
        std::string name;
        uint32_t frame = 0;
        bool frameSeen = false;
        std::set<uint32_t> callees;
        bool indirect = false;
    };
    std::map<uint32_t, Function> functions;
    StackEstimate est;
    // These patterns expect `$` register names, a comma and space between operands, and decimal
    // numbers. An operand written 0x1234 would be read as 0, so a change of disassembler or its
    // options affects the result.
    static const std::regex header(R"(^([0-9a-f]+) <([^>]+)>:$)");
    static const std::regex insn(R"(^\s*([0-9a-f]+):\s+(\S+)\s*(.*)$)");
    static const std::regex frame(R"(^\$sp, \$sp, (-?\d+))");
    static const std::regex target(R"(^(\d+))");
    std::istringstream in(disassembly);
    std::string line;
    Function* current = nullptr;
    uint32_t currentStart = 0;
    struct Jump {
        uint32_t from, pc, to;
        bool link;
    };
    // Jumps are resolved after the whole text is read, since a target may be a function further
    // down.
    std::vector<Jump> jumps;
    // Addresses formed by lui + addiu: the functions among them may be
    // installed as interrupt handlers.
    std::map<std::string, uint32_t> upper;
    std::set<uint32_t> addressesTaken;
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_match(line, m, header)) {
            currentStart = uint32_t(std::stoul(m[1], nullptr, 16));
            current = &functions[currentStart];
            current->name = m[2];
            continue;
        }
        if (!current || !std::regex_match(line, m, insn)) continue;
        std::string op = m[2], args = m[3];
        std::smatch a;
        // The first lowering of $sp is taken as the frame: -24 gives 24 bytes. The positive
        // adjustment on return is passed over.
        if (op == "addiu" && !current->frameSeen && std::regex_search(args, a, frame)) {
            long n = std::stol(a[1]);
            if (n < 0) {
                current->frame = uint32_t(-n);
                current->frameSeen = true;
            }
        } else if ((op == "jal" || op == "j") && std::regex_search(args, a, target)) {
            // objdump gives the 28-bit target within the jump's 256 MB region.
            uint32_t pc = uint32_t(std::stoul(m[1], nullptr, 16));
            jumps.push_back({currentStart, pc, (pc & 0xF0000000u) | (uint32_t(std::stoul(a[1])) & 0x0FFFFFFFu),
                             op == "jal"});
        } else if (op == "jalr") {
            // The target is in a register. Below, _reset and __interrupt_common get their callees
            // by other means; elsewhere this becomes a reported problem.
            current->indirect = true;
        } else if (op == "lui") {
            std::smatch l;
            static const std::regex luiArgs(R"(^(\$\w+), (\d+))");
            if (std::regex_search(args, l, luiArgs)) upper[l[1]] = uint32_t(std::stoul(l[2])) << 16;
        } else if (op == "addiu") {
            // The low half is signed: lui 40193 (0x9D010000) with addiu -16384 forms 0x9D00C000.
            // Data addresses are collected as well and drop out later, when only function starts
            // are kept.
            std::smatch l;
            static const std::regex addiuArgs(R"(^(\$\w+), (\$\w+), (-?\d+))");
            if (std::regex_search(args, l, addiuArgs) && upper.count(l[2]))
                addressesTaken.insert(upper[l[2]] + uint32_t(std::stol(l[3])));
        }
    }
    // A jump to another function's start is a call (or a tail call, counted
    // as a call: an upper bound); jumps inside a function are its loops.
    // A call that lands on no function's start is a mislinked jump (a jal
    // reaches its own 256 MB region only).
    for (const Jump& j : jumps) {
        if (functions.count(j.to) && j.to != j.from) functions[j.from].callees.insert(j.to);
        else if (j.link) {
            char text[80];
            std::snprintf(text, sizeof text, "jal at 0x%08x to 0x%08x, which starts no function", j.pc, j.to);
            est.problems.push_back(text);
        }
    }
    uint32_t resetAddr = 0, interruptAddr = 0;
    bool haveReset = false, installsHandlers = false;
    for (auto& [addr, f] : functions) {
        if (f.name == "INT_SetHandler") installsHandlers = true;
    }
    for (auto& [addr, f] : functions) {
        if (f.name == "__interrupt_common") {
            // Calls the installed handler: any function whose address the
            // program forms (an upper bound).
            interruptAddr = addr;
            f.indirect = false;
            for (uint32_t a : addressesTaken)
                if (functions.count(a) && a != addr) f.callees.insert(a);
        } else if (f.name == "_reset") {
            resetAddr = addr;
            haveReset = true;
            f.indirect = false;
            for (uint32_t c : startup) {
                if (functions.count(c)) f.callees.insert(c);
                else est.problems.push_back("start-up callee at " + std::to_string(c) + " is not a function");
            }
        } else if (f.indirect) {
            est.problems.push_back("indirect call in " + f.name + ": its callees are unknown");
        }
    }
    if (!haveReset) {
        est.problems.push_back("no _reset in the disassembly");
        return est;
    }
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> memo;  // depth, deepest callee
    std::set<uint32_t> onPath;
    std::function<uint32_t(uint32_t)> depth = [&](uint32_t addr) -> uint32_t {
        if (auto it = memo.find(addr); it != memo.end()) return it->second.first;
        Function& f = functions[addr];
        // A cycle is cut here by counting the repeated function as 0, so with this problem
        // reported the depth is no upper bound.
        if (onPath.count(addr)) {
            est.problems.push_back("recursion through " + f.name);
            return 0;
        }
        onPath.insert(addr);
        uint32_t best = 0, bestCallee = 0;
        for (uint32_t c : f.callees) {
            uint32_t d = depth(c);
            // `>=` and not `>`: a callee of depth 0 must still be recorded, or the path walk below
            // would go on to address 0.
            if (d >= best) {
                best = d;
                bestCallee = c;
            }
        }
        onPath.erase(addr);
        // A frame of 24 over callees of depth 16 and 40 gives 64.
        memo[addr] = {f.frame + best, f.callees.empty() ? 0 : bestCallee};
        return f.frame + best;
    };
    est.deepest = depth(resetAddr);
    // Interrupts of priorities 1 to 6 nest on the stack of the code they
    // interrupt, one above the other at most (priority 7 has its own stack).
    if (installsHandlers && interruptAddr != 0) est.deepest += kNestedPriorities * depth(interruptAddr);
    // Follows the deepest callees from _reset only; the interrupt share of `deepest` does not
    // appear in the path. The size limit ends the walk when recursion has made the chain circular.
    for (uint32_t at = resetAddr;;) {
        est.path.push_back(functions[at].name);
        uint32_t next = memo[at].second;
        if (functions[at].callees.empty() || est.path.size() > functions.size()) break;
        at = next;
    }
    return est;
}

}  // namespace imagecheck
