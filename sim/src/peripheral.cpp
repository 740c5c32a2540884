/*
 * Holds the register values of a peripheral in the order of its specs, so that an index into the
 * specs also finds the value.
 */
#include "sim/peripheral.h"

#include <algorithm>
#include <stdexcept>

#include "sim/board.h"

namespace sim {

Peripheral::Peripheral(Board& board, std::string name, uint32_t physBase, std::span<const RegisterSpec> regs)
    : board_(board), values_(regs.size()), name_(std::move(name)), base_(physBase), regs_(regs.begin(), regs.end()) {
    for (const auto& r : regs_) {
        // Each register takes 16 bytes, itself and its CLR, SET and INV companions: one at offset
        // 0x30 needs an extent of 0x40.
        extent_ = std::max(extent_, r.offset + 0x10);
    }
    // Runs this class's version, as the derived part does not exist yet.
    reset();
}

void Peripheral::reset() {
    for (size_t i = 0; i < regs_.size(); ++i) {
        values_[i] = regs_[i].reset;
    }
}

int Peripheral::indexOf(const std::string& name) const {
    for (size_t i = 0; i < regs_.size(); ++i) {
        if (name == regs_[i].name) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

uint32_t Peripheral::peek(const std::string& name) const {
    int i = indexOf(name);
    if (i < 0) {
        throw std::out_of_range(name_ + " has no register " + name);
    }
    return peek(static_cast<size_t>(i));
}

void Peripheral::warn(const std::string& message) const { board_.warn(name_, message); }

}  // namespace sim
