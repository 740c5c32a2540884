// Timers 1 to 5: counting from board time, period matches as clock events.
// What it models and leaves out: see sim/timer.h.
#include "sim/timer.h"

#include <string>
#include <vector>

#include "regs/addresses.h"
#include "regs/interrupt_sources.h"
#include "sim/board.h"

namespace sim {

namespace {
using namespace pic32::map;
constexpr uint32_t kOn = TIMER1::bits::CON::ON, kT32 = TIMER2::bits::CON::T32;
constexpr FieldInfo kTypeAPrescaler = TIMER1::bits::CON::TCKPS, kTypeBPrescaler = TIMER2::bits::CON::TCKPS;
constexpr unsigned kTypeAPrescale[4] = {1, 8, 64, 256};
constexpr unsigned kTypeBPrescale[8] = {1, 2, 4, 8, 16, 32, 64, 256};
static_assert(kTypeAPrescaler.width == 2 && kTypeBPrescaler.width == 3);

static_assert(sameLayout(TIMER1::kRegisters, TIMER2::kRegisters) && sameLayout(TIMER1::kRegisters, TIMER3::kRegisters) &&
              sameLayout(TIMER1::kRegisters, TIMER4::kRegisters) && sameLayout(TIMER1::kRegisters, TIMER5::kRegisters));
std::vector<RegisterSpec> timerRegisters(int n) {
    switch (n) {
        case 1: return registerSpecs(TIMER1::kRegisters);
        case 2: return registerSpecs(TIMER2::kRegisters);
        case 3: return registerSpecs(TIMER3::kRegisters);
        case 4: return registerSpecs(TIMER4::kRegisters);
        default: return registerSpecs(TIMER5::kRegisters);
    }
}
}  // namespace

Timer::Timer(Board& board, int number, uint32_t physBase)
    : Peripheral(board, "TIMER" + std::to_string(number), physBase, timerRegisters(number)), number_(number) {}

void Timer::pairWith(Timer& upper) {
    upper_ = &upper;
    upper.lower_ = this;
}

void Timer::reset() {
    if (counting_) board_.clock.cancel(event_);
    counting_ = false;
    phase_ = 0;
    Peripheral::reset();
}

bool Timer::pairMode() const { return upper_ != nullptr && (values_[CON] & kT32); }

unsigned Timer::irq() const { return pic32::irqOfTimer(static_cast<unsigned>(pairMode() ? upper_->number_ : number_)); }

Cycles Timer::countCycles() const {
    unsigned tckps = (number_ == 1 ? kTypeAPrescaler : kTypeBPrescaler).get(values_[CON]);
    return static_cast<Cycles>(number_ == 1 ? kTypeAPrescale[tckps] : kTypeBPrescale[tckps]) * kSysPerPbClock;
}

uint64_t Timer::period() const {
    uint64_t pr = values_[PR] & 0xFFFFu;
    if (pairMode()) pr |= static_cast<uint64_t>(upper_->values_[PR] & 0xFFFFu) << 16;
    return pr;
}

uint64_t Timer::storedCount() const {
    uint64_t v = values_[TMR] & 0xFFFFu;
    if (pairMode()) v |= static_cast<uint64_t>(upper_->values_[TMR] & 0xFFFFu) << 16;
    return v;
}

void Timer::storeCount(uint64_t v) {
    values_[TMR] = static_cast<uint32_t>(v & 0xFFFFu);
    if (pairMode()) upper_->values_[TMR] = static_cast<uint32_t>((v >> 16) & 0xFFFFu);
}

uint64_t Timer::countAfter(uint64_t counts) const {
    uint64_t p = period();
    // Counts until the count is next 0: by a period match, or by wrapping at
    // the top when it started above PRx.
    uint64_t toZero = start_ <= p ? p - start_ + 1 : top() - start_ + 1;
    if (counts < toZero) return start_ + counts;
    return (counts - toZero) % (p + 1);
}

uint32_t Timer::count() const {
    if (!counting_) return static_cast<uint32_t>(storedCount());
    return static_cast<uint32_t>(countAfter((board_.clock.now() - origin_) / countCycles_));
}

uint32_t Timer::peek(size_t index) const {
    if (index == TMR) {
        if (upperHalf()) return lower_->count() >> 16;
        if (counting_) return count() & 0xFFFFu;
    }
    return values_[index];
}

void Timer::suspend() {
    phase_ = 0;
    if (!counting_) return;
    Cycles elapsed = board_.clock.now() - origin_;
    storeCount(countAfter(elapsed / countCycles_));
    phase_ = elapsed % countCycles_;
    board_.clock.cancel(event_);
    counting_ = false;
}

void Timer::resume(bool clearPrescaler) {
    if (!on() || upperHalf()) return;
    counting_ = true;
    countCycles_ = countCycles();
    start_ = storedCount();
    Cycles phase = clearPrescaler || phase_ >= countCycles_ ? 0 : phase_;
    origin_ = board_.clock.now() - phase;
    scheduleMatch();
}

void Timer::scheduleMatch() {
    uint64_t p = period();
    uint64_t counts = start_ <= p ? p - start_ + 1 : (top() - start_ + 1) + (p + 1);
    event_ = board_.clock.schedule(origin_ + counts * countCycles_, [this] { matched(); });
}

void Timer::matched() {
    // The count has just gone from PRx to 0.
    origin_ = board_.clock.now();
    start_ = 0;
    scheduleMatch();
    board_.intc.raise(irq());
}

void Timer::write(size_t index, uint32_t value, uint32_t previous) {
    // The upper half of a pair: its TMR and PR belong to the pair's count;
    // its TxCON is stored and waits for the pair to be split.
    Timer& unit = upperHalf() && index != CON ? *lower_ : *this;
    unit.suspend();
    bool wasPair = pairMode();
    values_[index] = value;
    if (index == CON) {
        if (!(value & kOn)) phase_ = 0;  // clearing ON clears the prescaler
        if (upper_ != nullptr && wasPair != pairMode()) {
            // Joining takes the odd timer's count as the upper half; splitting
            // leaves each timer with its half and lets the odd one run on its own.
            if (!wasPair) upper_->suspend();
            upper_->resume(true);
        }
    }
    unit.resume(index == TMR || (index == CON && !(previous & kOn)));
}

}  // namespace sim
