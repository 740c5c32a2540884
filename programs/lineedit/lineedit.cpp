// Line editor on the serial console, fed by UART1's receive interrupt.
//
// The handler moves every received byte into a ring buffer; the main loop
// takes them out, sleeping while there are none, and edits the line: a
// printable byte is appended and echoed, backspace (0x08) or delete (0x7F)
// erases the last character ("\b \b"), and carriage return or line feed ends
// the line (a line feed right after a carriage return is the same end). The
// answer is one line, "you typed: TEXT (N characters)", then the prompt "> "
// again. A line holds at most kLineMax characters; bytes beyond, and control
// bytes other than those, are dropped without an echo.
#include <pic32mx.h>
#include <regs/interrupt_sources.h>
#include <stdio.h>
#include <vesko_interrupt.h>

#include "board.h"

namespace {

constexpr unsigned kLineMax = 80;
constexpr unsigned kRingSize = 64;  // a power of two
constexpr uint32_t kRxBit = 1u << pic32::IRQ_U1RX;

volatile uint8_t ring[kRingSize];
volatile unsigned ringIn = 0, ringOut = 0;  // free-running counts

// A byte that finds the ring full is dropped; the receiver is drained anyway
// so that its request ends.
void onUart1(void) {
    while (U1STAbits.URXDA) {
        uint8_t byte = static_cast<uint8_t>(U1RXREG);
        if (ringIn - ringOut < kRingSize) {
            ring[ringIn % kRingSize] = byte;
            ringIn = ringIn + 1;
        }
    }
    if (U1STAbits.OERR) U1STAbits.OERR = 0;
    IFS0CLR = kRxBit;
}

uint8_t nextByte() {
    while (ringIn == ringOut) {
        CPU_Wait();
    }
    uint8_t byte = ring[ringOut % kRingSize];
    ringOut = ringOut + 1;
    return byte;
}

}  // namespace

int main(void) {
    BOARD_Init();
    INT_SetHandler(pic32::VECTOR_UART_1, 2, 0, onUart1);
    IFS0CLR = kRxBit;
    IEC0SET = kRxBit;  // U1STA.URXISEL = 0: a request while a byte waits

    char line[kLineMax + 1];
    unsigned length = 0;
    bool afterCr = false;
    printf("> ");
    for (;;) {
        const uint8_t c = nextByte();
        const bool lfOfCrLf = afterCr && c == '\n';
        afterCr = c == '\r';
        if (lfOfCrLf) continue;
        if (c == '\r' || c == '\n') {
            line[length] = '\0';
            printf("\nyou typed: %s (%u characters)\n> ", line, length);
            length = 0;
        } else if (c == 0x08 || c == 0x7F) {
            if (length > 0) {
                --length;
                printf("\b \b");
            }
        } else if (c >= 0x20 && c < 0x7F && length < kLineMax) {
            line[length++] = static_cast<char>(c);
            putchar(c);
        }
    }
}
