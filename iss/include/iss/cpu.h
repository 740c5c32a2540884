// The M4K core of the PIC32MX: MIPS32 Release 2 integer pipeline with
// fixed-mapping MMU, coprocessor 0, precise exceptions and the core timer,
// interpreting predecoded instructions.
//
// Memory: the core owns fast paths to the plain memories (RAM, program and
// boot flash) it is given as regions, and sends the peripheral register
// window (pic32::inSfrWindow, regs/addresses.h) to the board's bus, after bringing
// the board's clock up to the core's cycle count (peripheral state is
// computed from the time it is read at). Any other address is a bus error.
// Translation is the M4K's fixed mapping: KSEG0/KSEG1 fold onto physical
// 0-512 MB, KSEG2/3 map 1:1, kuseg maps to physical 0x40000000 and up (1:1
// while Status.ERL is set); user mode reaching above 0x80000000 is an
// address error.
//
// Reset state (a power-on reset): PC 0xBFC00000; Status 0x00400004 (BEV,
// ERL; SR clear); Cause 0; EBase 0x80000000; PRId 0x00018765 (MIPS
// Technologies, M4K, revision 0x65: our choice); Config 0xA4010582 (fixed
// mapping, release 2, KSEG0 uncached), Config1 0x80000001 (Config2 follows;
// no TLB, caches, watch registers, MIPS16e or FPU; EP: EJTAG present),
// Config2 0x80000000, Config3 0x00000060 (vectored interrupts, external
// interrupt controller); IntCtl 0xE0000000 (IPTI, ignored in EIC mode; vector
// spacing 0); SRSCtl 0x04000000 (HSS = 1: one shadow set, the current set 0);
// Count 0 and Compare 0; the general registers of both sets, HI and LO 0.
//
// Interrupts (external interrupt controller mode, as the PIC32's core is
// wired): the board's interrupt controller pushes its request through
// onRequestChanged, and Cause.RIPL (bits 10-15) follows its priority. At an
// instruction boundary the core takes it when RIPL > Status.IPL (bits 10-15),
// IE = 1, EXL = ERL = 0 and not in debug mode, at BEV = 1: 0xBFC00400 (IV = 1)
// or 0xBFC00380; BEV = 0: EBase + 0x200 + vector x IntCtl.VS x 32 (IV = 1) or
// EBase + 0x180. A request whose shadowSet is 1 runs on the shadow set
// (SRSCtl.PSS = CSS, CSS = 1; eret returns CSS = PSS; with BEV = 0, as the
// architecture switches sets). The core timer sets Cause.TI and raises the
// controller's CT flag (IRQ 0) at the cycle Count reaches Compare; writing
// Compare clears TI, software clears CTIF. Software interrupts: setting
// Cause.IP0 or IP1 raises CS0 or CS1 (IRQ 1, 2) on its rising edge. WAIT
// sleeps until a request above IPL exists, the time jumping to the next board
// event or timer match; the interrupt then returns past the WAIT.
// The fast loop stops at the next board event, so a peripheral's interrupt
// is taken at the instruction boundary its event falls on.
//
// Cycle model (board time is the core's cycle count):
//   - every instruction issues in 1 cycle;
//   - loads from flash add CHECON.PFMWS wait states (7 from reset, 2 once
//     the start-up code has set it); instruction fetches from flash add them
//     too unless the prefetch cache serves them, and none if it does: its
//     prefetch of the next 16-byte line and its 16 lines keep straight code
//     and the firmware's loops fed, and its misses are not modelled.
//     CHECON.PREFEN says which fetches it serves: 00 none, 01 those through
//     cacheable addresses (KSEG0 while Config.K0 = 3, cacheable), 10 those
//     through any other (KSEG1, K0 = 2, kuseg), 11 all (Machine follows
//     CHECON, the board's PrefetchCache); RAM adds none;
//   - a load or store of a peripheral register adds kPeripheralCycles (one
//     peripheral-bus clock, 4 SYSCLK, in all, as the host model charges);
//   - MUL adds 2 cycles; MULT/MULTU/MADD/MADDU/MSUB/MSUBU add 1;
//   - DIV/DIVU take 11, 19, 27 or 35 cycles in all, by how many bytes of the
//     dividend are significant (the divider's early-in check); the cost is
//     charged at the divide, as if its result were read at once;
//   - load-use slips and branch penalties are not modelled;
//   - taking an interrupt costs kInterruptLatencyCycles (8) beyond the
//     instruction it comes after: our figure for the M4K's 5-stage pipeline
//     flushed and refilled from the vector (the core's documentation puts
//     the request-to-handler latency at about ten cycles, of which the
//     instruction boundary and the vector's first fetch are charged
//     already); other exceptions cost nothing extra.
// Count advances once every 2 cycles; a write of Count moves its origin.
//
// Left out: caches (CACHE and PREF are no-ops), the interrupt compatibility
// and vectored modes without the controller (Config3.VEIC is 1; Status.IM1..0
// are stored and mask nothing), more than one shadow set, MIPS16e, EJTAG
// beyond DERET/SDBBP entering and leaving debug mode, Cause.DC (Count never
// stops).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "iss/interpreter.h"
#include "iss/isa.h"
#include "iss/loop_skipper.h"
#include "iss/translator.h"

