/*
 * Turns an ELF executable or Intel HEX text into segments at physical addresses plus an entry
 * address, and names addresses from the ELF symbol table. ELF input passes through a byte source
 * that checks each range before fetching it, first for the header, then for the segments, and
 * later for the symbols. Readers return nothing on success and a message on failure, when the
 * output image may already be partly filled. Symbols read from a path are loaded at their first
 * use and shared through the image's table, so a bad symbol table does not stop a program from
 * loading.
 */
#include "iss/image.h"

#include <elf.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "regs/addresses.h"
#include "runner/bounded_read.h"
#include "sim/hex.h"

namespace iss {

namespace {

// Virtual addresses in KSEG0/KSEG1 fold onto the physical map (a linker
// script that gave no load addresses leaves them in p_paddr).
uint32_t physicalOf(uint32_t address) { return pic32::foldKseg01(address); }

// The bytes of an ELF file by offset: a copy in memory (parseElf), or the
// file itself, read in parts as they are needed (readImage).
class ElfBytes {
public:
    virtual ~ElfBytes() = default;
    virtual uint64_t size() const = 0;
    // `n` bytes at `offset`: false unless all of them lie in the file.
    bool read(uint64_t offset, void* out, size_t n) const { return holds(offset, n) && fetch(offset, out, n); }
    // The bytes land in T unconverted, so T must be a plain struct and the host must share the
    // file's little-endian order.
    template <typename T>
    bool readAt(uint64_t offset, T& out) const {
        return read(offset, &out, sizeof(T));
    }
    // Subtracting after the first test avoids the wrap that offset + n could have. With a size of
    // 100 and an offset of 90, 10 bytes fit and 11 do not; zero bytes at offset 100 still count as
    // held.
    bool holds(uint64_t offset, uint64_t n) const { return offset <= size() && size() - offset >= n; }

private:
    // Called through read() alone, after holds() has accepted the range, so implementations need
    // no bounds check of their own.
    virtual bool fetch(uint64_t offset, void* out, size_t n) const = 0;
};

class MemoryBytes final : public ElfBytes {
public:
    explicit MemoryBytes(const std::vector<uint8_t>& file) : file_(file) {}
    uint64_t size() const override { return file_.size(); }

private:
    // A reference, not a copy: the caller's vector must outlive every read through this object.
    const std::vector<uint8_t>& file_;
    bool fetch(uint64_t offset, void* out, size_t n) const override {
        // An empty vector may give a null data(), which memcpy must not receive even for zero
        // bytes.
        if (n != 0) std::memcpy(out, file_.data() + offset, n);
        return true;
    }
};

class FileBytes final : public ElfBytes {
public:
    explicit FileBytes(sim::BoundedFile&& file) : file_(std::move(file)) {}
    uint64_t size() const override { return file_.size(); }

private:
    sim::BoundedFile file_;
    bool fetch(uint64_t offset, void* out, size_t n) const override { return file_.readAt(offset, out, n); }
};

using sim::hex32;

// Each segment must lie within the 32-bit physical address space.
std::optional<std::string> checkSegments(const Image& image) {
    for (const ImageSegment& s : image.segments) {
        // The 64-bit constant keeps the room left exact: at 0xfffffff0 there are 16 bytes, so a
        // segment of 16 passes, ending at the very top, and one of 17 is refused.
        if (s.bytes.size() > 0x100000000ull - s.phys) {
            return std::to_string(s.bytes.size()) + " bytes at physical " + hex32(s.phys) +
                   " run past the end of the address space";
        }
    }
    return std::nullopt;
}

}  // namespace

// Needs the symbols sorted by address. An exact hit still carries its offset, as in "<main+0x0>",
// and an address with no suitable symbol gives an empty string.
std::string symbolize(const std::vector<ImageSymbol>& symbols, uint32_t address) {
    // The first symbol beyond the address; the walk goes down from there, so among symbols at the
    // same address the last one in the list wins.
    auto after = std::upper_bound(symbols.begin(), symbols.end(), address,
                                  [](uint32_t a, const ImageSymbol& s) { return a < s.address; });
    const ImageSymbol* nearest = nullptr;
    // A symbol at the address, else a sized symbol that holds it (among the
    // nearest few below it), else the nearest label below it.
    int looked = 0;
    // A label found on the way does not end the walk, since a sized symbol further down may still
    // hold the address. For 0x1010, a label at 0x1008 is noted first, then a function at 0x1000 of
    // size 0x40 replaces it, giving offset 0x10. Sixteen steps bound the cost where no symbol
    // fits.
    for (auto it = after; it != symbols.begin() && looked < 16; ++looked) {
        --it;
        if (it->address == address || (it->size != 0 && address - it->address < it->size)) {
            nearest = &*it;
            break;
        }
        // Keeps just the first label met, which is the nearest, and only within 64 KiB. A sized
        // symbol that ends before the address is not used as a label.
        if (nearest == nullptr && it->size == 0 && address - it->address < 0x10000) nearest = &*it;
    }
    if (nearest == nullptr) return "";
    char offset[16];
    std::snprintf(offset, sizeof offset, "+0x%x", address - nearest->address);
    return "<" + nearest->name + offset + ">";
}

namespace {

// The loaded segments (PT_LOAD with bytes in the file) and the entry.
std::optional<std::string> readSegments(const ElfBytes& file, const Elf32_Ehdr& eh, Image& out) {
    if (eh.e_phentsize != sizeof(Elf32_Phdr) && eh.e_phnum != 0) return "unexpected ELF program header size";
    // e_phnum is a 16-bit field, so this allocation stays small even before the file is known to
    // hold the headers.
    std::vector<Elf32_Phdr> headers(eh.e_phnum);
    if (!headers.empty() && !file.read(eh.e_phoff, headers.data(), headers.size() * sizeof(Elf32_Phdr))) {
        return "truncated ELF program headers";
    }
    for (size_t i = 0; i < headers.size(); ++i) {
        const Elf32_Phdr& ph = headers[i];
        // Only bytes present in the file are loaded; memory a segment asks for beyond p_filesz is
        // not represented in the image.
        if (ph.p_type != PT_LOAD || ph.p_filesz == 0) continue;
        ImageSegment s;
        s.phys = physicalOf(ph.p_paddr);
        // Allocates only once the file is known to hold the bytes, so a false p_filesz cannot
        // demand gigabytes. Otherwise the vector stays empty and the read below fails on its range
        // check before touching it.
        if (file.holds(ph.p_offset, ph.p_filesz)) s.bytes.resize(ph.p_filesz);
        if (!file.read(ph.p_offset, s.bytes.data(), ph.p_filesz)) {
            return "ELF segment " + std::to_string(i) + " lies beyond the end of the file";
        }
        out.segments.push_back(std::move(s));
    }
    if (out.segments.empty()) return "the ELF file has nothing to load";
    // The entry stays as the file gives it, while segment addresses have been folded to physical
    // ones.
    out.entry = eh.e_entry;
    return checkSegments(out);
}

// The symbol table, if any: functions and objects with a name, by address.
std::optional<std::string> readSymbols(const ElfBytes& file, const Elf32_Ehdr& eh, std::vector<ImageSymbol>& out) {
    if (eh.e_shnum == 0) return std::nullopt;  // no section headers: no symbols
    if (eh.e_shentsize != sizeof(Elf32_Shdr)) return "unexpected ELF section header size";
    std::vector<Elf32_Shdr> sections(eh.e_shnum);
    if (!file.read(eh.e_shoff, sections.data(), sections.size() * sizeof(Elf32_Shdr))) {
        return "truncated ELF section headers";
    }
    // A stripped file has no such section, which counts as having no symbols rather than as an
    // error.
    auto symtab = std::find_if(sections.begin(), sections.end(),
                               [](const Elf32_Shdr& sh) { return sh.sh_type == SHT_SYMTAB; });
    if (symtab == sections.end()) return std::nullopt;
    if (symtab->sh_link >= sections.size()) return "the ELF symbol table names no string table";
    const Elf32_Shdr& strtab = sections[symtab->sh_link];
    // Both within the file before either is allocated.
    if (!file.holds(symtab->sh_offset, symtab->sh_size) || !file.holds(strtab.sh_offset, strtab.sh_size)) {
        return "the ELF symbol table lies beyond the end of the file";
    }
    // The division drops a partial entry at the end of the table.
    std::vector<Elf32_Sym> symbols(symtab->sh_size / sizeof(Elf32_Sym));
    std::vector<char> names(strtab.sh_size);
    if (!file.read(symtab->sh_offset, symbols.data(), symbols.size() * sizeof(Elf32_Sym)) ||
        !file.read(strtab.sh_offset, names.data(), names.size())) {
        return "the ELF symbol table lies beyond the end of the file";
    }
    // Entry 0 of an ELF symbol table is reserved and names nothing.
    for (size_t k = 1; k < symbols.size(); ++k) {
        const Elf32_Sym& sym = symbols[k];
        unsigned type = ELF32_ST_TYPE(sym.st_info);
        // Section indices from SHN_LORESERVE up include absolute and common symbols, whose values
        // need not be addresses in the program. The last test keeps the name's start inside the
        // string table.
        if ((type != STT_FUNC && type != STT_OBJECT && type != STT_NOTYPE) || sym.st_shndx == SHN_UNDEF ||
            sym.st_shndx >= SHN_LORESERVE || sym.st_name == 0 || sym.st_name >= names.size()) {
            continue;
        }
        const char* name = names.data() + sym.st_name;
        // Bounded by the rest of the table, since the last name may lack its terminating zero.
        size_t length = strnlen(name, names.size() - sym.st_name);
        if (length == 0 || name[0] == '.' || name[0] == '$') continue;  // section and mapping symbols
        out.push_back({sym.st_value, sym.st_size, std::string(name, length)});
    }
    // Stable, so symbols sharing an address keep the file's order and symbolize() picks among them
    // predictably.
    std::stable_sort(out.begin(), out.end(),
                     [](const ImageSymbol& a, const ImageSymbol& b) { return a.address < b.address; });
    return std::nullopt;
}

// The magic is tested before any other field is believed. A file shorter than the header also
// reports "not an ELF file".
std::optional<std::string> readHeader(const ElfBytes& file, Elf32_Ehdr& eh) {
    if (!file.readAt(0, eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0) return "not an ELF file";
    if (eh.e_ident[EI_CLASS] != ELFCLASS32 || eh.e_ident[EI_DATA] != ELFDATA2LSB || eh.e_machine != EM_MIPS) {
        return "not a 32-bit little-endian MIPS ELF file";
    }
    if (eh.e_type != ET_EXEC) return "not an ELF executable (type " + std::to_string(eh.e_type) + ")";
    return std::nullopt;
}

}  // namespace

// An ELF file's symbol table: read once, from the file kept open until then
// (or from memory at once), with the reason if it could not be.
class Image::SymbolTable {
public:
    SymbolTable(std::unique_ptr<ElfBytes> file, const Elf32_Ehdr& header, std::string where)
        : file_(std::move(file)), header_(header), where_(std::move(where)) {}

