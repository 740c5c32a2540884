// The model backend of the register interface, for firmware compiled into a
// host program: each register access costs a fixed number of system-clock
// cycles, so every poll advances board time and every wait ends, the same way
// on every run.
//
// It also stands in for the core's interrupt logic (host_interrupts.h): at
// each access and idle step a request of the interrupt controller above
// Status.IPL is delivered by calling its handler, and the core timer raises
// its flag (IRQ 0) when Count reaches Compare, at that exact board time.
// Left out: the shadow register set (there are no registers to switch), the
// software interrupts of Cause, and single-vector delivery by Cause.IV.
//
// Polls are skipped (host_session.h): a status register whose value changes
// only at a board event (UxSTA while no live host source waits, SPIxSTAT)
// read again from the same place in the firmware, with nothing else touched
// since, would read the same value at every step until the next event or the
// time limit. Loops of up to kLongestPollLoop such reads are recognised by
// their addresses and call sites; board time jumps over whole iterations, so
// the read that meets the event is made at the same board time, in the same
// place of the loop, as without skipping, and interrupts are delivered there.
// Count changes at every read and cannot be skipped without knowing what the
// program compares it against; its repeated reads take a short path instead.
#include "sim/host_session.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host_interrupts.h"
#include "regs/interrupt_sources.h"
#include "sim/board.h"

