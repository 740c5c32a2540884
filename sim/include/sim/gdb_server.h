// A GDB remote-serial-protocol server for the simulated core, so that
// gdb-multiarch debugs an image as it runs: registers (with a target
// description), memory (peripheral registers read without side effects),
// software breakpoints, watchpoints, single step, continue, interrupt and
// monitor commands. It listens on loopback
// only and refuses any other peer; a client may disconnect or send garbage
// without harming the run.
//
// How a debugger's session ends, and what the run does then:
//   - detach (D): the program runs on, and the next debugger may connect;
//   - kill (k, vKill): the run ends;
//   - the program halts while the debugger waits for it: the run ends as it
//     would without a debugger ("exited normally"; with the target's exit
//     code where the halt is not a clean one);
//   - a fault (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP), a watchpoint hit
//     or the time limit (SIGXCPU) while the debugger waits: a stop like a
//     breakpoint's, the target kept for inspection and resumable;
//   - the connection closes without a detach (gdb crashed, the link dropped,
//     even during a continue): the debugger is gone, and the program runs on
//     to its normal end as after a detach.
// A connection that closes before sending a single well-formed packet (a
// port probe) is a disconnect like any other, with one exception: while the
// server holds the core for its first debugger (vesko-sim --gdb-wait, core
// at reset), a probe does not release the core; the server waits on for a
// client that speaks the protocol.
//
// Bounded by design: a packet's payload holds at most kPacketSize bytes (what
// qSupported advertises); a longer one is refused, not stored. During a
// continue only Ctrl-C (0x03) means anything: other bytes are discarded as
// they arrive. The protocol itself works on a byte stream (GdbTransport), so
// that it runs without sockets in tests and under a fuzzer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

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

    // Debugger access to memory in a block (one M or X packet): where a
    // store's width matters (a peripheral register), the target may write
    // whole aligned words and halfwords. By default byte by byte.
    virtual bool writeMemoryBlock(uint32_t address, const uint8_t* bytes, size_t size) {
        for (size_t i = 0; i < size; ++i) {
            if (!writeMemory(address + static_cast<uint32_t>(i), bytes[i])) return false;
        }
        return true;
    }

    enum class Stop {
        Step,         // one instruction done
        Breakpoint,   // about to execute a breakpoint address
        Interrupted,  // the debugger asked to stop
        Watchpoint,   // an access to a watched address (lastWatch() says which)
        Fault,        // the program raised an exception (faultSignal() says which signal it is)
        TimeLimit,    // the run's time limit: a stop the debugger may continue past
        Halted,       // the program reached its final loop
        Exited,       // the run is over
    };
    // Executes one instruction.
    virtual Stop step() = 0;
    // Runs until a breakpoint address is about to execute, `interrupted`
    // returns true (asked now and then), or the program halts.
    virtual Stop resume(const std::set<uint32_t>& breakpoints, const std::function<bool()>& interrupted) = 0;

    // The exit code a Halted stop is reported with.
    virtual int exitCode() { return 0; }
    // The signal a Fault stop is reported with, in GDB's numbering.
    virtual int faultSignal() { return kSigTrap; }
    static constexpr int kSigIll = 4, kSigTrap = 5, kSigFpe = 8, kSigBus = 10, kSigSegv = 11, kSigXcpu = 24;

    // Watchpoints: kind 2 write, 3 read, 4 access (the Z packet's type) on
    // `length` bytes at `address`. Set returns false when the target has no
    // room for another (or none at all).
    virtual bool setWatchpoint(int kind, uint32_t address, uint32_t length) {
        (void)kind, (void)address, (void)length;
        return false;
    }
    virtual void clearWatchpoint(int kind, uint32_t address, uint32_t length) { (void)kind, (void)address, (void)length; }
    virtual bool hasWatchpoints() { return false; }
    struct WatchStop {
        int kind = 2;          // of the watchpoint hit
        uint32_t address = 0;  // the watchpoint's address
    };
    virtual WatchStop lastWatch() { return {}; }

    // A `monitor` command: the text to show, or nothing if the target has
    // no such commands at all.
    virtual std::optional<std::string> monitor(std::string_view command) {
        (void)command;
        return std::nullopt;
    }
};

// The byte stream to and from one debugger.
class GdbTransport {
public:
    virtual ~GdbTransport() = default;
    // Waits for bytes and puts up to `size` of them in `buffer`; returns how
    // many, 0 once the stream has ended or failed.
    virtual size_t receive(char* buffer, size_t size) = 0;
    // Whether receive() would return without waiting (bytes, or the end).
    virtual bool ready() = 0;
    // Sends all of `bytes`; false once the stream has ended or failed.
    virtual bool send(std::string_view bytes) = 0;
};

