// Program images: ELF executables (PT_LOAD segments at their physical
// addresses) and Intel HEX files (record types 00, 01, 02, 03, 04, 05,
// checksums verified), read into a list of byte runs at physical addresses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace iss {

struct ImageSegment {
    uint32_t phys;
    std::vector<uint8_t> bytes;
};

struct Image {
    std::vector<ImageSegment> segments;
    std::optional<uint32_t> entry;  // as the file gives it; the core starts at reset anyway
};

// Reads an image, telling ELF from HEX by its content. On failure, returns a
// one-line reason.
std::optional<std::string> readImage(const std::string& path, Image& out);
std::optional<std::string> parseElf(const std::vector<uint8_t>& file, Image& out);
std::optional<std::string> parseHex(const std::string& text, Image& out);

}  // namespace iss
