// Prints a line, then stores through a null pointer, as a program with an
// uninitialised pointer does: a fault on both targets, the line kept.
#include <pic32mx.h>
#include <stdio.h>

#include "board.h"

int* volatile target = nullptr;

int main(void) {
    BOARD_Init();
    printf("before the fault\n");
    // The line has sent it all (the transmitter is empty) when the fault comes.
    while (U1STAbits.TRMT == 0) {
    }
    *target = 42;
    printf("after the fault\n");
    for (;;) {
    }
}
