// A program that reads standard input through the C library: a line with
// fgets, then numbers with scanf, then what follows them with getchar. It
// answers and halts; with too little input it waits for ever.
#include <pic32mx.h>
#include <stdio.h>

#include "board.h"

int main(void) {
    char line[16];
    int a = 0;
    unsigned int b = 0;
    char word[8];

    BOARD_Init();
    printf("name? ");
    if (fgets(line, sizeof line, stdin) == NULL) {
        line[0] = '\0';
    }
    printf("hello, %s", line);
    printf("numbers? ");
    int fields = scanf("%d %x %7s", &a, &b, word);
    int next = getchar();
    printf("%d fields: %d + 0x%x = %d, %s, then %d\n", fields, a, b, a + static_cast<int>(b), word, next);
    BOARD_End();
    for (;;) {
        CPU_Spin();
    }
}
