// Out-of-range and hostile arguments to the drawing API. Built with the
// address and undefined-behaviour sanitizers, any access outside the frame
// buffer or the font stops the test; here the frame buffer is also checked
// to be untouched by every request that must be dropped.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "oled.h"
#include "oleddriver.h"

namespace {

// Passes coordinates, colours, codes and strings outside the normal range to the drawing calls and
// checks that the frame buffer keeps its fill or that text stays on its grid. These values lie
// outside both 0..127 and 0..31, so each can serve as x or as y. They include the nearest misses,
// -1 and 128, and values next to INT_MAX, where adding the size of a cell would overflow an int.
// The global buffer is filled at the start of each test that inspects it.
const int kHostile[] = {INT_MIN, INT_MIN + 1, -1000000, -129, -128, -33, -32, -9, -8, -7, -6, -1,
                        128, 129, 255, 256, 1000, 65536, INT_MAX - 8, INT_MAX - 1, INT_MAX};

bool frameIs(uint8_t fill) {
    for (uint8_t b : rgbOledBmp)
        if (b != fill) return false;
    return true;
}

TEST(Hostile, PixelsOffThePanelAreDroppedAndReadZero) {
    // Every byte of this pattern has lit and dark bits, so a stray white pixel can show as well as
    // a stray black one.
    std::memset(rgbOledBmp, 0xA5, sizeof rgbOledBmp);
    for (int x : kHostile) {
        for (int y : kHostile) {
            OledSetPixel(x, y, OLED_COLOR_WHITE);
            OledSetPixel(x, y, OLED_COLOR_BLACK);
            EXPECT_EQ(OledGetPixel(x, y), 0);
        }
        for (int y = 0; y < 32; ++y) {
            OledSetPixel(x, y, OLED_COLOR_BLACK);
            // The swapped pair puts the bad value in y with a valid x, so each coordinate is
            // tested as the only wrong one.
            OledSetPixel(y, x, OLED_COLOR_BLACK);
            EXPECT_EQ(OledGetPixel(x, y), 0);
            EXPECT_EQ(OledGetPixel(y, x), 0);
        }
    }
    EXPECT_TRUE(frameIs(0xA5));
    // The position is valid here and just the colour is not. Bit 0 of 0xA5 is lit, so treating any
    // of these as black would change byte 0.
    for (int c : {INT_MIN, -1, 2, 3, 255, INT_MAX}) OledSetPixel(0, 0, static_cast<OledColor>(c));
    EXPECT_TRUE(frameIs(0xA5));
}

TEST(Hostile, CharactersWhoseCellLeavesThePanelAreDropped) {
    std::memset(rgbOledBmp, 0x5A, sizeof rgbOledBmp);
    for (int c = 0; c < 256; ++c) {
        for (int x : kHostile)
            for (int y : kHostile) EXPECT_EQ(OledDrawChar(x, y, static_cast<char>(c)), 0);
        // From -8, where the cell lies wholly outside, to -1, where most of it would be on the
        // panel; a cell is never clipped, only dropped.
        for (int v = -8; v < 0; ++v) {
            OledDrawChar(v, 0, static_cast<char>(c));
            OledDrawChar(0, v, static_cast<char>(c));
        }
        // 122 + 6 is exactly 128, so 123 is the first column refused; likewise 24 + 8 is 32, so
        // row 25 is refused below.
        for (int v = 123; v < 136; ++v) OledDrawChar(v, 0, static_cast<char>(c));
        for (int v = 25; v < 40; ++v) OledDrawChar(0, v, static_cast<char>(c));
    }
    EXPECT_TRUE(frameIs(0x5A));
}

TEST(Hostile, EveryByteAtEveryPlaceOnThePanelStaysInsideTheBuffer) {
    // No bytes are compared: the sanitizers watch the accesses. At row 24 the cell ends with the
    // last page, so no write may reach for a page after it.
    for (int c = 0; c < 256; ++c)
        for (int y = 0; y <= 24; ++y)
            for (int x = 0; x <= 122; x += 11) OledDrawChar(x, y, static_cast<char>(c));
    SUCCEED();
}

TEST(Hostile, LongAndStrangeStringsStayOnTheGrid) {
    std::memset(rgbOledBmp, 0, sizeof rgbOledBmp);
    std::string feeds(10000, '\n');
    OledDrawString((feeds + "text").c_str());
    EXPECT_TRUE(frameIs(0));
    std::string all;
    // Runs through 1 to 255 and skips 0, which would end the string early; the line feed occurs
    // once in each round.
    for (int i = 0; i < 4000; ++i) all += static_cast<char>(1 + i % 255);
    OledDrawString(all.c_str());
    OledDrawString(std::string(100000, 'W').c_str());
    std::string mixed;
    for (int i = 0; i < 3000; ++i) mixed += (i % 7 == 0) ? '\n' : static_cast<char>(0x80 + i % 128);
    OledDrawString(mixed.c_str());
    OledDrawString("");
    OledDrawString(nullptr);
    // Pixel columns 126 and 127 never hold text.
    for (int y = 0; y < 32; ++y) {
        // The 21 cells of a line end at column 125, so a lit pixel here would mean a 22nd cell had
        // been started.
        EXPECT_EQ(OledGetPixel(126, y), 0);
        EXPECT_EQ(OledGetPixel(127, y), 0);
    }
}

}  // namespace
