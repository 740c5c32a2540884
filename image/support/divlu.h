/* Division of a two-word unsigned number by one word, the step that the
 * soft-float division and the 64-bit integer division are built on.
 *
 * vesko_divlu(u1, u0, v, &r) divides u1:u0 (u1 the high word) by v and
 * returns the one-word quotient, storing the remainder in r. It needs
 * u1 < v (so that the quotient fits one word) and v != 0.
 *
 * Long division in base 2^16 with 32-bit divide instructions: v is shifted
 * left until its top bit is set, so that each estimated quotient digit is at
 * most 2 too large and two corrections at most bring it right.
 */
#ifndef VESKO_DIVLU_H
#define VESKO_DIVLU_H

static inline unsigned int vesko_divlu(unsigned int u1, unsigned int u0, unsigned int v, unsigned int* r) {
    const unsigned int b = 0x10000u;
    unsigned int s = (unsigned int)__builtin_clz(v);
    unsigned int un32, un10, vn1, vn0, un1, un0, q1, q0, rhat, un21;

    v <<= s;
    vn1 = v >> 16;
    vn0 = v & 0xFFFFu;
    un32 = s == 0 ? u1 : (u1 << s) | (u0 >> (32u - s));
    un10 = u0 << s;
    un1 = un10 >> 16;
    un0 = un10 & 0xFFFFu;

    q1 = un32 / vn1;
    rhat = un32 - q1 * vn1;
    while (q1 >= b || q1 * vn0 > b * rhat + un1) {
        q1 -= 1;
        rhat += vn1;
        if (rhat >= b) {
            break;
        }
    }
    un21 = un32 * b + un1 - q1 * v;

    q0 = un21 / vn1;
    rhat = un21 - q0 * vn1;
    while (q0 >= b || q0 * vn0 > b * rhat + un0) {
        q0 -= 1;
        rhat += vn1;
        if (rhat >= b) {
            break;
        }
    }
    *r = (un21 * b + un0 - q0 * v) >> s;
    return q1 * b + q0;
}

#endif