namespace sim {
class Board;
}

namespace iss {

inline constexpr unsigned kFlashWaitStates = 7;  // CHECON.PFMWS at reset
inline constexpr unsigned kPeripheralCycles = 3;  // beyond the instruction's own cycle
inline constexpr unsigned kInterruptLatencyCycles = 8;  // taking an interrupt (see the cycle model)

enum ExcCode : uint32_t {
    kExcInt = 0,
    kExcAdEL = 4,
    kExcAdES = 5,
    kExcIBE = 6,
    kExcDBE = 7,
    kExcSys = 8,
    kExcBp = 9,
    kExcRI = 10,
    kExcCpU = 11,
    kExcOv = 12,
    kExcTr = 13,
};

// The general-purpose registers: $0 reads 0 whatever is written to it.
struct GeneralRegisters {
    uint32_t r[32] = {};
    uint32_t operator[](unsigned n) const { return r[n]; }
    void set(unsigned n, uint32_t v) {
        r[n] = v;
        r[0] = 0;
    }
};

// Executes a decoded instruction that has not been decoded yet: decodes it
// in place, then runs it.
void decodeAndExecute(Cpu& cpu, const Decoded& d);

// Decoded entries come in pages of 4 KiB of code, made on first execution
// there: a run that executes a few hundred instructions decodes a few pages,
// not the whole of flash.
inline constexpr unsigned kCodePageShift = 12;
inline constexpr uint32_t kCodePageWords = 1u << (kCodePageShift - 2);
// A block: the straight run of instructions from an entry up to the next
// branch (its body), then the branch and its delay slot (its tail), all in
// one page; the fast loop settles the PC pair, the cycle and the
// instruction count once for a whole body.
struct BlockInfo {
    uint32_t generation;  // valid while equal to its page's blockGeneration
    uint16_t body;        // instructions before the branch
    bool tail;            // a branch and its delay slot follow in the page
    uint32_t bodyCost;    // the body's cycles, issue plus fetch wait states
    uint32_t runs;        // times run by the interpreter since it was built
    TranslatedFn code;    // its translation, once made (Engine::Translate)
    TranslatedFn chain;   // the translation's entry for a jump from another: checks first that it may run
};
struct CodePage {
    std::array<Decoded, kCodePageWords> code;
    std::array<BlockInfo, kCodePageWords> blocks;  // for a block starting at each entry
    uint32_t blockGeneration = 1;  // advanced when an entry of the page is decoded afresh
    uint32_t first = 0;  // index of its first word in the region

