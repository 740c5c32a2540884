/* Reset and exception entry of the PIC32MX320F128H images.
 *
 * The core starts at 0xBFC00000 (boot flash, uncached) in kernel mode with
 * Status.BEV = 1 and Status.ERL = 1. The start-up code:
 *   1. sets Status to BEV = 1 with ERL, EXL and IE clear: exceptions keep
 *      using the boot-flash vectors below for the whole run;
 *   2. sets the flash to 2 wait states with the prefetch cache on for all
 *      regions (CHECON) and KSEG0 to cacheable (Config.K0 = 3): at 80 MHz
 *      the flash needs 2 wait states, and CHECON resets to 7 with the
 *      prefetch off;
 *   3. sets $sp 16 bytes below the top of RAM (the o32 argument save area
 *      of the functions it calls) and $gp to _gp;
 *   4. clears the exception record, copies the initial values of .data from
 *      program flash and zeroes .bss;
 *   5. calls every static constructor listed in .init_array, then main, once;
 *   6. if main returns, halts in a branch to itself (__main_returned).
 * Boot flash and program flash lie in different 256 MB regions, so every
 * call from here into program flash is a register jump (la + jalr).
 *
 * Vectors (BEV = 1):
 *   0xBFC00380  general exception
 *   0xBFC00400  interrupt (Cause.IV = 1, as BOARD_Init sets it)
 * The system has no interrupt or exception handlers: both vectors store
 * Cause, EPC, BadVAddr and Status in __exception_record, count the entry in
 * its fifth word, and halt in a branch to itself (__exception_halt). Only
 * $k0 and $k1 are changed, so a debugger sees the other registers as they
 * were when the exception was taken.
 */
#define CP0_BADVADDR $8
#define CP0_STATUS $12
#define CP0_CAUSE $13
#define CP0_EPC $14
#define CP0_CONFIG $16

#define STATUS_BEV 0x00400000
#define CHECON 0xBF884000
#define CHECON_PREFEN_ALL (3 << 4)      /* prefetch for cacheable and uncacheable regions */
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

        li      $t0, CHECON
        li      $t1, CHECON_PREFEN_ALL | CHECON_PFMWS_2
        sw      $t1, 0($t0)
        mfc0    $t0, CP0_CONFIG
        ins     $t0, $zero, 0, 3
        ori     $t0, $t0, CONFIG_K0_CACHEABLE
        mtc0    $t0, CP0_CONFIG
        ehb

        la      $sp, _stack_top
        addiu   $sp, $sp, -16           /* argument save area of the callees (o32) */
        la      $gp, _gp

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