namespace sim::host {

namespace {
Session* current = nullptr;

constexpr uint32_t kStatusIE = 1u << 0;
constexpr uint32_t kStatusExlErl = 3u << 1;
constexpr unsigned kIplShift = 10;
constexpr uint32_t kIplMask = 0x3Fu << kIplShift;  // Status.IPL and Cause.RIPL

std::array<InterruptHandler, pic32::kVectorCount> handlers{};
std::function<InterruptRequest()> requestSource;
std::function<void(const std::string&)> faultHandler;
unsigned depth = 0;
bool faulted = false;  // a vector without a handler was taken: nothing more is delivered

// The polled reads since the last other access, oldest first: enough to see
// a loop of kLongestPollLoop reads twice (the current read completing it).
struct PolledRead {
    uint32_t address;
    const void* site;  // the firmware's return address
    bool operator==(const PolledRead&) const = default;
};
constexpr unsigned kLongestPollLoop = 4;
std::array<PolledRead, 2 * kLongestPollLoop - 1> polls{};
unsigned pollCount = 0;
// When the last access was a read of Count (after its delivery): the board
// time before which nothing changes but by the program's own accesses (the
// next event or the time limit); 0 otherwise.
Cycles countQuietUntil = 0;
uint64_t skippedReads = 0;
uint64_t readsMade = 0;  // registers and coprocessor 0
uint64_t writesMade = 0;

bool skippingFromEnvironment() {
    const char* v = std::getenv("VESKO_HOST_NO_SKIP");
    return v == nullptr || *v == '\0' || std::strcmp(v, "0") == 0;
}
std::optional<bool> skipping;

bool skipPolls() {
    if (!skipping) skipping = skippingFromEnvironment();
    return *skipping;
}

void forgetPolls() {
    pollCount = 0;
    countQuietUntil = 0;
}

Board& board() {
    if (current == nullptr || current->board == nullptr) {
        std::fputs("vesko: firmware touched a register with no board attached\n", stderr);
        std::abort();
    }
    return *current->board;
}

void checkTimeLimit(Board& b) {
    if (current->stopFlag != nullptr && *current->stopFlag != 0 && current->onStop) current->onStop();
    if (current->timeLimit && b.clock.now() >= *current->timeLimit && current->onTimeLimit) {
        current->onTimeLimit();
    }
    if (b.clock.now() >= current->checkAt && current->onCheck) current->onCheck();
}

void tick(Cycles cycles = kCyclesPerAccess) {
    Board& b = board();
    b.clock.advanceBy(cycles);
    checkTimeLimit(b);
}

InterruptRequest request(Board& b) {
    if (requestSource) return requestSource();
    auto r = b.intc.request();
    return {r.priority, r.vector};
}

bool canRequest(Board& b) {
    if (requestSource) return false;
    return b.intc.canRequest();
}

void fault(const std::string& what) {
    faulted = true;
    if (faultHandler) {
        faultHandler(what);
        return;
    }
    std::fprintf(stderr, "vesko: fault: %s\n", what.c_str());
    std::exit(4);
}

// Takes every request the core would take now, nesting by priority.
void deliver() {
    Board& b = board();
    while (!faulted) {
        InterruptRequest r = request(b);
        const uint32_t status = b.core.status;
        const unsigned ipl = (status & kIplMask) >> kIplShift;
        if (r.priority == 0 || r.priority <= ipl || !(status & kStatusIE) || (status & kStatusExlErl)) return;
        InterruptHandler handler = r.vector < handlers.size() ? handlers[r.vector] : nullptr;
        if (handler == nullptr) {
            const pic32::InterruptSource* source = pic32::vectorSource(r.vector);
            fault("interrupt on vector " + std::to_string(r.vector) + " (" + (source ? source->name : "no source") +
                  ", priority " + std::to_string(r.priority) + ") with no handler installed");
            return;
        }
        b.core.status = (status & ~kIplMask) | (r.priority << kIplShift);
        ++depth;
        tick(kCyclesPerDelivery);
        forgetPolls();  // the handler changes what the code it interrupted does next
        handler();
        forgetPolls();
        --depth;
        b.core.status = status;  // as eret restores it
    }
}

// The next time Count equals Compare, after now (a whole wrap of Count if
// they are equal now).
void scheduleCoreTimer(Board& b) {
    b.intc.coreTimerCanFire = [] { return true; };  // Count comes round to Compare again and again
    b.clock.cancel(b.core.compareEvent);
    const uint64_t count = b.clock.now() / kSysPerCoreTick;
    const uint32_t ahead = b.core.compare - static_cast<uint32_t>(count);
    const uint64_t ticks = ahead == 0 ? (uint64_t{1} << 32) : ahead;
    b.core.compareEvent = b.clock.schedule((count + ticks) * kSysPerCoreTick, [&b] {
        b.intc.raise(pic32::IRQ_CT);
        scheduleCoreTimer(b);
    });
}

// Board time before which nothing changes but by the program's own accesses:
// the next event, or the time limit.
std::optional<Cycles> quietUntil(Board& b) {
    std::optional<Cycles> until = b.clock.nextEvent();
    if (current->timeLimit && (!until || *current->timeLimit < *until)) until = current->timeLimit;
    if (current->checkAt != UINT64_MAX && (!until || current->checkAt < *until)) until = current->checkAt;
    return until;
}

// Whether reading the register at `address` (a word) again would give what
// the last read gave, until the next board event, and change nothing.
bool polledRegister(Board& b, uint32_t address) {
    Bus::Decoded d = b.bus.decode(Bus::physical(address));
    if (d.peripheral == nullptr || d.companion != 0) return false;
    if (d.peripheral == &b.uart1 || d.peripheral == &b.uart2) {
        return d.index == Uart::STA && !static_cast<const Uart*>(d.peripheral)->readAsksHost();
    }
    if (d.peripheral == &b.spi1 || d.peripheral == &b.spi2) return d.index == Spi::STAT;
    return false;
}

// The number of reads in the loop the polled read `read` completes, or 0:
// the last n reads, and the n before them, with `read` the n-th before it.
unsigned pollLoop(const PolledRead& read) {
    for (unsigned n = 1; n <= kLongestPollLoop && 2 * n - 1 <= pollCount; ++n) {
        bool loop = polls[pollCount - n] == read;
        for (unsigned i = 1; loop && i < n; ++i) loop = polls[pollCount - i] == polls[pollCount - i - n];
        if (loop) return n;
    }
    return 0;
}

void notePoll(const PolledRead& read) {
    if (pollCount == polls.size()) {
        std::memmove(&polls[0], &polls[1], (polls.size() - 1) * sizeof polls[0]);
        --pollCount;
    }
    polls[pollCount++] = read;
}

// Moves board time over the reads the loop ending in `read` would make before
// the next event: whole iterations, each read a kCyclesPerAccess step, all
// before that event, so that none of them would have seen a change.
void skipPollLoop(Board& b, const PolledRead& read) {
    if (requestSource) return;  // requests the controller does not know of
    unsigned loop = pollLoop(read);
    if (loop == 0) return;
    std::optional<Cycles> until = quietUntil(b);
    const Cycles now = b.clock.now();
    if (!until || *until <= now + kCyclesPerAccess) return;
    Cycles reads = (*until - now - 1) / kCyclesPerAccess;  // at now + 4, now + 8, … before `until`
    reads -= reads % loop;
    if (reads == 0) return;
    b.clock.advanceTo(now + reads * kCyclesPerAccess);
    skippedReads += reads;
}

void halt(Board& b) {
    // The program has reached its final loop: let the lines finish.
    b.settle();
    if (current->onHalt) {
        current->onHalt();
    }
}
}  // namespace

void attach(Session* session) {
    current = session;
    forgetPolls();
}
Session* attached() { return current; }

void setPollSkipping(bool on) {
    skipping = on;
    forgetPolls();
}
bool pollSkipping() { return skipPolls(); }
uint64_t skippedPollReads() { return skippedReads; }
AccessCounts accessCounts() { return {readsMade, skippedReads, writesMade}; }

InterruptHandler installedHandler(unsigned vector) { return vector < handlers.size() ? handlers[vector] : nullptr; }
void clearHandlers() {
    handlers.fill(nullptr);
    faulted = false;
}
void setRequestSource(std::function<InterruptRequest()> source) { requestSource = std::move(source); }
void setFaultHandler(std::function<void(const std::string&)> onFault) { faultHandler = std::move(onFault); }
unsigned interruptDepth() { return depth; }

}  // namespace sim::host

using sim::host::board;
using sim::host::deliver;
using sim::host::tick;