    // Concurrent first callers wait for one read, after which the results no longer change and
    // references to them can be handed out. A reported failure is final too, because the byte
    // source is gone; an exception leaves the source in place and lets a later call try again.
    void read() {
        std::call_once(read_, [this] {
            if (auto error = readSymbols(*file_, header_, symbols_)) {
                symbols_.clear();
                error_ = where_ + *error;
            }
            file_.reset();  // closes the file
        });
    }
    const std::vector<ImageSymbol>& symbols() {
        read();
        return symbols_;
    }
    const std::optional<std::string>& error() {
        read();
        return error_;
    }

private:
    std::once_flag read_;
    std::unique_ptr<ElfBytes> file_;
    Elf32_Ehdr header_;
    std::string where_;  // "PATH: " for the reason
    std::vector<ImageSymbol> symbols_;
    std::optional<std::string> error_;
};

// The first call may read the file. An image without a table, such as one from HEX text, shares
// one static empty list, so the reference is valid either way.
const std::vector<ImageSymbol>& Image::symbols() const {
    static const std::vector<ImageSymbol> kNone;
    return symbolTable ? symbolTable->symbols() : kNone;
}

// Triggers the read if it has not happened yet. No error can mean either a good table or no table
// at all.
std::optional<std::string> Image::symbolError() const {
    return symbolTable ? symbolTable->error() : std::nullopt;
}

// A symbol table that cannot be read does not fail the parse; symbolError() tells of it. The table
// is read before returning because its byte source refers to the caller's vector.
std::optional<std::string> parseElf(const std::vector<uint8_t>& file, Image& out) {
    auto bytes = std::make_unique<MemoryBytes>(file);
    Elf32_Ehdr eh;
    if (auto error = readHeader(*bytes, eh)) return error;
    if (auto error = readSegments(*bytes, eh, out)) return error;
    out.symbolTable = std::make_shared<Image::SymbolTable>(std::move(bytes), eh, "");
    out.symbolTable->read();  // while the caller's bytes are there
    return std::nullopt;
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
    // Added to each data record's 16-bit offset until another such record replaces it.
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
        // Blank lines are skipped anywhere, even after the end-of-file record.
        if (length == 0) continue;
        if (ended) return at("record after the end-of-file record");
        if (line[0] != ':') return at("a record must start with ':'");
        // The shortest record is ':' and ten digits: count, two address bytes, type and checksum.
        if (length < 11 || (length - 1) % 2 != 0) return at("malformed record");
        const size_t bytes = (length - 1) / 2;
        for (size_t i = 0; i < bytes; ++i) {
            int h = nibble(line[1 + 2 * i]), l = nibble(line[2 + 2 * i]);
            if (h < 0 || l < 0) return at("not a hexadecimal digit");
            // An overlong line is still checked for bad digits, but its excess is not stored. The
            // length test below then refuses it, as count + 5 is at most 260, so the checksum loop
            // stays within rec.
            if (i < kMaxRecord) rec[i] = static_cast<uint8_t>(h * 16 + l);
        }
        size_t count = rec[0];
        if (bytes != count + 5) return at("the byte count does not match the record's length");
        uint8_t sum = 0;
        // The checksum byte makes the whole record sum to zero modulo 256: ":00000001FF" gives
        // 0x01 + 0xff = 0x100, which wraps to 0.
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
                    // Joins a record that follows directly on the last segment: 16 bytes at 0x1000
                    // are extended by a record at 0x1010. A gap or a step backwards starts a new
                    // segment.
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
                // A paragraph number, in units of 16 bytes: data 12 00 gives 0x12000.
                upper = ((uint32_t{data[0]} << 8) | data[1]) << 4;
                break;
            case 0x03:
                if (count != 4) return at("start segment address record needs 4 bytes");
                // Checked for its length only; the entry address is taken from type 05 alone.
                break;
            case 0x04:
                if (count != 2) return at("extended linear address record needs 2 bytes");
                // The upper half of the address: data 9D 00 gives 0x9d000000, which the final fold
                // turns into physical 0x1d000000.
                upper = ((uint32_t{data[0]} << 8) | data[1]) << 16;
                break;
            case 0x05:
                if (count != 4) return at("start linear address record needs 4 bytes");
                out.entry = (uint32_t{data[0]} << 24) | (uint32_t{data[1]} << 16) | (uint32_t{data[2]} << 8) | data[3];
                break;
            default: return at("unknown record type " + std::to_string(type));
        }
    }
    // Catches a file cut off at a line boundary, where each remaining record is still well formed.
    if (!ended) return "no end-of-file record";
    // Folding waits until here because records are joined by their unfolded addresses, and it must
    // precede checkSegments(), which measures from the physical ones.
    for (ImageSegment& s : out.segments) s.phys = physicalOf(s.phys);
    if (out.segments.empty()) return "the HEX file holds no data";
    return checkSegments(out);
}

}  // namespace

