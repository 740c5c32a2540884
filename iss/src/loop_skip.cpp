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
#include "sim/board.h"

namespace iss {

namespace {

constexpr size_t kMaxBody = 48;  // instructions, delay slot included

// Whether an instruction may appear in a loop that is jumped over: register
// arithmetic, loads (not LL), reads of Count, and branches that do not link.
bool allowedInLoop(uint32_t word) {
    const Instruction& in = instructionTable()[lookup(word)];
    std::string_view name = in.name;
    if (name == "mfc0") return ((word >> 11) & 31u) == 9 && (word & 7u) == 0;  // Count only
    bool branch = (in.flags & kBranch) && name != "j" && name != "jal" && name != "jr" && name != "jr.hb" &&
                  name != "jalr" && name != "jalr.hb" && name != "bltzal" && name != "bgezal" && name != "bltzall" &&
                  name != "bgezall";
    bool load = (in.flags & kLoad) && !(in.flags & kSystem);
    return (in.flags & kPure) || branch || load;
}

}  // namespace

const Cpu::LoopInfo& Cpu::analyseLoop(uint32_t branchPc, uint32_t head) {
    auto found = loops_.find(branchPc);
    if (found != loops_.end() && found->second.head == head) return found->second;
    LoopInfo& info = loops_[branchPc];
    info = LoopInfo{};
    info.head = head;
    uint32_t end = branchPc + 4;  // the delay slot
    size_t n = (end - head) / 4 + 1;
    // Only loops in flash: code in RAM could change under the cached analysis.
    if (head > branchPc || n > kMaxBody || head - fetch_.vbase >= fetch_.size || end - fetch_.vbase >= fetch_.size ||
        fetch_.region == nullptr || fetch_.region->writable) {
        return info;
    }
    auto wordAt = [&](uint32_t a) {
        const uint8_t* p = fetch_.bytes + (a - fetch_.vbase);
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
        uint64_t reads = use.reads, writes = use.writes;
        const Instruction& in = instructionTable()[lookup(w)];
        if (in.flags & kBranch) {
            if (a == end) return info;  // a branch in the delay slot
            uint32_t target = a + 4 + (static_cast<uint32_t>(static_cast<int16_t>(w & 0xFFFFu)) << 2);
            bool inside = target >= head && target <= end;
            if (a == branchPc ? target != head : inside) return info;  // control flow within the body
        }
        if ((w >> 26) == 0x10 && ((w >> 21) & 31u) == 0) info.readsCount = true;  // mfc0 (Count, checked above)
        liveIn |= reads & ~written;
        written |= writes;
    }
    for (unsigned reg = 1; reg < 34; ++reg) {
        if ((liveIn >> reg) & 1u) info.liveIn.push_back(reg);
    }
    info.eligible = true;
    return info;
}

void Cpu::pollBranch(const Decoded& d, bool, uint32_t target) {
    if (!pollHint_ || trial_ || !skipLoops) return;
    trySkip(d, target);
}

void Cpu::trySkip(const Decoded&, uint32_t target) {
    pollHint_ = false;
    uint32_t branchPc = curPc;
    if (curPc == delayPc) return;
    const LoopInfo& loop = analyseLoop(branchPc, target);
    if (!loop.eligible) return;

    // The board up to now first: an event it runs may change the
    // controller's request, which ends the fast loop (stopAt_ = 0, kept).
    syncBoard();
    // The boundary: this branch about to execute.
    struct Saved {
        ArchState arch;
        uint64_t cycles, instructions, stopAt;
        Window fetch, read, readBefore, write;
        CodePage* fetchPage;
    } saved{*this, cycles, instructions, stopAt_, fetch_, read_, readBefore_, write_, fetchPage_};
    uint64_t t0 = cycles;
    // stopAt_ includes the board's next event: a skipped loop ends before
    // anything could raise an interrupt.
    uint64_t horizon = stopAt_;
    if (auto next = board_.clock.nextEvent()) horizon = std::min(horizon, *next);
    auto regValue = [](const RegisterFile& rf, uint32_t h, uint32_t l, unsigned reg) {
        return reg == kRegHi ? h : reg == kRegLo ? l : rf[reg];
    };

    struct Outcome {
        bool steady;
        uint64_t cost, count;
    };
    size_t maxSteps = 4 * kMaxBody;
    auto trial = [&](uint64_t start) -> Outcome {
        r = saved.arch.r;
        hi = saved.arch.hi;
        lo = saved.arch.lo;
        pc = branchPc;
        npc = branchPc + 4;
        delayPc = 1;
        cycles = start;
        instructions = 0;
        trialFailed_ = false;
        bool back = false;
        for (size_t step = 0; step < maxSteps && !trialFailed_; ++step) {
            stepOne();
            if (pc == branchPc && npc == branchPc + 4) {
                back = true;
                break;
            }
            if (pc < loop.head || pc > branchPc + 4) break;
        }
        Outcome o{back && !trialFailed_, cycles - start, instructions};
        if (o.steady) {
            for (unsigned reg : loop.liveIn) {
                const ArchState& a = saved.arch;
                if (regValue(r, hi, lo, reg) != regValue(a.r, a.hi, a.lo, reg)) o.steady = false;
            }
        }
        return o;
    };

    trial_ = true;
    Outcome first = trial(t0);
    uint64_t skip = 0;
    if (first.steady && first.cost > 0 && horizon > t0) {
        uint64_t c = first.cost, count = first.count;
        uint64_t kmax = (horizon - t0) / c;  // iterations 0 … kmax-1 end by the horizon
        if (kmax >= 3) {
            auto steadyAt = [&](uint64_t k) {
                Outcome o = trial(t0 + k * c);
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
            if (firstChange >= 2) skip = firstChange - 1;
            if (skip > 0) {
                saved.cycles += skip * c;
                saved.instructions += skip * count;
                skippedInstructions += skip * count;
            }
        }
    }
    trial_ = false;
    trialFailed_ = false;
    static_cast<ArchState&>(*this) = saved.arch;
    cycles = saved.cycles;
    instructions = saved.instructions;
    stopAt_ = saved.stopAt;
    fetch_ = saved.fetch;
    read_ = saved.read;
    readBefore_ = saved.readBefore;
    write_ = saved.write;
    fetchPage_ = saved.fetchPage;
    pollHint_ = false;
}

}  // namespace iss
