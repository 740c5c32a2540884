// Test-only board start-up: the board library's own BOARD_Init (compiled
// under the name BOARD_InitFromBuildTime), then a seed read from the serial
// console, decimal digits ended by a line end, and the generator seeded with
// it instead, as if the build time had given it. Lets a test run a program on
// chosen seeds, on the board model and on the chip alike (read() echoes the
// line).
#include <stdlib.h>
#include <vesko_runtime.h>

#include "board.h"

void BOARD_InitFromBuildTime(void);

void BOARD_Init(void) {
    BOARD_InitFromBuildTime();
    unsigned int seed = 0;
    for (;;) {
        char c;
        if (read(0, &c, 1) != 1) continue;
        if (c == '\n') break;
        if (c >= '0' && c <= '9') seed = seed * 10 + static_cast<unsigned int>(c - '0');
    }
    srand(seed);
}
