// Drawing API: the board form works on the frame buffer and hands the panel
// operations to the controller driver; the console form writes text to
// standard output instead (see oled.h).
#include "oled.h"

#include "ascii.h"
#include "oleddriver.h"

#if VESKO_OLED_CONSOLE
#include <stdio.h>
#endif

void OledClear(OledColor p) {
    uint8_t fill = p == OLED_COLOR_WHITE ? 0xFF : 0x00;
    for (int i = 0; i < OLED_FRAME_BYTES; ++i) {
        rgbOledBmp[i] = fill;
    }
}

#if !VESKO_OLED_CONSOLE

namespace {
bool onPanel(int x, int y) { return x >= 0 && x < OLED_WIDTH_PX && y >= 0 && y < OLED_HEIGHT_PX; }
}  // namespace

void OledInit(void) {
    OledHostInit();
    OledDriverInitDisplay();
    OledClear(OLED_COLOR_BLACK);
    OledUpdate();
}

void OledSetPixel(int x, int y, OledColor color) {
    if (!onPanel(x, y)) {
        return;
    }
    unsigned index = static_cast<unsigned>(y / 8) * OLED_WIDTH_PX + static_cast<unsigned>(x);
    unsigned shift = static_cast<unsigned>(y % 8);
    if (color == OLED_COLOR_WHITE) {
        rgbOledBmp[index] = static_cast<uint8_t>(rgbOledBmp[index] | (1u << shift));
    } else if (color == OLED_COLOR_BLACK) {
        rgbOledBmp[index] = static_cast<uint8_t>(rgbOledBmp[index] & ~(1u << shift));
    }
}

int OledGetPixel(int x, int y) {
    if (!onPanel(x, y)) {
        return 0;
    }
    unsigned index = static_cast<unsigned>(y / 8) * OLED_WIDTH_PX + static_cast<unsigned>(x);
    unsigned shift = static_cast<unsigned>(y % 8);
    return (rgbOledBmp[index] >> shift) & 1;
}

uint8_t OledDrawChar(int x, int y, char c) {
    // The whole cell on the panel, or nothing: there is no clipping.
    if (x < 0 || x > OLED_WIDTH_PX - FONT_CELL_WIDTH || y < 0 || y > OLED_HEIGHT_PX - FONT_CELL_HEIGHT) {
        return 0;
    }
    const uint8_t* glyph = ascii[static_cast<uint8_t>(c)];
    int rowMin = y / 8;          // page of the cell's top row
    int rowY = y % 8;            // that row's bit in its page
    int rowMax = (y + 8) / 8;    // the page below
    int colMin = x;
    int colMax = x + FONT_CELL_WIDTH;

    // Glyph rows 0 to 7 - rowY into bits rowY to 7 of page rowMin.
    uint8_t colMask = static_cast<uint8_t>(0xFF << rowY);
    for (int j = 0; j < colMax - colMin; ++j) {
        int oledCol = colMin + j;
        uint8_t& b = rgbOledBmp[rowMin * OLED_WIDTH_PX + oledCol];
        uint8_t newCharCol = static_cast<uint8_t>((b & ~colMask) | ((glyph[j] & (colMask >> rowY)) << rowY));
        b = newCharCol;
    }
    // Glyph rows 8 - rowY to 7 into bits 0 to rowY - 1 of page rowMax.
    if (rowY != 0) {
        colMask = static_cast<uint8_t>(0xFF >> (8 - rowY));
        for (int j = 0; j < colMax - colMin; ++j) {
            int oledCol = colMin + j;
            uint8_t& b = rgbOledBmp[rowMax * OLED_WIDTH_PX + oledCol];
            uint8_t newCharCol = static_cast<uint8_t>((b & ~colMask) |
                                                      ((glyph[j] & (colMask << (8 - rowY))) >> (8 - rowY)));
            b = newCharCol;
        }
    }
    return 0;
}

void OledDrawString(const char* string) {
    if (string == nullptr) {
        return;
    }
    int line = 0;
    int column = 0;
    for (int i = 0; string[i] != '\0' && i < TEXT_MAX_INPUT; ++i) {
        if (string[i] == '\n') {
            line += 1;
            column = 0;
            continue;
        }
        if (column == TEXT_COLUMNS) {
            line += 1;
            column = 0;
        }
        if (line == TEXT_LINES) {
            break;
        }
        // A line feed may have taken `line` past the grid: the cell is then
        // off the panel and OledDrawChar draws nothing.
        OledDrawChar(column * FONT_CELL_WIDTH, line * FONT_CELL_HEIGHT, string[i]);
        column += 1;
    }
}

void OledSetDisplayInverted(void) { OledDriverSetDisplayInverted(); }
void OledSetDisplayNormal(void) { OledDriverSetDisplayNormal(); }
void OledOn(void) { OledDriverInitDisplay(); }
void OledOff(void) { OledDriverDisableDisplay(); }
void OledUpdate(void) { OledDriverUpdateDisplay(); }

#else  // console form

void OledInit(void) {}
void OledSetPixel(int x, int y, OledColor color) {
    (void)x;
    (void)y;
    (void)color;
}
int OledGetPixel(int x, int y) {
    (void)x;
    (void)y;
    return 0;
}

uint8_t OledDrawChar(int x, int y, char c) {
    (void)x;
    (void)y;
    putchar(static_cast<unsigned char>(c));
    return 0;
}

// Every byte up to the NUL, unchanged; the runtime's formatter prints
// "(null)" for a null pointer.
void OledDrawString(const char* string) { printf("%s", string); }

void OledSetDisplayInverted(void) {}
void OledSetDisplayNormal(void) {}
void OledOn(void) {}
void OledOff(void) {}
void OledUpdate(void) {}

#endif