    // Each page is memory mapped for it alone, zero until written: its blocks
    // start with generation 0 without a pass over them, and a page made for
    // a few blocks touches only their share of its 56 KiB (each first touch
    // of 4 KiB is a page fault, a few microseconds of a short run).
    static void* operator new(size_t size);
    static void operator delete(void* page, size_t size);
};

// A plain memory the core reaches directly.
struct Region {
    uint32_t phys = 0;
    uint32_t size = 0;
    uint8_t* bytes = nullptr;
    bool writable = false;
    unsigned waitStates = 0;  // added to each load
    // Added to each instruction fetched from it, through a cacheable address
    // (KSEG0 while Config.K0 = 3) and through any other.
    unsigned cachedFetchWaitStates = 0, uncachedFetchWaitStates = 0;
    unsigned decodedWaitStates = 0;  // the fetch wait its decoded entries were charged
    // The page table: pages[i] is the decoded page of the region's i-th
    // 4 KiB while it is current, null until it next executes (at first and
    // after the whole region's code was invalidated: a reset, new fetch wait
    // states). A page made current again is refilled with undecoded entries.
    std::vector<CodePage*> pages;
    uint32_t currentPages = 0;  // how many of them are not null: with none, a store decodes nothing afresh
    std::vector<std::unique_ptr<CodePage>> storage;  // the pages, kept once made
};

struct Cp0 {
    uint32_t status = 0, intCtl = 0, srsCtl = 0, cause = 0, epc = 0, prid = 0, ebase = 0;
    uint32_t config[4] = {};
    uint32_t debug = 0, depc = 0, errorEpc = 0, badVAddr = 0, compare = 0, hwrEna = 0, desave = 0;
    uint32_t countBias = 0;  // Count = cycles / 2 + countBias
};

// Status and Cause bits.
inline constexpr uint32_t kStatusIE = 1u << 0, kStatusEXL = 1u << 1, kStatusERL = 1u << 2, kStatusUM = 1u << 4,
                          kStatusBEV = 1u << 22, kStatusCU0 = 1u << 28;
inline constexpr uint32_t kCauseBD = 1u << 31, kCauseTI = 1u << 30, kCauseIV = 1u << 23;
inline constexpr unsigned kIplShift = 10;  // Status.IPL and Cause.RIPL, bits 10-15
inline constexpr uint32_t kIplMask = 0x3Fu << kIplShift;
// SRSCtl fields: HSS (highest shadow set), EICSS, ESS, PSS, CSS.
inline constexpr unsigned kSrsHssShift = 26, kSrsEssShift = 12, kSrsPssShift = 6, kSrsCssShift = 0;
inline constexpr uint32_t kDebugDM = 1u << 30;

// Architectural state as one value. `r` is the register set in use
// (SRSCtl.CSS), `otherSet` the one not in use (the shadow set while CSS = 0).
struct ArchState {
    GeneralRegisters r;
    GeneralRegisters otherSet;
    uint32_t hi = 0, lo = 0;
    uint32_t pc = 0, npc = 0;
    uint32_t curPc = 0;     // address of the instruction being executed
    uint32_t delayPc = 1;   // address of the delay slot of the last branch executed
    bool llBit = false;
    Cp0 cp0;
};

// How the fast loop runs blocks: translated to host code (see
// translator.h), or interpreted (the reference). Single steps, traces and
// debugger stops always run on the interpreter; the two give the same state
// at every instruction boundary, to the cycle.
enum class Engine : uint8_t { Interpret, Translate };
// Whether this host has the translator (x86-64); elsewhere Translate runs
// the interpreter.
bool translatorAvailable();

class Cpu : public ArchState {
public:
    explicit Cpu(sim::Board& board);
    ~Cpu();
    Cpu(const Cpu&) = delete;
    Cpu& operator=(const Cpu&) = delete;

