// Jumping over loops that only wait, exactly.
//
// A candidate is a short backward branch whose body (head to delay slot)
// holds only register arithmetic, loads, reads of Count and branches that
// leave the body; no stores, no traps, nothing that changes coprocessor 0.
// Its iteration boundary is the backward branch. Which registers the body
// reads before writing them ("live-in", found by scanning it from the
// branch onwards) together with the time decide everything an iteration
// does: memory does not change (nothing stores), peripheral registers change
// only when a board event runs, and Count is a function of the time.
//
// So an iteration can be evaluated on the side ("trial") at any start time
// before the next board event: run it from the boundary's registers, with
// peripheral registers read without side effects, and see whether it comes
// back to the boundary with the same live-in registers ("steady"), in the
// same number of cycles and instructions. Every steady iteration leaves the
// loop's future unchanged, so iterations up to the first that is not steady
// can be accounted for (cycles and instruction count) without running them.
// The last steady one is run for real, so registers the body writes hold
// what they would, then the loop goes on as usual.
//
// Without a Count read every iteration before the next event is steady once
// one is. With one, the first non-steady iteration is found by bisection:
// this assumes the loop's exit condition, once true, stays true over the
// span considered (true of every delay loop comparing elapsed ticks; the span
// never reaches the next event, timer match or time limit).
#include <algorithm>

#include "iss/cpu.h"
#include "iss/loop_skipper.h"
#include "sim/board.h"

