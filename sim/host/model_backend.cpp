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
#include "sim/host_session.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

Board& board() {
    if (current == nullptr || current->board == nullptr) {
        std::fputs("vesko: firmware touched a register with no board attached\n", stderr);
        std::abort();
    }
    return *current->board;
}

void checkTimeLimit(Board& b) {
    if (current->timeLimit && b.clock.now() >= *current->timeLimit && current->onTimeLimit) {
        current->onTimeLimit();
    }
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
        handler();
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

void halt(Board& b) {
    // The program has reached its final loop: let the lines finish.
    b.settle();
    if (current->onHalt) {
        current->onHalt();
    }
}
}  // namespace

void attach(Session* session) { current = session; }
Session* attached() { return current; }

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

uint32_t vesko_model_read32(uint32_t address) {
    tick();
    deliver();
    return board().bus.read(address, 4);
}

void vesko_model_write32(uint32_t address, uint32_t value) {
    tick();
    deliver();
    board().bus.write(address, value, 4);
}

uint32_t vesko_model_cp0_read(unsigned reg, unsigned sel) {
    tick();
    deliver();
    sim::Board& b = board();
    if (sel == 0 && reg == 9) return b.coreTimer();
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
    tick();
    deliver();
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
}

void vesko_model_spin(void) {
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
        if (to <= b.clock.now()) {  // at the time limit, and its handler let the program go on
            tick();
            break;
        }
        b.clock.advanceTo(to);
        sim::host::checkTimeLimit(b);
    }
    deliver();
}

void vesko_model_install_handler(unsigned vector, void (*handler)(void)) {
    if (vector < sim::host::handlers.size()) sim::host::handlers[vector] = handler;
}

}  // extern "C"
