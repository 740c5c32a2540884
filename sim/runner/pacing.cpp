/*
 * Ties board cycles to the steady clock by one origin that start() sets and pace() measures from,
 * so a late wake-up shortens the next sleep instead of adding up.
 */
#include "runner/pacing.h"

#include <algorithm>
#include <thread>

namespace sim {

void RealtimePacer::start(Cycles board) {
    start_ = WallClock::now();
    startBoard_ = board;
}

void RealtimePacer::pace(Cycles board) {
    const auto due = start_ + std::chrono::duration_cast<WallClock::duration>(
                                  std::chrono::duration<double>(secondsFromCycles(board - startBoard_)));
    const auto now = WallClock::now();
    if (due > now) {
        std::this_thread::sleep_until(due);
        // Counts the sleep asked for, not the time it really took.
        slept_ += std::chrono::duration<double>(due - now).count();
    } else {
        largestLag_ = std::max(largestLag_, std::chrono::duration<double>(now - due).count());
    }
}

double RealtimePacer::wallSeconds() const { return std::chrono::duration<double>(WallClock::now() - start_).count(); }

}  // namespace sim
