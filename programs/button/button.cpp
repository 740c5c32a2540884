// Button: counts the presses of a button and shows a voltage on the panel:
//     Presses: 3
//     AN2: 1.65 V
//
// The button connects RD6 (CN15) to ground; the chip's pull-up on CN15
// holds the pin high while it is released. Change notification wakes the
// program on every edge of the pin, its bounces included. Each edge starts
// Timer2's 20 ms afresh (1:64 from the 20 MHz peripheral clock, PR2 = 6249:
// 6250 × 64 / 20 MHz = 20 ms), and only when the pin has been quiet that long
// is its level taken: a fall of that settled level from 1 to 0 is a press.
//
// The voltage: Timer3 (1:64, PR3 = 31249: every 100 ms) starts a conversion
// of AN2; the ADC samples for 31 TAD and converts in 12 (TAD = 8 peripheral
// clocks = 400 ns: 17.2 µs in all) and its interrupt takes the 10-bit code.
// The panel shows code × 3.3 V / 1024 rounded to hundredths of a volt.
// Both are set up before the panel, which takes its 100 ms to power up; the
// main loop then redraws when either has changed and sleeps in between.
#include <pic32mx.h>
#include <regs/interrupt_sources.h>
#include <vesko_interrupt.h>

#include "board.h"
#include "oled.h"

namespace {

constexpr uint32_t kButtonPin = 6;               // RD6
constexpr uint32_t kButtonCn = 1u << 15;         // CN15
constexpr uint32_t kTimerOn1To64 = 0x8060;       // TxCON: ON, TCKPS = 110 (1:64)
constexpr uint32_t kDebouncePeriod = 6249;       // PR2: 20 ms
constexpr uint32_t kSamplePeriod = 31249;        // PR3: 100 ms
constexpr uint32_t kT2Bit = 1u << pic32::IRQ_T2, kT3Bit = 1u << pic32::IRQ_T3;
constexpr uint32_t kCnBit = 1u << (pic32::IRQ_CN - 32), kAdBit = 1u << (pic32::IRQ_AD1 - 32);
constexpr uint32_t kAn2 = 2;
constexpr uint32_t kAdcOnAutoConvert = 0x80E0;   // AD1CON1: ON, integer results, SSRC = 111
constexpr uint32_t kAdcSamp = 1u << 1;
constexpr uint32_t kAdcTiming = (31u << 8) | 3;  // AD1CON3: SAMC = 31 TAD, ADCS = 3 (TAD = 8 TPB)

volatile unsigned presses = 0;
volatile unsigned settled = 1;  // the button's level once it has been quiet for 20 ms
volatile unsigned code = 0;     // AN2's last conversion

// An edge on the button's pin: wait for it to be quiet for 20 ms.
void onChange(void) {
    (void)static_cast<uint32_t>(PORTD);  // reading the port ends the mismatch
    IFS1CLR = kCnBit;
    T2CON = 0;
    TMR2 = 0;
    IFS0CLR = kT2Bit;
    T2CON = kTimerOn1To64;
}

// 20 ms without an edge: the button's level has settled.
void onQuiet(void) {
    T2CON = 0;
    IFS0CLR = kT2Bit;
    const unsigned level = (PORTD >> kButtonPin) & 1u;
    if (settled == 1 && level == 0) presses = presses + 1;
    settled = level;
}

void onSampleTime(void) {
    IFS0CLR = kT3Bit;
    AD1CON1SET = kAdcSamp;
}

void onConversion(void) {
    code = ADC1BUF0;
    IFS1CLR = kAdBit;
}

// Writes `value` in decimal at `at`; returns the end.
char* decimal(char* at, unsigned value) {
    char digits[10];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) *at++ = digits[--n];
    return at;
}

void draw(unsigned pressCount, unsigned adcCode) {
    // Hundredths of a volt, rounded: code × 330 / 1024.
    const unsigned hundredths = (adcCode * 330 + 512) / 1024;
    char text[40];
    char* p = text;
    for (const char* s = "Presses: "; *s != '\0'; ++s) *p++ = *s;
    p = decimal(p, pressCount);
    for (const char* s = "\nAN2: "; *s != '\0'; ++s) *p++ = *s;
    p = decimal(p, hundredths / 100);
    *p++ = '.';
    *p++ = static_cast<char>('0' + hundredths / 10 % 10);
    *p++ = static_cast<char>('0' + hundredths % 10);
    for (const char* s = " V"; *s != '\0'; ++s) *p++ = *s;
    *p = '\0';
    OledClear(OLED_COLOR_BLACK);
    OledDrawString(text);
    OledUpdate();
}

void setUpButton(void) {
    TRISDSET = 1u << kButtonPin;
    CNPUESET = kButtonCn;
    CNENSET = kButtonCn;
    CNCONSET = 1u << 15;
    settled = (PORTD >> kButtonPin) & 1u;  // the read also ends any mismatch
    IFS1CLR = kCnBit;
    INT_SetHandler(pic32::VECTOR_CHANGE_NOTICE, 2, 0, onChange);
    INT_SetHandler(pic32::VECTOR_TIMER_2, 2, 0, onQuiet);
    T2CON = 0;
    PR2 = kDebouncePeriod;
    IFS0CLR = kT2Bit;
    IEC0SET = kT2Bit;
    IEC1SET = kCnBit;
}

void setUpVoltage(void) {
    AD1PCFG = 0xFFFFu & ~(1u << kAn2);  // AN2 analog, the other RB pins digital
    AD1CHS = kAn2 << 16;                 // CH0SA = AN2 against AVSS
    AD1CON2 = 0;                         // AVDD/AVSS, no scan, an interrupt per conversion
    AD1CON3 = kAdcTiming;
    AD1CON1 = kAdcOnAutoConvert;
    IFS1CLR = kAdBit;
    INT_SetHandler(pic32::VECTOR_ADC, 1, 0, onConversion);
    IEC1SET = kAdBit;
    INT_SetHandler(pic32::VECTOR_TIMER_3, 1, 0, onSampleTime);
    T3CON = 0;
    TMR3 = 0;
    PR3 = kSamplePeriod;
    IFS0CLR = kT3Bit;
    IEC0SET = kT3Bit;
    T3CON = kTimerOn1To64;
    AD1CON1SET = kAdcSamp;  // the first conversion at once
}

}  // namespace

int main(void) {
    BOARD_Init();
    // The button and the voltage first: presses and conversions count from
    // (nearly) reset, while the panel takes its 100 ms to power up.
    setUpButton();
    setUpVoltage();
    OledInit();

    unsigned shownPresses = ~0u, shownCode = ~0u;
    for (;;) {
        const unsigned p = presses, c = code;
        if (p != shownPresses || c != shownCode) {
            shownPresses = p;
            shownCode = c;
            draw(p, c);
        }
        CPU_Wait();
    }
}
