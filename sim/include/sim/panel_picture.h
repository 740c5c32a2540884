// The panel's picture as a file or as text, written when a run ends.
#pragma once

#include <optional>
#include <string>
#include <vector>
#include <cstdint>

namespace sim {

class Panel;

// Colour of a lit pixel: the pale blue-white of the panel's glass.
inline constexpr unsigned char kPanelLit[3] = {0xC8, 0xE6, 0xFF};

// Writes the picture as an 8-bit RGB PNG, `scale` image pixels a side per
// panel pixel, lit pixels in kPanelLit on black, no border; on failure a
// one-line reason.
std::optional<std::string> writePanelPng(const Panel& panel, const std::string& path, int scale);
// The picture in Unicode half blocks, two panel rows a text line, framed.
std::string panelText(const Panel& panel);

// Reads an expected panel picture: a PNG of 128 x 32 pixels or a whole
// multiple of it (as writePanelPng writes it at any scale; the centre pixel
// of each scale x scale block counts). A pixel is lit when the mean of its
// red, green and blue, over black where it is transparent, is more than
// half of full brightness. `picture` gets 128 x 32 values row by row, 1 for
// lit. On failure (unreadable, not a PNG, wrong size) a one-line reason.
std::optional<std::string> readPanelPng(const std::string& path, std::vector<uint8_t>& picture);

// Nothing when the two pictures (row by row, 1 for lit) are the same; else
// the first differing pixel (rows top to bottom, each left to right), the
// number that differ, and both pictures in ASCII, '#' lit and '.' dark.
std::optional<std::string> comparePanelPictures(std::vector<uint8_t> expected, std::vector<uint8_t> actual,
                                                const std::string& expectedName);

}  // namespace sim
