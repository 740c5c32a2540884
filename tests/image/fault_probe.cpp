// A test image that takes an exception: a word load from an odd address
// (address error). The exception vector records it and halts. Built by the
// image build (image/image.cmake).
#include <stdio.h>

#include "board.h"

int main(void) {
    BOARD_Init();
    puts("before");
    volatile unsigned int* odd = reinterpret_cast<volatile unsigned int*>(0x80000101u);
    unsigned int v = *odd;
    printf("after %u\n", v);
    for (;;) {
    }
}
