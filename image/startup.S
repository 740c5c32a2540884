/* Reset, exception and interrupt entry of the PIC32MX320F128H images.
 *
 * The core starts at 0xBFC00000 (boot flash, uncached) in kernel mode with
 * Status.BEV = 1 and Status.ERL = 1. The start-up code:
 *   1. sets Status to BEV = 1 with ERL, EXL and IE clear;
 *   2. sets the flash to 2 wait states with the prefetch cache on for all
 *      regions (CHECON) and KSEG0 to cacheable (Config.K0 = 3): at 80 MHz
 *      the flash needs 2 wait states, and CHECON resets to 7 with the
 *      prefetch off;
 *   3. sets $sp 16 bytes below the top of RAM (the o32 argument save area
 *      of the functions it calls) and $gp to _gp;
 *   4. sets up the interrupt vectors while BEV is still 1: EBase =
 *      0xBFC01000, IntCtl.VS = 1 (vectors 32 bytes apart), and, if the core
 *      has a shadow register set (SRSCtl.HSS > 0; the M4K here has one), its
 *      $sp (SRSCtl.PSS = 1, WRPGPR, PSS = 0 again) to the top of its own
 *      stack, __shadow_stack_top; then clears BEV, so that
 *      exceptions and interrupts use the vectors at EBase;
 *   5. clears the exception record, copies the initial values of .data from
 *      program flash and zeroes .bss (with it the handler table);
 *   6. calls every static constructor listed in .init_array, then main, once;
 *   7. if main returns, halts in a branch to itself (__main_returned).
 * Boot flash and program flash lie in different 256 MB regions, so every
 * call from here into program flash is a register jump (la + jalr).
 *
 * Vectors:
 *   0xBFC00380  general exception with BEV = 1 (__general_exception)
 *   0xBFC00400  interrupt with BEV = 1 and Cause.IV = 1 (__interrupt)
 *   0xBFC01180  general exception, EBase + 0x180 (__general_exception_ebase)
 *   0xBFC01200  interrupt vector n at EBase + 0x200 + 32 n, n = 0 … 63
 *               (__interrupt_vectors; MVEC = 0 uses vector 0)
 *
 * Exceptions: the program has no exception handlers. Both general-exception
 * vectors store Cause, EPC, BadVAddr and Status in __exception_record, count
 * the entry in its fifth word, and halt in a branch to itself
 * (__exception_halt). Only $k0 and $k1 are changed, so a debugger sees the
 * other registers as they were when the exception was taken.
 *
 * Interrupts: vector n's slot loads n into $k0 and jumps to the common entry
 * __interrupt_common, which
 *   - reads the handler of vector n from __vesko_interrupt_handlers (a RAM
 *     table, filled by INT_SetHandler); a vector without one goes to
 *     __general_exception, which records the interrupt (Cause.ExcCode 0) and
 *     halts in __exception_halt, the images' fault path;
 *   - saves on the stack what the o32 ABI lets a called function change: at,
 *     v0-v1, a0-a3, t0-t9, ra, hi and lo, with EPC and Status;
 *   - sets Status.IPL to Cause.RIPL and clears EXL: from here on only an
 *     interrupt of a higher priority is taken, and it nests;
 *   - calls the handler (below the saved registers, an o32 argument area);
 *   - disables interrupts, restores the registers, EPC and Status (EXL set
 *     again, as it was on entry) and returns with eret.
 * Interrupts of the shadow-set priority (DEVCFG3.FSRSSEL; the images leave
 * DEVCFG3 erased, so priority 7) run on the shadow register set, whose $sp
 * points at __shadow_stack_top (SHADOW_STACK_BYTES below it are reserved);
 * every other priority runs on the stack of the code it interrupted.
 * clang 14's `interrupt` function attribute emits broken entry and exit code,
 * so handlers are plain functions and this entry is the only one.
 */
#define CP0_BADVADDR $8
#define CP0_STATUS $12
#define CP0_CAUSE $13
#define CP0_EPC $14
#define CP0_CONFIG $16
#define CP0_INTCTL $12, 1
#define CP0_SRSCTL $12, 2
#define CP0_EBASE $15, 1

#define EBASE 0xBFC01000
#define INTCTL_VS_32 (1 << 5)           /* vector spacing: 32 bytes */
#define SRSCTL_PSS_1 (1 << 6)           /* previous shadow set: the shadow set */
#define VECTOR_COUNT 64
#define VECTOR_BYTES 32
/* Interrupt frame: the callee's o32 argument area, then the saved words. */
#define F_AT 16
#define F_V0 20
#define F_V1 24
#define F_A0 28
#define F_A1 32
#define F_A2 36
#define F_A3 40
#define F_T0 44
#define F_T1 48
#define F_T2 52
#define F_T3 56
#define F_T4 60
#define F_T5 64
#define F_T6 68
#define F_T7 72
#define F_T8 76
#define F_T9 80
#define F_RA 84
#define F_HI 88
#define F_LO 92
#define F_EPC 96
#define F_STATUS 100
/* WRPGPR rd, rt (MIPS32 Release 2), written as its word: LLVM 14's
   assembler and disassembler do not accept it for MIPS32r2. */
