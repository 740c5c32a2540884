// Register interface of the PIC32MX320F128H, as far as the board model
// knows it: every register and field of <regs/pic32mx320.def>, under the
// data sheet's names.
//
//   U1STA, U1STACLR, U1STASET, U1STAINV   the register and its companions
//   U1STAbits.UTXEN                       a field: read, or assigned alone
//   U1MODE.write(U1MODEbits.ON(1) | U1MODEbits.PDSEL(0))
//                                         several fields of one register at once
//                                         (modify() keeps the other bits)
//
// A read-only field (status) refuses assignment when compiled; a register
// whose bits are all read-only (INTSTAT, UxRXREG) refuses writes.
#pragma once

#include <stdint.h>

#include "regs/access.h"
#include "regs/addresses.h"
#include "regs/map.h"

#define VESKO_COMPANION_DECLS_SFR(N, A)                 \
    inline constexpr regs::Reg<(A) + 0x4> N##CLR{};     \
    inline constexpr regs::Reg<(A) + 0x8> N##SET{};     \
    inline constexpr regs::Reg<(A) + 0xC> N##INV{};
#define VESKO_COMPANION_DECLS_PLAIN(N, A)
#define VESKO_COMPANION_DECLS_FIFO(N, A)

// Registers and companions.
#define VESKO_MODULE(M, BASE)
#define VESKO_REG(M, N, L, OFF, RST, IMPL, UNM, FORM)                                              \
    inline constexpr regs::Reg<pic32::map::M::kBase + (OFF),                                       \
                               (pic32::map::M::kRegisters[pic32::map::M::L].implemented &          \
                                ~pic32::map::M::kRegisters[pic32::map::M::L].readOnly) != 0>       \
        N{};                                                                                       \
    VESKO_COMPANION_DECLS_##FORM(N, pic32::map::M::kBase + (OFF))
#define VESKO_FIELD(M, N, L, F, POS, WIDTH, ACC)
#include "regs/pic32mx320.def"
#undef VESKO_REG
#undef VESKO_FIELD

// The fields of each register, `NAMEbits.FIELD`.
#define VESKO_REG(M, N, L, OFF, RST, IMPL, UNM, FORM) \
    }                                                 \
    ;                                                 \
    struct N##bits_t {
#define VESKO_FIELD(M, N, L, F, POS, WIDTH, ACC) \
    [[no_unique_address]] regs::Field<N.address, POS, WIDTH, regs::Access::ACC> F;
struct vesko_no_register_bits_t {
#include "regs/pic32mx320.def"
};
#undef VESKO_REG
#undef VESKO_FIELD
#define VESKO_REG(M, N, L, OFF, RST, IMPL, UNM, FORM) inline constexpr N##bits_t N##bits{};
#define VESKO_FIELD(M, N, L, F, POS, WIDTH, ACC)
#include "regs/pic32mx320.def"
#undef VESKO_MODULE
#undef VESKO_REG
#undef VESKO_FIELD
#undef VESKO_COMPANION_DECLS_SFR
#undef VESKO_COMPANION_DECLS_PLAIN
#undef VESKO_COMPANION_DECLS_FIFO

// ---- coprocessor 0 and the core ----------------------------------------------
inline uint32_t CP0_GetCount() { return regs::backend::cp0Read<9, 0>(); }
inline uint32_t CP0_GetStatus() { return regs::backend::cp0Read<12, 0>(); }
inline uint32_t CP0_GetCause() { return regs::backend::cp0Read<13, 0>(); }
inline void CP0_SetCause(uint32_t value) { regs::backend::cp0Write<13, 0>(value); }
// Sets Status.IE: interrupts enabled globally.
inline void CPU_EnableInterrupts() { regs::backend::enableInterrupts(); }
// One pass of a program's final idle loop: `for (;;) CPU_Spin();`.
inline void CPU_Spin() { regs::backend::spin(); }
// Waits for an interrupt: the core sleeps (`wait`) until one is requested,
// and returns after its handler has run. In the host build it is an idle
// step that moves board time to the next thing that happens on the board.
// A loop waiting for a handler's work must pass through a register access or
// this: a loop that touches no register takes no board time in the host build.
inline void CPU_Wait() { regs::backend::wait(); }
