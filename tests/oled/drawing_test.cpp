// The drawing API's board form on the frame buffer: pixels, glyph merging,
// the string grid, clearing. Each case starts from an all-dark or all-lit
// buffer and lists the bytes it must change; every other byte must keep its
// value.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "ascii.h"
#include "case_name.h"
#include "oled.h"
#include "oleddriver.h"

namespace {

using Frame = std::array<uint8_t, 512>;

// Runs each drawing call on a frame buffer filled with one byte value and compares all 512 bytes
// with a picture built beside it. A table row carries the fill, a draw callback and an expect
// callback, which receives an Expect already holding the fill and overwrites what the draw must
// change. The patch helpers return the object itself, so they chain, and a later patch wins over
// an earlier one. Text expectations copy the font table, while other rows spell the glyph bytes
// out. The tests after the table read single pixels back instead. The buffer is global, so every
// test refills it before drawing.
struct Expect {
    Frame frame;
    explicit Expect(uint8_t fill) { frame.fill(fill); }
    // Bytes from `index` on.
    Expect& bytes(int index, std::initializer_list<int> values) {
        for (int v : values) frame[static_cast<size_t>(index++)] = static_cast<uint8_t>(v);
        return *this;
    }
    // The glyph of `c` in text cell (column, line) of the grid.
    Expect& cell(int column, int line, char c) {
        for (int j = 0; j < 6; ++j)
            frame[static_cast<size_t>(line * 128 + column * 6 + j)] = ascii[static_cast<uint8_t>(c)][j];
        return *this;
    }
    Expect& text(int line, const std::string& s) {
        // No wrapping and no line feeds here: a caller passes at most 21 characters and splits
        // longer text into lines itself.
        for (size_t i = 0; i < s.size(); ++i) cell(static_cast<int>(i), line, s[i]);
        return *this;
    }
};

struct Case {
    const char* name;
    uint8_t fill;
    std::function<void()> draw;
    std::function<Expect(Expect)> expect;
};

std::string repeat(char c, int n) { return std::string(static_cast<size_t>(n), c); }
// 21 distinct printable characters.
std::string fullLine(char first) {
    std::string s;
    // 21 cells of 6 columns take 126 of the 128 columns, which makes this the longest string that
    // fits one line. Starting from 'D' it ends at 'X', still printable.
    for (int i = 0; i < 21; ++i) s += static_cast<char>(first + i);
    return s;
}

// A byte covers eight rows of one column, bit 0 on top: pixel (x, y) is bit y % 8 of byte y / 8 *
// 128 + x. Row 17 is therefore bit 1 of page 2, and a cell at (6,17) starts at byte 2 * 128 + 6 =
// 262. There 'B' has its first column 0x7F shifted to 0xFE, with nothing left over for page 3.
const Case kCases[] = {
    {"A at y=3 on dark straddles pages 0 and 1", 0x00, [] { OledDrawChar(0, 3, 'A'); },
     [](Expect e) { return e.bytes(0, {0xF0, 0x48, 0x48, 0x48, 0xF0, 0x00}).bytes(128, {0x03, 0, 0, 0, 0x03, 0}); }},
    {"A at y=3 on lit keeps the pixels outside the cell", 0xFF, [] { OledDrawChar(0, 3, 'A'); },
     [](Expect e) {
         // The first column of 'A', 0x7E, moved down three rows is 0x3F0: 0xF0 for page 0 and 0x03
         // for page 1. The three rows above the cell stay lit, giving 0xF0 | 0x07 = 0xF7, and so
         // do the five below it, giving 0x03 | 0xF8 = 0xFB.
         return e.bytes(0, {0xF7, 0x4F, 0x4F, 0x4F, 0xF7, 0x07}).bytes(128, {0xFB, 0xF8, 0xF8, 0xF8, 0xFB, 0xF8});
     }},
    {"B at (6,17) on dark: page 3 only gets zero bits", 0x00, [] { OledDrawChar(6, 17, 'B'); },
     [](Expect e) { return e.bytes(262, {0xFE, 0x92, 0x92, 0x92, 0x6C, 0x00}); }},
    {"A at y=0 on lit touches page 0 only", 0xFF, [] { OledDrawChar(0, 0, 'A'); },
     [](Expect e) { return e.bytes(0, {0x7E, 0x09, 0x09, 0x09, 0x7E, 0x00}); }},
    {"the last cell (122,24) fills the last six bytes", 0xFF, [] { OledDrawChar(122, 24, 'A'); },
     [](Expect e) { return e.bytes(506, {0x7E, 0x09, 0x09, 0x09, 0x7E, 0x00}); }},
    {"cells reaching past an edge are not drawn", 0x00,
     [] {
         // The last origin whose cell fits is (122,24), so 123 and 25 are each one step too far.
         // Glyph 0x01 has lit pixels in every column, so a partly drawn cell would show on the
         // dark buffer.
         for (auto [x, y] : {std::pair{123, 0}, {0, 25}, {-1, 0}, {0, -1}, {123, 25}}) {
             EXPECT_EQ(OledDrawChar(x, y, '\x01'), 0);
         }
     },
     [](Expect e) { return e; }},
    {"ABC LF D", 0x00, [] { OledDrawString("ABC\nD"); },
     [](Expect e) {
         return e.bytes(0, {0x7E, 0x09, 0x09, 0x09, 0x7E, 0x00, 0x7F, 0x49, 0x49, 0x49, 0x36, 0x00, 0x3E, 0x41, 0x41,
                            0x41, 0x41, 0x00})
             .bytes(128, {0x7F, 0x41, 0x41, 0x41, 0x3E, 0x00});
     }},
    {"the 22nd character wraps to the next line", 0x00, [] { OledDrawString((fullLine('A') + "z").c_str()); },
     [](Expect e) { return e.text(0, fullLine('A')).cell(0, 1, 'z'); }},
    {"21 characters and a line feed move down once", 0x00, [] { OledDrawString((fullLine('A') + "\nB").c_str()); },
     [](Expect e) { return e.text(0, fullLine('A')).cell(0, 1, 'B'); }},
    {"digits separated by line feeds: the fifth is off the grid", 0x00, [] { OledDrawString("1\n2\n3\n4\n5"); },
     [](Expect e) { return e.cell(0, 0, '1').cell(0, 1, '2').cell(0, 2, '3').cell(0, 3, '4'); }},
    {"100 As fill the grid with 84", 0x00, [] { OledDrawString(repeat('A', 100).c_str()); },
     [](Expect e) {
         // 4 lines of 21 cells use up 84 characters. The other 16 must neither wrap back to the
         // top nor run past the buffer.
         for (int line = 0; line < 4; ++line) e.text(line, repeat('A', 21));
         return e;
     }},
    {"nothing from index 87 on", 0x00,
     [] {
         // Each line feed follows a full line and moves down just once, so 4 * 21 characters and 3
         // line feeds end exactly at the last cell, and "xyz" finds no room.
         std::string s = fullLine('A') + "\n" + fullLine('B') + "\n" + fullLine('C') + "\n" + fullLine('D');
         // ASSERT_EQ returns from this lambda only; the byte comparison in the test body still
         // runs.
         ASSERT_EQ(s.size(), 87u);
         OledDrawString((s + "xyz").c_str());
     },
     [](Expect e) { return e.text(0, fullLine('A')).text(1, fullLine('B')).text(2, fullLine('C')).text(3, fullLine('D')); }},
    {"five line feeds leave nothing to draw", 0x00, [] { OledDrawString("\n\n\n\n\nHello"); },
     [](Expect e) { return e; }},
    {"a second string starts again at the top left", 0x00,
     [] {
         OledDrawString("Hello");
         // Drawing a string does not clear the buffer: 'H' and 'i' replace the first two cells and
         // "llo" stays from the first call.
         OledDrawString("Hi");
     },
     [](Expect e) { return e.text(0, "Hillo"); }},
    {"carriage return and 0xF8 are glyphs of their own", 0x00, [] { OledDrawString("A\rB\xF8"); },
     [](Expect e) { return e.cell(0, 0, 'A').cell(1, 0, '\r').cell(2, 0, 'B').cell(3, 0, '\xF8'); }},
    {"a null string draws nothing", 0xFF, [] { OledDrawString(nullptr); }, [](Expect e) { return e; }},
    {"pixel (5,9) is bit 1 of byte 133", 0x00, [] { OledSetPixel(5, 9, OLED_COLOR_WHITE); },
     [](Expect e) { return e.bytes(133, {0x02}); }},
    {"a colour that is neither black nor white changes nothing", 0x00,
     [] {
         OledSetPixel(5, 9, OLED_COLOR_WHITE);
         // The pixel is lit first, so treating the value 2 as black would show as byte 133 falling
         // back to 0.
         OledSetPixel(5, 9, static_cast<OledColor>(2));
     },
     [](Expect e) { return e.bytes(133, {0x02}); }},
    {"black clears the one pixel", 0xFF, [] { OledSetPixel(5, 9, OLED_COLOR_BLACK); },
     [](Expect e) { return e.bytes(133, {0xFD}); }},
    {"pixels off the panel are not set", 0x00,
     [] {
         // Without a range check x = 128 on row 0 would land in byte 128, which is column 0 of
         // page 1.
         for (auto [x, y] : {std::pair{128, 0}, {-1, 0}, {0, 32}, {0, -1}}) OledSetPixel(x, y, OLED_COLOR_WHITE);
     },
     [](Expect e) { return e; }},
    {"clear with a value other than white darkens", 0xFF, [] { OledClear(static_cast<OledColor>(2)); },
     [](Expect e) { return Expect(0x00); }},
    {"clear with white lights everything", 0x00, [] { OledClear(OLED_COLOR_WHITE); },
     [](Expect e) { return Expect(0xFF); }},
};

class Drawing : public ::testing::TestWithParam<Case> {};

TEST_P(Drawing, ChangesExactlyTheListedBytes) {
    const Case& c = GetParam();
    std::memset(rgbOledBmp, c.fill, sizeof rgbOledBmp);
    c.draw();
    // The expected frame starts from the same fill as the buffer, so a byte the case does not list
    // is compared with its old value.
    Frame expected = c.expect(Expect(c.fill)).frame;
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(rgbOledBmp[i], expected[i]) << "byte " << i << " (page " << i / 128 << ", column " << i % 128 << ")";
    }
}

