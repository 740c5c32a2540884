#include "iss/machine.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdio>

#include "sim/board.h"

namespace iss {

namespace {
// `size` bytes of `fill`, their pages made present by one call first where
// the kernel can (MADV_POPULATE_WRITE): one fault for each 4 KiB as the fill
// first touches it costs more than the filling, in a run of a millisecond.
std::vector<uint8_t> memoryOf(size_t size, uint8_t fill) {
    std::vector<uint8_t> bytes;
    bytes.reserve(size);
    constexpr uintptr_t kPage = 4096;
    const auto begin = reinterpret_cast<uintptr_t>(bytes.data());
    const uintptr_t from = (begin + kPage - 1) & ~(kPage - 1), to = (begin + size) & ~(kPage - 1);
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);  // a hint: may fail
    bytes.assign(size, fill);
    return bytes;
}
}  // namespace

Machine::Machine(sim::Board& b)
    : board(b),
      ram(memoryOf(kRamSize, 0)),
      programFlash(memoryOf(kProgramFlashSize, 0xFF)),
      bootFlash(memoryOf(kBootFlashSize, 0xFF)),
      cpu(b) {
    board.bus.mapMemory(kRamPhys, ram, true, "data RAM");
    board.bus.mapMemory(kProgramFlashPhys, programFlash, false, "program flash");
    board.bus.mapMemory(kBootFlashPhys, bootFlash, false, "boot flash");
    cpu.addRegion(kRamPhys, ram, true, 0);
    cpu.addRegion(kProgramFlashPhys, programFlash, false, kFlashWaitStates);
    cpu.addRegion(kBootFlashPhys, bootFlash, false, kFlashWaitStates);
    board.pcache.onTimingChange = [this] { followFlashTiming(); };
    followFlashTiming();
    followConfiguration();
    cpu.reset();
}

Machine::~Machine() { board.pcache.onTimingChange = nullptr; }

void Machine::followFlashTiming() {
    unsigned wait = board.pcache.flashWaitStates();
    // CHECON.PREFEN: bit 4 prefetches for cacheable addresses, bit 5 for the others.
    unsigned prefen = (board.pcache.peek(0) >> 4) & 3u;
    unsigned cachedFetchWait = (prefen & 1u) ? 0 : wait, uncachedFetchWait = (prefen & 2u) ? 0 : wait;
    cpu.setRegionTiming(kProgramFlashPhys, cachedFetchWait, uncachedFetchWait, wait);
    cpu.setRegionTiming(kBootFlashPhys, cachedFetchWait, uncachedFetchWait, wait);
}

void Machine::addMemory(uint32_t phys, std::vector<uint8_t>& bytes, bool writable) {
    if (phys < 0x20000000u) board.bus.mapMemory(phys, bytes, writable, "memory");
    cpu.addRegion(phys, bytes, writable, 0);
    cpu.reset();
}

std::vector<uint8_t>* Machine::memoryAt(uint32_t phys, size_t size, uint32_t& offset) {
    struct M {
        uint32_t base;
        std::vector<uint8_t>* bytes;
    } all[] = {{kRamPhys, &ram}, {kProgramFlashPhys, &programFlash}, {kBootFlashPhys, &bootFlash}};
    for (auto& m : all) {
        if (phys >= m.base && phys - m.base <= m.bytes->size() && m.bytes->size() - (phys - m.base) >= size) {
            offset = phys - m.base;
            return m.bytes;
        }
    }
    return nullptr;
}

std::optional<std::string> Machine::load(const Image& image) {
    for (const ImageSegment& s : image.segments) {
        uint32_t offset = 0;
        std::vector<uint8_t>* mem = memoryAt(s.phys, s.bytes.size(), offset);
        if (mem == nullptr) {
            char buf[128];
            std::snprintf(buf, sizeof buf, "%zu bytes at physical 0x%08X lie outside RAM and flash", s.bytes.size(),
                          s.phys);
            return std::string(buf);
        }
        std::copy(s.bytes.begin(), s.bytes.end(), mem->begin() + offset);
    }
    followConfiguration();
    cpu.reset();
    return std::nullopt;
}

// DEVCFG3.FSRSSEL (bits 16-18): the priority whose interrupts run on the
// shadow register set (erased: 7).
void Machine::followConfiguration() {
    uint32_t devcfg3 = 0;
    for (int i = 3; i >= 0; --i) devcfg3 = (devcfg3 << 8) | bootFlash[kDevcfg3Offset + static_cast<size_t>(i)];
    board.intc.setShadowSetPriority((devcfg3 >> 16) & 7u);
}

}  // namespace iss
