// Must not compile: fields of U1MODE and U1STA do not make one register's value.
#include <pic32mx.h>
void refused() { U1MODE.write(U1MODEbits.ON(1) | U1STAbits.UTXEN(1)); }
