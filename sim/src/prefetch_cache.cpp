#include "sim/prefetch_cache.h"

namespace sim {

namespace {
const RegisterSpec kRegisters[] = {
    // CHECOH (16), DCSZ (9:8), PREFEN (5:4), PFMWS (2:0)
    {0x00, "CHECON", 0x00000007, 0x00010337, 0x00010300, 0, true},
};
}  // namespace

PrefetchCache::PrefetchCache(Board& board, uint32_t physBase) : Peripheral(board, "PCACHE", physBase, kRegisters) {}

void PrefetchCache::write(size_t index, uint32_t value, uint32_t previous) {
    Peripheral::write(index, value, previous);
    if (onTimingChange) onTimingChange();
}

void PrefetchCache::reset() {
    Peripheral::reset();
    if (onTimingChange) onTimingChange();
}

}  // namespace sim
