#include "iss/debug_target.h"

#include <algorithm>

namespace iss {

uint32_t MachineDebugTarget::readRegister(int n) {
    Cpu& c = m_.cpu;
    if (n >= 0 && n < 32) return c.r[static_cast<unsigned>(n)];
    switch (n) {
        case 32: return c.cp0.status;
        case 33: return c.lo;
        case 34: return c.hi;
        case 35: return c.cp0.badVAddr;
        case 36: return c.cp0.cause;
        case 37: return c.pc;
        default: return 0;
    }
}

void MachineDebugTarget::writeRegister(int n, uint32_t value) {
    Cpu& c = m_.cpu;
    if (n >= 0 && n < 32) {
        c.r.set(static_cast<unsigned>(n), value);
        return;
    }
    switch (n) {
        case 33: c.lo = value; break;
        case 34: c.hi = value; break;
        case 37:
            if (value != c.pc) {
                c.pc = value;
                c.npc = value + 4;
            }
            break;
        default: break;  // Status, BadVAddr and Cause stay the core's own
    }
}

// Only KSEG0/KSEG1 addresses of RAM and flash are reachable: the debugger
// must not set peripherals' read side effects off. It may write flash as
// well as RAM (software breakpoints): the core decodes the words written
// afresh.
uint8_t* MachineDebugTarget::memory(uint32_t address) {
    if (address < 0x80000000u || address >= 0xC0000000u) return nullptr;
    uint32_t phys = address & 0x1FFFFFFFu;
    if (phys - kRamPhys < m_.ram.size()) return &m_.ram[phys - kRamPhys];
    if (phys - kProgramFlashPhys < m_.programFlash.size()) return &m_.programFlash[phys - kProgramFlashPhys];
    if (phys - kBootFlashPhys < m_.bootFlash.size()) return &m_.bootFlash[phys - kBootFlashPhys];
    return nullptr;
}

bool MachineDebugTarget::readMemory(uint32_t address, uint8_t& byte) {
    uint8_t* p = memory(address);
    if (p == nullptr) return false;
    byte = *p;
    return true;
}

bool MachineDebugTarget::writeMemory(uint32_t address, uint8_t byte) {
    uint8_t* p = memory(address);
    if (p == nullptr) return false;
    *p = byte;
    m_.cpu.codeWritten(address & 0x1FFFFFFFu, 1);
    return true;
}

sim::DebugTarget::Stop MachineDebugTarget::step() {
    Cpu& c = m_.cpu;
    if (c.cycles >= limit_) return Stop::Exited;
    // A limit one cycle ahead runs exactly one instruction, and leaves no
    // room for jumping over a waiting loop.
    last_ = c.run(std::min(limit_, c.cycles + 1));
    if (last_ == Cpu::Stop::Halted) return Stop::Halted;
    if (c.cycles >= limit_) return Stop::Exited;
    return Stop::Step;
}

sim::DebugTarget::Stop MachineDebugTarget::resume(const std::set<uint32_t>& breakpoints,
                                                  const std::function<bool()>& interrupted) {
    Cpu& c = m_.cpu;
    if (breakpoints.empty()) {
        // Nothing to watch for but the debugger: run in slices at full speed.
        for (;;) {
            uint64_t slice = std::min(limit_, c.cycles + 4'000'000);
            last_ = c.run(slice);
            if (last_ == Cpu::Stop::Halted) return Stop::Halted;
            if (c.cycles >= limit_) return Stop::Exited;
            if (interrupted()) return Stop::Interrupted;
        }
    }
    // Step off a breakpoint we are stopped at, then watch every instruction.
    for (uint64_t n = 0;; ++n) {
        Stop s = step();
        if (s != Stop::Step) return s;
        if (breakpoints.count(c.pc)) return Stop::Breakpoint;
        if ((n & 0x3FFF) == 0x3FFF && interrupted()) return Stop::Interrupted;
    }
}

}  // namespace iss
