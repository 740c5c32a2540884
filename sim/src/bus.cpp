/*
 * Carries the program's loads and stores to memory or to a peripheral register. An address is made
 * physical and looked up in the mapped memories first, then decoded into a peripheral, a register
 * index and a companion number (plain, CLR, SET or INV). Reads are masked to the implemented bits;
 * writes are merged into a whole new register value before the peripheral sees them. Accesses that
 * hit nothing are reported through the board and read as 0.
 */
#include "sim/bus.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "sim/board.h"
#include "sim/hex.h"

namespace sim {

void Bus::attach(Peripheral& p) {
    peripherals_.push_back(&p);
    // The cache also remembers addresses that decoded to nothing, and the new peripheral may now
    // answer some of them.
    for (auto& e : decodeCache_) e = DecodeCacheEntry{};
}

// Only a pointer to the storage is kept, so the caller's vector must outlive the bus.
void Bus::mapMemory(uint32_t physBase, std::vector<uint8_t>& storage, bool writable, std::string name) {
    if (pic32::overlapsSfrWindow(physBase, storage.size()))
        throw std::invalid_argument(name + " would overlap the peripheral register window");
    memories_.push_back(Memory{physBase, &storage, writable, std::move(name)});
}

// No memory lies in the peripheral register window (mapMemory checks), so
// a register access does not look through them.
Bus::Memory* Bus::findMemory(uint32_t phys, unsigned size) {
    if (pic32::inSfrWindow(phys)) return nullptr;
    for (auto& m : memories_) {
        // The whole access has to fit: a 4-byte read that begins two bytes before the end of a
        // memory does not match it.
        if (phys >= m.base && phys + size <= m.base + m.bytes->size()) {
            return &m;
        }
    }
    return nullptr;
}

Bus::Decoded Bus::decode(uint32_t phys) const {
    // Sixteen entries chosen by the word address, so addresses 64 bytes apart displace each other.
    // The full address is compared before an entry is used.
    DecodeCacheEntry& cached = decodeCache_[(phys >> 2) & 15u];
    if (cached.phys == phys) return cached.decoded;
    cached.phys = phys;
    cached.decoded = decodeUncached(phys);
    return cached.decoded;
}

Bus::Decoded Bus::decodeUncached(uint32_t phys) const {
    for (Peripheral* p : peripherals_) {
        if (phys < p->base() || phys >= p->base() + p->extent()) {
            continue;
        }
        uint32_t offset = phys - p->base();
        auto regs = p->registers();
        for (size_t i = 0; i < regs.size(); ++i) {
            // Registers lie 16 bytes apart, each followed by its companions: offset 0x18 is the
            // register at 0x10 with companion 2, SET.
            if ((offset & ~0xFu) != regs[i].offset) {
                continue;
            }
            unsigned companion = (offset & 0xFu) >> 2;
            if (companion != 0 && !regs[i].companions) {
                return {};
            }
            return Decoded{p, i, companion};
        }
    }
    return {};
}

// Looks at ranges only, so a gap between a peripheral's registers counts as decoded here although
// read() finds nothing there.
bool Bus::decodes(uint32_t phys) const {
    for (const auto& m : memories_) {
        if (phys >= m.base && phys - m.base < m.bytes->size()) return true;
    }
    for (const Peripheral* p : peripherals_) {
        if (phys >= p->base() && phys - p->base() < p->extent()) return true;
    }
    return false;
}

uint32_t Bus::read(uint32_t address, unsigned size) {
    uint32_t phys = physical(address);
    if (Memory* m = findMemory(phys, size)) {
        uint32_t v = 0;
        std::memcpy(&v, m->bytes->data() + (phys - m->base), size);
        return v;
    }
    Decoded d = decode(phys & ~3u);
    if (d.peripheral == nullptr) {
        board_.warn("bus", "read of " + std::to_string(size) + " bytes at " + hex32(address) + ", which nothing implements");
        return 0;
    }
    const RegisterSpec& spec = d.peripheral->registers()[d.index];
    if (d.companion != 0) {
        static const char* const kNames[] = {"", "CLR", "SET", "INV"};
        board_.warn("bus", std::string("read of ") + spec.name + kNames[d.companion] + " (" + hex32(address) +
                               "): reading a companion register is undefined");
        return 0;
    }
    uint32_t word = d.peripheral->read(d.index) & spec.implemented;
    // A byte read at an address ending in 1 takes bits 8 to 15 of the word, shifted down to bit 0.
    unsigned shift = (phys & 3u) * 8;
    uint32_t mask = size == 4 ? 0xFFFFFFFFu : ((1u << (size * 8)) - 1u);
    return (word >> shift) & mask;
}

void Bus::write(uint32_t address, uint32_t value, unsigned size) {
    uint32_t phys = physical(address);
    if (Memory* m = findMemory(phys, size)) {
        if (!m->writable) {
            board_.warn("bus", "write of " + hex32(value) + " to " + m->name + " at " + hex32(address) +
                                   ", which is read-only");
            return;
        }
        std::memcpy(m->bytes->data() + (phys - m->base), &value, size);
        return;
    }
    Decoded d = decode(phys & ~3u);
    if (d.peripheral == nullptr) {
        board_.warn("bus", "write of " + hex32(value) + " to " + hex32(address) + ", which nothing implements");
        return;
    }
    const RegisterSpec& spec = d.peripheral->registers()[d.index];
    // A narrow store changes only its own bytes of the register.
    unsigned shift = (phys & 3u) * 8;
    // A 2-byte store at an address ending in 2 gets shift 16 and mask 0xFFFF0000.
    uint32_t laneMask = size == 4 ? 0xFFFFFFFFu : (((1u << (size * 8)) - 1u) << shift);
    uint32_t bits = (value << shift) & laneMask;

    // Uses peek(), not read(), so that a store does not count as the program reading the register.
    uint32_t current = d.peripheral->peek(d.index);
    uint32_t next = current;
    switch (d.companion) {
        case 0: next = (current & ~laneMask) | bits; break;
        case 1: next = current & ~bits; break;
        case 2: next = current | bits; break;
        case 3: next = current ^ bits; break;
    }
    uint32_t writable = spec.implemented & ~spec.readOnly;
    // Read-only and unimplemented bits keep their current value whichever companion was used.
    next = (current & ~writable) | (next & writable);
    // Only unmodelled bits going from 0 to 1 are reported, so writing back a value that already
    // has them set adds no warning.
    uint32_t raised = next & spec.unmodelled & ~(current & spec.unmodelled);
    if (raised != 0) {
        board_.warn(d.peripheral->name(), "write sets bits " + hex32(raised) + " of " + spec.name +
                                              ", whose function is not modelled");
    }
    // Called even when nothing changes; the peripheral gets old and new value and can find the
    // edges itself.
    d.peripheral->write(d.index, next, current);
}

}  // namespace sim
