// Prints 400 numbered lines of 50 characters (20000 bytes), then halts.
#include <pic32mx.h>
#include <stdio.h>

#include "board.h"

int main(void) {
    BOARD_Init();
    for (unsigned int n = 0; n < 400; ++n) {
        printf("%04u abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGH\n", n);
    }
    for (;;) {
        CPU_Spin();
    }
}
