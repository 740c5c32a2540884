// Clock: HH:MM:SS on the panel, from 00:00:00 at reset, advanced by Timer1's
// interrupt and drawn from the main loop, which sleeps between ticks.
//
// Timer1 runs from the 20 MHz peripheral clock through its 1:8 prescaler
// with PR1 = 24999: a period of 25000 × 8 / 20 MHz = 10 ms exactly, 100 a
// second. Second N is drawn one tick ahead, at N s − 10 ms, so that it is on
// the panel by N s (sending the frame takes about half a millisecond).
#include <pic32mx.h>
#include <regs/interrupt_sources.h>
#include <vesko_interrupt.h>

#include "board.h"
#include "oled.h"

namespace {

constexpr unsigned kTicksPerSecond = 100;
constexpr uint32_t kT1Period = 24999;     // PR1: 10 ms at 20 MHz / 8
constexpr uint32_t kT1OnPrescale8 = 0x8010;  // T1CON: ON, TCKPS = 01 (1:8)
constexpr uint32_t kT1Bit = 1u << pic32::IRQ_T1;

volatile unsigned ticks = 0;  // Timer1 periods since it started

void onTimer1(void) {
    ticks = ticks + 1;
    IFS0CLR = kT1Bit;
}

void twoDigits(char* at, unsigned value) {
    at[0] = static_cast<char>('0' + value / 10);
    at[1] = static_cast<char>('0' + value % 10);
}

}  // namespace

int main(void) {
    BOARD_Init();
    // Timer1 first, so that its ticks count from (nearly) reset.
    INT_SetHandler(pic32::VECTOR_TIMER_1, 3, 0, onTimer1);
    T1CON = 0;
    TMR1 = 0;
    PR1 = kT1Period;
    IFS0CLR = kT1Bit;
    IEC0SET = kT1Bit;
    T1CON = kT1OnPrescale8;
    OledInit();

    unsigned shown = ~0u;
    char text[] = "00:00:00";
    for (;;) {
        const unsigned seconds = (ticks + 1) / kTicksPerSecond;
        if (seconds != shown) {
            shown = seconds;
            twoDigits(text, seconds / 3600 % 24);
            twoDigits(text + 3, seconds / 60 % 60);
            twoDigits(text + 6, seconds % 60);
            OledDrawString(text);
            OledUpdate();
        }
        CPU_Wait();
    }
}
