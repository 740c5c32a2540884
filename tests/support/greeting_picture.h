// What Vesko_part3 leaves on the panel, computed from the font table `ascii`:
// the greeting's 13 glyphs side by side in page 0 of the frame buffer,
// everything else dark. For tests that hold the program's panel output
// against it (link the font: vesko_oled_driver).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ascii.h"

namespace testsupport {

// The frame buffer's 512 bytes, page * 128 + column.
inline std::vector<uint8_t> greetingFrameBuffer() {
    std::vector<uint8_t> frame(512);
    const std::string greeting = "Hello, World!";
    for (size_t k = 0; k < greeting.size(); ++k)
        for (size_t j = 0; j < 6; ++j) frame[k * 6 + j] = ascii[static_cast<uint8_t>(greeting[k])][j];
    return frame;
}

// The picture a frame buffer shows: 128 x 32, row by row, 1 = lit.
inline std::vector<uint8_t> pictureOfFrameBuffer(const std::vector<uint8_t>& frame) {
    std::vector<uint8_t> p(128 * 32);
    for (size_t y = 0; y < 32; ++y)
        for (size_t x = 0; x < 128; ++x) p[y * 128 + x] = (frame[(y / 8) * 128 + x] >> (y % 8)) & 1;
    return p;
}

inline std::vector<uint8_t> greetingPicture() { return pictureOfFrameBuffer(greetingFrameBuffer()); }

}  // namespace testsupport
