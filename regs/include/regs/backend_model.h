// Model backend: every register access, coprocessor-0 access and the idle
// step are calls into the board model (sim/), which owns time and state.
#pragma once

#include <stdint.h>

extern "C" {
uint32_t vesko_model_read32(uint32_t address);
void vesko_model_write32(uint32_t address, uint32_t value);
uint32_t vesko_model_cp0_read(unsigned reg, unsigned sel);
void vesko_model_cp0_write(unsigned reg, unsigned sel, uint32_t value);
void vesko_model_enable_interrupts(void);
void vesko_model_spin(void);
void vesko_model_wait(void);
void vesko_model_install_handler(unsigned vector, void (*handler)(void));
}

namespace regs::backend {

inline uint32_t read32(uint32_t address) { return vesko_model_read32(address); }
inline void write32(uint32_t address, uint32_t value) { vesko_model_write32(address, value); }

template <unsigned Reg, unsigned Sel>
inline uint32_t cp0Read() {
    return vesko_model_cp0_read(Reg, Sel);
}
template <unsigned Reg, unsigned Sel>
inline void cp0Write(uint32_t value) {
    vesko_model_cp0_write(Reg, Sel, value);
}
inline void enableInterrupts() { vesko_model_enable_interrupts(); }
inline void spin() { vesko_model_spin(); }
inline void wait() { vesko_model_wait(); }
inline void installHandler(unsigned vector, void (*handler)(void)) { vesko_model_install_handler(vector, handler); }

}  // namespace regs::backend
