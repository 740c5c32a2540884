// Prints a line, then loads through a pointer into nowhere: a fault on both
// targets, the line kept.
#include <pic32mx.h>
#include <stdint.h>
#include <stdio.h>

#include "board.h"

volatile uintptr_t wild = 0x10;

int main(void) {
    BOARD_Init();
    printf("before the fault\n");
    // The line has sent it all (the transmitter is empty) when the fault comes.
    while (U1STAbits.TRMT == 0) {
    }
    int value = *(const volatile int*)wild;
    printf("read %d\n", value);
    for (;;) {
    }
}
