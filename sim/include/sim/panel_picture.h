// The panel's picture as a file or as text, written when a run ends.
#pragma once

#include <optional>
#include <string>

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

}  // namespace sim