// GoogleTest finds this overload by argument lookup and prints the case name for the parameter.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
INSTANTIATE_TEST_SUITE_P(Cases, Drawing, ::testing::ValuesIn(kCases), testsupport::ByCaseName{});

TEST(Pixels, ReadBackWhatWasSetAndZeroOffThePanel) {
    std::memset(rgbOledBmp, 0, sizeof rgbOledBmp);
    OledSetPixel(5, 9, OLED_COLOR_WHITE);
    EXPECT_EQ(OledGetPixel(5, 9), 1);
    // Row 8 is bit 0 of the same byte 133, so this also catches a write of the whole byte.
    EXPECT_EQ(OledGetPixel(5, 8), 0);
    OledSetPixel(5, 9, OLED_COLOR_BLACK);
    EXPECT_EQ(OledGetPixel(5, 9), 0);
    // With every byte lit, a zero for a point off the panel can only come from the range check and
    // not from dark memory.
    std::memset(rgbOledBmp, 0xFF, sizeof rgbOledBmp);
    for (auto [x, y] : {std::pair{128, 0}, {-1, 0}, {0, 32}, {0, -1}}) EXPECT_EQ(OledGetPixel(x, y), 0) << x << "," << y;
    EXPECT_EQ(OledGetPixel(127, 31), 1);
}

