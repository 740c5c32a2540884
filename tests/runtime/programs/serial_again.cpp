// A program that sets the console up a second time while a byte of its
// first line is still on the wire, then prints another line.
#include <pic32mx.h>
#include <stdio.h>

#include "board.h"

int main(void) {
    BOARD_Init();
    puts("ab");
    SERIAL_Init();
    puts("cd");
    for (;;) {
        CPU_Spin();
    }
}
