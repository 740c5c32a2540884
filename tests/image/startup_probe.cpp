// A test image of the start-up code: initialised data, zeroed data and a
// static constructor must all be in place when main runs, and main's return
// must halt the core. Built by the image build (image/image.cmake).
#include <stdio.h>

#include "board.h"

int startupInitialised = 1234;
int startupZeroed;
unsigned char startupZeroedBuffer[300];

namespace {
int constructedCount = 0;
struct Constructed {
    int value;
    // Calls into another source file, so the compiler cannot fold the
    // constructor into static data: it must run from .init_array.
    Constructed() : value(int(BOARD_GetSysClock() / 1000000u)) { ++constructedCount; }
};
Constructed constructed;
}  // namespace

int main(void) {
    BOARD_Init();
    int nonzero = 0;
    for (unsigned char b : startupZeroedBuffer) nonzero += b != 0;
    printf("data %d bss %d %d ctor %d %d\n", startupInitialised, startupZeroed, nonzero, constructed.value,
           constructedCount);
    return 0;
}
