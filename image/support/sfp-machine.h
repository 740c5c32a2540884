/* Machine description for libgcc's soft-fp routines as the images use them:
 * a 32-bit little-endian core without floating-point unit (the M4K), IEEE 754
 * single and double precision, rounding to nearest with ties to even, no
 * exception flags (nothing could read them).
 *
 * The same description builds the routines for the host, where the tests
 * hold them against the host's FPU; nothing in it depends on the machine it
 * is compiled for except the byte order, which must be little-endian.
 *
 * NaN rules (IEEE 754-2008 encoding: a quiet NaN has the top fraction bit
 * set):
 *   - an operation with one NaN operand returns that NaN, quieted, with its
 *     payload; with two NaN operands it returns the first, quieted;
 *   - an invalid operation (inf - inf, 0 * inf, 0 / 0, inf / inf) returns
 *     the default NaN, positive with only the quiet bit set: 0x7FC00000 in
 *     single, 0x7FF8000000000000 in double;
 *   - conversion to an integer truncates toward zero; a value out of range
 *     gives the integer type's bound on its side (a NaN counts as out of
 *     range on the side of its sign bit), and a negative value converted to
 *     an unsigned type gives 0.
 */
#ifndef VESKO_SFP_MACHINE_H
#define VESKO_SFP_MACHINE_H

#include "divlu.h"

#define _FP_W_TYPE_SIZE 32
#define _FP_W_TYPE unsigned int
#define _FP_WS_TYPE signed int
#define _FP_I_TYPE int

/* Products in one 32x32->64 multiply (multu on the M4K). */
#define umul_ppmm(ph, pl, m0, m1)                                                    \
    do {                                                                             \
        unsigned long long vesko_p_ = (unsigned long long)(m0) * (unsigned long long)(m1); \
        (ph) = (unsigned int)(vesko_p_ >> 32);                                       \
        (pl) = (unsigned int)vesko_p_;                                               \
    } while (0)
#define udiv_qrnnd(q, r, n1, n0, d)                                 \
    do {                                                            \
        unsigned int vesko_r_;                                      \
        (q) = vesko_divlu((n1), (n0), (d), &vesko_r_);              \
        (r) = vesko_r_;                                             \
    } while (0)

/* Two-word sums and differences (sh:sl = ah:al +/- bh:bl, modulo 2^64). */
#define vesko_dword_(h, l) (((unsigned long long)(h) << 32) | (unsigned int)(l))
#define add_ssaaaa(sh, sl, ah, al, bh, bl)                                     \
    do {                                                                       \
        unsigned long long vesko_s_ = vesko_dword_(ah, al) + vesko_dword_(bh, bl); \
        (sh) = (unsigned int)(vesko_s_ >> 32);                                 \
        (sl) = (unsigned int)vesko_s_;                                         \
    } while (0)
#define sub_ddmmss(sh, sl, ah, al, bh, bl)                                     \
    do {                                                                       \
        unsigned long long vesko_s_ = vesko_dword_(ah, al) - vesko_dword_(bh, bl); \
        (sh) = (unsigned int)(vesko_s_ >> 32);                                 \
        (sl) = (unsigned int)vesko_s_;                                         \
    } while (0)

#define _FP_MUL_MEAT_S(R, X, Y) _FP_MUL_MEAT_1_wide(_FP_WFRACBITS_S, R, X, Y, umul_ppmm)
#define _FP_MUL_MEAT_D(R, X, Y) _FP_MUL_MEAT_2_wide(_FP_WFRACBITS_D, R, X, Y, umul_ppmm)
#define _FP_DIV_MEAT_S(R, X, Y) _FP_DIV_MEAT_1_udiv_norm(S, R, X, Y)
#define _FP_DIV_MEAT_D(R, X, Y) _FP_DIV_MEAT_2_udiv(D, R, X, Y)

/* The default NaN: positive, quiet bit alone. */
#define _FP_NANFRAC_S _FP_QNANBIT_S
#define _FP_NANFRAC_D _FP_QNANBIT_D, 0
#define _FP_NANSIGN_S 0
#define _FP_NANSIGN_D 0

#define _FP_KEEPNANFRACP 1
#define _FP_QNANNEGATEDP 0

/* Two NaN operands: the first one wins. */
#define _FP_CHOOSENAN(fs, wc, R, X, Y, OP) \
    do {                                   \
        R##_s = X##_s;                     \
        _FP_FRAC_COPY_##wc(R, X);          \
        R##_c = FP_CLS_NAN;                \
    } while (0)

#define _FP_TININESS_AFTER_ROUNDING 1

#define CMPtype int

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the soft-float routines are set up for a little-endian machine"
#endif
#define __LITTLE_ENDIAN 1234
#define __BIG_ENDIAN 4321
#define __BYTE_ORDER __LITTLE_ENDIAN

#define strong_alias(name, aliasname) vesko_strong_alias_(name, aliasname)
#define vesko_strong_alias_(name, aliasname) extern __typeof(name) aliasname __attribute__((alias(#name)));

/* soft-fp ends its impossible switch cases in abort(); there is no abort in
   a freestanding image, so such a case traps (and the exception vector
   records where). */
#define abort() __builtin_trap()

#endif
