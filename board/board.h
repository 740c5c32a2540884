// Board support: start-up, clock rates, shutdown and the serial console.
#pragma once

// Fixed clock rates in hertz, selected by the configuration words.
#define BOARD_SYS_CLOCK_HZ 80000000u
#define BOARD_PB_CLOCK_HZ 20000000u

void BOARD_Init(void);
void BOARD_End(void);
unsigned int BOARD_GetPBClock(void);
unsigned int BOARD_GetSysClock(void);

void SERIAL_Init(void);
// The board library also supplies read(), the runtime's standard-input hook
// (declared with the runtime's hooks in vesko_runtime.h).

// The device configuration words the image carries, and where.
struct BOARD_ConfigWord {
    unsigned int address;
    unsigned int value;
};
extern const BOARD_ConfigWord BOARD_ConfigWords[3];
// The time-of-compilation text the generator seed comes from: "HH:MM:SS".
extern const char BOARD_BuildTime[9];
