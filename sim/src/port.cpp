// I/O ports: pin levels from the chip's drivers, the outside and pull-ups.
// What it models and leaves out: see sim/port.h.
#include "sim/port.h"

#include "sim/board.h"

namespace sim {

namespace {
using namespace pic32::map;
// The shared layout lets one set of indices, such as TRIS and LAT, serve every port.
static_assert(sameLayout(PORTB::kRegisters, PORTC::kRegisters) && sameLayout(PORTB::kRegisters, PORTD::kRegisters) &&
              sameLayout(PORTB::kRegisters, PORTE::kRegisters) && sameLayout(PORTB::kRegisters, PORTF::kRegisters) &&
              sameLayout(PORTB::kRegisters, PORTG::kRegisters));
std::vector<RegisterSpec> portRegs(char letter) {
    switch (letter) {
        case 'B': return registerSpecs(PORTB::kRegisters);
        case 'C': return registerSpecs(PORTC::kRegisters);
        case 'D': return registerSpecs(PORTD::kRegisters);
        case 'E': return registerSpecs(PORTE::kRegisters);
        case 'F': return registerSpecs(PORTF::kRegisters);
        default: return registerSpecs(PORTG::kRegisters);
    }
}
}  // namespace

Port::Port(Board& board, char letter, uint32_t physBase, uint32_t implemented)
    : Peripheral(board, std::string("PORT") + letter, physBase, portRegs(letter)),
      letter_(letter),
      implemented_(implemented) {
    // Sets the starting point, so that the first update reports only real changes.
    lastLevels_ = levels();
}

// Only the registers and the last read value are reset. Outside drivers and pull-ups stay, and
// update reports the pins whose level changes as a result.
void Port::reset() {
    Peripheral::reset();
    lastRead_ = 0;
    update();
}

// An open-drain output with its latch at 1 counts as not driven, so the outside or a pull-up sets
// its level.
uint32_t Port::chipDriven() const {
    uint32_t outputs = ~values_[TRIS] & implemented_;
    uint32_t floating = values_[ODC] & values_[LAT];  // open drain driving 1
    return outputs & ~floating;
}

// For each pin the chip's driver comes first, then an outside driver, then a pull-up; a pin with
// none of them reads 0.
uint32_t Port::levels() const {
    uint32_t driven = chipDriven();
    uint32_t outside = (external_ & externalMask_) | ((pullUps_ | chipPullUps_) & ~externalMask_);
    return ((values_[LAT] & driven) | (outside & ~driven)) & implemented_;
}

// Reading PORT stores the value for comparison with later reads and reports a difference; peek
// returns the same value without this effect.
uint32_t Port::read(size_t index) {
    if (index != PORT) return peek(index);
    uint32_t v = inputs();
    bool changed = v != lastRead_;
    lastRead_ = v;
    if (changed && onInputsChanged) onInputsChanged();
    return v;
}

uint32_t Port::peek(size_t index) const {
    if (index == PORT) {
        return inputs();
    }
    return values_[index];
}

void Port::write(size_t index, uint32_t value, uint32_t previous) {
    (void)previous;
    if (index == PORT) {
        // A write of PORT goes to the latch; its companions act on the pin
        // levels the bus read, which is what the chip does too.
        values_[LAT] = value;
    } else {
        values_[index] = value;
    }
    update();
}

void Port::drive(int pin, bool level) {
    // The range test comes first, because shifting by a negative count or by 32 or more is
    // undefined.
    if (pin < 0 || pin > 31 || !((implemented_ >> pin) & 1u)) return;
    externalMask_ |= 1u << pin;
    external_ = (external_ & ~(1u << pin)) | (static_cast<uint32_t>(level) << pin);
    update();
}

void Port::release(int pin) {
    if (pin < 0 || pin > 31) return;
    externalMask_ &= ~(1u << pin);
    external_ &= ~(1u << pin);
    update();
}

void Port::setPullUps(uint32_t mask) {
    pullUps_ = mask & implemented_;
    update();
}

void Port::setChipPullUps(uint32_t mask) {
    chipPullUps_ = mask & implemented_;
    update();
}

// No pin level changes here, only what the inputs show, so update and its listeners are not
// involved.
void Port::setAnalog(uint32_t mask) {
    uint32_t before = inputs();
    analog_ = mask & implemented_;
    if (inputs() != before && onInputsChanged) onInputsChanged();
}

void Port::update() {
    uint32_t contention = chipDriven() & externalMask_ & (values_[LAT] ^ external_) & implemented_;
    // Warns only when a conflict begins. One that lasts stays quiet, and one that ends and returns
    // is reported again.
    uint32_t newly = contention & ~contention_;
    contention_ = contention;
    for (int pin = 0; newly != 0; ++pin, newly >>= 1) {
        if (newly & 1u) {
            warn("R" + std::string(1, letter_) + std::to_string(pin) + " is driven " +
                 (((external_ >> pin) & 1u) ? "high" : "low") + " from outside while the chip drives it " +
                 (((values_[LAT] >> pin) & 1u) ? "high" : "low") + " (the chip's level is kept)");
        }
    }
    uint32_t now = levels();
    uint32_t changed = now ^ lastLevels_;
    // Stored before the listeners run, so that a listener that drives a pin, and so enters update
    // again, does not see the same changes twice.
    lastLevels_ = now;
    for (int pin = 0; pin < 32; ++pin) {
        if ((changed >> pin) & 1u) {
            PinChange c{board_.clock.now(), letter_, pin, static_cast<bool>((now >> pin) & 1u)};
            if (recording_) changes_.push_back(c);
            for (auto& l : listeners) {
                l(c);
            }
        }
    }
    // Called once, after the listeners have had all the changes; changes on analog pins alone do
    // not count.
    if ((changed & ~analog_) && onInputsChanged) onInputsChanged();
}

}  // namespace sim