    // Plain memories, given before reset (their arrays must outlive the core).
    void addRegion(uint32_t phys, std::vector<uint8_t>& bytes, bool writable, unsigned waitStates);
    // New wait states for the region at `phys` (the flash after a CHECON
    // write), for fetches through cacheable and uncached addresses:
    // instructions already decoded there are decoded afresh, with their new
    // cost, when next fetched.
    void setRegionTiming(uint32_t phys, unsigned cachedFetchWaitStates, unsigned uncachedFetchWaitStates,
                         unsigned loadWaitStates);
    // Memory written behind the core's back (a debugger): the instructions
    // decoded from those bytes are decoded afresh.
    void codeWritten(uint32_t phys, uint32_t size);
    // Reset: Status BEV = ERL = 1, PC at 0xBFC00000, every other register as
    // the M4K leaves it; cycle and instruction counts to 0.
    void reset();

    enum class Stop { Halted, TimeLimit, Step, Interrupted };
    // Runs until the program halts (a branch to itself with nothing that can
    // interrupt it) or the cycle count reaches `limit`.
    Stop run(uint64_t limit);
    // For a debugger: executes one instruction (a pending interrupt is taken
    // first, so the step runs the handler's first instruction); Step, or
    // Halted/TimeLimit. Breakpoints and runs to them are the debugger
    // target's (MachineDebugTarget::step and resume, debug_target.h).
    Stop step(uint64_t limit);

    // Jumping over loops that only wait (see loop_skip.cpp); off: every
    // instruction runs, with the same results.
    bool skipLoops = true;
    // Blocks in the fast loop (see Interpreter::runBlock); off: it single-steps, the
    // reference the block engine is tested against.
    bool runBlocks = true;
    Engine engine = Engine::Translate;
    // A block is translated once the interpreter has run it this often:
    // translating one costs about as much as interpreting it a few hundred
    // times, so code that runs less (start-up, a program's setup, its
    // waiting loops, which are skipped) stays interpreted. Tests set 1 to
    // translate everything.
    uint32_t translateAfterRuns = 512;
    // A translation renders the blocks its branch leads to after its own
    // (parts, see translator.cpp) once this many translated blocks have run:
    // until then each translation holds its own block alone. Firmware whose
    // loops run a few thousand rounds in all is translated for less (some
    // 7 % of Vesko_part3's run); a program that computes, past the mark, has
    // its translations dropped and made again with parts. Tests set 0 for
    // parts from the first.
    uint64_t partsAfterBlocks = uint64_t{1} << 16;
    bool translationParts() const { return partsOn_ || partsAfterBlocks == 0; }
    // The translations' buffer: when full, every translation is dropped and
    // it starts again (made on the first translation, so set before).
    size_t translationBufferBytes = size_t{32} << 20;
    // Trace: one line per instruction executed (address, word, disassembly,
    // registers written), up to traceLimit lines.
    std::function<void(const std::string&)> trace;
    uint64_t traceLimit = UINT64_MAX;

    // The architectural state is the ArchState base (one value: the loop
    // skipper saves and restores it as one copy).
    uint64_t cycles = 0;
    uint64_t instructions = 0;
    uint64_t skippedInstructions = 0;  // of which accounted by skipping loops
    uint64_t exceptionsTaken = 0;  // interrupts among them
    uint64_t interruptsTaken = 0;
    uint64_t translatedBlocks = 0;  // blocks run as translated code
    uint64_t translationsMade = 0;  // blocks translated (again after their code changed)
    uint64_t translationFlushes = 0;  // times the translations' buffer was full and started again
    size_t translatedCodeBytes() const { return translator_ ? translator_->bytesUsed() : 0; }
    // Set when the program ran into an exception it has no handler for: the
    // core halted (a `b .`, or WAIT with nothing to wake it, or a vector it
    // cannot execute) inside an exception or interrupt it had not returned
    // from with eret, or a second exception was raised while EXL was still
    // set from the first, before any eret (the core stops there). It holds
    // the exception entered from normal running, as the core stood when it
    // was raised. A handler that returns with eret handles its exception.
    struct Fault {
        uint32_t pc = 0, word = 0, code = 0, badVAddr = 0, coprocessor = 0;
        bool fetched = false, delaySlot = false;
        GeneralRegisters regs;
        uint32_t hi = 0, lo = 0;
    };
    std::optional<Fault> firstFault;
    // Set when the core stopped at an exception vector it cannot execute:
    // the instruction at the vector (or its fetch) raised an exception while
    // Status.EXL was still set from an earlier one. Such a core would take
    // the same exception at the same vector again, with every register as it
    // was, for ever (EXL keeps interrupts out); it halts instead (run()
    // returns Halted). Erased flash at the vector (0xFFFFFFFF, a reserved
    // instruction), a vector in no memory and a vector whose first
    // instruction faults all end so.
    bool stuckInVector = false;
    // The instruction word at a virtual address, without side effects.
    bool peekCode(uint32_t vaddr, uint32_t& word);

