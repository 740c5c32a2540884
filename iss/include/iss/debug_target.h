// The simulated core as a debugger sees it: GDB's MIPS registers, memory
// without side effects, single steps and runs to a breakpoint.
#pragma once

#include "iss/machine.h"
#include "sim/gdb_server.h"

namespace iss {

class MachineDebugTarget : public sim::DebugTarget {
public:
    // `limit` is the run's board-time limit in cycles.
    MachineDebugTarget(Machine& machine, uint64_t limit) : m_(machine), limit_(limit) {}

    uint32_t readRegister(int n) override;
    void writeRegister(int n, uint32_t value) override;
    bool readMemory(uint32_t address, uint8_t& byte) override;
    bool writeMemory(uint32_t address, uint8_t byte) override;
    Stop step() override;
    Stop resume(const std::set<uint32_t>& breakpoints, const std::function<bool()>& interrupted) override;

    // How the last step or run ended, for the run's exit status.
    Cpu::Stop lastStop() const { return last_; }

private:
    Machine& m_;
    uint64_t limit_;
    Cpu::Stop last_ = Cpu::Stop::TimeLimit;
    uint8_t* memory(uint32_t address);
};

}  // namespace iss
