// What a program leaves on the panel when it draws one line of text with
// OledDrawString from the top-left cell, computed from the font table
// `ascii` (link the font: vesko_oled_driver).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "greeting_picture.h"

namespace testsupport {

// The frame buffer's 512 bytes with `text`'s glyphs side by side in page 0.
inline std::vector<uint8_t> textLineFrameBuffer(const std::string& text) {
    std::vector<uint8_t> frame(512);
    for (size_t k = 0; k < text.size() && k < 21; ++k)
        for (size_t j = 0; j < 6; ++j) frame[k * 6 + j] = ascii[static_cast<uint8_t>(text[k])][j];
    return frame;
}

inline std::vector<uint8_t> textLinePicture(const std::string& text) {
    return pictureOfFrameBuffer(textLineFrameBuffer(text));
}

}  // namespace testsupport