// Every pixel of a drawn character: the cell holds the glyph, bit by bit,
// wherever it starts, and the pixels around it keep their colour.
TEST(Pixels, CharacterCellHoldsTheGlyphAtEveryRowOffset) {
    for (uint8_t fill : {0x00, 0xFF}) {
        // Row 24 is the last start at which eight rows fit into 32. The loop passes through all
        // eight offsets within a page, both inside the panel and at its lower edge.
        for (int y = 0; y <= 24; ++y) {
            std::memset(rgbOledBmp, fill, sizeof rgbOledBmp);
            OledDrawChar(61, y, '&');
            for (int py = 0; py < 32; ++py) {
                for (int px = 0; px < 128; ++px) {
                    bool inCell = px >= 61 && px < 67 && py >= y && py < y + 8;
                    // Inside the cell the row offset picks the glyph bit: for y = 10, row 12 reads
                    // bit 2. Outside it bit 0 of the fill stands for every row, as the bits of
                    // 0x00 and of 0xFF are all alike.
                    int want = inCell ? (ascii['&'][px - 61] >> (py - y)) & 1 : fill & 1;
                    ASSERT_EQ(OledGetPixel(px, py), want) << "y " << y << " pixel " << px << "," << py;
                }
            }
        }
    }
}

}  // namespace
