// Toggles RB0 as fast as it can, for as long as the board runs.
#include <pic32mx.h>

int main(void) {
    TRISBCLR = 1u;
    for (;;) {
        LATBINV = 1u;
    }
}