extern "C" {

// Never inlined: the return address tells the firmware's reads apart.
__attribute__((noinline)) uint32_t vesko_model_read32(uint32_t address) {
    sim::Board& b = board();
    const sim::host::PolledRead read{address, __builtin_return_address(0)};
    const bool skipping = sim::host::skipPolls();
    ++sim::host::readsMade;
    if (skipping && sim::host::pollCount != 0) sim::host::skipPollLoop(b, read);
    // The reads before an event that runs now may have seen other values.
    std::optional<sim::Cycles> next = b.clock.nextEvent();
    if (next && *next <= b.clock.now() + sim::host::kCyclesPerAccess) sim::host::pollCount = 0;
    tick();
    deliver();
    const uint32_t value = b.bus.read(address, 4);
    if (skipping && sim::host::polledRegister(b, address)) {
        sim::host::notePoll(read);
        sim::host::countQuietUntil = 0;
    } else {
        sim::host::forgetPolls();
    }
    return value;
}

void vesko_model_write32(uint32_t address, uint32_t value) {
    ++sim::host::writesMade;
    tick();
    deliver();
    sim::host::forgetPolls();
    board().bus.write(address, value, 4);
}

uint32_t vesko_model_cp0_read(unsigned reg, unsigned sel) {
    sim::Board& b = board();
    ++sim::host::readsMade;
    if (sel == 0 && reg == 9) {
        // Count, read again with nothing else touched: while no event or the
        // time limit is due, the step cannot run anything nor deliver.
        const sim::Cycles next = b.clock.now() + sim::host::kCyclesPerAccess;
        if (next < sim::host::countQuietUntil) {
            b.clock.advanceTo(next);
            sim::host::checkTimeLimit(b);  // and whatever else each step checks
            return b.coreTimer();
        }
        tick();
        deliver();
        sim::host::forgetPolls();
        if (sim::host::skipPolls() && !sim::host::requestSource) {
            sim::host::countQuietUntil = sim::host::quietUntil(b).value_or(~sim::Cycles{0});
        }
        return b.coreTimer();
    }
    tick();
    deliver();
    sim::host::forgetPolls();
    if (sel == 0 && reg == 11) return b.core.compare;
    if (sel == 0 && reg == 12) return b.core.status;
    if (sel == 0 && reg == 13) {
        const uint32_t ripl = sim::host::request(b).priority & 0x3Fu;
        return (b.core.cause & ~sim::host::kIplMask) | (ripl << sim::host::kIplShift);
    }
    b.warn("cp0", "read of coprocessor-0 register " + std::to_string(reg) + "," + std::to_string(sel) +
                      ", which the host core does not model");
    return 0;
}

void vesko_model_cp0_write(unsigned reg, unsigned sel, uint32_t value) {
    ++sim::host::writesMade;
    tick();
    deliver();
    sim::host::forgetPolls();
    sim::Board& b = board();
    if (sel == 0 && reg == 11) {
        b.core.compare = value;
        sim::host::scheduleCoreTimer(b);
        return;
    }
    if (sel == 0 && reg == 13) {
        // Cause: only IV (23) and the software interrupt bits (9:8) are writable.
        constexpr uint32_t kWritable = (1u << 23) | (3u << 8);
        if (value & (3u << 8)) {
            b.warn("cp0", "software interrupt requested in Cause, which the host core does not model");
        }
        b.core.cause = (b.core.cause & ~kWritable) | (value & kWritable);
        return;
    }
    b.warn("cp0", "write of coprocessor-0 register " + std::to_string(reg) + "," + std::to_string(sel) +
                      ", which the host core does not model");
}

void vesko_model_enable_interrupts(void) {
    tick();
    board().core.status |= sim::host::kStatusIE;
    deliver();
    sim::host::forgetPolls();
}

void vesko_model_spin(void) {
    sim::host::forgetPolls();
    sim::host::halt(board());
    tick();
}

// The idle step: board time moves to the next scheduled event (never past
// the time limit) until an interrupt is requested, which is then delivered.
// With nothing scheduled and no source that could still raise a request the
// program can never wake: that is its halt, as the final loop's.
void vesko_model_wait(void) {
    tick();
    sim::Board& b = board();
    for (;;) {
        if (sim::host::request(b).priority != 0) break;
        std::optional<sim::Cycles> next = b.clock.nextEvent();
        if (!next) {
            if (!sim::host::canRequest(b)) sim::host::halt(b);
            tick();
            break;
        }
        sim::Cycles to = *next;
        if (sim::host::current->timeLimit && to > *sim::host::current->timeLimit) {
            to = *sim::host::current->timeLimit;
        }
        if (to > sim::host::current->checkAt && sim::host::current->checkAt > b.clock.now()) {
            to = sim::host::current->checkAt;  // the runner's next look comes first
        }
        if (to <= b.clock.now()) {  // at the time limit, and its handler let the program go on
            tick();
            break;
        }
        b.clock.advanceTo(to);
        sim::host::checkTimeLimit(b);
    }
    deliver();
    sim::host::forgetPolls();
}

void vesko_model_install_handler(unsigned vector, void (*handler)(void)) {
    sim::host::forgetPolls();
    if (vector < sim::host::handlers.size()) sim::host::handlers[vector] = handler;
}

}  // extern "C"
