// A GDB remote-serial-protocol server for the simulated core, so that
// gdb-multiarch debugs an image as it runs: registers, memory, software
// breakpoints, single step, continue and interrupt. It listens on loopback
// only and refuses any other peer; a client may disconnect or send garbage
// without harming the run.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace sim {

// What the server needs from the core it debugs.
class DebugTarget {
public:
    virtual ~DebugTarget() = default;

    // GDB's MIPS numbering: 0–31 general registers, 32 Status, 33 LO, 34 HI,
    // 35 BadVAddr, 36 Cause, 37 PC.
    static constexpr int kRegisters = 38;
    virtual uint32_t readRegister(int n) = 0;
    virtual void writeRegister(int n, uint32_t value) = 0;
    // Debugger access to memory, without side effects on peripherals where
    // possible; false where nothing is mapped.
    virtual bool readMemory(uint32_t address, uint8_t& byte) = 0;
    virtual bool writeMemory(uint32_t address, uint8_t byte) = 0;

    enum class Stop {
        Step,         // one instruction done
        Breakpoint,   // about to execute a breakpoint address
        Interrupted,  // the debugger asked to stop
        Halted,       // the program reached its final loop
        Exited,       // the run is over (time limit)
    };
    // Executes one instruction.
    virtual Stop step() = 0;
    // Runs until a breakpoint address is about to execute, `interrupted`
    // returns true (asked now and then), or the program halts.
    virtual Stop resume(const std::set<uint32_t>& breakpoints, const std::function<bool()>& interrupted) = 0;
};

class GdbServer {
public:
    explicit GdbServer(DebugTarget& target) : target_(target) {}
    ~GdbServer();

    // Listens on 127.0.0.1:port (0 picks a free port); a one-line reason on
    // failure (port in use, …).
    std::optional<std::string> listen(int port);
    int port() const { return port_; }
    // Whether a debugger is waiting to be accepted (does not block).
    bool clientWaiting() const;

    // Serves debugger sessions until one detaches or kills, or the target
    // halts or exits while a debugger waits for it. Returns how it ended.
    enum class End { Detached, Killed, TargetStopped };
    End serve();

    // Messages for the user (connections, refusals); stderr by default.
    std::function<void(const std::string&)> log;

private:
    DebugTarget& target_;
    int listenFd_ = -1;
    int clientFd_ = -1;
    int port_ = 0;
    std::set<uint32_t> breakpoints_;
    bool noAck_ = false;
    std::string pending_;  // bytes received but not yet parsed

    bool acceptClient();
    // Reads one packet's payload; nullopt when the client went away.
    std::optional<std::string> readPacket();
    bool sendPacket(const std::string& payload);
    bool clientInterrupted();
    std::string handle(const std::string& packet, bool& resumeRequested, bool& stepRequested, bool& finish,
                       End& end);
    std::string stopReply(DebugTarget::Stop stop) const;
    void note(const std::string& message);
};

}  // namespace sim
