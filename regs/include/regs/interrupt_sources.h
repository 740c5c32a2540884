// The interrupt sources of the PIC32MX320F128H and the vectors they raise:
// one table, read by the firmware (to find a vector's priority field) and by
// the board model's interrupt controller (to know which flag raises which
// vector at which priority).
//
// A source is an interrupt request with its own flag and enable bit: bit
// `irq % 32` of IFS0/IEC0 (irq < 32) or IFS1/IEC1. Several sources may share
// a vector (UART1's error, receive and transmit requests all raise vector
// 24). Each vector has one priority field (3 bits, 0 = disabled) and one
// subpriority field (2 bits, just below it) in IPC`ipc`, at bit `shift`.
// The 64-pin MX320 has no DMA, USB or IFS2; IRQs 48 to 55 do not exist.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace pic32 {

struct InterruptSource {
    uint8_t irq;     // bit number: IFS0/IEC0 0..31, IFS1/IEC1 32..63
    uint8_t vector;  // vector number in multi-vector mode
    uint8_t ipc;     // IPCn holding the vector's priority
    uint8_t shift;   // bit of the 3-bit priority; subpriority at shift - 2
    const char* name;
};

// In IRQ order, which is the natural order the controller breaks ties with.
inline constexpr InterruptSource kInterruptSources[] = {
    {0, 0, 0, 2, "CT"},      {1, 1, 0, 10, "CS0"},    {2, 2, 0, 18, "CS1"},    {3, 3, 0, 26, "INT0"},
    {4, 4, 1, 2, "T1"},      {5, 5, 1, 10, "IC1"},    {6, 6, 1, 18, "OC1"},    {7, 7, 1, 26, "INT1"},
    {8, 8, 2, 2, "T2"},      {9, 9, 2, 10, "IC2"},    {10, 10, 2, 18, "OC2"},  {11, 11, 2, 26, "INT2"},
    {12, 12, 3, 2, "T3"},    {13, 13, 3, 10, "IC3"},  {14, 14, 3, 18, "OC3"},  {15, 15, 3, 26, "INT3"},
    {16, 16, 4, 2, "T4"},    {17, 17, 4, 10, "IC4"},  {18, 18, 4, 18, "OC4"},  {19, 19, 4, 26, "INT4"},
    {20, 20, 5, 2, "T5"},    {21, 21, 5, 10, "IC5"},  {22, 22, 5, 18, "OC5"},  {23, 23, 5, 26, "SPI1E"},
    {24, 23, 5, 26, "SPI1TX"}, {25, 23, 5, 26, "SPI1RX"}, {26, 24, 6, 2, "U1E"}, {27, 24, 6, 2, "U1RX"},
    {28, 24, 6, 2, "U1TX"},  {29, 25, 6, 10, "I2C1B"}, {30, 25, 6, 10, "I2C1S"}, {31, 25, 6, 10, "I2C1M"},
    {32, 26, 6, 18, "CN"},   {33, 27, 6, 26, "AD1"},  {34, 28, 7, 2, "PMP"},   {35, 29, 7, 10, "CMP1"},
    {36, 30, 7, 18, "CMP2"}, {37, 31, 7, 26, "SPI2E"}, {38, 31, 7, 26, "SPI2TX"}, {39, 31, 7, 26, "SPI2RX"},
    {40, 32, 8, 2, "U2E"},   {41, 32, 8, 2, "U2RX"},  {42, 32, 8, 2, "U2TX"},  {43, 33, 8, 10, "I2C2B"},
    {44, 33, 8, 10, "I2C2S"}, {45, 33, 8, 10, "I2C2M"}, {46, 34, 8, 18, "FSCM"}, {47, 35, 8, 26, "RTCC"},
    {56, 44, 11, 2, "FCE"},
};
inline constexpr size_t kInterruptSourceCount = sizeof kInterruptSources / sizeof kInterruptSources[0];

// Vectors run from 0 to 44; the core's vector spacing covers 64.
inline constexpr unsigned kVectorCount = 64;
inline constexpr unsigned kIpcCount = 12;  // IPC0 … IPC11

