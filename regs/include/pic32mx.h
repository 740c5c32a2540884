// Register interface of the PIC32MX320F128H, as far as the firmware uses it.
//
// Each register is listed once with its data-sheet address; registers that
// have CLR/SET/INV companions get them at +0x4/+0x8/+0xC from the same line.
// Each bit field is listed once, with its position and width, in its
// register's `...bits` structure. All names are the data sheet's.
#pragma once

#include <stdint.h>

#include "regs/access.h"

// Register with CLR/SET/INV companions.
#define VESKO_SFR(name, addr)                              \
    inline constexpr regs::Reg<(addr)> name{};             \
    inline constexpr regs::Reg<(addr) + 0x4> name##CLR{};  \
    inline constexpr regs::Reg<(addr) + 0x8> name##SET{};  \
    inline constexpr regs::Reg<(addr) + 0xC> name##INV{}
// Register without companions (buffers).
#define VESKO_SFR_PLAIN(name, addr) inline constexpr regs::Reg<(addr)> name {}
// A field of register `reg` at bit `pos`, `width` bits wide.
#define VESKO_FIELD(reg, fname, pos, width) [[no_unique_address]] regs::Field<reg.address, pos, width> fname

// ---- addresses -------------------------------------------------------------
#include "regs/addresses.h"

// ---- UART1, UART2 ----------------------------------------------------------
VESKO_SFR(U1MODE, pic32::uartBase(1));
VESKO_SFR(U1STA, pic32::uartBase(1) + 0x10);
VESKO_SFR_PLAIN(U1TXREG, pic32::uartBase(1) + 0x20);
VESKO_SFR_PLAIN(U1RXREG, pic32::uartBase(1) + 0x30);
VESKO_SFR(U1BRG, pic32::uartBase(1) + 0x40);
VESKO_SFR(U2MODE, pic32::uartBase(2));
VESKO_SFR(U2STA, pic32::uartBase(2) + 0x10);
VESKO_SFR_PLAIN(U2TXREG, pic32::uartBase(2) + 0x20);
VESKO_SFR_PLAIN(U2RXREG, pic32::uartBase(2) + 0x30);
VESKO_SFR(U2BRG, pic32::uartBase(2) + 0x40);

struct U1MODEbits_t {
    VESKO_FIELD(U1MODE, STSEL, 0, 1);
    VESKO_FIELD(U1MODE, PDSEL, 1, 2);
    VESKO_FIELD(U1MODE, BRGH, 3, 1);
    VESKO_FIELD(U1MODE, ON, 15, 1);
};
inline constexpr U1MODEbits_t U1MODEbits{};

struct U1STAbits_t {
    VESKO_FIELD(U1STA, URXDA, 0, 1);
    VESKO_FIELD(U1STA, OERR, 1, 1);
    VESKO_FIELD(U1STA, FERR, 2, 1);
    VESKO_FIELD(U1STA, PERR, 3, 1);
    VESKO_FIELD(U1STA, RIDLE, 4, 1);
    VESKO_FIELD(U1STA, TRMT, 8, 1);
    VESKO_FIELD(U1STA, UTXBF, 9, 1);
    VESKO_FIELD(U1STA, UTXEN, 10, 1);
    VESKO_FIELD(U1STA, URXEN, 12, 1);
};
inline constexpr U1STAbits_t U1STAbits{};

struct U2STAbits_t {
    VESKO_FIELD(U2STA, TRMT, 8, 1);
    VESKO_FIELD(U2STA, UTXEN, 10, 1);
};
inline constexpr U2STAbits_t U2STAbits{};

// ---- SPI1, SPI2 ------------------------------------------------------------
VESKO_SFR(SPI1CON, pic32::spiBase(1));
VESKO_SFR(SPI1STAT, pic32::spiBase(1) + 0x10);
VESKO_SFR_PLAIN(SPI1BUF, pic32::spiBase(1) + 0x20);
VESKO_SFR(SPI1BRG, pic32::spiBase(1) + 0x30);
VESKO_SFR(SPI2CON, pic32::spiBase(2));
VESKO_SFR(SPI2STAT, pic32::spiBase(2) + 0x10);
VESKO_SFR_PLAIN(SPI2BUF, pic32::spiBase(2) + 0x20);
VESKO_SFR(SPI2BRG, pic32::spiBase(2) + 0x30);

