/* See softfloat_kernel.h. Each round mixes the operations a firmware's
 * floating-point code uses: multiply, add, subtract, divide, comparison and
 * conversion to and from integers. The values stay finite and normal, so the
 * helpers take their ordinary paths. */
#include "softfloat_kernel.h"

typedef union {
    double d;
    unsigned long long u;
} Bits;

/* FNV-1a over the two words of d. */
static unsigned mix(unsigned h, double d) {
    Bits b;
    b.d = d;
    h = (h ^ (unsigned)b.u) * 0x01000193u;
    h = (h ^ (unsigned)(b.u >> 32)) * 0x01000193u;
    return h;
}

unsigned vesko_bench_softfloat(unsigned rounds) {
    unsigned h = 0x811C9DC5u;
    double x = 0.3;
    for (unsigned i = 0; i < rounds; ++i) {
        /* The logistic map: chaotic, so every bit of x matters. */
        x = 3.9 * x * (1.0 - x);
        /* Square root of a whole number by Newton's method. */
        double a = (double)(i % 1000u + 2u);
        double s = a * 0.5;
        for (int k = 0; k < 3; ++k) s = 0.5 * (s + a / s);
        /* A cubic by Horner's rule. */
        double p = ((0.25 * x - 1.5) * x + 2.0) * x - 0.125;
        h = mix(h, p < s ? p : s);
        h = mix(h, x);
        h += (unsigned)(int)(s * 16.0);
    }
    return h;
}
