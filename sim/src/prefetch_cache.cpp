/*
 * Passes register writes and resets to the base class first and then calls onTimingChange, so the
 * callback finds the new values in place.
 */
#include "sim/prefetch_cache.h"

namespace sim {

PrefetchCache::PrefetchCache(Board& board, uint32_t physBase)
    : Peripheral(board, "PCACHE", physBase, registerSpecs(pic32::map::PCACHE::kRegisters)) {}

void PrefetchCache::write(size_t index, uint32_t value, uint32_t previous) {
    Peripheral::write(index, value, previous);
    if (onTimingChange) onTimingChange();
}

void PrefetchCache::reset() {
    Peripheral::reset();
    if (onTimingChange) onTimingChange();
}

}  // namespace sim