#define WRPGPR(rd, rt) .word 0x41C00000 | ((rt) << 16) | ((rd) << 11)

#define FRAME_BYTES 104
#define SHADOW_STACK_BYTES 512                 /* a multiple of 8, as o32 keeps $sp */

#define STATUS_BEV 0x00400000
/* CHECON's address and fields, from the register description. */
#define VESKO_ASM_MODULE_PCACHE ~, 1
#include "../regs/include/regs/asm.h"
#define CHECON_PREFEN_ALL 3             /* prefetch for cacheable and uncacheable regions */
#define CHECON_PFMWS_2 2                /* flash wait states at 80 MHz */
#define CONFIG_K0_CACHEABLE 3

        .set noreorder
        .set noat

        .section .reset, "ax", @progbits
        .globl _reset
        .type _reset, @function
_reset:
        li      $t0, STATUS_BEV
        mtc0    $t0, CP0_STATUS
        ehb

        li      $t0, VESKO_ADDRESS(CHECON)
        li      $t1, VESKO_FIELD_VALUE(CHECON, PREFEN, CHECON_PREFEN_ALL) | VESKO_FIELD_VALUE(CHECON, PFMWS, CHECON_PFMWS_2)
        sw      $t1, 0($t0)
        mfc0    $t0, CP0_CONFIG
        ins     $t0, $zero, 0, 3
        ori     $t0, $t0, CONFIG_K0_CACHEABLE
        mtc0    $t0, CP0_CONFIG
        ehb

        la      $sp, _stack_top
        addiu   $sp, $sp, -16           /* argument save area of the callees (o32) */
        la      $gp, _gp

        /* Interrupt vectors at EBase + 0x200, 32 bytes apart; the shadow
           set's stack. EBase is written while BEV = 1. */
        li      $t0, EBASE
        mtc0    $t0, CP0_EBASE
        li      $t0, INTCTL_VS_32
        mtc0    $t0, CP0_INTCTL
        mfc0    $t0, CP0_SRSCTL
        ext     $t0, $t0, 26, 4         /* SRSCtl.HSS: the highest shadow set */
        beq     $t0, $zero, 7f          /* none (a core without one): nothing to set */
        li      $t0, SRSCTL_PSS_1
        mtc0    $t0, CP0_SRSCTL
        ehb
        la      $t1, __shadow_stack_top
        addiu   $t1, $t1, -16           /* argument save area, as for the main stack */
        WRPGPR(29, 9)                   /* wrpgpr $sp, $t1 */
        mtc0    $zero, CP0_SRSCTL
7:      mtc0    $zero, CP0_STATUS       /* BEV = 0: the vectors at EBase */
        ehb

        la      $t0, __exception_record
        sw      $zero, 0($t0)
        sw      $zero, 4($t0)
        sw      $zero, 8($t0)
        sw      $zero, 12($t0)
        sw      $zero, 16($t0)

        /* .data: word copy from its load address in program flash. */
        la      $t0, _data_start
        la      $t1, _data_end
        la      $t2, _data_load
1:      beq     $t0, $t1, 2f
        nop
        lw      $t3, 0($t2)
        addiu   $t2, $t2, 4
        sw      $t3, 0($t0)
        b       1b
        addiu   $t0, $t0, 4

        /* .bss: zero. */
2:      la      $t0, _bss_start
        la      $t1, _bss_end
3:      beq     $t0, $t1, 4f
        nop
        sw      $zero, 0($t0)
        b       3b
        addiu   $t0, $t0, 4

        /* Static constructors; $s0 and $s1 survive the calls. */
4:      la      $s0, __init_array_start
        la      $s1, __init_array_end
5:      beq     $s0, $s1, 6f
        nop
        lw      $t9, 0($s0)
        jalr    $t9
        addiu   $s0, $s0, 4
        b       5b
        nop

6:      la      $t9, main
        jalr    $t9
        nop

        .globl __main_returned
__main_returned:
        b       __main_returned
        nop
        .size _reset, . - _reset

        .section .vector_exception, "ax", @progbits
        .globl __general_exception
        .type __general_exception, @function
__general_exception:
        la      $k0, __exception_record
        mfc0    $k1, CP0_CAUSE
        sw      $k1, 0($k0)
        mfc0    $k1, CP0_EPC
        sw      $k1, 4($k0)
        mfc0    $k1, CP0_BADVADDR
        sw      $k1, 8($k0)
        mfc0    $k1, CP0_STATUS
        sw      $k1, 12($k0)
        lw      $k1, 16($k0)
        addiu   $k1, $k1, 1
        sw      $k1, 16($k0)
        .globl __exception_halt
__exception_halt:
        b       __exception_halt
        nop
        .size __general_exception, . - __general_exception

        /* General exception with BEV = 0: the same record and halt. */
        .section .vector_exception_ebase, "ax", @progbits
        .globl __general_exception_ebase
        .type __general_exception_ebase, @function
