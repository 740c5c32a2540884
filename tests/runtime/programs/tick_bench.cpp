// Figures, not a test: a 10 kHz timer interrupt and a main loop that sleeps
// between ticks, for ever. Timer2 counts the 20 MHz peripheral clock with
// PR2 = 1999: a period of 100 us. Every 10000 ticks the main loop prints
// the seconds so far.
#include <pic32mx.h>
#include <regs/interrupt_sources.h>
#include <stdio.h>
#include <vesko_interrupt.h>

#include "board.h"

namespace {

constexpr uint32_t kT2Bit = 1u << pic32::IRQ_T2;
volatile unsigned ticks = 0;

void onTimer2(void) {
    ticks = ticks + 1;
    IFS0CLR = kT2Bit;
}

}  // namespace

int main(void) {
    BOARD_Init();
    INT_SetHandler(pic32::VECTOR_TIMER_2, 4, 0, onTimer2);
    T2CON = 0;
    TMR2 = 0;
    PR2 = 1999;
    IFS0CLR = kT2Bit;
    IEC0SET = kT2Bit;
    T2CON = 0x8000;  // ON, prescaler 1:1
    unsigned printed = 0;
    for (;;) {
        unsigned seconds = ticks / 10000;
        if (seconds != printed) {
            printed = seconds;
            printf("%u\n", seconds);
        }
        CPU_Wait();
    }
}
