/* 64-bit integer division for a 32-bit core: the helpers that clang calls
 * for `/` and `%` on 64-bit operands (the M4K divides 32 bits only).
 *
 * Division by zero returns an all-ones quotient and the dividend as
 * remainder (unsigned), or the same through the signed wrappers; C leaves
 * it undefined, and no caller relies on it.
 */
#include "divlu.h"

typedef unsigned long long u64;
typedef long long s64;

u64 __udivmoddi4(u64 n, u64 d, u64* rem);
u64 __udivdi3(u64 n, u64 d);
u64 __umoddi3(u64 n, u64 d);
s64 __divdi3(s64 n, s64 d);
s64 __moddi3(s64 n, s64 d);

u64 __udivmoddi4(u64 n, u64 d, u64* rem) {
    unsigned int n1 = (unsigned int)(n >> 32), n0 = (unsigned int)n;
    unsigned int d1 = (unsigned int)(d >> 32), d0 = (unsigned int)d;
    u64 q;
    if (d == 0) {
        if (rem) {
            *rem = n;
        }
        return ~0ull;
    }
    if (d1 == 0) {
        /* One-word divisor: two long-division steps, high word first. */
        unsigned int r1, r0, q1 = 0, q0;
        if (n1 >= d0) {
            q1 = n1 / d0;
            r1 = n1 - q1 * d0;
        } else {
            r1 = n1;
        }
        q0 = vesko_divlu(r1, n0, d0, &r0);
        if (rem) {
            *rem = r0;
        }
        return ((u64)q1 << 32) | q0;
    }
    /* Two-word divisor, so the quotient fits one word. Dividing n/2 by the
       divisor's top 32 bits (after normalising) gives an estimate that is
       exact or one too large once scaled back. */
    {
        unsigned int s = (unsigned int)__builtin_clz(d1);
        unsigned int v1 = (unsigned int)((d << s) >> 32);
        u64 u = n >> 1;
        unsigned int r;
        unsigned int qe = vesko_divlu((unsigned int)(u >> 32), (unsigned int)u, v1, &r);
        q = ((u64)qe << s) >> 31;
        if (q != 0) {
            q -= 1;
        }
        if (n - q * d >= d) {
            q += 1;
        }
    }
    if (rem) {
        *rem = n - q * d;
    }
    return q;
}

u64 __udivdi3(u64 n, u64 d) { return __udivmoddi4(n, d, 0); }

u64 __umoddi3(u64 n, u64 d) {
    u64 r;
    __udivmoddi4(n, d, &r);
    return r;
}

/* Signed: divide the magnitudes; the quotient is negative when the signs
   differ, the remainder takes the dividend's sign (truncating division). */
s64 __divdi3(s64 n, s64 d) {
    u64 un = n < 0 ? 0 - (u64)n : (u64)n;
    u64 ud = d < 0 ? 0 - (u64)d : (u64)d;
    u64 q = __udivmoddi4(un, ud, 0);
    return (s64)(((n < 0) != (d < 0)) ? 0 - q : q);
}

s64 __moddi3(s64 n, s64 d) {
    u64 un = n < 0 ? 0 - (u64)n : (u64)n;
    u64 ud = d < 0 ? 0 - (u64)d : (u64)d;
    u64 r;
    __udivmoddi4(un, ud, &r);
    return (s64)(n < 0 ? 0 - r : r);
}
