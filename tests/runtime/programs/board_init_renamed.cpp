// The board library with its BOARD_Init under another name, for the
// test-only start-up in seed_from_serial.cpp.
#define BOARD_Init BOARD_InitFromBuildTime
#include "board.cpp"
