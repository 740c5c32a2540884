// Reading a chip image the way the checks and the size report need it: the
// ELF file (sections, segments, symbols), its Intel HEX file, and an estimate
// of the deepest stack from the disassembly's call graph.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace imagecheck {

// Physical address ranges of the PIC32MX320F128H.
inline constexpr uint32_t kBootFlash = 0x1FC00000, kBootFlashSize = 0x3000;
inline constexpr uint32_t kProgramFlash = 0x1D000000, kProgramFlashSize = 0x20000;
inline constexpr uint32_t kRamVirtual = 0x80000000, kRamSize = 0x4000;

struct Section {
    std::string name;
    uint32_t type = 0, flags = 0, addr = 0, offset = 0, size = 0;
};
struct Segment {
    uint32_t type = 0, offset = 0, vaddr = 0, paddr = 0, filesz = 0, memsz = 0, flags = 0;
};
struct Symbol {
    std::string name;
    uint32_t value = 0, size = 0;
    uint8_t info = 0, other = 0;
    uint16_t shndx = 0;
};

struct Elf {
    std::vector<uint8_t> file;
    uint32_t entry = 0, flags = 0;
    uint16_t machine = 0;
    std::vector<Section> sections;
    std::vector<Segment> segments;
    std::vector<Symbol> symbols;
    const Section* section(const std::string& name) const;
    const Symbol* symbol(const std::string& name) const;
    uint32_t word(uint32_t fileOffset) const;
};
// Reads a 32-bit little-endian ELF file; throws std::runtime_error if it is
// not one.
Elf readElf(const std::string& path);

struct Hex {
    std::map<uint32_t, uint8_t> bytes;  // physical address -> byte
    std::set<int> recordTypes;
    std::vector<std::string> errors;    // malformed records, bad checksums, missing end record
};
Hex readHex(const std::string& path);

// The physical address a section is loaded at (from its load segment), or
// its own address when no segment holds it.
uint32_t loadAddress(const Elf& elf, const Section& section);
// Whether a section takes bytes in the image file (allocated, with contents).
bool isLoaded(const Section& section);

// Bytes used, from the ELF's allocated sections.
struct Sizes {
    uint32_t programFlash = 0;  // code, constants, initial values of .data
    uint32_t bootFlash = 0;     // start-up code, vectors, configuration words
    uint32_t ramStatic = 0;     // exception record, .data, .bss
};
Sizes sizesOf(const Elf& elf);

// The deepest stack the image can use, in bytes: the start-up code's calls
// (main and the static constructors) followed down the call graph of the
// disassembly (`llvm-objdump -d` output), each function adding the frame its
// prologue allocates. `problems` names what the walk could not follow
// (recursion, indirect calls outside the start-up code, a call to an address
// where no function starts).
struct StackEstimate {
    uint32_t deepest = 0;
    std::vector<std::string> path;  // the deepest chain of calls
    std::vector<std::string> problems;
};
// An image that installs interrupt handlers (INT_SetHandler) adds, above its
// deepest call chain, kNestedPriorities times the interrupt entry's frame with
// the deepest function it could call (any whose address the code forms).
inline constexpr uint32_t kNestedPriorities = 6;
StackEstimate estimateStack(const std::string& disassembly, const std::vector<uint32_t>& startupCallees);

// The functions the start-up code calls through a register: main and every
// entry of .init_array.
std::vector<uint32_t> startupCallees(const Elf& elf);

}  // namespace imagecheck
