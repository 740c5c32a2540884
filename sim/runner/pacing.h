// --realtime: board time kept at the pace of wall-clock time. The runner
// calls pace() where the run returns to its loop (the image between slices
// of at most 1 ms of board time, the host build at its check points, which
// idle steps and skipped polls stop at): when board time has run ahead of
// the wall time since the start, it sleeps until they agree. A program
// slower than the chip is not sped up: board time then lags, and the lag
// is measured for the report.
#pragma once

#include <chrono>

#include "sim/clock.h"

namespace sim {

class RealtimePacer {
public:
    // Board time `board` is now, on the wall clock.
    void start(Cycles board);
    void pace(Cycles board);

    // Wall time since start, and the most board time has lagged behind it.
    double wallSeconds() const;
    double slept() const { return slept_; }
    double largestLag() const { return largestLag_; }

private:
    using WallClock = std::chrono::steady_clock;
    WallClock::time_point start_{};
    Cycles startBoard_ = 0;
    double slept_ = 0, largestLag_ = 0;
};

}  // namespace sim
