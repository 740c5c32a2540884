// The runtime's pseudo-random generator: one 32-bit state, a linear
// congruential step, and the top 15 bits of the new state as the result.
#include <stdint.h>
#include <stdlib.h>

namespace {
uint32_t randState = 0;  // as after srand(1)
}

void srand(unsigned int seed) { randState = static_cast<uint32_t>(seed) - 1u; }

int rand(void) {
    randState = randState * 1284865837u + 1u;
    return static_cast<int>(randState >> 17);
}
