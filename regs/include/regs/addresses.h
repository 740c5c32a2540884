// Addresses of the PIC32MX320F128H's registers (KSEG1), as plain numbers:
// <pic32mx.h> names the registers at them for the firmware, and the board
// model places its peripherals and their register tables at the same ones.
#pragma once

#include <stdint.h>

namespace pic32 {
inline constexpr uint32_t kSfrBase = 0xBF800000u;
inline constexpr uint32_t timerBase(unsigned n) { return 0xBF800600u + 0x200u * (n - 1); }  // TxCON
inline constexpr uint32_t tmrAddress(unsigned n) { return timerBase(n) + 0x10u; }
inline constexpr uint32_t prAddress(unsigned n) { return timerBase(n) + 0x20u; }
inline constexpr uint32_t icBase(unsigned n) { return 0xBF802000u + 0x200u * (n - 1); }
inline constexpr uint32_t ocBase(unsigned n) { return 0xBF803000u + 0x200u * (n - 1); }
inline constexpr uint32_t portBase(unsigned n) { return 0xBF886000u + 0x40u * n; }  // B = 1 … G = 6
inline constexpr uint32_t uartBase(unsigned n) { return 0xBF806000u + 0x200u * (n - 1); }  // UxMODE
inline constexpr uint32_t spiBase(unsigned n) { return 0xBF805800u + 0x200u * (n - 1); }   // SPIxCON
inline constexpr uint32_t i2cBase(unsigned n) { return 0xBF805000u + 0x200u * (n - 1); }   // I2CxCON
inline constexpr uint32_t kCheconAddress = 0xBF884000u;

// Change notification: CNCON, CNEN at +0x10, CNPUE at +0x20.
inline constexpr uint32_t kCnconAddress = 0xBF8861C0u;
inline constexpr uint32_t kCnenAddress = 0xBF8861D0u;
inline constexpr uint32_t kCnpueAddress = 0xBF8861E0u;

// The 10-bit ADC.
inline constexpr uint32_t kAd1con1Address = 0xBF809000u;
inline constexpr uint32_t kAd1con2Address = 0xBF809010u;
inline constexpr uint32_t kAd1con3Address = 0xBF809020u;
inline constexpr uint32_t kAd1chsAddress = 0xBF809040u;
inline constexpr uint32_t kAd1csslAddress = 0xBF809050u;
inline constexpr uint32_t kAd1pcfgAddress = 0xBF809060u;
inline constexpr uint32_t adcBufAddress(unsigned n) { return 0xBF809070u + 0x10u * n; }  // ADC1BUF0 … ADC1BUFF

// Interrupt controller.
inline constexpr uint32_t kIntconAddress = 0xBF881000u;
inline constexpr uint32_t kIntstatAddress = 0xBF881010u;
inline constexpr uint32_t kIptmrAddress = 0xBF881020u;
inline constexpr uint32_t ifsAddress(unsigned n) { return 0xBF881030u + 0x10u * n; }  // IFS0, IFS1
inline constexpr uint32_t iecAddress(unsigned n) { return 0xBF881060u + 0x10u * n; }  // IEC0, IEC1
inline constexpr uint32_t ipcAddress(unsigned n) { return 0xBF881090u + 0x10u * n; }  // IPC0 … IPC11
}  // namespace pic32
