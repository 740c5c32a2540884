// Types and panel geometry shared by the display code (driver, font and
// drawing API): every size below is defined here and nowhere else.
#pragma once

typedef enum { FALSE = 0, TRUE = 1 } _BOOL;

// The panel: 128 x 32 pixels, stored as 4 pages of 8 rows, one byte per
// column and page.
constexpr int OLED_WIDTH_PX = 128;
constexpr int OLED_HEIGHT_PX = 32;
constexpr int OLED_PAGES = 4;
constexpr int OLED_FRAME_BYTES = 512;

// A character cell of the font.
constexpr int FONT_CELL_WIDTH = 6;
constexpr int FONT_CELL_HEIGHT = 8;

// The text grid of a string: 21 columns by 4 lines; the longest string that
// can matter is four full lines and the three line feeds between them.
constexpr int TEXT_COLUMNS = 21;
constexpr int TEXT_LINES = 4;
constexpr int TEXT_MAX_INPUT = 87;

static_assert(OLED_FRAME_BYTES == OLED_WIDTH_PX * OLED_PAGES, "one byte per column and page");
static_assert(OLED_HEIGHT_PX == OLED_PAGES * 8, "eight rows a page");
static_assert(TEXT_COLUMNS == OLED_WIDTH_PX / FONT_CELL_WIDTH, "as many cells as fit a line");
static_assert(TEXT_LINES == OLED_HEIGHT_PX / FONT_CELL_HEIGHT, "one text line a page");
static_assert(TEXT_MAX_INPUT == TEXT_COLUMNS * TEXT_LINES + TEXT_LINES - 1, "full grid and its line feeds");