// One debugger's session: the protocol over a transport, against a target.
class GdbSession {
public:
    // Payload bytes of the longest packet taken (advertised in hexadecimal,
    // as the protocol has it).
    static constexpr size_t kPacketSize = 4096;
    // Software breakpoints held at once.
    static constexpr size_t kMaxBreakpoints = 1024;
    // What the debugger is given of the target description, per packet.
    static constexpr size_t kMaxXferChunk = kPacketSize / 2;

    GdbSession(DebugTarget& target, GdbTransport& link) : target_(target), link_(link) {}

    enum class End { Detached, Killed, TargetStopped, Disconnected };
    // Serves the debugger until the session ends (see the top of this file).
    End run();
    // Whether a well-formed packet arrived: a connection that closes without
    // one was a probe.
    bool spoke() const { return spoke_; }

private:
    // What to do after a packet's answer.
    enum class Then { Stay, Continue, Step, Detach, Kill, StopAcking };
    struct Answer {
        std::optional<std::string> reply;  // nothing: no answer now (k, or c and s, which answer when they stop)
        Then then = Then::Stay;
    };
    using Handler = Answer (GdbSession::*)(std::string_view packet);
    struct Command {
        char kind;
        Handler handler;
    };
    static const Command kCommands[];

    DebugTarget& target_;
    GdbTransport& link_;
    std::set<uint32_t> breakpoints_;
    bool noAck_ = false;
    bool spoke_ = false;
    bool gone_ = false;
    std::string lastStop_ = "S05";
    // Received and not yet looked at: one read's worth, no more.
    static constexpr size_t kChunk = 4096;
    char input_[kChunk];
    size_t inputEnd_ = 0, inputAt_ = 0;

    bool fill();                 // waits for the next read; false once the debugger is gone
    std::optional<char> next();  // the next byte, waiting for it; nothing once the debugger is gone
    std::optional<std::string> readPacket();
    bool sendRaw(std::string_view bytes);
    bool reply(const std::string& payload);
    bool interruptRequested();
    std::optional<End> runTarget(bool step);
    Answer dispatch(std::string_view packet);

    Answer stopReason(std::string_view p);
    Answer readRegisters(std::string_view p);
    Answer writeRegisters(std::string_view p);
    Answer readRegister(std::string_view p);
    Answer writeRegister(std::string_view p);
    Answer readMemory(std::string_view p);
    Answer writeMemoryHex(std::string_view p);
    Answer writeMemoryBinary(std::string_view p);
    Answer continueOrStep(std::string_view p);
    Answer continueOrStepWithSignal(std::string_view p);
    Answer breakpoint(std::string_view p);
    Answer watchpoint(std::string_view p);
    Answer monitorCommand(std::string_view p);
    Answer targetDescription(std::string_view p);
    Answer writeMemoryBytes(uint32_t address, const std::vector<uint8_t>& bytes);
    Answer accept(std::string_view p);
    Answer kill(std::string_view p);
    Answer detach(std::string_view p);
    Answer query(std::string_view p);
    Answer setting(std::string_view p);
    Answer verbose(std::string_view p);
};

class GdbServer {
public:
    explicit GdbServer(DebugTarget& target) : target_(target) {}
    ~GdbServer();
    GdbServer(const GdbServer&) = delete;
    GdbServer& operator=(const GdbServer&) = delete;

    // Listens on 127.0.0.1:port (0 picks a free port; the address is reused
    // at once after a previous run); a one-line reason on failure (port in
    // use, …).
    std::optional<std::string> listen(int port);
    int port() const { return port_; }
    // Whether a debugger is waiting to be accepted (does not block).
    bool clientWaiting() const;

    using End = GdbSession::End;
    // Serves one debugger's session and returns how it ended. With `hold`
    // (the core held for its first debugger), waits for a debugger and lets
    // probes pass; without, serves the one waiting, if any (Disconnected if
    // none or a probe), never blocking for a connection.
    End serve(bool hold = false);

    // Messages for the user (connections, refusals); stderr by default.
    std::function<void(const std::string&)> log;

private:
    DebugTarget& target_;
    int listenFd_ = -1;
    int port_ = 0;

    int acceptClient();
    void note(const std::string& message);
};

}  // namespace sim