    // --- for a debugger (debug_target.cpp) ---
    // Watchpoints on physical byte ranges: a load or store of the program
    // (not a loop-skipping trial) touching one is noted in watchHit, the
    // first since the debugger cleared it, and ends run() after that
    // instruction. While any is set the memory windows stay empty, so that
    // every data access takes the slow path, which checks them; without
    // any, the fast path is untouched.
    struct Watchpoint {
        uint32_t phys = 0, length = 0;
        bool reads = false, writes = false;
    };
    struct WatchHit {
        size_t index = 0;  // into the watchpoints set
        uint32_t phys = 0;
        bool write = false;
    };
    void setWatchpoints(std::vector<Watchpoint> watchpoints);
    std::optional<WatchHit> watchHit;
    // With stopAtFaults, an exception other than an interrupt or a system
    // call is noted in faultRaised (its code) as it is taken, and ends run()
    // before the vector's first instruction.
    bool stopAtFaults = false;
    std::optional<uint32_t> faultRaised;

    uint32_t count() const { return static_cast<uint32_t>(cycles / 2) + cp0.countBias; }
    bool kernelMode() const {
        return !(cp0.status & kStatusUM) || (cp0.status & (kStatusEXL | kStatusERL)) || (cp0.debug & kDebugDM);
    }

    // --- used by the instruction semantics ---
    void raise(uint32_t code, uint32_t coprocessor = 0);
    void addressError(uint32_t vaddr, bool store);
    bool load(uint32_t vaddr, unsigned size, uint32_t& out);
    bool store(uint32_t vaddr, unsigned size, uint32_t value);
    // Their direct paths: an aligned access to the plain memory of the read
    // (write) window, which changes nothing else: no cycles added, the time
    // not looked at. False, with nothing done, where load (store) takes
    // another path.
    bool readDirect(uint32_t vaddr, unsigned size, uint32_t& out) const;
    bool writeDirect(uint32_t vaddr, unsigned size, uint32_t value);
    // Unaligned-word pieces: aligned word access without an alignment check.
    bool loadWordAt(uint32_t vaddr, uint32_t& out) { return load(vaddr & ~3u, 4, out); }
    void branchTo(uint32_t target) {
        delayPc = pc;
        npc = target;
    }
    void noBranch() { delayPc = pc; }
    void annulDelaySlot() {
        delayPc = 1;
        pc = npc;
        npc = pc + 4;
    }
    bool inDelaySlot() const { return curPc == delayPc; }
    uint32_t readCp0(unsigned reg, unsigned sel);
    void writeCp0(unsigned reg, unsigned sel, uint32_t value);
    void eret();
    void deret();
    void debugBreak();
    void waitForInterrupt();
    // RDPGPR/WRPGPR: a register of the previous set (SRSCtl.PSS).
    uint32_t previousSetRegister(unsigned n) const;
    void setPreviousSetRegister(unsigned n, uint32_t value);
    void haltLoop(const Decoded& d);  // b . with a nop delay slot
    // A backward branch taken: after a poll (a peripheral register or Count
    // read since the last one), the loop it closes may be jumped over.
    void pollBranch(const Decoded& d, bool taken, uint32_t target) {
        if (pollHint_) [[unlikely]] pollLoop(d, taken, target);
    }
    void attention() {  // leave the fast loop at the next instruction
        stopAt_ = 0;
        bodyLimit_ = 0;
    }
    // Inside a block's body the PC pair, the cycle and the instruction count
    // are settled at its end: whatever observes them (or the time) calls this
    // first, which settles them at the instruction executing, and the block
    // ends after it.
    void settle() {
        if (inBody_) [[unlikely]] settleBody();
    }
    void noteCount() { pollHint_ = true; }
    void divideCycles(uint32_t dividend, bool isSigned);
    void decodeEntry(Decoded& d);

