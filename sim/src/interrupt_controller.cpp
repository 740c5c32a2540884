// Interrupt controller: flags, enables, priorities and the request it hands
// the core. What it models and leaves out: see sim/interrupt_controller.h.
#include "sim/interrupt_controller.h"

#include <string>
#include <vector>

#include "regs/addresses.h"
#include "regs/interrupt_sources.h"
#include "sim/board.h"

namespace sim {

namespace {
using pic32::InterruptSource;
using pic32::kInterruptSources;

namespace intcon = pic32::map::INTC::bits::INTCON;
// write() treats any index from IPC0 up as a priority register, and priorities are looked up at
// IPC0 plus the source's number; both need this order.
static_assert(pic32::map::INTC::IPC0 + pic32::kIpcCount == pic32::map::INTC::kRegisterCount, "IPC0 … IPC11 come last, in order");
// Flags and enables are addressed as first register + irq / 32, so each pair must be adjacent: IRQ
// 33 is bit 1 of the second one.
static_assert(pic32::map::INTC::IFS0 + 1 == pic32::map::INTC::IFS1 && pic32::map::INTC::IEC0 + 1 == pic32::map::INTC::IEC1);
constexpr uint32_t kMvec = intcon::MVEC, kSs0 = intcon::SS0;

// Sources the board model raises (or whose raiser, the core, is outside it):
// enabling any other source is reported, since nothing would set its flag
// but the program.
constexpr bool raisedByModel(unsigned irq) {
    using namespace pic32;
    for (unsigned n = 1; n <= 5; ++n) {
        if (irq == irqOfTimer(n)) return true;
    }
    switch (irq) {
        case IRQ_CT: case IRQ_CS0: case IRQ_CS1:
        case IRQ_SPI1E: case IRQ_SPI1TX: case IRQ_SPI1RX: case IRQ_SPI2E: case IRQ_SPI2TX: case IRQ_SPI2RX:
        case IRQ_U1E: case IRQ_U1RX: case IRQ_U1TX: case IRQ_U2E: case IRQ_U2RX: case IRQ_U2TX:
        case IRQ_INT0: case IRQ_INT1: case IRQ_INT2: case IRQ_INT3: case IRQ_INT4:
        case IRQ_CN: case IRQ_AD1:
            return true;
        default:
            return false;
    }
}

std::vector<RegisterSpec> intcRegisters() {
    // The description gives the bits that exist (a flag and enable bit per
    // IRQ, a priority and subpriority field per vector); enabling a source
    // the model never raises is reported.
    std::vector<RegisterSpec> r = registerSpecs(pic32::map::INTC::kRegisters);
    for (const InterruptSource& s : kInterruptSources) {
        // Bits marked here make the bus warn when the program sets them.
        if (!raisedByModel(s.irq)) r[InterruptController::IEC0 + s.irq / 32].unmodelled |= 1u << (s.irq % 32);
    }
    return r;
}

bool bit(const std::vector<uint32_t>& values, size_t first, unsigned irq) {
    return (values[first + irq / 32] >> (irq % 32)) & 1u;
}
}  // namespace

InterruptController::InterruptController(Board& board, uint32_t physBase)
    : Peripheral(board, "INTC", physBase, intcRegisters()) {
    for (unsigned irq = 0; irq < hasSource_.size(); ++irq) hasSource_[irq] = pic32::interruptSource(irq) != nullptr;
    // Not changed(): no listener can be connected during construction, but request_ must hold a
    // valid result from the start.
    evaluate();
}

void InterruptController::reset() {
    Peripheral::reset();
    changed();
}

bool InterruptController::flagged(unsigned irq) const { return irq < 64 && bit(values_, IFS0, irq); }
bool InterruptController::enabled(unsigned irq) const { return irq < 64 && bit(values_, IEC0, irq); }

unsigned InterruptController::priority(unsigned irq) const {
    const InterruptSource* s = pic32::interruptSource(irq);
    return s ? (values_[IPC0 + s->ipc] >> s->shift) & 7u : 0;
}

unsigned InterruptController::subpriority(unsigned irq) const {
    const InterruptSource* s = pic32::interruptSource(irq);
    // The subpriority field is the two bits just below the priority: with shift 10, priority is
    // bits 10 to 12 and subpriority bits 8 and 9.
    return s ? (values_[IPC0 + s->ipc] >> (s->shift - 2)) & 3u : 0;
}

void InterruptController::raise(unsigned irq) {
    if (irq >= hasSource_.size() || !hasSource_[irq]) {
        warn("request of IRQ " + std::to_string(irq) + ", which no source of the chip has");
        return;
    }
    uint32_t& ifs = values_[IFS0 + irq / 32];
    uint32_t mask = 1u << (irq % 32);
    // A flag that is already set stays a single request, so the choice of winner cannot change and
    // no one is notified.
    if (ifs & mask) return;
    ifs |= mask;
    changed();
}

void InterruptController::externalPinChanged(unsigned n, bool level) {
    static constexpr unsigned kIrq[5] = {pic32::IRQ_INT0, pic32::IRQ_INT1, pic32::IRQ_INT2, pic32::IRQ_INT3,
                                         pic32::IRQ_INT4};
    // Only the edge to the selected polarity counts: with rising edge chosen, a change to high
    // raises the flag and one to low does not.
    if (n < 5 && level == externalRisingEdge(n)) raise(kIrq[n]);
}

void InterruptController::connect(unsigned irq, std::function<bool()> level, std::function<bool()> canRaise) {
    if (irq < hooks_.size()) hooks_[irq] = Hooks{std::move(level), std::move(canRaise)};
}

void InterruptController::setShadowSetPriority(unsigned p) {
    shadowPriority_ = p & 7u;
    changed();
}

uint32_t InterruptController::peek(size_t index) const {
    if (index == INTSTAT) {
        // INTSTAT is computed, not stored: vector 24 at priority 5 reads 0x518. It uses
        // winnerVector_ because request_.vector is 0 in single-vector mode, which would hide the
        // source.
        return request_.priority == 0 ? 0 : (winnerVector_ & 0x3Fu) | (request_.priority << 8);
    }
    return values_[index];
}

void InterruptController::write(size_t index, uint32_t value, uint32_t previous) {
    values_[index] = value;
    if (index == IFS0 || index == IFS1) {
        // A level source whose condition still holds sets its flag again.
        uint32_t cleared = previous & ~value;
        for (unsigned b = 0; cleared != 0; ++b, cleared >>= 1) {
            if (!(cleared & 1u)) continue;
            const Hooks& h = hooks_[(index - IFS0) * 32 + b];
            if (h.level && h.level()) values_[index] |= 1u << b;
        }
    }
    bool relevant = index == IFS0 || index == IFS1 || index == IEC0 || index == IEC1 || index >= IPC0 ||
                    (index == INTCON && ((previous ^ value) & (kMvec | kSs0)));
    // The stored value is compared, not the written one. If a level source has set its flag again
    // there is no change and the core is not notified.
    if (relevant && values_[index] != previous) changed();
}

void InterruptController::evaluate() {
    const InterruptSource* best = nullptr;
    unsigned bestPriority = 0, bestSub = 0;
    // In IRQ order: a later source wins only by a strictly higher priority or
    // subpriority, so ties go to the lowest IRQ.
    for (const InterruptSource& s : kInterruptSources) {
        if (!bit(values_, IFS0, s.irq) || !bit(values_, IEC0, s.irq)) continue;
        uint32_t ipc = values_[IPC0 + s.ipc];
        unsigned p = (ipc >> s.shift) & 7u, sub = (ipc >> (s.shift - 2)) & 3u;
        // Priority 0 keeps a source from interrupting even with flag and enable set, which also
        // frees 0 to mean no request.
        if (p == 0) continue;
        if (best == nullptr || p > bestPriority || (p == bestPriority && sub > bestSub)) {
            best = &s;
            bestPriority = p;
            bestSub = sub;
        }
    }
    Request r;
    winnerVector_ = 0;
    if (best != nullptr) {
        bool mvec = multiVector();
        r.priority = bestPriority;
        r.subpriority = bestSub;
        r.vector = mvec ? best->vector : 0;
        // With multiple vectors the shadow set goes to requests at one priority level; a level of
        // 0 matches none, since a winner has at least 1. In single-vector mode SS0 decides for
        // all.
        r.shadowSet = mvec ? (bestPriority == shadowPriority_) : ((values_[INTCON] & kSs0) != 0);
        winnerVector_ = best->vector;
    }
    request_ = r;
}

// Notifies after the new request is in place, so a listener that asks for it sees the current one.
// The call comes even if the same source wins again.
void InterruptController::changed() {
    evaluate();
    if (onRequestChanged) onRequestChanged();
}

// Tells whether an interrupt could still reach the core without the program changing the setup.
// Sources that are disabled, have priority 0 or have no callback do not count.
bool InterruptController::canRequest() const {
    if (request_.priority > 0) return true;
    for (const InterruptSource& s : kInterruptSources) {
        if (!bit(values_, IEC0, s.irq) || priority(s.irq) == 0) continue;
        // The core timer belongs to the core, not to a peripheral of the board, so it answers
        // through its own callback.
        const std::function<bool()>& can = s.irq == pic32::IRQ_CT ? coreTimerCanFire : hooks_[s.irq].canRaise;
        if (can && can()) return true;
    }
    return false;
}

}  // namespace sim
