// Must not compile: TRMT is status the UART keeps.
#include <pic32mx.h>
void refused() { U1STAbits.TRMT = 1; }
