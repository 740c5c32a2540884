// OLED greeting: one line of text on the panel, then the program halts with
// the picture left standing.
#include <pic32mx.h>

#include "board.h"
#include "oled.h"

int main(void) {
    BOARD_Init();
    OledInit();
    OledDrawString("Hello, World!\n");
    OledUpdate();
    for (;;) {
        CPU_Spin();
    }
}
