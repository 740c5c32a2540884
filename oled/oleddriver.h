// The panel's controller driver: SPI2 and the four control lines, the
// controller's power-up and power-down sequences, display inversion, and the
// transfer of the frame buffer to the panel.
#pragma once

#include <stdint.h>

#include "generictypedefs.h"

// The frame buffer: page-major, byte = page * 128 + column, bit (row mod 8)
// of a byte is the pixel, bit 0 the top row of its page; a set bit is lit.
extern uint8_t rgbOledBmp[OLED_FRAME_BYTES];

void OledHostInit(void);
void OledDriverInitDisplay(void);
void OledDriverSetDisplayInverted(void);
void OledDriverSetDisplayNormal(void);
void OledDriverDisableDisplay(void);
void OledDriverUpdateDisplay(void);

// Sends buffer[0] to buffer[size - 1]; a size of 0 or less sends nothing.
void OledPutBuffer(int size, uint8_t* buffer);
// One SPI2 exchange; returns the byte shifted in meanwhile.
uint8_t Spi2Put(uint8_t bVal);
// Busy wait of at least `msec` milliseconds on the core timer.
void DelayMs(uint32_t msec);
