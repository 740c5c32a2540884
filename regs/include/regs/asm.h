// The register description (<regs/pic32mx320.def>) for assembly sources
// (the C preprocessor then the assembler): the registers and fields of the
// modules a source asks for, as assembler constants.
//
//   #define VESKO_ASM_MODULE_PCACHE ~, 1   // before the include, per module
//   #include "regs/asm.h"
//   li  $t0, VESKO_ADDRESS(CHECON)
//   li  $t1, VESKO_FIELD_VALUE(CHECON, PREFEN, 3) | VESKO_FIELD_VALUE(CHECON, PFMWS, 2)
//
// The constants are local symbols (.equ) of the object file; they take no
// space in the image. Only the modules asked for are defined, so that a
// source carries a handful of them, not the whole chip.
#pragma once

#define VESKO_ADDRESS(N) .Lvesko_##N
#define VESKO_FIELD_POS(N, F) .Lvesko_##N##_##F##_pos
#define VESKO_FIELD_WIDTH(N, F) .Lvesko_##N##_##F##_width
#define VESKO_FIELD_VALUE(N, F, v) ((v) << VESKO_FIELD_POS(N, F))

// Whether VESKO_ASM_MODULE_<M> is defined as `~, 1`: 1 or 0.
#define VESKO_ASM_SECOND_(a, b, ...) b
#define VESKO_ASM_PROBE_(...) VESKO_ASM_SECOND_(__VA_ARGS__, 0, 0)
#define VESKO_ASM_WANTED_(M) VESKO_ASM_PROBE_(VESKO_ASM_MODULE_##M)
#define VESKO_ASM_IF_(c, ...) VESKO_ASM_IF2_(c, __VA_ARGS__)
#define VESKO_ASM_IF2_(c, ...) VESKO_ASM_IF_##c(__VA_ARGS__)
#define VESKO_ASM_IF_1(...) __VA_ARGS__
#define VESKO_ASM_IF_0(...)

#define VESKO_MODULE(M, BASE) VESKO_ASM_IF_(VESKO_ASM_WANTED_(M), .equ .Lvesko_module_##M, BASE;)
#define VESKO_REG(M, N, L, OFF, RST, IMPL, UNM, FORM) \
    VESKO_ASM_IF_(VESKO_ASM_WANTED_(M), .equ VESKO_ADDRESS(N), .Lvesko_module_##M + (OFF);)
#define VESKO_FIELD(M, N, L, F, POS, WIDTH, ACC) \
    VESKO_ASM_IF_(VESKO_ASM_WANTED_(M), .equ VESKO_FIELD_POS(N, F), POS; .equ VESKO_FIELD_WIDTH(N, F), WIDTH;)
#include "pic32mx320.def"
#undef VESKO_MODULE
#undef VESKO_REG
#undef VESKO_FIELD
