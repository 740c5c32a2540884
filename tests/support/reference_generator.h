// The runtime's generator as its users know it, the tests' oracle for rand():
// srand(s) sets the state to s - 1; each rand() steps the state by
// state * 1284865837 + 1 and returns bits 31 to 17 of the new state.
#pragma once

#include <cstdint>

namespace testsupport {

struct ReferenceGenerator {
    uint32_t state;
    explicit ReferenceGenerator(uint32_t seed) : state(seed - 1u) {}
    int next() {
        state = state * 1284865837u + 1u;
        return static_cast<int>(state >> 17);
    }
};

}  // namespace testsupport
