// Serial greeting: one line on the console, then the board shuts down.
#include <pic32mx.h>
#include <stdio.h>

#include "board.h"

int main(void) {
    BOARD_Init();
    puts("Hello World");
    BOARD_End();
    for (;;) {
        CPU_Spin();
    }
}
