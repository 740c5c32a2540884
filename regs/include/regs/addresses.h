// Addresses of the PIC32MX320F128H's registers (KSEG1), as plain numbers,
// for code that picks a module by number (uartBase(2)) or a register by
// index (ipcAddress(n)). All of them come from the register description
// (<regs/pic32mx320.def>, as C++ in <regs/map.h>).
#pragma once

#include <stdint.h>

#include "regs/map.h"

namespace pic32 {

namespace pick_ {
template <size_t N>
constexpr uint32_t pick(const uint32_t (&bases)[N], unsigned n) {
    return n >= 1 && n <= N ? bases[n - 1] : 0;
}
}  // namespace pick_

// The physical address of a KSEG0 or KSEG1 address: both unmapped segments
// show the low 512 MB of the physical map (KSEG0 cached, KSEG1 not).
inline constexpr uint32_t physicalAddress(uint32_t kseg01) { return kseg01 & 0x1FFFFFFFu; }
inline constexpr bool inKseg01(uint32_t address) { return address >= 0x80000000u && address < 0xC0000000u; }
// A KSEG0/KSEG1 address folded onto the physical map, any other as it
// stands (KSEG2/3 map 1:1; where kuseg goes is the core's to say).
inline constexpr uint32_t foldKseg01(uint32_t address) {
    return inKseg01(address) ? physicalAddress(address) : address;
}

// The register window in the physical map: every address in it reaches the
// peripheral bus, whether a register answers there or not. It is the 1 MB
// (aligned to its size) that holds the description's modules.
inline constexpr uint32_t kSfrWindowSize = 0x00100000u;
inline constexpr uint32_t kSfrBase = map::kModuleBases[0] & ~(kSfrWindowSize - 1);  // KSEG1
inline constexpr uint32_t kSfrPhysBase = physicalAddress(kSfrBase);
inline constexpr bool inSfrWindow(uint32_t phys) { return phys - kSfrPhysBase < kSfrWindowSize; }
// Whether any of the `size` bytes from `phys` lies in the register window.
inline constexpr bool overlapsSfrWindow(uint32_t phys, uint64_t size) {
    return phys < uint64_t{kSfrPhysBase} + kSfrWindowSize && kSfrPhysBase < phys + size;
}
inline constexpr bool everyModuleInSfrWindow() {
    for (uint32_t base : map::kModuleBases) {
        if (!inSfrWindow(physicalAddress(base))) return false;
    }
    return true;
}
static_assert(everyModuleInSfrWindow(), "every module of the register description lies in one register window");

inline constexpr uint32_t timerBase(unsigned n) {  // TxCON
    using namespace map;
    constexpr uint32_t b[] = {TIMER1::kBase, TIMER2::kBase, TIMER3::kBase, TIMER4::kBase, TIMER5::kBase};
    return pick_::pick(b, n);
}
inline constexpr uint32_t tmrAddress(unsigned n) { return timerBase(n) + map::TIMER2::kRegisters[map::TIMER2::TMR].offset; }
inline constexpr uint32_t prAddress(unsigned n) { return timerBase(n) + map::TIMER2::kRegisters[map::TIMER2::PR].offset; }
inline constexpr uint32_t icBase(unsigned n) {
    using namespace map;
    constexpr uint32_t b[] = {IC1::kBase, IC2::kBase, IC3::kBase, IC4::kBase, IC5::kBase};
    return pick_::pick(b, n);
}
inline constexpr uint32_t ocBase(unsigned n) {
    using namespace map;
    constexpr uint32_t b[] = {OC1::kBase, OC2::kBase, OC3::kBase, OC4::kBase, OC5::kBase};
    return pick_::pick(b, n);
}
inline constexpr uint32_t portBase(unsigned n) {  // B = 1 … G = 6
    using namespace map;
    constexpr uint32_t b[] = {PORTB::kBase, PORTC::kBase, PORTD::kBase, PORTE::kBase, PORTF::kBase, PORTG::kBase};
    return pick_::pick(b, n);
}
inline constexpr uint32_t uartBase(unsigned n) {  // UxMODE
    constexpr uint32_t b[] = {map::UART1::kBase, map::UART2::kBase};
    return pick_::pick(b, n);
}
inline constexpr uint32_t spiBase(unsigned n) {  // SPIxCON
    constexpr uint32_t b[] = {map::SPI1::kBase, map::SPI2::kBase};
    return pick_::pick(b, n);
}
inline constexpr uint32_t i2cBase(unsigned n) {  // I2CxCON
    constexpr uint32_t b[] = {map::I2C1::kBase, map::I2C2::kBase};
    return pick_::pick(b, n);
}
inline constexpr uint32_t kCheconAddress = map::PCACHE::kBase;

// Change notification.
inline constexpr uint32_t kCnconAddress = map::CN::kBase + map::CN::kRegisters[map::CN::CON].offset;
inline constexpr uint32_t kCnenAddress = map::CN::kBase + map::CN::kRegisters[map::CN::EN].offset;
inline constexpr uint32_t kCnpueAddress = map::CN::kBase + map::CN::kRegisters[map::CN::PUE].offset;

// The 10-bit ADC.
inline constexpr uint32_t adcAddress(size_t reg) { return map::ADC1::kBase + map::ADC1::kRegisters[reg].offset; }
inline constexpr uint32_t kAd1con1Address = adcAddress(map::ADC1::CON1);
inline constexpr uint32_t kAd1con2Address = adcAddress(map::ADC1::CON2);
inline constexpr uint32_t kAd1con3Address = adcAddress(map::ADC1::CON3);
inline constexpr uint32_t kAd1chsAddress = adcAddress(map::ADC1::CHS);
inline constexpr uint32_t kAd1csslAddress = adcAddress(map::ADC1::CSSL);
inline constexpr uint32_t kAd1pcfgAddress = adcAddress(map::ADC1::PCFG);

// Interrupt controller.
inline constexpr uint32_t intcAddress(size_t reg) { return map::INTC::kBase + map::INTC::kRegisters[reg].offset; }
inline constexpr uint32_t kIntconAddress = intcAddress(map::INTC::INTCON);
inline constexpr uint32_t kIntstatAddress = intcAddress(map::INTC::INTSTAT);
inline constexpr uint32_t kIptmrAddress = intcAddress(map::INTC::IPTMR);

// Registers picked by a number the firmware may compute: a fixed stride from
// the first, which the description is checked to keep (no table lookup, so
// that none of the description lands in an image).
namespace pick_ {
template <size_t N>
constexpr bool strided(const map::RegisterInfo (&table)[N], size_t first, size_t count, uint32_t stride) {
    for (size_t i = 0; i < count; ++i) {
        if (first + i >= N - 1 || table[first + i].offset != table[first].offset + stride * i) return false;
    }
    return true;
}
}  // namespace pick_
static_assert(pick_::strided(map::INTC::kRegisters, map::INTC::IFS0, 2, 0x10));
static_assert(pick_::strided(map::INTC::kRegisters, map::INTC::IEC0, 2, 0x10));
static_assert(pick_::strided(map::INTC::kRegisters, map::INTC::IPC0, kIpcCount, 0x10));
static_assert(pick_::strided(map::ADC1::kRegisters, map::ADC1::BUF0, 16, 0x10));
inline constexpr uint32_t kIfs0Address = intcAddress(map::INTC::IFS0);
inline constexpr uint32_t kIec0Address = intcAddress(map::INTC::IEC0);
inline constexpr uint32_t kIpc0Address = intcAddress(map::INTC::IPC0);
inline constexpr uint32_t kAdcBuf0Address = adcAddress(map::ADC1::BUF0);
inline constexpr uint32_t ifsAddress(unsigned n) { return kIfs0Address + 0x10u * n; }  // IFS0, IFS1
inline constexpr uint32_t iecAddress(unsigned n) { return kIec0Address + 0x10u * n; }  // IEC0, IEC1
inline constexpr uint32_t ipcAddress(unsigned n) { return kIpc0Address + 0x10u * n; }  // IPC0 … IPC11
inline constexpr uint32_t adcBufAddress(unsigned n) { return kAdcBuf0Address + 0x10u * n; }  // ADC1BUF0 … ADC1BUFF

}  // namespace pic32
