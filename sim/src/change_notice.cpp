// Change notification: CN inputs compared against their port's last read.
// What it models and leaves out: see sim/change_notice.h.
#include "sim/change_notice.h"

#include <vector>

#include "regs/addresses.h"
#include "regs/interrupt_sources.h"
#include "sim/board.h"

namespace sim {

namespace {

// The 64-pin PIC32MX3xx's CN pins, CN0 to CN18 (CN19–CN21 exist on the
// 100-pin parts only).
constexpr ChangeNotice::Pin kPins[ChangeNotice::kInputs] = {
    {'C', 14}, {'C', 13}, {'B', 0},  {'B', 1}, {'B', 2}, {'B', 3}, {'B', 4}, {'B', 5}, {'G', 6}, {'G', 7},
    {'G', 8},  {'G', 9},  {'B', 15}, {'D', 4}, {'D', 5}, {'D', 6}, {'D', 7}, {'F', 4}, {'F', 5},
};

std::vector<RegisterSpec> cnRegisters() {
    static_assert(size_t{pic32::map::CN::PUE} == ChangeNotice::CNPUE);
    return registerSpecs(pic32::map::CN::kRegisters);
}
}  // namespace

ChangeNotice::ChangeNotice(Board& board, uint32_t physBase) : Peripheral(board, "CN", physBase, cnRegisters()) {}

ChangeNotice::Pin ChangeNotice::pinOf(int n) { return kPins[n]; }

// The inverse of pinOf(), with -1 for a pin that has no change notice input.
int ChangeNotice::inputOf(char port, int pin) {
    for (int n = 0; n < kInputs; ++n) {
        if (kPins[n].port == port && kPins[n].pin == pin) return n;
    }
    return -1;
}

void ChangeNotice::reset() {
    Peripheral::reset();
    applyPullUps();
}

// Evaluated after any write, because enabling an input whose pin already differs from the last
// read must raise the flag at once.
void ChangeNotice::write(size_t index, uint32_t value, uint32_t previous) {
    values_[index] = value;
    if (index == CNPUE && value != previous) applyPullUps();
    evaluate();
}

// Rebuilds the mask of each port from scratch, so a cleared bit also removes its pull-up. CNPUE =
// 0x8000 selects CN15, pin D6, and gives port D the mask 0x0040.
void ChangeNotice::applyPullUps() {
    uint32_t perPort[6] = {};
    for (int n = 0; n < kInputs; ++n) {
        if ((values_[CNPUE] >> n) & 1u) perPort[kPins[n].port - 'B'] |= 1u << kPins[n].pin;
    }
    for (char p = 'B'; p <= 'G'; ++p) {
        // Skips ports that the board has not created yet.
        if (board_.ports[static_cast<size_t>(p - 'B')]) board_.port(p).setChipPullUps(perPort[p - 'B']);
    }
}

bool ChangeNotice::mismatch() const {
    uint32_t enabled = values_[CNEN];
    // Shifting the enable bits down ends the loop after the highest enabled input.
    for (int n = 0; enabled != 0; ++n, enabled >>= 1) {
        if (!(enabled & 1u)) continue;
        const Port& port = board_.port(kPins[n].port);
        if (((port.inputs() ^ port.lastRead()) >> kPins[n].pin) & 1u) return true;
    }
    return false;
}

// Raising again while the flag is set has no effect, so this may run on each input change.
void ChangeNotice::evaluate() {
    if (on() && mismatch()) board_.intc.raise(pic32::IRQ_CN);
}

}  // namespace sim
