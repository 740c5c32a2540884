// Writes UART1's transmit register a billion times without looking at UTXBF:
// every write that finds the 4-byte buffer full is dropped and warned about.
// The line is slow (BRG 0xFFFF), so nearly every write finds it full.
#include <pic32mx.h>

int main(void) {
    U1BRG = 0xFFFFu;
    U1MODE = 1u << 15;   // ON
    U1STASET = 1u << 10;  // UTXEN
    for (unsigned int i = 0; i < 1000000000u; ++i) {
        U1TXREG = 'x';
    }
    for (;;) {
        CPU_Spin();
    }
}
