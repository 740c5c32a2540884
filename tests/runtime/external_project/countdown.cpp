// A user's program: counts down on the console, then idles.
#include <pic32mx.h>
#include <stdio.h>

#include "board.h"

int main(void) {
    BOARD_Init();
    for (int n = 3; n > 0; --n) {
        printf("%d... ", n);
    }
    printf("%s (%.2f s)\n", "lift-off", 0.125);
    for (;;) {
        CPU_Spin();
    }
}
