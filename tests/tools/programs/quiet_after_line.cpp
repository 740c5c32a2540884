// Prints one line, then computes without printing for as long as the board
// runs (reading a port now and then, as a program polling a button would).
#include <pic32mx.h>
#include <stdio.h>

#include "board.h"

int main(void) {
    BOARD_Init();
    printf("A\n");
    volatile unsigned int sink = 0;
    for (unsigned int i = 0;; ++i) {
        sink = sink * 2654435761u + i;
        if ((i & 15u) == 0) sink = sink + PORTD;
    }
}
