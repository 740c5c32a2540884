// The translating engine (see translator.h).
#include "iss/cpu.h"

namespace iss {

bool translatorAvailable() {
#if defined(__x86_64__)
    return true;
#else
    return false;
#endif
}

}  // namespace iss
