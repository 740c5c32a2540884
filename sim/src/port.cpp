#include "sim/port.h"

#include "sim/board.h"

namespace sim {

namespace {
std::vector<RegisterSpec> portRegs(char letter, uint32_t implemented) {
    std::string l(1, letter);
    // ODC is stored but open-drain driving is not simulated.
    return {
        {0x00, "TRIS" + l, implemented, implemented, 0, 0, true},
        {0x10, "PORT" + l, 0, implemented, 0, 0, true},
        {0x20, "LAT" + l, 0, implemented, 0, 0, true},
        {0x30, "ODC" + l, 0, implemented, implemented, 0, true},
    };
}
}  // namespace

Port::Port(Board& board, char letter, uint32_t physBase, uint32_t implemented)
    : Peripheral(board, std::string("PORT") + letter, physBase, portRegs(letter, implemented)),
      letter_(letter),
      implemented_(implemented) {
    lastLevels_ = levels();
}

void Port::reset() {
    Peripheral::reset();
}

uint32_t Port::levels() const {
    uint32_t outputs = ~values_[TRIS] & implemented_;
    uint32_t inputs = values_[TRIS] & implemented_;
    uint32_t inputLevels = (external_ & externalMask_) | (pullUps_ & ~externalMask_);
    return ((values_[LAT] & outputs) | (inputLevels & inputs)) & implemented_;
}

uint32_t Port::peek(size_t index) const {
    if (index == PORT) {
        return levels();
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

void Port::setPullUps(uint32_t mask) {
    pullUps_ = mask & implemented_;
    update();
}

void Port::setExternal(int pin, bool level) {
    externalMask_ |= 1u << pin;
    external_ = (external_ & ~(1u << pin)) | (static_cast<uint32_t>(level) << pin);
    update();
}

void Port::update() {
    uint32_t now = levels();
    uint32_t changed = now ^ lastLevels_;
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
}

}  // namespace sim
