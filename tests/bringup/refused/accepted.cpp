// Must compile: the accesses the refused sources get wrong, done right.
#include <pic32mx.h>
void accepted() {
    (void)U1STAbits.TRMT;
    (void)INTSTAT;
    U1STAbits.OERR = 0;
    U1STA.modify(U1STAbits.UTXEN(1) | U1STAbits.URXEN(1));
    U1MODE.write(U1MODEbits.ON(1) | U1MODEbits.PDSEL(0));
}
