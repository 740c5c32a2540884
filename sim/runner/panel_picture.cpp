#include "sim/panel_picture.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "sim/panel.h"

namespace sim {

std::optional<std::string> writePanelPng(const Panel& panel, const std::string& path, int scale) {
    if (scale < 1) return "panel scale must be at least 1";
    const std::vector<uint8_t> picture = panel.picture();
    const int width = Panel::kWidth * scale, height = Panel::kHeight * scale;

    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return "cannot write " + path + ": " + std::strerror(errno);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        std::fclose(file);
        return "cannot write " + path + ": out of memory";
    }
    std::vector<png_byte> row(static_cast<size_t>(width) * 3);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return "cannot write " + path + ": PNG encoding failed";
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            bool on = picture[static_cast<size_t>((y / scale) * Panel::kWidth + x / scale)] != 0;
            for (int c = 0; c < 3; ++c) row[static_cast<size_t>(x) * 3 + static_cast<size_t>(c)] = on ? kPanelLit[c] : 0;
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (std::fclose(file) != 0) return "cannot write " + path + ": " + std::strerror(errno);
    return std::nullopt;
}

std::string panelText(const Panel& panel) {
    const std::vector<uint8_t> picture = panel.picture();
    auto at = [&](int x, int y) { return picture[static_cast<size_t>(y * Panel::kWidth + x)] != 0; };
    std::string line;
    for (int x = 0; x < Panel::kWidth; ++x) line += "─";
    std::string out = "┌" + line + "┐\n";
    for (int y = 0; y < Panel::kHeight; y += 2) {
        out += "│";
        for (int x = 0; x < Panel::kWidth; ++x) {
            bool top = at(x, y), bottom = at(x, y + 1);
            out += top && bottom ? "█" : top ? "▀" : bottom ? "▄" : " ";
        }
        out += "│\n";
    }
    out += "└" + line + "┘\n";
    return out;
}

}  // namespace sim
