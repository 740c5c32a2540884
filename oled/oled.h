// Drawing API of the panel: pixels, characters and strings in the frame
// buffer, and the panel operations that show it.
//
// Built in two forms. The board form draws into the frame buffer and drives
// the panel. The console form (VESKO_OLED_CONSOLE defined to 1) is for
// running without a panel: characters and strings go to standard output,
// OledClear still fills the frame buffer, OledGetPixel returns 0, and the
// other operations do nothing.
#pragma once

#include <stdint.h>

#include "generictypedefs.h"

typedef enum { OLED_COLOR_BLACK = 0, OLED_COLOR_WHITE = 1 } OledColor;

// Sets up SPI2 and the panel's lines, powers the panel up and shows a dark
// frame; call once before the other operations.
void OledInit(void);
void OledSetPixel(int x, int y, OledColor color);
// 1 if the pixel is lit, 0 if dark or off the panel.
int OledGetPixel(int x, int y);
// Draws the glyph of `c` with its cell's top-left corner at (x, y) if the
// whole cell lies on the panel; returns 0.
uint8_t OledDrawChar(int x, int y, char c);
// Draws `string` on the 21 x 4 text grid from its top-left cell.
void OledDrawString(const char* string);
// Every pixel lit for OLED_COLOR_WHITE, dark for anything else.
void OledClear(OledColor p);
void OledSetDisplayInverted(void);
void OledSetDisplayNormal(void);
void OledOn(void);
void OledOff(void);
// Sends the whole frame buffer to the panel.
void OledUpdate(void);
