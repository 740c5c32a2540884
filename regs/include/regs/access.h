// Typed register access for the PIC32MX320F128H.
//
// A register is a type carrying its address; a field is a type carrying its
// register's address, position and width. Both are stateless: the objects
// declared in <pic32mx.h> exist only to give the firmware the data-sheet
// spelling (`U1STAbits.UTXEN = 1`, `U1MODESET = 0x8000`). Every access goes
// through `regs::backend`, which is either the device (a volatile access at
// the address) or the board model (a call into the simulated bus); which one
// is fixed when the firmware is built, and nothing above this header knows.
#pragma once

#include <stdint.h>

#include "regs/backend.h"

namespace regs {

// A whole register: a read returns every bit, a write replaces every bit.
template <uint32_t Addr>
struct Reg {
    static constexpr uint32_t address = Addr;
    static_assert(Addr % 4 == 0, "registers are word aligned");

    operator uint32_t() const { return backend::read32(Addr); }
    const Reg& operator=(uint32_t value) const {
        backend::write32(Addr, value);
        return *this;
    }
};

// One bit field: a write reads the register, changes this field alone and
// writes the register back (three steps, as on the chip).
template <uint32_t Addr, unsigned Pos, unsigned Width = 1>
struct Field {
    static_assert(Width >= 1 && Width <= 32 && Pos + Width <= 32, "field lies outside its register");
    static constexpr uint32_t address = Addr;
    static constexpr uint32_t lowMask = Width == 32 ? 0xFFFFFFFFu : (1u << Width) - 1u;
    static constexpr uint32_t mask = lowMask << Pos;

    operator uint32_t() const { return (backend::read32(Addr) & mask) >> Pos; }
    const Field& operator=(uint32_t value) const {
        uint32_t r = backend::read32(Addr);
        r = (r & ~mask) | ((value << Pos) & mask);
        backend::write32(Addr, r);
        return *this;
    }
};

}  // namespace regs