std::optional<std::string> parseHex(const std::string& text, Image& out) {
    return parseHexText(text.data(), text.size(), out);
}

std::optional<std::string> readImage(const std::string& path, Image& out) {
    // A FIFO or a device is refused at once, a file above the limit before
    // anything is read. Of an ELF file the headers and segments are read now,
    // the symbol table when asked for; a HEX file is read whole.
    sim::BoundedFile file;
    // Messages from opening or reading the whole file are returned as they come; the parsers'
    // messages get the path put in front at the end.
    if (auto error = file.open(path, sim::kMaxImageBytes)) return error;
    unsigned char magic[SELFMAG];
    std::optional<std::string> error;
    if (file.readAt(0, magic, SELFMAG) && std::memcmp(magic, ELFMAG, SELFMAG) == 0) {
        auto bytes = std::make_unique<FileBytes>(std::move(file));
        Elf32_Ehdr eh;
        error = readHeader(*bytes, eh);
        if (!error) error = readSegments(*bytes, eh, out);
        // The table takes over the open file, which stays open until symbols or their error are
        // first asked for. It carries the path itself, since its error appears after this function
        // has returned.
        if (!error) out.symbolTable = std::make_shared<Image::SymbolTable>(std::move(bytes), eh, path + ": ");
    } else if (file.readAt(0, magic, 1) && magic[0] == ':') {
        // Recognised by ':' as the very first byte, so a leading blank line, which parseHex()
        // would skip, is refused here.
        std::vector<uint8_t> text;
        if (auto readError = file.readAll(text)) return readError;
        error = parseHexText(reinterpret_cast<const char*>(text.data()), text.size(), out);
    } else {
        error = "neither an ELF file nor an Intel HEX file";
    }
    if (error) return path + ": " + *error;
    return std::nullopt;
}

}  // namespace iss