    sim::Board& board() { return board_; }

private:
    friend class Interpreter;
    friend class Translator;
    friend class LoopSkipper;

    struct Window {
        uint32_t vbase = 0, size = 0, words = 0;
        uint8_t* bytes = nullptr;
        CodePage* const* pages = nullptr;  // the region's page table
        uint64_t waitStates = 0;  // as wide as the cycle count: translated code adds it as it stands
        Region* region = nullptr;
    };

    sim::Board& board_;
    std::vector<Region> regions_;
    Window fetch_, read_, write_;
    Window readBefore_;  // the read window before the last change: loads alternating between two memories
    CodePage* fetchPage_ = nullptr;  // the page of the instruction being executed
    // The body being executed (see settle): its first entry and address;
    // cycles holds its start plus the cycles its instructions added beyond
    // their cost, and the body ends once cycles reaches bodyLimit_.
    bool inBody_ = false;
    uint64_t bodyLimit_ = 0;
    const Decoded* bodyHead_ = nullptr;
    uint32_t bodyPc_ = 0;
    uint64_t stopAt_ = 0;
    uint64_t limit_ = 0;
    uint64_t timerMatchAt_ = UINT64_MAX;
    bool halted_ = false;
    bool pollHint_ = false;
    bool sleeping_ = false;  // in WAIT, until a request above IPL
    std::optional<Fault> entered_;  // the exception entered from normal running, until its eret
    unsigned open_ = 0;             // exceptions entered and not returned from
    bool trial_ = false;
    bool trialFailed_ = false;
    uint64_t traced_ = 0;
    std::vector<Watchpoint> watchpoints_;
    void checkWatch(uint32_t phys, unsigned size, bool write);

    Interpreter interpreter_{*this};  // the loop that executes instructions (interpreter.cpp)
    LoopSkipper loopSkipper_{*this};  // jumping over waiting loops (loop_skip.cpp)

    std::unique_ptr<Translator> translator_;  // made on first use
    TranslatedFn translateBlock(CodePage& page, unsigned index);
    // Every translation dropped; a block that had one is translated again at
    // its next run if `soon`, else once it has run as often again.
    void dropTranslations(bool soon);
    bool partsOn_ = false;  // partsAfterBlocks reached (translationParts)

