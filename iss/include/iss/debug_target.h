// The simulated core as a debugger sees it: GDB's MIPS registers, memory
// (peripheral registers read without side effects, written through the bus),
// single steps, runs to a breakpoint or a watchpoint, faults and the time
// limit as stops, and the monitor commands. And vesko-sim's run with a
// debugger server beside it.
#pragma once

#include <string>
#include <vector>

#include "iss/machine.h"
#include "sim/gdb_server.h"

namespace iss {

// vesko-sim's exit status when the debugger killed the program.
inline constexpr int kExitKilled = 5;

class MachineDebugTarget : public sim::DebugTarget {
public:
    // `limit` is the run's board-time limit in cycles: reached, it is a stop
    // (SIGXCPU), and continuing gives the program as much time again.
    MachineDebugTarget(Machine& machine, uint64_t limit);
    ~MachineDebugTarget() override;

    uint32_t readRegister(int n) override;
    void writeRegister(int n, uint32_t value) override;
    bool readMemory(uint32_t address, uint8_t& byte) override;
    bool writeMemory(uint32_t address, uint8_t byte) override;
    bool writeMemoryBlock(uint32_t address, const uint8_t* bytes, size_t size) override;
    Stop step() override;
    Stop resume(const std::set<uint32_t>& breakpoints, const std::function<bool()>& interrupted) override;
    int faultSignal() override { return signal_; }
    // A halt inside an exception the program did not return from is
    // vesko-sim's fault status.
    int exitCode() override { return m_.cpu.firstFault ? 4 : 0; }
    bool setWatchpoint(int kind, uint32_t address, uint32_t length) override;
    void clearWatchpoint(int kind, uint32_t address, uint32_t length) override;
    bool hasWatchpoints() override { return !watches_.empty(); }
    WatchStop lastWatch() override { return watchStop_; }
    std::optional<std::string> monitor(std::string_view command) override;

    // A debugger is about to be served (faults stop the core), or has gone
    // (a fault shown goes on into its vector, watchpoints are dropped, the
    // core runs as without a debugger).
    void attach() { m_.cpu.stopAtFaults = true; }
    void release();

    // How the last step or run ended, for the run's exit status.
    Cpu::Stop lastStop() const { return last_; }
    // Watchpoints held at once.
    static constexpr size_t kMaxWatchpoints = 32;

private:
    Machine& m_;
    uint64_t limit_, budget_;
    Cpu::Stop last_ = Cpu::Stop::TimeLimit;
    int signal_ = kSigTrap;
    struct Watch {
        int kind;
        uint32_t address, length;
    };
    std::vector<Watch> watches_;
    WatchStop watchStop_;
    // At a fault stop the core is shown at the faulting instruction, its
    // exception already entered; resuming goes on into the vector, unless
    // the debugger moved the PC meanwhile.
    struct Entered {
        uint32_t faultPc = 0, pc = 0, npc = 0, delayPc = 0, srsCtl = 0;
        bool setSwitched = false;
    };
    std::optional<Entered> entered_;

    uint8_t* memory(uint32_t address);
    bool peripheral(uint32_t address, uint32_t& phys) const;
    void beforeRunning();
    std::optional<Stop> debuggerStop();
    std::optional<Stop> stopAfterRun();
    void showFault();
    void applyWatchpoints();
};

// Runs the program with a debugger server on 127.0.0.1:port beside it:
// held at reset until a debugger continues it (`wait`), or running with a
// look for a debugger every few milliseconds of board time. A debugger
// that detaches lets the program run on; one that kills it ends the run.
// While a debugger is attached the run's limit is `attachedLimit` (an
// explicit --time-limit, else none); without one, `limit`.
struct DebuggerRun {
    enum class End { Stopped, Killed, Failed } end = End::Stopped;
    Cpu::Stop stop = Cpu::Stop::Halted;
};
DebuggerRun runUnderDebugger(Machine& machine, uint64_t limit, uint64_t attachedLimit, int port, bool wait,
                             const std::string& name);

}  // namespace iss
