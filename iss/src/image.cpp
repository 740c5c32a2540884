#include "iss/image.h"

#include <elf.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "runner/bounded_read.h"

namespace iss {

namespace {

// Virtual addresses in KSEG0/KSEG1 fold onto the physical map (a linker
// script that gave no load addresses leaves them in p_paddr).
uint32_t physicalOf(uint32_t address) {
    return (address >= 0x80000000u && address < 0xC0000000u) ? (address & 0x1FFFFFFFu) : address;
}

template <typename T>
bool readAt(const std::vector<uint8_t>& file, size_t offset, T& out) {
    if (offset > file.size() || file.size() - offset < sizeof(T)) return false;
    std::memcpy(&out, file.data() + offset, sizeof(T));
    return true;
}

std::string hex32(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

// Each segment must lie within the 32-bit physical address space.
std::optional<std::string> checkSegments(const Image& image) {
    for (const ImageSegment& s : image.segments) {
        if (s.bytes.size() > 0x100000000ull - s.phys) {
            return std::to_string(s.bytes.size()) + " bytes at physical " + hex32(s.phys) +
                   " run past the end of the address space";
        }
    }
    return std::nullopt;
}

}  // namespace

std::string symbolize(const std::vector<ImageSymbol>& symbols, uint32_t address) {
    auto after = std::upper_bound(symbols.begin(), symbols.end(), address,
                                  [](uint32_t a, const ImageSymbol& s) { return a < s.address; });
    const ImageSymbol* nearest = nullptr;
    // A symbol at the address, else a sized symbol that holds it (among the
    // nearest few below it), else the nearest label below it.
    int looked = 0;
    for (auto it = after; it != symbols.begin() && looked < 16; ++looked) {
        --it;
        if (it->address == address || (it->size != 0 && address - it->address < it->size)) {
            nearest = &*it;
            break;
        }
        if (nearest == nullptr && it->size == 0 && address - it->address < 0x10000) nearest = &*it;
    }
    if (nearest == nullptr) return "";
    char offset[16];
    std::snprintf(offset, sizeof offset, "+0x%x", address - nearest->address);
    return "<" + nearest->name + offset + ">";
}

std::optional<std::string> parseElf(const std::vector<uint8_t>& file, Image& out) {
    Elf32_Ehdr eh;
    if (!readAt(file, 0, eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0) return "not an ELF file";
    if (eh.e_ident[EI_CLASS] != ELFCLASS32 || eh.e_ident[EI_DATA] != ELFDATA2LSB || eh.e_machine != EM_MIPS) {
        return "not a 32-bit little-endian MIPS ELF file";
    }
    if (eh.e_type != ET_EXEC) return "not an ELF executable (type " + std::to_string(eh.e_type) + ")";
    if (eh.e_phentsize != sizeof(Elf32_Phdr) && eh.e_phnum != 0) return "unexpected ELF program header size";
    for (unsigned i = 0; i < eh.e_phnum; ++i) {
        Elf32_Phdr ph;
        if (!readAt(file, eh.e_phoff + size_t{i} * sizeof(Elf32_Phdr), ph)) return "truncated ELF program headers";
        if (ph.p_type != PT_LOAD || ph.p_filesz == 0) continue;
        if (ph.p_offset > file.size() || file.size() - ph.p_offset < ph.p_filesz) {
            return "ELF segment " + std::to_string(i) + " lies beyond the end of the file";
        }
        ImageSegment s;
        s.phys = physicalOf(ph.p_paddr);
        s.bytes.assign(file.begin() + ph.p_offset, file.begin() + ph.p_offset + ph.p_filesz);
        out.segments.push_back(std::move(s));
    }
    if (out.segments.empty()) return "the ELF file has nothing to load";
    out.entry = eh.e_entry;
    // The symbol table, if any: functions and objects with a name (bounded
    // by the file's size, as everything read here).
    if (eh.e_shentsize == sizeof(Elf32_Shdr)) {
        for (unsigned i = 0; i < eh.e_shnum; ++i) {
            Elf32_Shdr sh;
            if (!readAt(file, eh.e_shoff + size_t{i} * sizeof(Elf32_Shdr), sh) || sh.sh_type != SHT_SYMTAB) continue;
            Elf32_Shdr strtab;
            if (!readAt(file, eh.e_shoff + size_t{sh.sh_link} * sizeof(Elf32_Shdr), strtab)) break;
            if (strtab.sh_offset > file.size() || file.size() - strtab.sh_offset < strtab.sh_size) break;
            for (size_t k = 1; k < sh.sh_size / sizeof(Elf32_Sym); ++k) {
                Elf32_Sym sym;
                if (!readAt(file, sh.sh_offset + k * sizeof(Elf32_Sym), sym)) break;
                unsigned type = ELF32_ST_TYPE(sym.st_info);
                if ((type != STT_FUNC && type != STT_OBJECT && type != STT_NOTYPE) || sym.st_shndx == SHN_UNDEF ||
                    sym.st_shndx >= SHN_LORESERVE || sym.st_name == 0 || sym.st_name >= strtab.sh_size) {
                    continue;
                }
                const char* name = reinterpret_cast<const char*>(file.data() + strtab.sh_offset + sym.st_name);
                size_t length = strnlen(name, strtab.sh_size - sym.st_name);
                if (length == 0 || name[0] == '.' || name[0] == '$') continue;  // section and mapping symbols
                out.symbols.push_back({sym.st_value, sym.st_size, std::string(name, length)});
            }
            break;
        }
        std::stable_sort(out.symbols.begin(), out.symbols.end(),
                         [](const ImageSymbol& a, const ImageSymbol& b) { return a.address < b.address; });
    }
    return checkSegments(out);
}

namespace {

int nibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// One pass over the text, a line at a time, without copying it.
std::optional<std::string> parseHexText(const char* text, size_t size, Image& out) {
    uint32_t upper = 0;  // from type 02 or 04 records
    size_t lineNo = 0;
    bool ended = false;
    auto at = [&lineNo](const std::string& what) { return "line " + std::to_string(lineNo) + ": " + what; };
    // The longest record: a byte count of 255, then address, type and checksum.
    constexpr size_t kMaxRecord = 255 + 5;
    uint8_t rec[kMaxRecord];
    size_t pos = 0;
    while (pos < size) {
        const char* line = text + pos;
        const void* newline = std::memchr(line, '\n', size - pos);
        size_t length = newline != nullptr ? static_cast<size_t>(static_cast<const char*>(newline) - line) : size - pos;
        pos += length + (newline != nullptr ? 1 : 0);
        ++lineNo;
        if (length > 0 && line[length - 1] == '\r') --length;
        if (length == 0) continue;
        if (ended) return at("record after the end-of-file record");
        if (line[0] != ':') return at("a record must start with ':'");
        if (length < 11 || (length - 1) % 2 != 0) return at("malformed record");
        const size_t bytes = (length - 1) / 2;
        for (size_t i = 0; i < bytes; ++i) {
            int h = nibble(line[1 + 2 * i]), l = nibble(line[2 + 2 * i]);
            if (h < 0 || l < 0) return at("not a hexadecimal digit");
            if (i < kMaxRecord) rec[i] = static_cast<uint8_t>(h * 16 + l);
        }
        size_t count = rec[0];
        if (bytes != count + 5) return at("the byte count does not match the record's length");
        uint8_t sum = 0;
        for (size_t i = 0; i < bytes; ++i) sum = static_cast<uint8_t>(sum + rec[i]);
        if (sum != 0) return at("checksum mismatch");
        uint32_t offset = (uint32_t{rec[1]} << 8) | rec[2];
        uint8_t type = rec[3];
        const uint8_t* data = rec + 4;
        switch (type) {
            case 0x00: {
                uint32_t address = upper + offset;
                if (!out.segments.empty()) {
                    ImageSegment& last = out.segments.back();
                    if (last.phys + last.bytes.size() == address) {
                        last.bytes.insert(last.bytes.end(), data, data + count);
                        break;
                    }
                }
                out.segments.push_back(ImageSegment{address, std::vector<uint8_t>(data, data + count)});
                break;
            }
            case 0x01:
                if (count != 0) return at("end-of-file record with data");
                ended = true;
                break;
            case 0x02:
                if (count != 2) return at("extended segment address record needs 2 bytes");
                upper = ((uint32_t{data[0]} << 8) | data[1]) << 4;
                break;
            case 0x03:
                if (count != 4) return at("start segment address record needs 4 bytes");
                break;
            case 0x04:
                if (count != 2) return at("extended linear address record needs 2 bytes");
                upper = ((uint32_t{data[0]} << 8) | data[1]) << 16;
                break;
            case 0x05:
                if (count != 4) return at("start linear address record needs 4 bytes");
                out.entry = (uint32_t{data[0]} << 24) | (uint32_t{data[1]} << 16) | (uint32_t{data[2]} << 8) | data[3];
                break;
            default: return at("unknown record type " + std::to_string(type));
        }
    }
    if (!ended) return "no end-of-file record";
    for (ImageSegment& s : out.segments) s.phys = physicalOf(s.phys);
    if (out.segments.empty()) return "the HEX file holds no data";
    return checkSegments(out);
}

}  // namespace

std::optional<std::string> parseHex(const std::string& text, Image& out) {
    return parseHexText(text.data(), text.size(), out);
}

std::optional<std::string> readImage(const std::string& path, Image& out) {
    // Whole, before anything is parsed: a FIFO or a device is refused at
    // once, a file above the limit after reading one byte past it.
    std::vector<uint8_t> file;
    if (auto error = sim::readFileBounded(path, sim::kMaxImageBytes, file)) return error;
    std::optional<std::string> error;
    if (file.size() >= 4 && std::memcmp(file.data(), ELFMAG, SELFMAG) == 0) {
        error = parseElf(file, out);
    } else if (!file.empty() && file[0] == ':') {
        error = parseHexText(reinterpret_cast<const char*>(file.data()), file.size(), out);
    } else {
        error = "neither an ELF file nor an Intel HEX file";
    }
    if (error) return path + ": " + *error;
    return std::nullopt;
}

}  // namespace iss
