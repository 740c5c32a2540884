// The register description (<regs/pic32mx320.def>) as C++ data, one
// namespace per module under pic32::map (UART1, SPI2, TIMER1, PORTF, INTC,
// PCACHE …):
//
//   kBase                 the module's base address (KSEG1)
//   enum Reg              its registers by local name (MODE, STA, …), in the
//                         description's order, plus kRegisterCount
//   kRegisters[r]         offset, name, reset value, implemented, unmodelled
//                         and read-only bits, companions of register r, and
//                         whether its read takes from a FIFO (a terminating
//                         entry with no name follows the last)
//   bits::STA::TRMT       a field (regs::FieldInfo): position, width, access
//
// Instances of one peripheral share their layout: UART1::STA and UART2::STA
// are the same index, UART1::bits::STA::TRMT and UART2's the same field.
// Freestanding: the firmware may include it as well as the board model.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "regs/field.h"
#include "regs/interrupt_sources.h"

namespace pic32::map {

using regs::Access;
using regs::FieldInfo;

struct RegisterInfo {
    uint32_t offset;       // from the module's base
    const char* name;      // data-sheet name
    uint32_t reset;        // value after reset
    uint32_t implemented;  // bits that exist; the others read 0 and ignore writes
    uint32_t unmodelled;   // bits the board model stores but does not simulate
    uint32_t readOnly;     // bits of RO fields
    bool companions;       // CLR/SET/INV at +4/+8/+C
    bool readTakes;        // a read takes from a receive FIFO (has a side effect)
};

struct FieldRecord {
    size_t reg;  // the module's Reg; kNoRegister for the placeholder
    FieldInfo field;
};
inline constexpr size_t kNoRegister = ~size_t{0};

// Bits of register `reg` that belong to fields of access `access`.
template <size_t N>
constexpr uint32_t accessBits(const FieldRecord (&fields)[N], size_t reg, Access access) {
    uint32_t m = 0;
    for (const FieldRecord& f : fields) {
        if (f.reg == reg && f.field.access == access) m |= f.field.mask();
    }
    return m;
}

}  // namespace pic32::map

#define VESKO_SOURCE_BITS(n) ::pic32::sourceBits(n)
#define VESKO_IPC_BITS(n) ::pic32::ipcBits(n)
#define VESKO_COMPANIONS_SFR true
#define VESKO_COMPANIONS_PLAIN false
#define VESKO_COMPANIONS_FIFO false
#define VESKO_READ_TAKES_SFR false
#define VESKO_READ_TAKES_PLAIN false
#define VESKO_READ_TAKES_FIFO true

// Pass 1: base addresses and register enums.
#define VESKO_MODULE(M, BASE) \
    kRegisterCount            \
    };                        \
    }                         \
    namespace M {             \
    inline constexpr uint32_t kBase = BASE; \
    enum Reg : size_t {
#define VESKO_REG(M, N, L, OFF, RST, IMPL, UNM, FORM) L,
#define VESKO_FIELD(M, N, L, F, POS, WIDTH, ACC)
namespace pic32::map {
namespace detail_ {
enum Reg : size_t {
#include "pic32mx320.def"
    kRegisterCount
};
}
}  // namespace pic32::map
#undef VESKO_MODULE
#undef VESKO_REG
#undef VESKO_FIELD

// Pass 2: every module's fields as a list (for the read-only masks).
#define VESKO_MODULE(M, BASE)                  \
    {kNoRegister, {0, 0, Access::RW}},         \
    };                                         \
    }                                          \
    namespace M {                              \
    inline constexpr FieldRecord kFields[] = {
#define VESKO_REG(M, N, L, OFF, RST, IMPL, UNM, FORM)
#define VESKO_FIELD(M, N, L, F, POS, WIDTH, ACC) {L, {POS, WIDTH, Access::ACC}},
namespace pic32::map {
namespace detail_ {
inline constexpr FieldRecord kFields[] = {
#include "pic32mx320.def"
    {kNoRegister, {0, 0, Access::RW}},
};
}
}  // namespace pic32::map
#undef VESKO_MODULE
#undef VESKO_REG
#undef VESKO_FIELD

// Pass 3: the fields by name, bits::REG::FIELD.
#define VESKO_MODULE(M, BASE) \
    }                         \
    }                         \
    }                         \
    namespace M {             \
    namespace bits {          \
    namespace none_ {
#define VESKO_REG(M, N, L, OFF, RST, IMPL, UNM, FORM) \
    }                                                 \
    namespace L {
#define VESKO_FIELD(M, N, L, F, POS, WIDTH, ACC) inline constexpr FieldInfo F{POS, WIDTH, Access::ACC};
namespace pic32::map {
namespace detail_ {
namespace bits {
namespace none_ {
#include "pic32mx320.def"
}
}
}
}  // namespace pic32::map
#undef VESKO_MODULE
#undef VESKO_REG
#undef VESKO_FIELD

// Pass 4: the register tables.
#define VESKO_MODULE(M, BASE)                      \
    {0, nullptr, 0, 0, 0, 0, false, false},        \
    };                                             \
    }                                              \
    namespace M {                                  \
    inline constexpr RegisterInfo kRegisters[] = {
#define VESKO_REG(M, N, L, OFF, RST, IMPL, UNM, FORM) \
    {OFF, #N, RST, IMPL, UNM, accessBits(kFields, L, Access::RO), VESKO_COMPANIONS_##FORM, VESKO_READ_TAKES_##FORM},
#define VESKO_FIELD(M, N, L, F, POS, WIDTH, ACC)
namespace pic32::map {
namespace detail_ {
inline constexpr RegisterInfo kRegisters[] = {
#include "pic32mx320.def"
    {0, nullptr, 0, 0, 0, 0, false, false},
};
}
}  // namespace pic32::map
#undef VESKO_MODULE
#undef VESKO_REG
#undef VESKO_FIELD

// Pass 5: every module's base, in the description's order.
#define VESKO_MODULE(M, BASE) BASE,
#define VESKO_REG(M, N, L, OFF, RST, IMPL, UNM, FORM)
#define VESKO_FIELD(M, N, L, F, POS, WIDTH, ACC)
namespace pic32::map {
inline constexpr uint32_t kModuleBases[] = {
#include "pic32mx320.def"
};
}  // namespace pic32::map
#undef VESKO_MODULE
#undef VESKO_REG
#undef VESKO_FIELD
#undef VESKO_SOURCE_BITS
#undef VESKO_IPC_BITS

