// How software may use a bit field, and where a field lies in its register:
// shared by the firmware's typed fields (<regs/access.h>) and the board
// model's register tables (<regs/map.h>). Freestanding.
#pragma once

#include <stdint.h>

namespace regs {

enum class Access : uint8_t {
    RW,  // read and written
    RO,  // read-only: status the hardware keeps; writes are ignored
    RC,  // read, and cleared by software (writing 0); the hardware sets it
    WO,  // written; reads give 0
};

struct FieldInfo {
    uint8_t pos;
    uint8_t width;
    Access access;

    constexpr uint32_t lowMask() const { return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u; }
    constexpr uint32_t mask() const { return lowMask() << pos; }
    // The field's mask, so that `value & STA::TRMT` and `STA::URXDA | STA::OERR` read as masks.
    constexpr operator uint32_t() const { return mask(); }
    // The field's value within the register value `reg`.
    constexpr uint32_t get(uint32_t reg) const { return (reg >> pos) & lowMask(); }
    // `value` placed at the field (bits beyond its width dropped).
    constexpr uint32_t place(uint32_t value) const { return (value << pos) & mask(); }
};

}  // namespace regs
