// Test-only board start-up: the board library's own BOARD_Init (compiled
// under the name BOARD_InitFromBuildTime), then, if the environment gives
// VESKO_TEST_SEED, the generator seeded with that number instead, as if the
// build time had given it. Lets a test run a program on chosen seeds.
#include <cstdlib>

#include "board.h"
#include "firmware_libc.h"

void BOARD_InitFromBuildTime(void);

void BOARD_Init(void) {
    BOARD_InitFromBuildTime();
    if (const char* seed = std::getenv("VESKO_TEST_SEED")) {
        vesko_srand(static_cast<unsigned int>(std::strtoul(seed, nullptr, 0)));
    }
}
