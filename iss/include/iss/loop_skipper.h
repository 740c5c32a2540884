// Jumping over loops that only wait, exactly (see loop_skip.cpp): the core's
// analysis of candidate loops, cached by the address of their backward
// branch, and the trials that find how many of their iterations change
// nothing before the board's next event.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace iss {

class Cpu;

class LoopSkipper {
public:
    explicit LoopSkipper(Cpu& cpu) : cpu_(cpu) {}
    LoopSkipper(const LoopSkipper&) = delete;
    LoopSkipper& operator=(const LoopSkipper&) = delete;

    // The core is about to execute the backward branch at its curPc, taken
    // to `target`: accounts for the iterations of the loop it closes that
    // would change nothing, leaving the core at that branch.
    void trySkip(uint32_t target);
    // Code has changed (or the core was reset): analyses may hold old code.
    void forget() { loops_.clear(); }

    // Whether an instruction may appear in a loop that is jumped over:
    // register arithmetic, loads (not LL), reads of Count, and branches that
    // neither link nor jump.
    static bool allowedInLoop(uint32_t word);

private:
    struct LoopInfo {
        bool eligible = false;
        uint32_t head = 0;
        std::vector<uint32_t> liveIn;  // register numbers (32 = HI, 33 = LO)
        bool readsCount = false;
    };
    // The outcome of one iteration evaluated on the side.
    struct Outcome {
        bool steady;
        uint64_t cost, count;
    };
    struct Boundary;

    const LoopInfo& analyse(uint32_t branchPc, uint32_t head);
    Outcome trial(const LoopInfo& loop, const Boundary& at, uint64_t start);
    uint64_t steadyIterations(const LoopInfo& loop, const Boundary& at, const Outcome& first, uint64_t horizon);

    Cpu& cpu_;
    std::unordered_map<uint32_t, LoopInfo> loops_;
};

}  // namespace iss
