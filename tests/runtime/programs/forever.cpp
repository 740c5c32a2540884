// A program that never halts: it prints numbered lines for as long as the
// board runs, and never reaches an idle loop.
#include <stdio.h>

#include "board.h"

int main(void) {
    BOARD_Init();
    for (unsigned int n = 0;; ++n) {
        printf("tick %u\n", n);
    }
}
