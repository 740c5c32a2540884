// The font table: which entries are blank, how the glyphs sit in their
// cells, and the shapes of the glyphs that are no printable character,
// rebuilt here from their descriptions row by row.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "ascii.h"

namespace {

// Checks the font table against rules and shapes written out here. An entry is six bytes, one for
// each column, with bit 0 as the top row. Two predicates, one reading the table and one naming the
// codes that must have a glyph, are compared for all 256 codes, so an extra glyph fails as well as
// a missing one. Further tests combine the columns of a glyph to see which rows it uses. The last
// one draws glyphs as text rows, turns them into columns and compares whole entries.
bool defined(int c) { return (c >= 0x01 && c <= 0x04) || (c >= 0x21 && c <= 0x7F) || c == 0xF8; }
bool blank(int c) {
    for (int j = 0; j < 6; ++j)
        if (ascii[c][j] != 0) return false;
    return true;
}
// Bit i moves to bit 7 - i, which turns a column upside down: 0x01 becomes 0x80.
uint8_t reversed(uint8_t b) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i) r = static_cast<uint8_t>(r | (((b >> i) & 1) << (7 - i)));
    return r;
}

TEST(Font, EntriesWithoutAGlyphAreBlankAndTheOthersAreNot) {
    int lit = 0;
    for (int c = 0; c < 256; ++c) {
        EXPECT_EQ(blank(c), !defined(c)) << "entry 0x" << std::hex << c;
        lit += !blank(c);
    }
    // 4 block glyphs, 95 codes from 0x21 to 0x7F and 0xF8 make 100.
    EXPECT_EQ(lit, 100);
    EXPECT_TRUE(blank(0x00));
    EXPECT_TRUE(blank(' '));
}

TEST(Font, PrintableGlyphsLeaveColumnFiveDarkTheBlockGlyphsUseIt) {
    for (int c = 0; c < 256; ++c) {
        if (!defined(c)) continue;
        if (c <= 0x04) {
            // The block glyphs fill the whole width of the cell, so neighbours join without a gap;
            // for the other glyphs column 5 is the space between characters.
            EXPECT_NE(ascii[c][5], 0) << "entry 0x" << std::hex << c;
        } else {
            EXPECT_EQ(ascii[c][5], 0) << "entry 0x" << std::hex << c;
        }
    }
}

TEST(Font, OnlyTheBlockGlyphsAndTheDescendersOfPAndQReachRowSeven) {
    std::vector<int> withRow7;
    for (int c = 0; c < 256; ++c) {
        uint8_t any = 0;
        // With all six columns combined, bit r is set if any column lights row r, so 0x80 stands
        // for row 7.
        for (int j = 0; j < 6; ++j) any |= ascii[c][j];
        if (any & 0x80) withRow7.push_back(c);
    }
    EXPECT_EQ(withRow7, (std::vector<int>{0x01, 0x03, 0x04, 'p', 'q'}));
}

TEST(Font, DigitsAndCapitalsHaveAFiveBySevenBody) {
    std::string chars = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (char ch : chars) {
        uint8_t rows = 0;
        for (int j = 0; j < 6; ++j) rows |= ascii[static_cast<uint8_t>(ch)][j];
        // 0x41 is bits 0 and 6, the top and bottom rows of a body seven rows high; both must be
        // lit somewhere in the glyph.
        EXPECT_EQ(rows & 0x41, 0x41) << ch << ": rows 0 and 6";
        EXPECT_EQ(rows & 0x80, 0) << ch << ": row 7";
        EXPECT_EQ(ascii[static_cast<uint8_t>(ch)][5], 0) << ch;
        EXPECT_NE(ascii[static_cast<uint8_t>(ch)][0], 0) << ch << ": column 0";
        EXPECT_NE(ascii[static_cast<uint8_t>(ch)][4], 0) << ch << ": column 4";
    }
}

TEST(Font, TheLowerBlockGlyphsMirrorTheUpperOnes) {
    for (int j = 0; j < 6; ++j) {
        // Column j is compared with the same column j: the mirror runs top to bottom, not left to
        // right.
        EXPECT_EQ(ascii[0x03][j], reversed(ascii[0x01][j])) << j;
        EXPECT_EQ(ascii[0x04][j], reversed(ascii[0x02][j])) << j;
    }
}

// A glyph from its rows: '#' lit, anything else dark; row 0 first.
std::array<uint8_t, 6> fromRows(const std::vector<std::string>& rows) {
    std::array<uint8_t, 6> g{};
    // Turns rows into columns: the text ".#.#.#" as row 1 sets 0x02 in columns 1, 3 and 5. Each
    // string needs at least six characters, and more than eight rows would not fit the byte.
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t col = 0; col < 6; ++col)
            if (rows[r][col] == '#') g[col] = static_cast<uint8_t>(g[col] | (1u << r));
    return g;
}
std::array<uint8_t, 6> entry(int c) {
    std::array<uint8_t, 6> g{};
    for (int j = 0; j < 6; ++j) g[static_cast<size_t>(j)] = ascii[c][j];
    return g;
}

TEST(Font, ShapesOfTheGlyphsThatAreNoPrintableCharacter) {
    const std::string top = "######", odd = ".#.#.#", even = "#.#.#.", none = "......";
    // Column 0 is lit in rows 0 and 2, which gives 0x05; column 1 is lit in rows 0, 1 and 4 to 7,
    // which gives 0xF3.
    EXPECT_EQ(entry(0x01), fromRows({top, odd, even, none, odd, odd, odd, odd}));
    EXPECT_EQ(entry(0x02), fromRows({top, odd, even, none, none, none, none, none}));
    EXPECT_EQ(entry(0x03), fromRows({odd, odd, odd, odd, none, even, odd, top}));
    EXPECT_EQ(entry(0x04), fromRows({none, none, none, none, none, even, odd, top}));
    // A small plus sign.
    EXPECT_EQ(entry(0x7F), fromRows({none, none, none, "..#...", ".###..", "..#...", none, none}));
    // A small ring at the top.
    EXPECT_EQ(entry(0xF8), fromRows({"..##..", ".#..#.", ".#..#.", "..##..", none, none, none, none}));
}

}  // namespace
