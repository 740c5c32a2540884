// The runtime's pseudo-random generator.
#pragma once

#include <stddef.h>

#include "vesko_libc.h"

// Matches rand's result, a 32-bit state shifted right by 17: 0..32767.
#define RAND_MAX 32767

VESKO_EXTERN_C_BEGIN
int rand(void) VESKO_LIBC(rand);
void srand(unsigned int seed) VESKO_LIBC(srand);
VESKO_EXTERN_C_END
