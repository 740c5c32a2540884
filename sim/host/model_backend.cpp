// The model backend of the register interface, for firmware compiled into a
// host program: each register access costs a fixed number of system-clock
// cycles, so every poll advances board time and every wait ends, the same way
// on every run.
#include "sim/host_session.h"

#include <cstdint>

#include "sim/board.h"

namespace sim::host {

namespace {
Session* current = nullptr;

Board& board() {
    if (current == nullptr || current->board == nullptr) {
        std::fputs("vesko: firmware touched a register with no board attached\n", stderr);
        std::abort();
    }
    return *current->board;
}

void tick() {
    Board& b = board();
    b.clock.advanceBy(kCyclesPerAccess);
    if (current->timeLimit && b.clock.now() >= *current->timeLimit && current->onTimeLimit) {
        current->onTimeLimit();
    }
}
}  // namespace

void attach(Session* session) { current = session; }
Session* attached() { return current; }

}  // namespace sim::host

using sim::host::board;
using sim::host::tick;

extern "C" {

uint32_t vesko_model_read32(uint32_t address) {
    tick();
    return board().bus.read(address, 4);
}

void vesko_model_write32(uint32_t address, uint32_t value) {
    tick();
    board().bus.write(address, value, 4);
}

uint32_t vesko_model_cp0_read(unsigned reg, unsigned sel) {
    tick();
    sim::Board& b = board();
    if (sel == 0 && reg == 9) return b.coreTimer();
    if (sel == 0 && reg == 12) return b.core.status;
    if (sel == 0 && reg == 13) return b.core.cause;
    b.warn("cp0", "read of coprocessor-0 register " + std::to_string(reg) + "," + std::to_string(sel) +
                      ", which the host core does not model");
    return 0;
}

void vesko_model_cp0_write(unsigned reg, unsigned sel, uint32_t value) {
    tick();
    sim::Board& b = board();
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
    board().core.status |= 1u;
}

void vesko_model_spin(void) {
    sim::host::Session* s = sim::host::attached();
    sim::Board& b = board();
    // The program has reached its final loop: let the lines finish.
    b.settle();
    if (s->onHalt) {
        s->onHalt();
    }
    tick();
}

}  // extern "C"