// Named IRQs and vectors the firmware and the models refer to.
enum Irq : uint8_t {
    IRQ_CT = 0, IRQ_CS0 = 1, IRQ_CS1 = 2, IRQ_INT0 = 3, IRQ_T1 = 4, IRQ_INT1 = 7, IRQ_T2 = 8, IRQ_INT2 = 11,
    IRQ_T3 = 12, IRQ_INT3 = 15, IRQ_T4 = 16, IRQ_INT4 = 19, IRQ_T5 = 20, IRQ_SPI1E = 23, IRQ_SPI1TX = 24,
    IRQ_SPI1RX = 25, IRQ_U1E = 26, IRQ_U1RX = 27, IRQ_U1TX = 28, IRQ_CN = 32, IRQ_AD1 = 33, IRQ_SPI2E = 37,
    IRQ_SPI2TX = 38, IRQ_SPI2RX = 39, IRQ_U2E = 40, IRQ_U2RX = 41, IRQ_U2TX = 42,
};
inline constexpr uint8_t irqOfTimer(unsigned n) { return static_cast<uint8_t>(4 * n); }  // Timer1 … Timer5
inline constexpr uint8_t irqOfInputCapture(unsigned n) { return static_cast<uint8_t>(4 * n + 1); }
inline constexpr uint8_t irqOfOutputCompare(unsigned n) { return static_cast<uint8_t>(4 * n + 2); }

enum Vector : uint8_t {
    VECTOR_CORE_TIMER = 0, VECTOR_CORE_SOFTWARE_0 = 1, VECTOR_CORE_SOFTWARE_1 = 2, VECTOR_INT0 = 3,
    VECTOR_TIMER_1 = 4, VECTOR_INT1 = 7, VECTOR_TIMER_2 = 8, VECTOR_INT2 = 11, VECTOR_TIMER_3 = 12,
    VECTOR_INT3 = 15, VECTOR_TIMER_4 = 16, VECTOR_INT4 = 19, VECTOR_TIMER_5 = 20, VECTOR_SPI_1 = 23,
    VECTOR_UART_1 = 24, VECTOR_I2C_1 = 25, VECTOR_CHANGE_NOTICE = 26, VECTOR_ADC = 27, VECTOR_SPI_2 = 31,
    VECTOR_UART_2 = 32, VECTOR_I2C_2 = 33,
};

// The source with `irq`, or nullptr for a bit that raises nothing.
inline constexpr const InterruptSource* interruptSource(unsigned irq) {
    for (const InterruptSource& s : kInterruptSources) {
        if (s.irq == irq) return &s;
    }
    return nullptr;
}

// The first source of `vector` (every source of a vector shares its IPC
// field), or nullptr for a vector no source raises.
inline constexpr const InterruptSource* vectorSource(unsigned vector) {
    for (const InterruptSource& s : kInterruptSources) {
        if (s.vector == vector) return &s;
    }
    return nullptr;
}

// The bits of IFSn/IECn (n = 0, 1) that have a source, and of IPCn that
// hold a vector's priority and subpriority: the registers' implemented bits.
inline constexpr uint32_t sourceBits(unsigned n) {
    uint32_t bits = 0;
    for (const InterruptSource& s : kInterruptSources) {
        if (s.irq / 32 == n) bits |= 1u << (s.irq % 32);
    }
    return bits;
}
inline constexpr uint32_t ipcBits(unsigned n) {
    uint32_t bits = 0;
    for (const InterruptSource& s : kInterruptSources) {
        if (s.ipc == n) bits |= 0x1Fu << (s.shift - 2);
    }
    return bits;
}

static_assert(interruptSource(IRQ_U1TX)->vector == VECTOR_UART_1);
static_assert(interruptSource(irqOfTimer(1))->vector == VECTOR_TIMER_1);
static_assert(interruptSource(irqOfTimer(5))->vector == VECTOR_TIMER_5);
static_assert(vectorSource(VECTOR_SPI_2)->irq == IRQ_SPI2E);

}  // namespace pic32
