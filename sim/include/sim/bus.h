// The physical address map of the PIC32MX320F128H: data RAM, program and boot
// flash, and the peripheral registers. Virtual addresses in KSEG0/KSEG1 are
// folded onto it by the caller (or by read/write, which mask the top bits).
//
// Companions are handled here, once for every register: a write at +4 clears,
// +8 sets and +C inverts the bits written as 1; reading a companion is
// undefined on the chip and reported. An access nothing decodes is reported.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "regs/addresses.h"
#include "sim/peripheral.h"

namespace sim {

class Board;

class Bus {
public:
    explicit Bus(Board& board) : board_(board) {}

    void attach(Peripheral& p);
    // Plain memory (RAM, flash) at a physical address; writable or not.
    void mapMemory(uint32_t physBase, std::vector<uint8_t>& storage, bool writable, std::string name);

    static constexpr uint32_t physical(uint32_t address) { return pic32::physicalAddress(address); }

    // Accesses of 1, 2 or 4 bytes at a (virtual or physical) address.
    uint32_t read(uint32_t address, unsigned size = 4);
    void write(uint32_t address, uint32_t value, unsigned size = 4);

    // The peripheral and register index decoding a physical address, if any.
    struct Decoded {
        Peripheral* peripheral = nullptr;
        size_t index = 0;
        unsigned companion = 0;  // 0 register, 1 CLR, 2 SET, 3 INV
    };
    Decoded decode(uint32_t phys) const;
    // Whether anything answers at a physical address: a memory, or a
    // peripheral's address span (whose unknown registers read() reports). An
    // access nothing answers is a bus error on the chip.
    bool decodes(uint32_t phys) const;

private:
    struct Memory {
        uint32_t base;
        std::vector<uint8_t>* bytes;
        bool writable;
        std::string name;
    };
    Board& board_;
    std::vector<Peripheral*> peripherals_;
    // The last few addresses decoded (polling loops read the same registers
    // over and over); the peripherals never move once attached.
    struct DecodeCacheEntry {
        uint32_t phys = 1;  // never a word address
        Decoded decoded;
    };
    mutable DecodeCacheEntry decodeCache_[16];
    Decoded decodeUncached(uint32_t phys) const;
    std::vector<Memory> memories_;

    Memory* findMemory(uint32_t phys, unsigned size);
};

}  // namespace sim
