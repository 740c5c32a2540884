// The 6 x 8 character font of the panel, kept in flash.
#pragma once

#include <stdint.h>

#include "generictypedefs.h"

// ascii[c][j] is column j (0 at the left) of the glyph of character code c;
// bit k of it is row k of the cell, bit 0 the top row; a set bit is lit.
extern const uint8_t ascii[256][FONT_CELL_WIDTH];
