#include "iss/debug_target.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>

#include "regs/addresses.h"
#include "sim/board.h"

namespace iss {

namespace {


// The signal gdb shows for an exception, as a Unix program would get it.
int signalOf(uint32_t code) {
    switch (code) {
        case kExcAdEL:
        case kExcAdES: return sim::DebugTarget::kSigSegv;
        case kExcIBE:
        case kExcDBE: return sim::DebugTarget::kSigBus;
        case kExcRI:
        case kExcCpU: return sim::DebugTarget::kSigIll;
        case kExcOv: return sim::DebugTarget::kSigFpe;
        default: return sim::DebugTarget::kSigTrap;  // break, trap, anything else
    }
}

constexpr const char* kMonitorHelp =
    "monitor commands:\n"
    "  help              this list\n"
    "  reset             the core back to its reset state, at 0xbfc00000 (memory and the\n"
    "                    peripherals keep theirs; board time runs on)\n"
    "  time              board time, in milliseconds and in cycles of the 80 MHz system clock\n"
    "  registers NAME... peripheral registers by their data-sheet names (U1STA, PORTD, ...),\n"
    "                    read without side effects\n";

}  // namespace

MachineDebugTarget::MachineDebugTarget(Machine& machine, uint64_t limit) : m_(machine), limit_(limit), budget_(limit) {
    m_.cpu.stopAtFaults = true;
}

MachineDebugTarget::~MachineDebugTarget() { release(); }

void MachineDebugTarget::release() {
    Cpu& c = m_.cpu;
    beforeRunning();  // a fault shown goes on into its vector
    watches_.clear();
    applyWatchpoints();
    c.stopAtFaults = false;
    c.faultRaised.reset();
    c.watchHit.reset();
}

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

// KSEG0/KSEG1 addresses of RAM and flash. The debugger may write flash as
// well as RAM (a load, software breakpoints): the core decodes the words
// written afresh.
uint8_t* MachineDebugTarget::memory(uint32_t address) {
    if (!pic32::inKseg01(address)) return nullptr;
    uint32_t phys = pic32::physicalAddress(address);
    if (phys - kRamPhys < m_.ram.size()) return &m_.ram[phys - kRamPhys];
    if (phys - kProgramFlashPhys < m_.programFlash.size()) return &m_.programFlash[phys - kProgramFlashPhys];
    if (phys - kBootFlashPhys < m_.bootFlash.size()) return &m_.bootFlash[phys - kBootFlashPhys];
    return nullptr;
}

// A KSEG0/KSEG1 address of a peripheral register.
bool MachineDebugTarget::peripheral(uint32_t address, uint32_t& phys) const {
    if (!pic32::inKseg01(address)) return false;
    phys = pic32::physicalAddress(address);
    return pic32::inSfrWindow(phys) && m_.board.bus.decode(phys & ~3u).peripheral != nullptr;
}

bool MachineDebugTarget::readMemory(uint32_t address, uint8_t& byte) {
    if (uint8_t* p = memory(address)) {
        byte = *p;
        return true;
    }
    uint32_t phys;
    if (!peripheral(address, phys)) return false;
    // The register's value as the model holds it, without the side effects
    // of a program's read (a receive FIFO popped); companions read 0.
    sim::Bus::Decoded d = m_.board.bus.decode(phys & ~3u);
    uint32_t word = d.companion != 0 ? 0 : d.peripheral->peek(d.index) & d.peripheral->registers()[d.index].implemented;
    byte = static_cast<uint8_t>(word >> ((phys & 3u) * 8));
    return true;
}

bool MachineDebugTarget::writeMemory(uint32_t address, uint8_t byte) { return writeMemoryBlock(address, &byte, 1); }

// Peripheral registers are written through the bus, as a program's stores
// would (companions, read-only bits, the model's reaction): whole aligned
// words and halfwords where the block covers them, single bytes elsewhere.
bool MachineDebugTarget::writeMemoryBlock(uint32_t address, const uint8_t* bytes, size_t size) {
    size_t i = 0;
    while (i < size) {
        uint32_t a = address + static_cast<uint32_t>(i);
        if (uint8_t* p = memory(a)) {
            *p = bytes[i];
            m_.cpu.codeWritten(pic32::physicalAddress(a), 1);
            ++i;
            continue;
        }
        uint32_t phys;
        if (!peripheral(a, phys)) return false;
        unsigned width = (a % 4 == 0 && size - i >= 4) ? 4 : (a % 2 == 0 && size - i >= 2) ? 2 : 1;
        uint32_t value = 0;
        for (unsigned k = 0; k < width; ++k) value |= static_cast<uint32_t>(bytes[i + k]) << (8 * k);
        m_.board.bus.write(a, value, width);
        i += width;
    }
    return true;
}

// --- running ---

// A fault being shown goes on into its vector (unless the debugger moved
// the PC: then the program runs on from there, the exception dropped); a
// limit reached gives the program as much time again.
void MachineDebugTarget::beforeRunning() {
    Cpu& c = m_.cpu;
    if (entered_) {
        const Entered& e = *entered_;
        if (c.pc == e.faultPc) {
            if (e.setSwitched) std::swap(c.r, c.otherSet);
            c.cp0.srsCtl = e.srsCtl;
            c.pc = e.pc;
            c.npc = e.npc;
            c.delayPc = e.delayPc;
        } else {
            c.cp0.status &= ~kStatusEXL;
        }
        entered_.reset();
    }
    if (c.cycles >= limit_) limit_ = c.cycles + std::min(budget_, UINT64_MAX - c.cycles);
    c.faultRaised.reset();
    c.watchHit.reset();
}

// A fault or a watchpoint the core noted during the last step or run.
// After the core ran: what the debugger must hear, a halt, or the limit.
std::optional<sim::DebugTarget::Stop> MachineDebugTarget::stopAfterRun() {
    if (std::optional<Stop> s = debuggerStop()) return s;
    if (last_ == Cpu::Stop::Halted) return Stop::Halted;
    if (m_.cpu.cycles >= limit_) return Stop::TimeLimit;
    return std::nullopt;
}

std::optional<sim::DebugTarget::Stop> MachineDebugTarget::debuggerStop() {
    Cpu& c = m_.cpu;
    if (c.faultRaised) {
        signal_ = signalOf(*c.faultRaised);
        c.faultRaised.reset();
        showFault();
        return Stop::Fault;
    }
    if (c.watchHit) {
        const Watch& w = watches_[std::min(c.watchHit->index, watches_.size() - 1)];
        // An access watchpoint says which way it went: gdb reads "awatch"
        // as either.
        watchStop_ = {w.kind, w.address};
        c.watchHit.reset();
        return Stop::Watchpoint;
    }
    return std::nullopt;
}

// The exception has been entered (EPC, Cause, BadVAddr and Status as the
// handler will see them); the debugger is shown the faulting instruction
// with the program's registers, for a backtrace at the fault.
void MachineDebugTarget::showFault() {
    Cpu& c = m_.cpu;
    Entered e;
    e.faultPc = c.curPc;
    e.pc = c.pc;
    e.npc = c.npc;
    e.delayPc = c.delayPc;
    e.srsCtl = c.cp0.srsCtl;
    unsigned css = e.srsCtl & 15u, pss = (e.srsCtl >> 6) & 15u;
    // The entry switched register sets (BEV = 0, a shadow set for
    // exceptions); a fault inside a handler halts the core and switches none.
    e.setSwitched = last_ != Cpu::Stop::Halted && !(c.cp0.status & kStatusBEV) && css != pss;
    if (e.setSwitched) {
        std::swap(c.r, c.otherSet);
        c.cp0.srsCtl = (e.srsCtl & ~15u) | pss;
    }
    c.pc = e.faultPc;
    c.npc = e.faultPc + 4;
    entered_ = e;
}

sim::DebugTarget::Stop MachineDebugTarget::step() {
    Cpu& c = m_.cpu;
    beforeRunning();
    last_ = c.step(limit_);
    if (std::optional<Stop> s = debuggerStop()) return *s;
    if (last_ == Cpu::Stop::Halted) return Stop::Halted;
    if (c.cycles >= limit_) return Stop::TimeLimit;
    return Stop::Step;
}

sim::DebugTarget::Stop MachineDebugTarget::resume(const std::set<uint32_t>& breakpoints,
                                                  const std::function<bool()>& interrupted) {
    Cpu& c = m_.cpu;
    beforeRunning();
    // Jumping over a waiting loop would jump over its accesses (watchpoints)
    // and its instructions (breakpoints).
    bool skip = c.skipLoops;
    if (!watches_.empty() || !breakpoints.empty()) c.skipLoops = false;
    Stop result;
    if (breakpoints.empty()) {
        // Nothing to look for at each instruction: run in slices at full
        // speed (the core itself stops at a fault or a watched access).
        for (;;) {
            last_ = c.run(std::min(limit_, c.cycles + 4'000'000));
            if (std::optional<Stop> s = stopAfterRun()) {
                result = *s;
                break;
            }
            if (interrupted()) {
                result = Stop::Interrupted;
                break;
            }
        }
    } else {
        // Step off a breakpoint we are stopped at, then watch every instruction.
        for (uint64_t n = 0;; ++n) {
            last_ = c.step(limit_);
            if (std::optional<Stop> s = stopAfterRun()) {
                result = *s;
                break;
            }
            if (breakpoints.count(c.pc)) {
                result = Stop::Breakpoint;
                break;
            }
            if ((n & 0x3FFF) == 0x3FFF && interrupted()) {
                result = Stop::Interrupted;
                break;
            }
        }
    }
    c.skipLoops = skip;
    return result;
}

// --- watchpoints ---

bool MachineDebugTarget::setWatchpoint(int kind, uint32_t address, uint32_t length) {
    if (kind < 2 || kind > 4 || length == 0) return false;
    for (const Watch& w : watches_) {
        if (w.kind == kind && w.address == address && w.length == length) return true;
    }
    if (watches_.size() >= kMaxWatchpoints) return false;
    watches_.push_back({kind, address, length});
    applyWatchpoints();
    return true;
}

void MachineDebugTarget::clearWatchpoint(int kind, uint32_t address, uint32_t length) {
    std::erase_if(watches_, [&](const Watch& w) { return w.kind == kind && w.address == address && w.length == length; });
    applyWatchpoints();
}

// The core watches physical bytes: a variable is hit through KSEG0 and
// KSEG1 alike.
void MachineDebugTarget::applyWatchpoints() {
    std::vector<Cpu::Watchpoint> core;
    for (const Watch& w : watches_) {
        uint32_t phys = pic32::foldKseg01(w.address);
        core.push_back({phys, std::min(w.length, UINT32_MAX - phys), w.kind != 2, w.kind != 3});
    }
    m_.cpu.setWatchpoints(std::move(core));
}

// --- monitor commands ---

std::optional<std::string> MachineDebugTarget::monitor(std::string_view command) {
    std::vector<std::string> words;
    std::string word;
    for (char ch : command) {
        if (std::isspace(static_cast<unsigned char>(ch))) {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += ch;
        }
    }
    if (!word.empty()) words.push_back(word);
    Cpu& c = m_.cpu;
    char buf[160];
    if (words.empty() || words[0] == "help") return std::string(kMonitorHelp);
    if (words[0] == "time" && words.size() == 1) {
        std::snprintf(buf, sizeof buf, "board time: %.6f ms (%llu cycles)\n",
                      static_cast<double>(c.cycles) * 1000.0 / sim::kSysClockHz,
                      static_cast<unsigned long long>(c.cycles));
        return std::string(buf);
    }
    if (words[0] == "reset" && words.size() == 1) {
        // The core's reset, with board time going on: Count starts again
        // from 0, and the timer match follows.
        uint64_t now = c.cycles;
        entered_.reset();
        c.reset();
        c.cycles = now;
        c.writeCp0(9, 0, 0);
        c.writeCp0(11, 0, 0);
        c.stopAtFaults = true;
        c.faultRaised.reset();
        c.watchHit.reset();
        applyWatchpoints();
        return std::string("core reset: PC at 0xbfc00000\n");
    }
    if (words[0] == "registers" && words.size() > 1) {
        std::string out;
        for (size_t i = 1; i < words.size() && i <= 64; ++i) {
            std::string name = words[i];
            for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            try {
                std::snprintf(buf, sizeof buf, "%s = 0x%08x\n", name.c_str(), m_.board.peek(name));
                out += buf;
            } catch (const std::out_of_range&) {
                out += "no register " + name.substr(0, 64) + "\n";
            }
        }
        return out;
    }
    return "unknown monitor command '" + std::string(command.substr(0, 64)) + "' (monitor help lists them)\n";
}

// --- the run ---

DebuggerRun runUnderDebugger(Machine& machine, uint64_t limit, uint64_t attachedLimit, int port, bool wait,
                             const std::string& name) {
    MachineDebugTarget target(machine, attachedLimit);
    target.release();  // nobody attached yet: the program runs as without a debugger
    sim::GdbServer server(target);
    if (auto error = server.listen(port)) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), error->c_str());
        return {DebuggerRun::End::Failed};
    }
    std::fprintf(stderr, "%s: gdb: listening on 127.0.0.1:%d\n", name.c_str(), server.port());
    std::fflush(stderr);
    server.log = [name](const std::string& m) { std::fprintf(stderr, "%s: %s\n", name.c_str(), m.c_str()); };
    Cpu& cpu = machine.cpu;
    bool serve = wait;
    bool hold = wait;  // at reset until a debugger speaks: a port probe does not release the core
    for (;;) {
        if (serve) {
            target.attach();
            sim::GdbServer::End end = server.serve(hold);
            target.release();
            hold = false;
            if (end == sim::GdbServer::End::TargetStopped) return {DebuggerRun::End::Stopped, target.lastStop()};
            if (end == sim::GdbServer::End::Killed) {
                std::fprintf(stderr, "%s: program killed by the debugger\n", name.c_str());
                return {DebuggerRun::End::Killed, target.lastStop()};
            }
            serve = false;  // detached: run on, watching for the next debugger
        }
        Cpu::Stop s = cpu.run(std::min(limit, cpu.cycles + 400'000));
        if (s == Cpu::Stop::Halted || cpu.cycles >= limit) return {DebuggerRun::End::Stopped, s};
        serve = server.clientWaiting();
    }
}

}  // namespace iss
