// The prefetch cache module's control register, CHECON, as far as it sets the
// core's flash timing.
//
// Models: PFMWS (flash wait states, bits 2:0) and PREFEN (prefetch enable,
// bits 5:4), as stored state that the core model reads through
// onTimingChange; reset value 0x00000007 (7 wait states, prefetch off).
// Leaves out: the cache lines themselves (hits, misses, CHEACC/CHETAG/
// CHEMSK/CHEW0-3/CHELRU/CHEHIT/CHEMIS are not implemented), DCSZ (lines for
// data) and CHECOH (coherency on flash programming): setting either is
// reported. The host build's firmware never writes CHECON; only the image's
// start-up code does.
#pragma once

#include <functional>

#include "sim/peripheral.h"

namespace sim {

namespace checon = pic32::map::PCACHE::bits::CHECON;

class PrefetchCache : public Peripheral {
public:
    PrefetchCache(Board& board, uint32_t physBase);

    using enum pic32::map::PCACHE::Reg;

    unsigned flashWaitStates() const { return checon::PFMWS.get(values_[CHECON]); }
    bool prefetchEnabled() const { return checon::PREFEN.get(values_[CHECON]) != 0; }

    // Called after every write of CHECON (the core re-derives its timing).
    std::function<void()> onTimingChange;

    void write(size_t index, uint32_t value, uint32_t previous) override;
    void reset() override;
};

}  // namespace sim
