/* See integer_kernel.h. Each round sieves the numbers below a bound that
 * changes from round to round (4096 down to 3841), counts the primes, and
 * runs CRC32 over the sieve's bytes (1 for a prime, 0 otherwise), chained
 * from the previous round's value. Loads, stores, shifts, masks, compares
 * and branches: what a firmware's integer code does. */
#include "integer_kernel.h"

#define SIEVE_BYTES 4096u

static unsigned char sieve[SIEVE_BYTES];
static unsigned crc_table[256];

/* The reflected CRC32 of Ethernet and zlib (polynomial 0xEDB88320). */
static void crc_init(void) {
    for (unsigned n = 0; n < 256u; ++n) {
        unsigned c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        crc_table[n] = c;
    }
}

static unsigned crc32(unsigned crc, const unsigned char* p, unsigned n) {
    crc = ~crc;
    for (unsigned i = 0; i < n; ++i) crc = crc_table[(crc ^ p[i]) & 0xFFu] ^ (crc >> 8);
    return ~crc;
}

/* Marks the primes below `bound` with 1, the rest with 0; returns how many. */
static unsigned sieve_primes(unsigned bound) {
    for (unsigned k = 0; k < bound; ++k) sieve[k] = 1;
    sieve[0] = 0;
    sieve[1] = 0;
    for (unsigned p = 2; p * p < bound; ++p) {
        if (!sieve[p]) continue;
        for (unsigned m = p * p; m < bound; m += p) sieve[m] = 0;
    }
    unsigned count = 0;
    for (unsigned k = 0; k < bound; ++k) count += sieve[k];
    return count;
}

unsigned vesko_bench_integer(unsigned rounds) {
    crc_init();
    unsigned h = 0;
    for (unsigned i = 0; i < rounds; ++i) {
        unsigned bound = SIEVE_BYTES - (i & 255u);
        unsigned count = sieve_primes(bound);
        h = crc32(h ^ (count << 16) ^ i, sieve, bound);
    }
    return h;
}