namespace iss {

namespace {

constexpr size_t kMaxBody = 48;  // instructions, delay slot included
constexpr size_t kMaxTrialSteps = 4 * kMaxBody;

uint32_t registerValue(const GeneralRegisters& rf, uint32_t hi, uint32_t lo, unsigned reg) {
    return reg == kRegHi ? hi : reg == kRegLo ? lo : rf[reg];
}

}  // namespace

// The core at the boundary: the loop's branch about to execute.
struct LoopSkipper::Boundary {
    uint32_t branchPc;
    ArchState arch;
    uint64_t cycles, instructions, stopAt;
    Cpu::Window fetch, read, readBefore, write;
    CodePage* fetchPage;
};

bool LoopSkipper::allowedInLoop(uint32_t word) {
    const Instruction& in = instructionTable()[lookup(word)];
    if (in.flags & kReadsCp0) return ((word >> 11) & 31u) == 9 && (word & 7u) == 0;  // Count only
    bool branch = (in.flags & kBranch) && !(in.flags & (kLink | kJump));
    bool load = (in.flags & kLoad) && !(in.flags & kSystem);
    return (in.flags & kPure) || branch || load;
}

const LoopSkipper::LoopInfo& LoopSkipper::analyse(uint32_t branchPc, uint32_t head) {
    auto found = loops_.find(branchPc);
    if (found != loops_.end() && found->second.head == head) return found->second;
    LoopInfo& info = loops_[branchPc];
    info = LoopInfo{};
    info.head = head;
    uint32_t end = branchPc + 4;  // the delay slot
    size_t n = (end - head) / 4 + 1;
    // Only loops in flash: code in RAM could change under the cached analysis.
    const Cpu::Window& fetch = cpu_.fetch_;
    if (head > branchPc || n > kMaxBody || head - fetch.vbase >= fetch.size || end - fetch.vbase >= fetch.size ||
        fetch.region == nullptr || fetch.region->writable) {
        return info;
    }
    auto wordAt = [&](uint32_t a) {
        const uint8_t* p = fetch.bytes + (a - fetch.vbase);
        return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
               (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    };
    uint64_t written = 0, liveIn = 0;
    // From the branch: the branch, its delay slot, then head … branch - 4.
    for (size_t i = 0; i < n; ++i) {
        uint32_t a = i < 2 ? branchPc + 4 * static_cast<uint32_t>(i) : head + 4 * static_cast<uint32_t>(i - 2);
        uint32_t w = wordAt(a);
        if (!allowedInLoop(w)) return info;
        RegisterUse use = registerUse(w);
        const Instruction& in = instructionTable()[lookup(w)];
        if (in.flags & kBranch) {
            if (a == end) return info;  // a branch in the delay slot
            uint32_t target = a + 4 + (static_cast<uint32_t>(static_cast<int16_t>(w & 0xFFFFu)) << 2);
            bool inside = target >= head && target <= end;
            if (a == branchPc ? target != head : inside) return info;  // control flow within the body
        }
        if (in.flags & kReadsCp0) info.readsCount = true;  // Count, as allowedInLoop checked
        liveIn |= use.reads & ~written;
        written |= use.writes;
    }
    for (unsigned reg = 1; reg < 34; ++reg) {
        if ((liveIn >> reg) & 1u) info.liveIn.push_back(reg);
    }
    info.eligible = true;
    return info;
}

void Cpu::pollLoop(const Decoded&, bool, uint32_t target) {
    if (trial_ || !skipLoops) return;
    loopSkipper_.trySkip(target);
}

void LoopSkipper::trySkip(uint32_t target) {
    Cpu& c = cpu_;
    c.pollHint_ = false;
    uint32_t branchPc = c.curPc;
    if (c.curPc == c.delayPc) return;
    const LoopInfo& loop = analyse(branchPc, target);
    if (!loop.eligible) return;

    // The board up to now first: an event it runs may change the
    // controller's request, which ends the fast loop (stopAt_ = 0, kept).
    c.syncBoard();
    Boundary at{branchPc, c, c.cycles, c.instructions, c.stopAt_, c.fetch_, c.read_, c.readBefore_, c.write_, c.fetchPage_};
    // stopAt_ includes the board's next event: a skipped loop ends before
    // anything could raise an interrupt.
    uint64_t horizon = c.stopAt_;
    if (auto next = c.board().clock.nextEvent()) horizon = std::min(horizon, *next);

    c.trial_ = true;
    Outcome first = trial(loop, at, at.cycles);
    uint64_t skip = steadyIterations(loop, at, first, horizon);
    c.trial_ = false;
    c.trialFailed_ = false;
    static_cast<ArchState&>(c) = at.arch;
    c.cycles = at.cycles + skip * first.cost;
    c.instructions = at.instructions + skip * first.count;
    c.skippedInstructions += skip * first.count;
    c.stopAt_ = std::min(c.stopAt_, at.stopAt);  // kept when a trial's fetch changed the code (Cpu::codeChanged)
    c.fetch_ = at.fetch;
    c.read_ = at.read;
    c.readBefore_ = at.readBefore;
    c.write_ = at.write;
    c.fetchPage_ = at.fetchPage;
    c.pollHint_ = false;
}

// One iteration from the boundary's registers, starting at cycle `start`.
LoopSkipper::Outcome LoopSkipper::trial(const LoopInfo& loop, const Boundary& at, uint64_t start) {
    Cpu& c = cpu_;
    uint32_t branchPc = at.branchPc;
    c.r = at.arch.r;
    c.hi = at.arch.hi;
    c.lo = at.arch.lo;
    c.pc = branchPc;
    c.npc = branchPc + 4;
    c.delayPc = 1;
    c.cycles = start;
    c.instructions = 0;
    c.trialFailed_ = false;
    bool back = false;
    for (size_t step = 0; step < kMaxTrialSteps && !c.trialFailed_; ++step) {
        c.interpreter_.stepOne();
        if (c.pc == branchPc && c.npc == branchPc + 4) {
            back = true;
            break;
        }
        if (c.pc < loop.head || c.pc > branchPc + 4) break;
    }
    Outcome o{back && !c.trialFailed_, c.cycles - start, c.instructions};
    if (o.steady) {
        for (unsigned reg : loop.liveIn) {
            const ArchState& a = at.arch;
            if (registerValue(c.r, c.hi, c.lo, reg) != registerValue(a.r, a.hi, a.lo, reg)) o.steady = false;
        }
    }
    return o;
}

// How many iterations after the first are steady like it and end by the
// horizon, less the last, which runs for real.
uint64_t LoopSkipper::steadyIterations(const LoopInfo& loop, const Boundary& at, const Outcome& first,
                                       uint64_t horizon) {
    uint64_t t0 = at.cycles;
    if (!first.steady || first.cost == 0 || horizon <= t0) return 0;
    uint64_t c = first.cost, count = first.count;
    uint64_t kmax = (horizon - t0) / c;  // iterations 0 … kmax-1 end by the horizon
    if (kmax < 3) return 0;
    auto steadyAt = [&](uint64_t k) {
        Outcome o = trial(loop, at, t0 + k * c);
        return o.steady && o.cost == c && o.count == count;
    };
    uint64_t firstChange = kmax;
    if (loop.readsCount && !steadyAt(kmax - 1)) {
        uint64_t lo = 0, hi = kmax - 1;  // steady at lo, not at hi
        while (hi - lo > 1) {
            uint64_t mid = lo + (hi - lo) / 2;
            if (steadyAt(mid)) lo = mid;
            else hi = mid;
        }
        firstChange = hi;
    }
    return firstChange >= 2 ? firstChange - 1 : 0;
}

}  // namespace iss
