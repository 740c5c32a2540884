// Program images: ELF executables (PT_LOAD segments at their physical
// addresses) and Intel HEX files (record types 00, 01, 02, 03, 04, 05,
// checksums verified), read into a list of byte runs at physical addresses.
// Of an ELF file only the headers and the loaded segments are read at once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace iss {

struct ImageSegment {
    uint32_t phys;
    std::vector<uint8_t> bytes;
};

// A function or object of the ELF symbol table, for traces and fault reports.
struct ImageSymbol {
    uint32_t address;  // virtual, as the program uses it
    uint32_t size;
    std::string name;
};

struct Image {
    std::vector<ImageSegment> segments;
    std::optional<uint32_t> entry;  // as the file gives it; the core starts at reset anyway

    // Functions and objects by address; none for Intel HEX or a stripped ELF
    // file. readImage leaves an ELF file's symbol table in the file, open,
    // until they are first asked for: only a trace or a fault report needs
    // them, and the file around them is mostly debug information.
    const std::vector<ImageSymbol>& symbols() const;
    // Why the symbol table could not be read (its symbols are then none),
    // once symbols() has been asked for.
    std::optional<std::string> symbolError() const;

    class SymbolTable;  // read, or where to read it from; shared by copies
    std::shared_ptr<SymbolTable> symbolTable;
};

// "<name+0x1c>" for the symbol holding `address` (or the nearest one below
// it, within 64 KiB, if sizes are missing); empty if none.
std::string symbolize(const std::vector<ImageSymbol>& symbols, uint32_t address);

// Reads an image, telling ELF from HEX by its content. On failure, returns a
// one-line reason. parseElf reads the symbol table at once (the bytes are
// the caller's); readImage when it is asked for.
std::optional<std::string> readImage(const std::string& path, Image& out);
std::optional<std::string> parseElf(const std::vector<uint8_t>& file, Image& out);
std::optional<std::string> parseHex(const std::string& text, Image& out);

}  // namespace iss