    void flushWindows() {
        fetch_ = read_ = readBefore_ = write_ = Window{};
        codeChanged();
    }
    // The fetch window moved, or a page left the table or has code made
    // afresh: the stop comes forward to now, so that translated code, which
    // jumps between the blocks of a window without looking them up again
    // while the stop is ahead, goes back to dispatch (which does) at its
    // next block. The interpreter only ends its loop there, as at any stop.
    void codeChanged() { stopAt_ = 0; }
    // The physical address of `vaddr` in the current mode (false where it has none).
    bool translate(uint32_t vaddr, uint32_t& phys);
    bool cacheable(uint32_t vaddr) const;
    Region* regionAt(uint32_t phys, unsigned size);
    Decoded* fetchSlow();
    CodePage* makePageCurrent(Region& rg, size_t page);
    void invalidateCode(Region& rg);
    void codeStored(CodePage& page, Decoded& entry);
    void prepareEntry(Decoded& d);
    void pollLoop(const Decoded& d, bool taken, uint32_t target);
    void leaveBody(const Decoded* last, uint32_t next);
    void settleBody();
    bool loadSlow(uint32_t vaddr, unsigned size, uint32_t& out);
    static unsigned entryIndex(uint32_t off);
    CodePage* decodedPageAt(uint32_t off) const;
    static void putBytes(uint8_t* p, unsigned size, uint32_t value);
    bool storeSlow(uint32_t vaddr, unsigned size, uint32_t value);
    void takeException(uint32_t code, uint32_t coprocessor, bool interrupt);
    void updateTimer();
    void scheduleTimer();
    bool interruptPending() const;
    bool interruptPossible() const;
    void requestChanged();
    bool beginBoundary(uint64_t limit);
    void takeInterrupt();
    void switchSet(unsigned set);
    void unhandled();
    void syncBoard();
    uint64_t nextStop(uint64_t limit) const;
};

// A fault for people: what was raised where, the instruction disassembled
// and the registers, on a few lines.
std::string faultReport(const Cpu::Fault& fault);

// Fast paths: an aligned access inside the memory last used in kernel mode.
inline bool Cpu::readDirect(uint32_t vaddr, unsigned size, uint32_t& out) const {
    uint32_t off = vaddr - read_.vbase;
    if ((vaddr & (size - 1)) != 0 || off >= read_.size) [[unlikely]] return false;
    const uint8_t* p = read_.bytes + off;
    if (size == 4) out = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    else if (size == 2) out = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
    else out = p[0];
    return true;
}

inline bool Cpu::load(uint32_t vaddr, unsigned size, uint32_t& out) {
    if (readDirect(vaddr, size, out)) [[likely]] {
        cycles += read_.waitStates;
        return true;
    }
    if (vaddr & (size - 1)) {
        addressError(vaddr, false);
        return false;
    }
    return loadSlow(vaddr, size, out);
}

// The entry of the word at `off` of a window within its page.
inline unsigned Cpu::entryIndex(uint32_t off) { return (off >> 2) & (kCodePageWords - 1); }

// The page of the word at `off` in the write window if that word has been
// decoded (executed before), which a store to it decodes afresh.
inline CodePage* Cpu::decodedPageAt(uint32_t off) const {
    CodePage* page = write_.pages[off >> kCodePageShift];
    if (page == nullptr || page->code[entryIndex(off)].exec == decodeAndExecute) return nullptr;
    return page;
}

inline void Cpu::putBytes(uint8_t* p, unsigned size, uint32_t value) {
    p[0] = static_cast<uint8_t>(value);
    if (size >= 2) p[1] = static_cast<uint8_t>(value >> 8);
    if (size == 4) {
        p[2] = static_cast<uint8_t>(value >> 16);
        p[3] = static_cast<uint8_t>(value >> 24);
    }
}

inline bool Cpu::writeDirect(uint32_t vaddr, unsigned size, uint32_t value) {
    uint32_t off = vaddr - write_.vbase;
    if ((vaddr & (size - 1)) != 0 || off >= write_.size || trial_ || decodedPageAt(off) != nullptr) [[unlikely]]
        return false;
    putBytes(write_.bytes + off, size, value);
    return true;
}

inline bool Cpu::store(uint32_t vaddr, unsigned size, uint32_t value) {
    if (writeDirect(vaddr, size, value)) [[likely]] return true;
    if (vaddr & (size - 1)) {
        addressError(vaddr, true);
        return false;
    }
    uint32_t off = vaddr - write_.vbase;
    if (off < write_.size && !trial_) {  // a word decoded before: written, then decoded afresh
        putBytes(write_.bytes + off, size, value);
        CodePage* page = decodedPageAt(off);
        codeStored(*page, page->code[entryIndex(off)]);
        return true;
    }
    return storeSlow(vaddr, size, value);
}

}  // namespace iss
