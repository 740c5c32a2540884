/*
 * Converts the panel's pixels to a PNG file or to text, reads a PNG back, and reports how two
 * pictures differ. They share one layout: a byte per pixel, row after row, nonzero meaning lit.
 * Writing enlarges each pixel to a square block, and reading takes one sample per block to return
 * to panel size. Functions with an optional result return nothing on success or equality,
 * otherwise the message.
 */
#include "sim/panel_picture.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "runner/bounded_read.h"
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
    // Catches both failures, since info stays null when png could not be created; the destroy call
    // accepts a null png.
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        std::fclose(file);
        return "cannot write " + path + ": out of memory";
    }
    // Built before setjmp, so a jump back from libpng does not skip its construction or
    // destructor, and the error return frees it.
    std::vector<png_byte> row(static_cast<size_t>(width) * 3);
    // libpng reports an error in any later call by jumping back here with a nonzero value, which
    // is why those calls have no checks of their own.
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
            // Integer division repeats each pixel: at scale 4, output columns 8 to 11 all show
            // panel column 2, and rows repeat likewise.
            bool on = picture[static_cast<size_t>((y / scale) * Panel::kWidth + x / scale)] != 0;
            for (int c = 0; c < 3; ++c) row[static_cast<size_t>(x) * 3 + static_cast<size_t>(c)] = on ? kPanelLit[c] : 0;
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing flushes what stdio still buffers, so a full disk may show up only here.
    if (std::fclose(file) != 0) return "cannot write " + path + ": " + std::strerror(errno);
    return std::nullopt;
}

std::string panelText(const Panel& panel) {
    const std::vector<uint8_t> picture = panel.picture();
    auto at = [&](int x, int y) { return picture[static_cast<size_t>(y * Panel::kWidth + x)] != 0; };
    std::string line;
    for (int x = 0; x < Panel::kWidth; ++x) line += "─";
    std::string out = "┌" + line + "┐\n";
    // Each text line covers two panel rows, 16 lines for 32 rows; at(x, y + 1) stays inside the
    // picture only while the height is even.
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

std::optional<std::string> readPanelPng(const std::string& path, std::vector<uint8_t>& picture) {
    std::vector<uint8_t> file;
    if (auto error = readFileBounded(path, kMaxPngBytes, file)) return error;
    // libpng requires the version to be set and the other fields zero before reading begins.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
        std::string reason = image.message;
        png_image_free(&image);
        return "cannot read " + path + ": " + reason;
    }
    // The size the header declares is checked before the pixels take any
    // memory: a small file may declare a picture of gigabytes.
    const png_uint_32 width = image.width, height = image.height;
    const png_uint_32 scale = width / Panel::kWidth;
    // A width of 100 leaves a remainder and a width of 0 gives scale 0, so both are refused;
    // 256x64 passes with scale 2. Limiting scale before the height test also keeps the
    // multiplication small.
    if (width % Panel::kWidth != 0 || scale == 0 || scale > kMaxPanelPngScale || height != scale * Panel::kHeight) {
        png_image_free(&image);
        return path + " is " + std::to_string(width) + "x" + std::to_string(height) +
               " pixels, not 128x32 or a whole multiple of it up to " + std::to_string(kMaxPanelPngScale) + " times";
    }
    // Must precede PNG_IMAGE_SIZE, which depends on the format. libpng converts whatever the file
    // holds to 3 bytes a pixel, at most 8192 x 2048 x 3 bytes (48 MiB) at scale 64.
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
    // Transparent areas are blended onto black, so they count as dark.
    png_color black{0, 0, 0};
    if (!png_image_finish_read(&image, &black, rgb.data(), 0, nullptr)) {
        std::string reason = image.message;
        png_image_free(&image);
        return "cannot read " + path + ": " + reason;
    }
    // No png_image_free is needed from here: a successful finish has already released libpng's
    // state.
    picture.assign(static_cast<size_t>(Panel::kWidth * Panel::kHeight), 0);
    for (int y = 0; y < Panel::kHeight; ++y) {
        for (int x = 0; x < Panel::kWidth; ++x) {
            // Samples the middle of the block, away from edges that may be blurred: at scale 4,
            // panel column 3 covers columns 12 to 15 and is read at 14.
            size_t iy = static_cast<size_t>(y) * scale + scale / 2;
            size_t ix = static_cast<size_t>(x) * scale + scale / 2;
            const png_byte* p = &rgb[(iy * width + ix) * 3];
            // Brighter than half: mean above 127.5.
            picture[static_cast<size_t>(y * Panel::kWidth + x)] = (p[0] + p[1] + p[2]) * 2 > 3 * 255 ? 1 : 0;
        }
    }
    return std::nullopt;
}