struct SPI2CONbits_t {
    VESKO_FIELD(SPI2CON, MSTEN, 5, 1);
    VESKO_FIELD(SPI2CON, CKP, 6, 1);
    VESKO_FIELD(SPI2CON, SSEN, 7, 1);
    VESKO_FIELD(SPI2CON, CKE, 8, 1);
    VESKO_FIELD(SPI2CON, SMP, 9, 1);
    VESKO_FIELD(SPI2CON, MODE16, 10, 1);
    VESKO_FIELD(SPI2CON, MODE32, 11, 1);
    VESKO_FIELD(SPI2CON, DISSDO, 12, 1);
    VESKO_FIELD(SPI2CON, ON, 15, 1);
};
inline constexpr SPI2CONbits_t SPI2CONbits{};

struct SPI2STATbits_t {
    VESKO_FIELD(SPI2STAT, SPIRBF, 0, 1);
    VESKO_FIELD(SPI2STAT, SPITBE, 3, 1);
    VESKO_FIELD(SPI2STAT, SPIROV, 6, 1);
    VESKO_FIELD(SPI2STAT, SPIBUSY, 11, 1);
};
inline constexpr SPI2STATbits_t SPI2STATbits{};

// ---- I2C1, I2C2 ------------------------------------------------------------
VESKO_SFR(I2C1CON, pic32::i2cBase(1));
VESKO_SFR(I2C2CON, pic32::i2cBase(2));

// ---- interrupt controller --------------------------------------------------
VESKO_SFR(INTCON, pic32::kIntconAddress);
VESKO_SFR_PLAIN(INTSTAT, pic32::kIntstatAddress);
VESKO_SFR(IPTMR, pic32::kIptmrAddress);
VESKO_SFR(IFS0, pic32::ifsAddress(0));
VESKO_SFR(IFS1, pic32::ifsAddress(1));
VESKO_SFR(IEC0, pic32::iecAddress(0));
VESKO_SFR(IEC1, pic32::iecAddress(1));
VESKO_SFR(IPC0, pic32::ipcAddress(0));
VESKO_SFR(IPC1, pic32::ipcAddress(1));
VESKO_SFR(IPC2, pic32::ipcAddress(2));
VESKO_SFR(IPC3, pic32::ipcAddress(3));
VESKO_SFR(IPC4, pic32::ipcAddress(4));
VESKO_SFR(IPC5, pic32::ipcAddress(5));
VESKO_SFR(IPC6, pic32::ipcAddress(6));
VESKO_SFR(IPC7, pic32::ipcAddress(7));
VESKO_SFR(IPC8, pic32::ipcAddress(8));
VESKO_SFR(IPC9, pic32::ipcAddress(9));
VESKO_SFR(IPC10, pic32::ipcAddress(10));
VESKO_SFR(IPC11, pic32::ipcAddress(11));

struct INTCONbits_t {
    VESKO_FIELD(INTCON, INT0EP, 0, 1);
    VESKO_FIELD(INTCON, INT1EP, 1, 1);
    VESKO_FIELD(INTCON, INT2EP, 2, 1);
    VESKO_FIELD(INTCON, INT3EP, 3, 1);
    VESKO_FIELD(INTCON, INT4EP, 4, 1);
    VESKO_FIELD(INTCON, MVEC, 12, 1);
};
inline constexpr INTCONbits_t INTCONbits{};

// ---- timers, input capture, output compare ---------------------------------
VESKO_SFR(T1CON, pic32::timerBase(1));
VESKO_SFR(T2CON, pic32::timerBase(2));
VESKO_SFR(T3CON, pic32::timerBase(3));
VESKO_SFR(T4CON, pic32::timerBase(4));
VESKO_SFR(T5CON, pic32::timerBase(5));
VESKO_SFR(TMR1, pic32::tmrAddress(1));
VESKO_SFR(TMR2, pic32::tmrAddress(2));
VESKO_SFR(TMR3, pic32::tmrAddress(3));
VESKO_SFR(TMR4, pic32::tmrAddress(4));
VESKO_SFR(TMR5, pic32::tmrAddress(5));
VESKO_SFR(PR1, pic32::prAddress(1));
VESKO_SFR(PR2, pic32::prAddress(2));
VESKO_SFR(PR3, pic32::prAddress(3));
VESKO_SFR(PR4, pic32::prAddress(4));
VESKO_SFR(PR5, pic32::prAddress(5));
VESKO_SFR(IC1CON, pic32::icBase(1));
VESKO_SFR(IC2CON, pic32::icBase(2));
VESKO_SFR(IC3CON, pic32::icBase(3));
VESKO_SFR(IC4CON, pic32::icBase(4));
VESKO_SFR(IC5CON, pic32::icBase(5));
VESKO_SFR(OC1CON, pic32::ocBase(1));
VESKO_SFR(OC2CON, pic32::ocBase(2));
VESKO_SFR(OC3CON, pic32::ocBase(3));
VESKO_SFR(OC4CON, pic32::ocBase(4));
VESKO_SFR(OC5CON, pic32::ocBase(5));

// ---- ports B to G ------------------------------------------------------------
#define VESKO_PORT(letter, n)                                         \
    VESKO_SFR(TRIS##letter, pic32::portBase(n));                      \
    VESKO_SFR(PORT##letter, pic32::portBase(n) + 0x10);               \
    VESKO_SFR(LAT##letter, pic32::portBase(n) + 0x20);                \
    VESKO_SFR(ODC##letter, pic32::portBase(n) + 0x30)
VESKO_PORT(B, 1);
VESKO_PORT(C, 2);
VESKO_PORT(D, 3);
VESKO_PORT(E, 4);
VESKO_PORT(F, 5);
VESKO_PORT(G, 6);
#undef VESKO_PORT

struct PORTDbits_t {
    VESKO_FIELD(PORTD, RD0, 0, 1);
    VESKO_FIELD(PORTD, RD6, 6, 1);
    VESKO_FIELD(PORTD, RD8, 8, 1);
};
inline constexpr PORTDbits_t PORTDbits{};
struct TRISDbits_t {
    VESKO_FIELD(TRISD, TRISD6, 6, 1);
    VESKO_FIELD(TRISD, TRISD8, 8, 1);
};
inline constexpr TRISDbits_t TRISDbits{};

struct PORTFbits_t {
    VESKO_FIELD(PORTF, RF4, 4, 1);
    VESKO_FIELD(PORTF, RF5, 5, 1);
    VESKO_FIELD(PORTF, RF6, 6, 1);
};
inline constexpr PORTFbits_t PORTFbits{};
struct TRISFbits_t {
    VESKO_FIELD(TRISF, TRISF4, 4, 1);
    VESKO_FIELD(TRISF, TRISF5, 5, 1);
    VESKO_FIELD(TRISF, TRISF6, 6, 1);
};
inline constexpr TRISFbits_t TRISFbits{};
struct PORTGbits_t {
    VESKO_FIELD(PORTG, RG9, 9, 1);
};
inline constexpr PORTGbits_t PORTGbits{};
struct TRISGbits_t {
    VESKO_FIELD(TRISG, TRISG9, 9, 1);
};
inline constexpr TRISGbits_t TRISGbits{};

// ---- change notification -----------------------------------------------------
VESKO_SFR(CNCON, pic32::kCnconAddress);
VESKO_SFR(CNEN, pic32::kCnenAddress);
VESKO_SFR(CNPUE, pic32::kCnpueAddress);

struct CNCONbits_t {
    VESKO_FIELD(CNCON, SIDL, 13, 1);
    VESKO_FIELD(CNCON, ON, 15, 1);
};
inline constexpr CNCONbits_t CNCONbits{};

// ---- 10-bit ADC ----------------------------------------------------------------
VESKO_SFR(AD1CON1, pic32::kAd1con1Address);
VESKO_SFR(AD1CON2, pic32::kAd1con2Address);
VESKO_SFR(AD1CON3, pic32::kAd1con3Address);
VESKO_SFR(AD1CHS, pic32::kAd1chsAddress);
VESKO_SFR(AD1CSSL, pic32::kAd1csslAddress);
VESKO_SFR(AD1PCFG, pic32::kAd1pcfgAddress);
VESKO_SFR_PLAIN(ADC1BUF0, pic32::adcBufAddress(0));
VESKO_SFR_PLAIN(ADC1BUF1, pic32::adcBufAddress(1));
VESKO_SFR_PLAIN(ADC1BUF2, pic32::adcBufAddress(2));
VESKO_SFR_PLAIN(ADC1BUF3, pic32::adcBufAddress(3));
VESKO_SFR_PLAIN(ADC1BUF4, pic32::adcBufAddress(4));
VESKO_SFR_PLAIN(ADC1BUF5, pic32::adcBufAddress(5));
VESKO_SFR_PLAIN(ADC1BUF6, pic32::adcBufAddress(6));
VESKO_SFR_PLAIN(ADC1BUF7, pic32::adcBufAddress(7));
VESKO_SFR_PLAIN(ADC1BUF8, pic32::adcBufAddress(8));
VESKO_SFR_PLAIN(ADC1BUF9, pic32::adcBufAddress(9));
VESKO_SFR_PLAIN(ADC1BUFA, pic32::adcBufAddress(10));
VESKO_SFR_PLAIN(ADC1BUFB, pic32::adcBufAddress(11));
VESKO_SFR_PLAIN(ADC1BUFC, pic32::adcBufAddress(12));
VESKO_SFR_PLAIN(ADC1BUFD, pic32::adcBufAddress(13));
VESKO_SFR_PLAIN(ADC1BUFE, pic32::adcBufAddress(14));
VESKO_SFR_PLAIN(ADC1BUFF, pic32::adcBufAddress(15));

struct AD1CON1bits_t {
    VESKO_FIELD(AD1CON1, DONE, 0, 1);
    VESKO_FIELD(AD1CON1, SAMP, 1, 1);
    VESKO_FIELD(AD1CON1, ASAM, 2, 1);
    VESKO_FIELD(AD1CON1, CLRASAM, 4, 1);
    VESKO_FIELD(AD1CON1, SSRC, 5, 3);
    VESKO_FIELD(AD1CON1, FORM, 8, 3);
    VESKO_FIELD(AD1CON1, SIDL, 13, 1);
    VESKO_FIELD(AD1CON1, ON, 15, 1);
};
inline constexpr AD1CON1bits_t AD1CON1bits{};
struct AD1CON2bits_t {
    VESKO_FIELD(AD1CON2, ALTS, 0, 1);
    VESKO_FIELD(AD1CON2, BUFM, 1, 1);
    VESKO_FIELD(AD1CON2, SMPI, 2, 4);
    VESKO_FIELD(AD1CON2, BUFS, 7, 1);
    VESKO_FIELD(AD1CON2, CSCNA, 10, 1);
    VESKO_FIELD(AD1CON2, OFFCAL, 12, 1);
    VESKO_FIELD(AD1CON2, VCFG, 13, 3);
};
inline constexpr AD1CON2bits_t AD1CON2bits{};
struct AD1CON3bits_t {
    VESKO_FIELD(AD1CON3, ADCS, 0, 8);
    VESKO_FIELD(AD1CON3, SAMC, 8, 5);
    VESKO_FIELD(AD1CON3, ADRC, 15, 1);
};
inline constexpr AD1CON3bits_t AD1CON3bits{};
struct AD1CHSbits_t {
    VESKO_FIELD(AD1CHS, CH0SA, 16, 4);
    VESKO_FIELD(AD1CHS, CH0NA, 23, 1);
    VESKO_FIELD(AD1CHS, CH0SB, 24, 4);
    VESKO_FIELD(AD1CHS, CH0NB, 31, 1);
};
inline constexpr AD1CHSbits_t AD1CHSbits{};

#undef VESKO_FIELD

// ---- coprocessor 0 and the core ----------------------------------------------
inline uint32_t CP0_GetCount() { return regs::backend::cp0Read<9, 0>(); }
inline uint32_t CP0_GetStatus() { return regs::backend::cp0Read<12, 0>(); }
inline uint32_t CP0_GetCause() { return regs::backend::cp0Read<13, 0>(); }
inline void CP0_SetCause(uint32_t value) { regs::backend::cp0Write<13, 0>(value); }
// Sets Status.IE: interrupts enabled globally.
inline void CPU_EnableInterrupts() { regs::backend::enableInterrupts(); }
// One pass of a program's final idle loop: `for (;;) CPU_Spin();`.
inline void CPU_Spin() { regs::backend::spin(); }
// Waits for an interrupt: the core sleeps (`wait`) until one is requested,
// and returns after its handler has run. In the host build it is an idle
// step that moves board time to the next thing that happens on the board.
// A loop waiting for a handler's work must pass through a register access or
// this: a loop that touches no register takes no board time in the host build.
inline void CPU_Wait() { regs::backend::wait(); }
