// A program that reads standard input: it asks for a name, reads one line
// with read() (which echoes what arrives), answers and halts. With no input
// it waits for ever.
#include <pic32mx.h>
#include <stdio.h>
#include <vesko_runtime.h>

#include "board.h"

int main(void) {
    char line[64];
    unsigned int used = 0;

    BOARD_Init();
    printf("name? ");
    while (used < sizeof line - 1) {
        int got = read(0, line + used, sizeof line - 1 - used);
        used += static_cast<unsigned int>(got);
        if (got > 0 && line[used - 1] == '\n') {
            --used;
            break;
        }
    }
    line[used] = '\0';
    printf("hello, %s (%u characters)\n", line, used);
    for (;;) {
        CPU_Spin();
    }
}