// Takes copies because both are brought to panel size: missing pixels become dark and surplus ones
// are ignored.
std::optional<std::string> comparePanelPictures(std::vector<uint8_t> expected, std::vector<uint8_t> actual,
                                                const std::string& expectedName) {
    const size_t n = static_cast<size_t>(Panel::kWidth * Panel::kHeight);
    expected.resize(n);
    actual.resize(n);
    int differing = 0;
    // n stands for no difference found yet; the scan goes row by row, so this ends as the topmost
    // difference, leftmost in its row.
    size_t first = n;
    for (size_t i = 0; i < n; ++i) {
        if ((expected[i] != 0) != (actual[i] != 0)) {
            ++differing;
            if (first == n) first = i;
        }
    }
    if (differing == 0) return std::nullopt;
    // Undoes the row-by-row index: 300 is x=44, y=2 on a panel 128 wide.
    const int x = static_cast<int>(first % Panel::kWidth), y = static_cast<int>(first / Panel::kWidth);
    auto state = [](bool lit) { return lit ? "lit" : "dark"; };
    std::string out = "panel picture differs from " + expectedName + " at pixel x=" + std::to_string(x) +
                      ", y=" + std::to_string(y) + ": expected " + state(expected[first] != 0) + ", got " +
                      state(actual[first] != 0) + "; " + std::to_string(differing) +
                      (differing == 1 ? " pixel" : " pixels") + " of " + std::to_string(n) +
                      (differing == 1 ? " differs\n" : " differ\n");
    // '^' under the columns and '<' after the rows that hold a difference.
    auto ascii = [&](const char* title, const std::vector<uint8_t>& p) {
        // The marks come from expected and actual, not from p, so both drawings carry the same
        // ones.
        std::string s = title;
        s += "\n+" + std::string(Panel::kWidth, '-') + "+\n";
        for (int row = 0; row < Panel::kHeight; ++row) {
            s += '|';
            bool rowDiffers = false;
            for (int col = 0; col < Panel::kWidth; ++col) {
                size_t i = static_cast<size_t>(row * Panel::kWidth + col);
                s += p[i] ? '#' : '.';
                rowDiffers |= (expected[i] != 0) != (actual[i] != 0);
            }
            s += rowDiffers ? "|<\n" : "|\n";
        }
        // The space after the line break skips the left border, so each '^' falls under its
        // column.
        s += "+" + std::string(Panel::kWidth, '-') + "+\n ";
        for (int col = 0; col < Panel::kWidth; ++col) {
            bool colDiffers = false;
            for (int row = 0; row < Panel::kHeight; ++row) {
                size_t i = static_cast<size_t>(row * Panel::kWidth + col);
                colDiffers |= (expected[i] != 0) != (actual[i] != 0);
            }
            s += colDiffers ? '^' : ' ';
        }
        while (!s.empty() && s.back() == ' ') s.pop_back();
        // At least one column was marked, as equal pictures returned earlier, so the trimming
        // stopped at a '^'.
        return s + "\n";
    };
    out += ascii(("expected (" + expectedName + "):").c_str(), expected);
    out += ascii("actual:", actual);
    out.pop_back();  // the caller ends the message
    return out;
}

}  // namespace sim
