// Typed register access for the PIC32MX320F128H.
//
// A register is a type carrying its address; a field is a type carrying its
// register's address, position, width and access. Both are stateless: the
// objects declared in <pic32mx.h> exist only to give the firmware the
// data-sheet spelling (`U1STAbits.UTXEN = 1`, `U1MODESET = 0x8000`). Every
// access goes through `regs::backend`, which is either the device (a
// volatile access at the address) or the board model (a call into the
// simulated bus); which one is fixed when the firmware is built, and nothing
// above this header knows.
//
// Several fields of one register are written in one go by combining their
// values: `U1MODE.write(U1MODEbits.ON(1) | U1MODEbits.PDSEL(0))` writes the
// whole register (bits of no named field 0), `U1MODE.modify(...)` changes
// the named fields alone (one read, one write). Values of fields of two
// registers do not combine, and a read-only field has no value to write.
#pragma once

#include <stdint.h>

#include "regs/backend.h"
#include "regs/field.h"

namespace regs {

// Values for some fields of the register at Addr: `mask` the fields' bits,
// `bits` their new content.
template <uint32_t Addr>
struct FieldValues {
    uint32_t mask;
    uint32_t bits;

    template <uint32_t OtherAddr>
    constexpr FieldValues operator|(FieldValues<OtherAddr> other) const {
        static_assert(OtherAddr == Addr, "these fields belong to different registers");
        return {mask | other.mask, bits | other.bits};
    }
};

// A whole register: a read returns every bit, a write replaces every bit.
// A register whose every bit is read-only (INTSTAT, UxRXREG) is not written.
template <uint32_t Addr, bool Writable = true>
struct Reg {
    static constexpr uint32_t address = Addr;
    static_assert(Addr % 4 == 0, "registers are word aligned");

    operator uint32_t() const { return backend::read32(Addr); }
    const Reg& operator=(uint32_t value) const {
        static_assert(Writable, "this register is read-only");
        backend::write32(Addr, value);
        return *this;
    }
    // Writes the named fields' values and 0 to every other bit.
    void write(FieldValues<Addr> values) const { *this = values.bits; }
    // Changes the named fields, keeping every other bit.
    void modify(FieldValues<Addr> values) const {
        static_assert(Writable, "this register is read-only");
        backend::write32(Addr, (backend::read32(Addr) & ~values.mask) | values.bits);
    }
};

// One bit field: a write reads the register, changes this field alone and
// writes the register back (three steps, as on the chip).
template <uint32_t Addr, unsigned Pos, unsigned Width = 1, Access Acc = Access::RW>
struct Field {
    static_assert(Width >= 1 && Width <= 32 && Pos + Width <= 32, "field lies outside its register");
    static constexpr uint32_t address = Addr;
    static constexpr uint32_t lowMask = Width == 32 ? 0xFFFFFFFFu : (1u << Width) - 1u;
    static constexpr uint32_t mask = lowMask << Pos;
    static constexpr Access access = Acc;

    operator uint32_t() const {
        static_assert(Acc != Access::WO, "this field is write-only: it reads as 0");
        return (backend::read32(Addr) & mask) >> Pos;
    }
    const Field& operator=(uint32_t value) const {
        static_assert(Acc != Access::RO, "this field is read-only");
        uint32_t r = backend::read32(Addr);
        r = (r & ~mask) | ((value << Pos) & mask);
        backend::write32(Addr, r);
        return *this;
    }
    // This field's `value`, to combine with others of its register for
    // Reg::write or Reg::modify.
    constexpr FieldValues<Addr> operator()(uint32_t value) const {
        static_assert(Acc != Access::RO, "this field is read-only");
        return {mask, (value << Pos) & mask};
    }
};

}  // namespace regs