__general_exception_ebase:
        j       __general_exception
        nop
        .size __general_exception_ebase, . - __general_exception_ebase

        /* Interrupt vector n: $k0 = n, then the common entry. */
        .section .vector_table, "ax", @progbits
        .globl __interrupt_vectors
        .type __interrupt_vectors, @function
__interrupt_vectors:
        .set    vector, 0
        .rept   VECTOR_COUNT
        j       __interrupt_common
        addiu   $k0, $zero, vector
        .balign VECTOR_BYTES
        .set    vector, vector + 1
        .endr
        .size __interrupt_vectors, . - __interrupt_vectors

        .section .interrupt_common, "ax", @progbits
        .globl __interrupt_common
        .type __interrupt_common, @function
__interrupt_common:
        la      $k1, __vesko_interrupt_handlers
        sll     $k0, $k0, 2
        addu    $k1, $k1, $k0
        lw      $k1, 0($k1)
        beq     $k1, $zero, __general_exception
        nop
        addiu   $sp, $sp, -FRAME_BYTES
        sw      $t9, F_T9($sp)
        move    $t9, $k1
        mfc0    $k0, CP0_EPC
        sw      $k0, F_EPC($sp)
        mfc0    $k0, CP0_STATUS
        sw      $k0, F_STATUS($sp)
        mfc0    $k1, CP0_CAUSE
        ext     $k1, $k1, 10, 6         /* Cause.RIPL */
        ins     $k0, $k1, 10, 6         /* Status.IPL */
        ins     $k0, $zero, 1, 1        /* EXL = 0: higher priorities may nest */
        mtc0    $k0, CP0_STATUS
        /* $k0 and $k1 belong to a nested interrupt from here on. */
        sw      $at, F_AT($sp)
        sw      $v0, F_V0($sp)
        sw      $v1, F_V1($sp)
        sw      $a0, F_A0($sp)
        sw      $a1, F_A1($sp)
        sw      $a2, F_A2($sp)
        sw      $a3, F_A3($sp)
        sw      $t0, F_T0($sp)
        sw      $t1, F_T1($sp)
        sw      $t2, F_T2($sp)
        sw      $t3, F_T3($sp)
        sw      $t4, F_T4($sp)
        sw      $t5, F_T5($sp)
        sw      $t6, F_T6($sp)
        sw      $t7, F_T7($sp)
        sw      $t8, F_T8($sp)
        sw      $ra, F_RA($sp)
        mfhi    $t0
        sw      $t0, F_HI($sp)
        mflo    $t0
        sw      $t0, F_LO($sp)
        jalr    $t9
        nop
        lw      $t0, F_HI($sp)
        mthi    $t0
        lw      $t0, F_LO($sp)
        mtlo    $t0
        lw      $at, F_AT($sp)
        lw      $v0, F_V0($sp)
        lw      $v1, F_V1($sp)
        lw      $a0, F_A0($sp)
        lw      $a1, F_A1($sp)
        lw      $a2, F_A2($sp)
        lw      $a3, F_A3($sp)
        lw      $t0, F_T0($sp)
        lw      $t1, F_T1($sp)
        lw      $t2, F_T2($sp)
        lw      $t3, F_T3($sp)
        lw      $t4, F_T4($sp)
        lw      $t5, F_T5($sp)
        lw      $t6, F_T6($sp)
        lw      $t7, F_T7($sp)
        lw      $t8, F_T8($sp)
        lw      $t9, F_T9($sp)
        lw      $ra, F_RA($sp)
        di                              /* $k0, $k1 are ours again */
        ehb
        lw      $k0, F_STATUS($sp)
        lw      $k1, F_EPC($sp)
        addiu   $sp, $sp, FRAME_BYTES
        mtc0    $k1, CP0_EPC
        mtc0    $k0, CP0_STATUS         /* EXL = 1 again, IPL and IE as on entry */
        ehb
        eret
        .size __interrupt_common, . - __interrupt_common

        .section .vector_interrupt, "ax", @progbits
        .globl __interrupt
        .type __interrupt, @function
__interrupt:
        b       __general_exception
        nop
        .size __interrupt, . - __interrupt

        /* Cause, EPC, BadVAddr, Status, number of exceptions taken. */
        .section .exception_record, "aw", @nobits
        .balign 4
        .globl __exception_record
        .type __exception_record, @object
__exception_record:
        .space  20
        .size __exception_record, 20

        /* The handler of each interrupt vector (INT_SetHandler); zero: none. */
        .bss
        .balign 4
        .globl __vesko_interrupt_handlers
        .type __vesko_interrupt_handlers, @object
__vesko_interrupt_handlers:
        .space  4 * VECTOR_COUNT
        .size __vesko_interrupt_handlers, 4 * VECTOR_COUNT

        /* The shadow register set's stack (priority-7 interrupts). */
        .section .shadow_stack, "aw", @nobits
        .balign 8
        .globl __shadow_stack
__shadow_stack:
        .space  SHADOW_STACK_BYTES
        .globl __shadow_stack_top
__shadow_stack_top:
