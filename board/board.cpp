// Board support for the PIC32MX320F128H board: bring-up, shutdown, clock
// rates, the device configuration words and the UART1 console.
#include "board.h"

#include <pic32mx.h>
#include <stdlib.h>
#include <vesko_runtime.h>

// The time of day at which this file was compiled, or the text the build
// fixed for reproducible images.
#ifdef VESKO_BUILD_TIME
const char BOARD_BuildTime[9] = VESKO_BUILD_TIME;
#else
const char BOARD_BuildTime[9] = __TIME__;
#endif

// Device configuration, programmed with the image (DEVCFG3 stays erased):
//   DEVCFG2: PLL input /2, PLL ×20, PLL output /1 (8 MHz crystal → 80 MHz).
//   DEVCFG1: watchdog off, clock switching on and fail-safe monitor off,
//            PBCLK = SYSCLK / 4, XT crystal, two-speed start-up and the
//            secondary oscillator off, primary oscillator with PLL.
//   DEVCFG0: every field erased, bit 31 = 0.
#define BOARD_DEVCFG2 0xFFF8FFD9u
#define BOARD_DEVCFG1 0xFF60695Bu
#define BOARD_DEVCFG0 0x7FFFFFFFu

#ifdef VESKO_BACKEND_DEVICE
// The image places these three words at their boot-flash addresses.
__attribute__((section(".config_words"), used)) const unsigned int BOARD_DevCfg[3] = {
    BOARD_DEVCFG2,
    BOARD_DEVCFG1,
    BOARD_DEVCFG0,
};
#endif

const BOARD_ConfigWord BOARD_ConfigWords[3] = {
    {0xBFC02FF4u, BOARD_DEVCFG2},
    {0xBFC02FF8u, BOARD_DEVCFG1},
    {0xBFC02FFCu, BOARD_DEVCFG0},
};

void BOARD_Init(void) {
    char seed1[9];
    unsigned int seed2;
    unsigned int val;

    for (int i = 0; i < 9; ++i) {
        seed1[i] = BOARD_BuildTime[i];
    }
    seed2 = (static_cast<unsigned int>(seed1[7] ^ seed1[2]) << 8) | static_cast<unsigned int>(seed1[4] ^ seed1[6]);
    srand(seed2);

    val = CP0_GetCause();
    val |= 1u << 23;  // IV: interrupts use the special interrupt vector
    CP0_SetCause(val);
    INTCONSET = INTCONbits.MVEC.mask;  // multi-vector mode
    CPU_EnableInterrupts();

    SERIAL_Init();
}

void BOARD_End(void) {
    IEC0 = 0;
    IEC1 = 0;
    IFS0 = 0;
    IFS1 = 0;
    T1CON = 0;
    T2CON = 0;
    T3CON = 0;
    T4CON = 0;
    T5CON = 0;
    IC1CONCLR = IC1CONbits.ICM.mask;
    IC2CONCLR = IC2CONbits.ICM.mask;
    IC3CONCLR = IC3CONbits.ICM.mask;
    IC4CONCLR = IC4CONbits.ICM.mask;
    IC5CONCLR = IC5CONbits.ICM.mask;
    OC1CONCLR = OC1CONbits.ON.mask;
    OC2CONCLR = OC2CONbits.ON.mask;
    OC3CONCLR = OC3CONbits.ON.mask;
    OC4CONCLR = OC4CONbits.ON.mask;
    OC5CONCLR = OC5CONbits.ON.mask;
    I2C1CONCLR = I2C1CONbits.ON.mask;
    I2C2CONCLR = I2C2CONbits.ON.mask;
    SPI1CONCLR = SPI1CONbits.ON.mask;
    SPI2CONCLR = SPI2CONbits.ON.mask;
    TRISB = 0xFFFF;
    TRISC = 0xFFFF;
    TRISD = 0xFFFF;
    TRISE = 0xFFFF;
    TRISF = 0xFFFF;
    TRISG = 0xFFFF;
}

unsigned int BOARD_GetPBClock(void) { return BOARD_PB_CLOCK_HZ; }

unsigned int BOARD_GetSysClock(void) { return BOARD_SYS_CLOCK_HZ; }

void SERIAL_Init(void) {
    // The output hook returns while its byte is still shifting out: let it
    // leave before the UART goes off, or a second call cuts it short. A
    // transmitter that is not enabled sends nothing, so there is nothing to
    // wait for.
    while (U1STAbits.UTXEN == 1 && U1STAbits.TRMT == 0) {
    }
    U1MODE = 0;  // off; 8N1, 16 clocks a bit, no flow control
    U1STA = 0;
    int sourceClock = static_cast<int>(BOARD_GetPBClock() >> 3);
    int brg = sourceClock / 115200;
    brg = brg + 1;
    brg = brg >> 1;
    brg = brg - 1;
    U1BRG = static_cast<uint32_t>(brg);
    U1STAbits.UTXEN = 1;
    U1STAbits.URXEN = 1;
    U1MODEbits.ON = 1;
    __XC_UART = 1;
}

int read(int handle, char* buffer, unsigned int len) {
    if (handle != 0) {
        return 0;
    }
    while (U1STAbits.URXDA == 0) {
        if (U1STAbits.OERR == 1) {
            U1STAbits.OERR = 0;  // empties the receive buffer; reception resumes
        }
    }
    unsigned int i = 0;
    while (U1STAbits.URXDA == 1 && i < len) {
        char tmp = static_cast<char>(U1RXREG & 0xFF);
        if (tmp == 0x0D) {
            tmp = 0x0A;
        }
        buffer[i] = tmp;
        U1TXREG = static_cast<uint8_t>(tmp);  // echo, without waiting for room
        i = i + 1;
    }
    return static_cast<int>(i);
}
