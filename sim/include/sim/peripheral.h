// A memory-mapped peripheral of the board model: a table of registers (as
// data: offset, name, reset value, which bits exist, which exist but are not
// simulated) plus read and write handlers for their side effects. The tables
// come from the register description (<regs/map.h>, registerSpecs), which
// also names a model's register indices and field masks.
//
// The bus resolves CLR/SET/INV companions and implemented-bit masks before a
// handler sees a write, so every peripheral gets them the same way.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "regs/map.h"
#include "sim/clock.h"

namespace sim {

class Board;

struct RegisterSpec {
    uint32_t offset;      // from the peripheral's base address
    std::string name;     // data-sheet name
    uint32_t reset;       // value after reset
    uint32_t implemented; // bits that exist; the others read 0 and ignore writes
    uint32_t unmodelled;  // bits that exist but whose function is not simulated: setting one is reported
    uint32_t readOnly;    // bits software cannot change (status)
    bool companions;      // has CLR/SET/INV at +4/+8/+C
    bool readTakes;       // a read takes from a receive FIFO: it has a side effect
};

// The register table of a module of the description (pic32::map::UART1::kRegisters …),
// without its terminating entry: index i is the module's register i.
template <size_t N>
std::vector<RegisterSpec> registerSpecs(const pic32::map::RegisterInfo (&table)[N]) {
    std::vector<RegisterSpec> specs;
    for (size_t i = 0; i + 1 < N; ++i) {
        const pic32::map::RegisterInfo& r = table[i];
        specs.push_back(
            {r.offset, r.name, r.reset, r.implemented, r.unmodelled, r.readOnly, r.companions, r.readTakes});
    }
    return specs;
}

// Whether two modules share a layout (instances of one peripheral): the same
// registers at the same offsets, so that one enum of indices serves both.
template <size_t N, size_t M>
constexpr bool sameLayout(const pic32::map::RegisterInfo (&a)[N], const pic32::map::RegisterInfo (&b)[M]) {
    if (N != M) return false;
    for (size_t i = 0; i < N; ++i) {
        if (a[i].offset != b[i].offset || a[i].companions != b[i].companions) return false;
    }
    return true;
}

class Peripheral {
public:
    Peripheral(Board& board, std::string name, uint32_t physBase, std::span<const RegisterSpec> regs);
    virtual ~Peripheral() = default;
    Peripheral(const Peripheral&) = delete;
    Peripheral& operator=(const Peripheral&) = delete;

    const std::string& name() const { return name_; }
    uint32_t base() const { return base_; }
    std::span<const RegisterSpec> registers() const { return regs_; }
    // Span of addresses the peripheral decodes, from base().
    uint32_t extent() const { return extent_; }

    // A read by the program; may have side effects (popping a FIFO).
    virtual uint32_t read(size_t index) { return peek(index); }
    // The current value without side effects (used for companions, tests).
    virtual uint32_t peek(size_t index) const { return values_[index]; }
    // A write by the program, after companion and mask resolution: `value` is
    // the register's new content, `previous` what peek() gave before.
    virtual void write(size_t index, uint32_t value, uint32_t previous) {
        (void)previous;
        values_[index] = value;
    }
    virtual void reset();

    // Index of the register called `name`, or -1.
    int indexOf(const std::string& name) const;
    uint32_t peek(const std::string& name) const;

protected:
    Board& board_;
    std::vector<uint32_t> values_;

    void warn(const std::string& message) const;

private:
    std::string name_;
    uint32_t base_;
    std::vector<RegisterSpec> regs_;
    uint32_t extent_ = 0;
};

}  // namespace sim
