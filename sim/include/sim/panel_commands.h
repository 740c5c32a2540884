// The command set of the panel's SSD1306-class controller: for every byte
// value sent with the data/command line low, how many parameter bytes follow
// it and what the command is called. The panel model parses the stream with
// this table and its stream log names the commands from it, so the two
// always agree.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace sim {

struct PanelCommand {
    int8_t parameters;  // parameter bytes after the command byte; -1: no command
    const char* name;
};

namespace panel_detail {
constexpr std::array<PanelCommand, 256> commandTable() {
    std::array<PanelCommand, 256> t{};
    for (auto& c : t) c = {-1, "unknown command"};
    for (int c = 0x00; c <= 0x0F; ++c) t[c] = {0, "set column start low nibble"};
    for (int c = 0x10; c <= 0x1F; ++c) t[c] = {0, "set column start high nibble"};
    t[0x20] = {1, "set addressing mode"};
    t[0x21] = {2, "set column range"};
    t[0x22] = {2, "set page range"};
    t[0x26] = {6, "set up right horizontal scroll"};
    t[0x27] = {6, "set up left horizontal scroll"};
    t[0x29] = {5, "set up vertical and right horizontal scroll"};
    t[0x2A] = {5, "set up vertical and left horizontal scroll"};
    t[0x2E] = {0, "stop scrolling"};
    t[0x2F] = {0, "start scrolling"};
    for (int c = 0x40; c <= 0x7F; ++c) t[c] = {0, "set display start line"};
    t[0x81] = {1, "set contrast"};
    t[0x8D] = {1, "set charge pump"};
    t[0xA0] = {0, "segment remap off"};
    t[0xA1] = {0, "segment remap on"};
    t[0xA3] = {2, "set vertical scroll area"};
    t[0xA4] = {0, "display follows memory"};
    t[0xA5] = {0, "entire display on"};
    t[0xA6] = {0, "normal display"};
    t[0xA7] = {0, "inverted display"};
    t[0xA8] = {1, "set multiplex ratio"};
    t[0xAE] = {0, "display off"};
    t[0xAF] = {0, "display on"};
    for (int c = 0xB0; c <= 0xB7; ++c) t[c] = {0, "set page"};
    t[0xC0] = {0, "COM scan from COM0"};
    t[0xC8] = {0, "COM scan from COM63"};
    t[0xD3] = {1, "set display offset"};
    t[0xD5] = {1, "set clock divide and oscillator"};
    t[0xD9] = {1, "set pre-charge period"};
    t[0xDA] = {1, "set COM pin configuration"};
    t[0xDB] = {1, "set VCOMH deselect level"};
    t[0xE3] = {0, "no operation"};
    return t;
}
}  // namespace panel_detail

inline constexpr std::array<PanelCommand, 256> kPanelCommands = panel_detail::commandTable();

// The command with its parameters in words, e.g. "set charge pump: 0x14
// (on)"; `count` may fall short of the command's parameters (a command cut
// short), and the missing ones are left out.
std::string describePanelCommand(uint8_t command, const uint8_t* params, int count);

}  // namespace sim
