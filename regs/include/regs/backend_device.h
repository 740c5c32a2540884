// Device backend: a register is a volatile word at its data-sheet address
// (KSEG1, uncached); coprocessor 0 is reached with mfc0/mtc0.
#pragma once

#include <stdint.h>

namespace regs::backend {

inline uint32_t read32(uint32_t address) { return *reinterpret_cast<volatile uint32_t*>(address); }
inline void write32(uint32_t address, uint32_t value) { *reinterpret_cast<volatile uint32_t*>(address) = value; }

// The "memory" clobber keeps a read in its place among the register
// accesses around it (a Count read must not move across a peripheral write).
template <unsigned Reg, unsigned Sel>
inline uint32_t cp0Read() {
    uint32_t value;
    __asm__ volatile("mfc0 %0, $%1, %2" : "=r"(value) : "i"(Reg), "i"(Sel) : "memory");
    return value;
}

// A write to coprocessor 0 takes effect for later instructions only after an
// execution hazard barrier (MIPS32 Release 2).
template <unsigned Reg, unsigned Sel>
inline void cp0Write(uint32_t value) {
    __asm__ volatile("mtc0 %0, $%1, %2\n\tehb" : : "r"(value), "i"(Reg), "i"(Sel) : "memory");
}

inline void enableInterrupts() { __asm__ volatile("ei\n\tehb" : : : "memory"); }

// One pass of an idle loop. The empty volatile statement keeps the loop
// well-defined; on the chip `for (;;) CPU_Spin();` is a branch to itself.
inline void spin() { __asm__ volatile("" : : : "memory"); }

// Sleeps until an interrupt is requested; its handler runs before the
// instruction after `wait`.
inline void wait() { __asm__ volatile("wait" : : : "memory"); }

// The handler of each vector, read by the images' common interrupt entry
// (image/startup.S); a zero entry ends in the fault path.
extern "C" void (*__vesko_interrupt_handlers[64])(void);
inline void installHandler(unsigned vector, void (*handler)(void)) { __vesko_interrupt_handlers[vector] = handler; }

}  // namespace regs::backend
