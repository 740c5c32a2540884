// Must not compile: a read-only field has no value to write with others.
#include <pic32mx.h>
void refused() { U1STA.modify(U1STAbits.UTXEN(1) | U1STAbits.URXDA(0)); }
