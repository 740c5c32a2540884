// The core: memory access and address translation, exceptions and
// interrupts, coprocessor 0, the core timer, instruction boundaries.
#include "iss/cpu.h"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdio>
#include <new>
#include <stdexcept>

#include "regs/addresses.h"
#include "sim/board.h"
#include "sim/hex.h"

namespace iss {

namespace {
using sim::hex32;

const char* excName(uint32_t code) {
    switch (code) {
        case kExcInt: return "interrupt";
        case kExcAdEL: return "address error on load or fetch";
        case kExcAdES: return "address error on store";
        case kExcIBE: return "bus error on instruction fetch";
        case kExcDBE: return "bus error on data access";
        case kExcSys: return "system call";
        case kExcBp: return "breakpoint";
        case kExcRI: return "reserved instruction";
        case kExcCpU: return "coprocessor unusable";
        case kExcOv: return "integer overflow";
        case kExcTr: return "trap";
        default: return "exception";
    }
}

// Exceptions reported one by one before they are only counted.
constexpr uint64_t kReportedExceptions = 20;
// The fast loop hands back to the outer loop at least this often, so the
// board's events (serial output to the host) keep pace with the core.
constexpr uint64_t kSyncInterval = 1u << 20;

// The peripheral register window: every address in it reaches the bus, which
// reports registers it does not model (the chip has registers there).
bool peripheralWindow(uint32_t phys) { return pic32::inSfrWindow(phys); }

// Reset values (documented in cpu.h and below).
constexpr uint32_t kResetStatus = 0x00400004;   // BEV, ERL (a power-on reset: SR clear)
constexpr uint32_t kStatusWritable = 0x1858FF17;  // CU0 RP BEV SR NMI IPL (IM7..2) IM1..0 UM ERL EXL IE
constexpr uint32_t kResetIntCtl = 0xE0000000;   // IPTI = 7 (ignored in EIC mode), VS 0
constexpr uint32_t kIntCtlWritable = 0x000003E0;  // VS
constexpr uint32_t kCauseWritable = 0x08800300;   // DC IV IP1..0
constexpr uint32_t kPrid = 0x00018765;          // MIPS Technologies, M4K
constexpr uint32_t kResetEbase = 0x80000000;
constexpr uint32_t kEbaseWritable = 0x3FFFF000;
constexpr uint32_t kConfig0 = 0xA4010582;  // fixed mapping, release 2, K0 uncached
constexpr uint32_t kConfig0Writable = 0x7E000007;  // K23 KU K0
constexpr uint32_t kConfig1 = 0x80000001;  // M (Config2), no TLB, caches, watch registers or FPU; EP (EJTAG)
constexpr uint32_t kConfig2 = 0x80000000;
constexpr uint32_t kConfig3 = 0x00000060;  // vectored interrupts, external interrupt controller
constexpr uint32_t kResetSrsCtl = 1u << kSrsHssShift;  // one shadow set
constexpr uint32_t kSrsCtlWritable = (1u << kSrsEssShift) | (1u << kSrsPssShift);  // ESS, PSS (0 or 1)
constexpr uint32_t kCauseSoftware = 0x00000300;  // IP1..0

// What was raised where, on one line (the warning and the fault report).
std::string describeException(uint32_t code, uint32_t pc, bool delaySlot, uint32_t badVAddr, uint32_t coprocessor) {
    std::string m = std::string(excName(code)) + " (ExcCode " + std::to_string(code) + ") at " + hex32(pc);
    if (delaySlot) m += " in a branch delay slot";
    if (code == kExcAdEL || code == kExcAdES) m += ", address " + hex32(badVAddr);
    if (code == kExcCpU) m += ", coprocessor " + std::to_string(coprocessor);
    return m;
}
}  // namespace

Cpu::Cpu(sim::Board& board) : board_(board) {
    // The controller pushes its request; Count always comes round to Compare.
    board_.intc.onRequestChanged = [this] { requestChanged(); };
    board_.intc.coreTimerCanFire = [] { return true; };
    reset();
}

Cpu::~Cpu() {
    board_.intc.onRequestChanged = nullptr;
    board_.intc.coreTimerCanFire = nullptr;
}

void Cpu::addRegion(uint32_t phys, std::vector<uint8_t>& bytes, bool writable, unsigned waitStates) {
    // regionAt takes the register window for peripherals without looking through the regions.
    if (pic32::overlapsSfrWindow(phys, bytes.size()))
        throw std::invalid_argument("a memory region would overlap the peripheral register window");
    Region r;
    r.phys = phys;
    r.size = static_cast<uint32_t>(bytes.size());
    r.bytes = bytes.data();
    r.writable = writable;
    r.waitStates = waitStates;
    r.cachedFetchWaitStates = r.uncachedFetchWaitStates = r.decodedWaitStates = waitStates;
    size_t pages = (r.size / 4 + kCodePageWords - 1) / kCodePageWords;
    r.pages.assign(pages, nullptr);
    r.storage.resize(pages);
    regions_.push_back(std::move(r));
    flushWindows();
}

void Cpu::setRegionTiming(uint32_t phys, unsigned cachedFetchWaitStates, unsigned uncachedFetchWaitStates,
                          unsigned loadWaitStates) {
    for (Region& rg : regions_) {
        if (rg.phys != phys) continue;
        rg.cachedFetchWaitStates = cachedFetchWaitStates;
        rg.uncachedFetchWaitStates = uncachedFetchWaitStates;
        rg.waitStates = loadWaitStates;
    }
    flushWindows();  // the next fetch re-derives the window's cost
}

void Cpu::codeWritten(uint32_t phys, uint32_t size) {
    if (size == 0) return;
    for (Region& rg : regions_) {
        uint32_t offset = phys - rg.phys;
        if (phys < rg.phys || offset >= rg.size) continue;
        uint32_t end = offset + std::min(size, rg.size - offset);
        // From the word before: a `b .` there is a halt only while a nop follows it.
        for (uint32_t w = offset / 4 == 0 ? 0 : offset / 4 - 1; w < (end + 3) / 4 && w < rg.size / 4; ++w) {
            if (CodePage* page = rg.pages[w / kCodePageWords]) {
                page->code[w % kCodePageWords].exec = decodeAndExecute;
                ++page->blockGeneration;
            }
        }
        loopSkipper_.forget();  // analysed loops may hold the old code
    }
    codeChanged();
}

void Cpu::reset() {
    r = otherSet = GeneralRegisters{};
    hi = lo = 0;
    pc = 0xBFC00000;
    npc = pc + 4;
    curPc = pc;
    delayPc = 1;
    llBit = false;
    cp0 = Cp0{};
    cp0.status = kResetStatus;
    cp0.intCtl = kResetIntCtl;
    cp0.prid = kPrid;
    cp0.ebase = kResetEbase;
    cp0.config[0] = kConfig0;
    cp0.config[1] = kConfig1;
    cp0.config[2] = kConfig2;
    cp0.config[3] = kConfig3;
    cp0.srsCtl = kResetSrsCtl;
    cycles = instructions = skippedInstructions = exceptionsTaken = interruptsTaken = 0;
    firstFault.reset();
    entered_.reset();
    open_ = 0;
    stuckInVector = false;
    halted_ = false;
    sleeping_ = false;
    for (Region& rg : regions_) invalidateCode(rg);
    loopSkipper_.forget();
    flushWindows();
    scheduleTimer();
    requestChanged();
}

// --- address translation (fixed mapping) ---

bool Cpu::translate(uint32_t vaddr, uint32_t& phys) {
    if (vaddr >= 0x80000000u) {
        if (!kernelMode()) return false;
        phys = pic32::foldKseg01(vaddr);
        return true;
    }
    // kuseg: unmapped while ERL is set, else at 0x40000000 and up.
    phys = (cp0.status & kStatusERL) ? vaddr : vaddr + 0x40000000u;
    return true;
}

// The offset is checked before the size is added to it: `offset + size` would
// wrap at the top of the address space. No region lies in the register
// window (addRegion checks), so an access there does not look through them.
Region* Cpu::regionAt(uint32_t phys, unsigned size) {
    if (peripheralWindow(phys)) return nullptr;
    for (Region& rg : regions_) {
        uint32_t offset = phys - rg.phys;
        if (phys >= rg.phys && offset < rg.size && rg.size - offset >= size) return &rg;
    }
    return nullptr;
}

// Cacheable for the prefetch cache: KSEG0 while Config.K0 says cacheable
// (3). KSEG1 is never; flash is not reachable through kuseg (but 1:1 while
// ERL is set, unmapped and uncached) nor KSEG2/3.
bool Cpu::cacheable(uint32_t vaddr) const {
    return vaddr >= 0x80000000u && vaddr < 0xA0000000u && (cp0.config[0] & 7u) == 3u;
}

Decoded* Cpu::fetchSlow() {
    uint32_t phys = 0;
    if ((pc & 3u) || !translate(pc, phys)) {
        curPc = pc;
        cycles += 1;
        ++instructions;
        addressError(pc, false);
        return nullptr;
    }
    Region* rg = regionAt(phys, 4);
    if (rg == nullptr) {
        curPc = pc;
        cycles += 1;
        ++instructions;
        raise(kExcIBE);
        return nullptr;
    }
    fetch_.vbase = pc - (phys - rg->phys);
    fetch_.size = rg->size;
    fetch_.words = rg->size / 4;
    fetch_.bytes = rg->bytes;
    fetch_.pages = rg->pages.data();
    unsigned wait = cacheable(pc) ? rg->cachedFetchWaitStates : rg->uncachedFetchWaitStates;
    if (wait != rg->decodedWaitStates) {
        // Only the handlers are reset: an instruction executing now (the store
        // that changed the timing) still adds its cost afterwards.
        invalidateCode(*rg);
        rg->decodedWaitStates = wait;
    }
    fetch_.waitStates = wait;
    fetch_.region = rg;
    uint32_t index = (phys - rg->phys) / 4;
    CodePage* page = rg->pages[index / kCodePageWords];
    if (page == nullptr) page = makePageCurrent(*rg, index / kCodePageWords);
    fetchPage_ = page;
    return &page->code[index % kCodePageWords];
}

// Every page of the region out of the page table: its entries are refilled
// when it next executes, and its blocks (and their translations, which
// jumps from other blocks may still reach) are no longer current.
void Cpu::invalidateCode(Region& rg) {
    for (CodePage*& page : rg.pages) {
        if (page != nullptr) ++page->blockGeneration;
        page = nullptr;
    }
    rg.currentPages = 0;
    codeChanged();
}

void* CodePage::operator new(size_t size) {
    void* page = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) throw std::bad_alloc();
    // Its entries are all written at once (makePageCurrent): their memory is
    // made present by one call, not a fault per 4 KiB (a hint: may fail).
    ::madvise(page, offsetof(CodePage, blocks) & ~size_t{4095}, MADV_POPULATE_WRITE);
    return page;
}

void CodePage::operator delete(void* page, size_t size) { ::munmap(page, size); }

CodePage* Cpu::makePageCurrent(Region& rg, size_t index) {
    std::unique_ptr<CodePage>& page = rg.storage[index];
    if (!page) {
        page.reset(new CodePage);  // zero (operator new): entries filled below, blocks of generation 0
        page->first = static_cast<uint32_t>(index * kCodePageWords);
    }
    for (Decoded& d : page->code) d.exec = decodeAndExecute;
    ++page->blockGeneration;
    if (rg.pages[index] == nullptr) ++rg.currentPages;
    rg.pages[index] = page.get();
    return page.get();
}

// A store hit an instruction decoded before: it and the page's blocks are
// made afresh, and a body being executed ends after the store (it may hold
// the instruction).
void Cpu::codeStored(CodePage& page, Decoded& entry) {
    entry.exec = decodeAndExecute;
    ++page.blockGeneration;
    if (inBody_) bodyLimit_ = 0;
    codeChanged();
}

void decodeAndExecute(Cpu& cpu, const Decoded& d) { cpu.decodeEntry(const_cast<Decoded&>(d)); }

void Cpu::decodeEntry(Decoded& d) {
    prepareEntry(d);
    d.exec(*this, d);
}

void Cpu::prepareEntry(Decoded& d) {
    // The entry belongs to the page being executed, in the memory the fetch window shows.
    size_t index = fetchPage_->first + static_cast<size_t>(&d - fetchPage_->code.data());
    const uint8_t* p = fetch_.bytes + index * 4;
    uint32_t word = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                    (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    decode(word, d);
    d.cost = static_cast<uint16_t>(1 + fetch_.waitStates);
    // `b .` or `j .` with a nop in the delay slot: the program's final loop.
    uint32_t address = fetch_.vbase + static_cast<uint32_t>(index) * 4;
    bool toItself = word == 0x1000FFFFu ||
                    ((word >> 26) == 2 && (((address + 4) & 0xF0000000u) | ((word & 0x03FFFFFFu) << 2)) == address);
    if (toItself && index + 1 < fetch_.words) {
        const uint8_t* n = p + 4;
        if ((n[0] | n[1] | n[2] | n[3]) == 0) d.exec = haltLoopExec();
    }
}

// --- data access ---

bool Cpu::loadSlow(uint32_t vaddr, unsigned size, uint32_t& out) {
    // Code reading its constants from flash and its variables from RAM
    // alternates between two windows (kept only while no watchpoint is set).
    if (vaddr - readBefore_.vbase < readBefore_.size) {
        std::swap(read_, readBefore_);
        return load(vaddr, size, out);
    }
    uint32_t phys = 0;
    if (!translate(vaddr, phys)) {
        addressError(vaddr, false);
        return false;
    }
    if (Region* rg = regionAt(phys, size)) {
        if (watchpoints_.empty()) readBefore_ = read_;
        read_.vbase = vaddr - (phys - rg->phys);
        read_.size = rg->size;
        read_.bytes = rg->bytes;
        read_.waitStates = rg->waitStates;
        read_.region = rg;
        if (watchpoints_.empty()) [[likely]] return load(vaddr, size, out);
        bool ok = load(vaddr, size, out);
        read_ = Window{};
        checkWatch(phys, size, false);
        return ok;
    }
    settle();  // a peripheral register's value depends on the time it is read at
    if (!peripheralWindow(phys) && (phys >= 0x20000000u || !board_.bus.decodes(phys))) {
        raise(kExcDBE);
        return false;
    }
    uint32_t busAddress = pic32::inKseg01(vaddr) ? vaddr : phys;
    pollHint_ = true;
    if (trial_) {
        // A trial must not disturb the board: registers whose read has side
        // effects (receive buffers) end it.
        sim::Bus::Decoded dec = board_.bus.decode(phys & ~3u);
        if (dec.peripheral == nullptr || dec.companion != 0) {
            trialFailed_ = true;
            out = 0;
            return true;
        }
        const sim::RegisterSpec& spec = dec.peripheral->registers()[dec.index];
        if (spec.readTakes) {
            trialFailed_ = true;
            out = 0;
            return true;
        }
        uint32_t word = dec.peripheral->peek(dec.index) & spec.implemented;
        uint32_t mask = size == 4 ? 0xFFFFFFFFu : ((1u << (size * 8)) - 1u);
        out = (word >> ((phys & 3u) * 8)) & mask;
        cycles += kPeripheralCycles;
        return true;
    }
    syncBoard();
    out = board_.bus.read(busAddress, size);
    cycles += kPeripheralCycles;
    if (!watchpoints_.empty()) [[unlikely]] checkWatch(phys, size, false);
    return true;
}

bool Cpu::storeSlow(uint32_t vaddr, unsigned size, uint32_t value) {
    if (trial_) {
        trialFailed_ = true;
        attention();
        return false;
    }
    uint32_t phys = 0;
    if (!translate(vaddr, phys)) {
        addressError(vaddr, true);
        return false;
    }
    Region* rg = regionAt(phys, size);
    if (rg != nullptr && rg->writable) {
        write_.vbase = vaddr - (phys - rg->phys);
        write_.size = rg->size;
        write_.bytes = rg->bytes;
        write_.pages = rg->pages.data();
        write_.region = rg;
        if (watchpoints_.empty()) [[likely]] return store(vaddr, size, value);
        bool ok = store(vaddr, size, value);
        write_ = Window{};
        checkWatch(phys, size, true);
        return ok;
    }
    settle();
    if (rg == nullptr && !peripheralWindow(phys) && (phys >= 0x20000000u || !board_.bus.decodes(phys))) {
        raise(kExcDBE);
        return false;
    }
    // Peripheral registers, and flash (read-only: the bus reports the write).
    uint32_t busAddress = pic32::inKseg01(vaddr) ? vaddr : phys;
    syncBoard();
    board_.bus.write(busAddress, value, size);
    if (rg == nullptr) cycles += kPeripheralCycles;
    if (!watchpoints_.empty()) [[unlikely]] checkWatch(phys, size, true);
    return true;
}

// --- debugger hooks: watchpoints (the slow paths above call checkWatch) ---

void Cpu::setWatchpoints(std::vector<Watchpoint> watchpoints) {
    watchpoints_ = std::move(watchpoints);
    flushWindows();
}

void Cpu::checkWatch(uint32_t phys, unsigned size, bool write) {
    if (trial_ || watchHit) return;
    for (size_t i = 0; i < watchpoints_.size(); ++i) {
        const Watchpoint& w = watchpoints_[i];
        if ((write ? w.writes : w.reads) && phys < w.phys + w.length && w.phys < phys + size) {
            watchHit = WatchHit{i, phys, write};
            attention();
            return;
        }
    }
}

void Cpu::divideCycles(uint32_t dividend, bool isSigned) {
    // Significant bits of the dividend (a signed one needs its sign bit too).
    unsigned bits = isSigned ? 33 - static_cast<unsigned>(std::countl_zero(dividend ^ static_cast<uint32_t>(
                                        static_cast<int32_t>(dividend) >> 31)))
                             : 32 - static_cast<unsigned>(std::countl_zero(dividend));
    unsigned bytes = std::clamp((bits + 7) / 8, 1u, 4u);
    cycles += 11 + 8 * (bytes - 1) - 1;  // the instruction's own cycle is counted by the loop
}

// --- exceptions ---

void Cpu::addressError(uint32_t vaddr, bool store) {
    if (!trial_) cp0.badVAddr = vaddr;
    raise(store ? kExcAdES : kExcAdEL);
}

void Cpu::raise(uint32_t code, uint32_t coprocessor) {
    settle();
    if (trial_) {
        trialFailed_ = true;
        attention();
        return;
    }
    takeException(code, coprocessor, false);
}

std::string faultReport(const Cpu::Fault& f) {
    std::string out = describeException(f.code, f.pc, f.delaySlot, f.badVAddr, f.coprocessor);
    out += "\n  instruction: ";
    if (f.fetched) {
        char word[16];
        std::snprintf(word, sizeof word, "%08x  ", f.word);
        out += word + disassemble(f.word, f.pc, RegisterNames::Abi);
    } else {
        out += "(not fetchable)";
    }
    for (char& c : out) {
        if (c == '\t') c = ' ';
    }
    char buf[40];
    for (unsigned n = 0; n < 32; ++n) {
        if (n % 4 == 0) out += "\n ";
        std::snprintf(buf, sizeof buf, " %-5s %08x", abiRegisterName(n), f.regs[n]);
        out += buf;
    }
    std::snprintf(buf, sizeof buf, "\n  hi    %08x lo    %08x", f.hi, f.lo);
    out += buf;
    return out;
}

bool Cpu::peekCode(uint32_t vaddr, uint32_t& word) {
    uint32_t phys = 0;
    if ((vaddr & 3u) || !translate(vaddr, phys)) return false;
    Region* rg = regionAt(phys, 4);
    if (rg == nullptr) return false;
    const uint8_t* p = rg->bytes + (phys - rg->phys);
    word = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
    return true;
}

void Cpu::takeException(uint32_t code, uint32_t coprocessor, bool interrupt) {
    settle();
    uint32_t victim = curPc;
    bool bd = inDelaySlot();
    bool nested = (cp0.status & kStatusEXL) != 0;
    if (!nested && !trial_) {
        Fault f;
        f.pc = victim;
        f.fetched = peekCode(victim, f.word);
        f.code = code;
        f.coprocessor = coprocessor;
        f.delaySlot = bd;
        f.badVAddr = cp0.badVAddr;
        f.regs = r;
        f.hi = hi;
        f.lo = lo;
        entered_ = f;
        ++open_;
    }
    if (stopAtFaults && !interrupt && !trial_ && code != kExcSys) [[unlikely]] {
        faultRaised = code;  // a debugger hook: run() stops before the vector runs
        attention();
    }
    if (!nested) {
        cp0.epc = bd ? victim - 4 : victim;
        cp0.cause = bd ? (cp0.cause | kCauseBD) : (cp0.cause & ~kCauseBD);
    }
    cp0.cause = (cp0.cause & ~(0x7Cu | (3u << 28))) | (code << 2) | ((coprocessor & 3u) << 28);
    bool bev = (cp0.status & kStatusBEV) != 0;
    cp0.status |= kStatusEXL;
    uint32_t base = bev ? 0xBFC00200u : (cp0.ebase & 0xFFFFF000u);
    uint32_t offset = 0x180;
    unsigned set = (cp0.srsCtl >> kSrsEssShift) & 1u;
    if (interrupt) {
        // The controller supplies the vector and the register set.
        sim::InterruptController::Request req = board_.intc.request();
        set = req.shadowSet & 1u;
        if (cp0.cause & kCauseIV) {
            unsigned vs = (cp0.intCtl >> 5) & 31u;
            offset = bev ? 0x200 : 0x200 + req.vector * (vs << 5);
        }
    }
    if (!nested && !bev) {
        cp0.srsCtl = (cp0.srsCtl & ~(15u << kSrsPssShift)) | (((cp0.srsCtl >> kSrsCssShift) & 15u) << kSrsPssShift);
        switchSet(set);
    }
    pc = base + offset;
    npc = pc + 4;
    delayPc = 1;
    flushWindows();
    attention();
    ++exceptionsTaken;
    if (interrupt) {
        ++interruptsTaken;
    } else if (exceptionsTaken - interruptsTaken <= kReportedExceptions) {
        std::string m = describeException(code, victim, bd, cp0.badVAddr, coprocessor) + "; handler at " + hex32(pc);
        syncBoard();
        board_.warn("cpu", m);
    } else if (exceptionsTaken - interruptsTaken == kReportedExceptions + 1) {
        syncBoard();
        board_.warn("cpu", "more exceptions taken; no longer reported one by one");
    }
    if (!interrupt && nested && !trial_) {
        // The vector's own first instruction (or its fetch) raised, with EXL
        // set from before: the core would enter the same vector again with
        // nothing changed, for ever. Further into a handler, before any
        // eret: the handler faulted. Either way the program has no handler
        // for what happened; the core stops.
        if (!bd && victim == pc) {
            stuckInVector = true;
            board_.warn("cpu", "the exception vector at " + hex32(pc) + " cannot execute: the core stops");
        } else {
            board_.warn("cpu", "exception raised inside an exception handler before its eret: the core stops");
        }
        halted_ = true;
        unhandled();
    }
}

// The program stopped inside an exception it has not returned from.
void Cpu::unhandled() {
    if (open_ > 0 && entered_ && !firstFault) firstFault = entered_;
}

void Cpu::switchSet(unsigned set) {
    unsigned css = (cp0.srsCtl >> kSrsCssShift) & 15u;
    if (set == css) return;
    std::swap(r, otherSet);
    cp0.srsCtl = (cp0.srsCtl & ~(15u << kSrsCssShift)) | (set << kSrsCssShift);
}

uint32_t Cpu::previousSetRegister(unsigned n) const {
    bool same = ((cp0.srsCtl >> kSrsPssShift) & 15u) == ((cp0.srsCtl >> kSrsCssShift) & 15u);
    return same ? r[n] : otherSet[n];
}

void Cpu::setPreviousSetRegister(unsigned n, uint32_t value) {
    bool same = ((cp0.srsCtl >> kSrsPssShift) & 15u) == ((cp0.srsCtl >> kSrsCssShift) & 15u);
    if (same) r.set(n, value);
    else otherSet.set(n, value);
}

void Cpu::eret() {
    settle();
    if (cp0.status & kStatusERL) {
        pc = cp0.errorEpc;
        cp0.status &= ~kStatusERL;
    } else {
        pc = cp0.epc;
        cp0.status &= ~kStatusEXL;
        if (!(cp0.status & kStatusBEV)) switchSet((cp0.srsCtl >> kSrsPssShift) & 15u);
    }
    if (open_ > 0 && --open_ == 0) entered_.reset();
    npc = pc + 4;
    delayPc = 1;
    llBit = false;
    flushWindows();
    attention();
}

void Cpu::deret() {
    settle();
    if (!(cp0.debug & kDebugDM)) {
        raise(kExcRI);
        return;
    }
    cp0.debug &= ~kDebugDM;
    pc = cp0.depc;
    npc = pc + 4;
    delayPc = 1;
    flushWindows();
    attention();
}

// SDBBP enters debug mode at the debug vector (no probe: the boot flash's).
void Cpu::debugBreak() {
    settle();
    if (trial_) {
        trialFailed_ = true;
        return;
    }
    bool bd = inDelaySlot();
    cp0.depc = bd ? curPc - 4 : curPc;
    cp0.debug = (cp0.debug & ~(1u << 31)) | (bd ? (1u << 31) : 0) | kDebugDM | (1u << 1);  // DBD, DM, DBp
    pc = 0xBFC00480u;
    npc = pc + 4;
    delayPc = 1;
    flushWindows();
    attention();
    syncBoard();
    board_.warn("cpu", "debug breakpoint (SDBBP) at " + hex32(curPc) + "; debug handler at 0xBFC00480");
}

// --- interrupts and the core timer ---

bool Cpu::interruptPending() const {
    return ((cp0.cause & kIplMask) > (cp0.status & kIplMask)) && (cp0.status & kStatusIE) &&
           !(cp0.status & (kStatusEXL | kStatusERL)) && !(cp0.debug & kDebugDM);
}

// Whether an interrupt can ever arrive without the program doing anything:
// a request above IPL now, or the controller able to request while IPL
// leaves room above it.
bool Cpu::interruptPossible() const {
    if (!(cp0.status & kStatusIE) || (cp0.status & (kStatusEXL | kStatusERL)) || (cp0.debug & kDebugDM)) return false;
    if ((cp0.cause & kIplMask) > (cp0.status & kIplMask)) return true;
    return ((cp0.status & kIplMask) >> kIplShift) < 7 && board_.intc.canRequest();
}

// The controller's request changed (inside a bus write or a clock event):
// RIPL follows it, and the fast loop ends after the current instruction so
// that the boundary sees it.
void Cpu::requestChanged() {
    cp0.cause = (cp0.cause & ~kIplMask) | ((board_.intc.request().priority << kIplShift) & kIplMask);
    attention();
}

void Cpu::scheduleTimer() {
    uint64_t ticks = cycles / 2;
    uint32_t distance = cp0.compare - cp0.countBias - static_cast<uint32_t>(ticks) - 1u;  // ticks after the next
    timerMatchAt_ = (ticks + static_cast<uint64_t>(distance) + 1) * 2;
}

// Count reached Compare: Cause.TI, and CTIF raised at the match's cycle.
void Cpu::updateTimer() {
    if (cycles >= timerMatchAt_) {
        uint64_t at = timerMatchAt_;
        cp0.cause |= kCauseTI;
        scheduleTimer();
        if (timerMatchAt_ <= cycles) timerMatchAt_ += uint64_t{1} << 33;
        if (!trial_) {
            if (board_.clock.now() < at) board_.clock.advanceTo(at);
            board_.intc.raise(0);
        }
    }
}

uint32_t Cpu::readCp0(unsigned reg, unsigned sel) {
    settle();
    switch ((reg << 3) | sel) {
        case (7 << 3): return cp0.hwrEna;
        case (8 << 3): return cp0.badVAddr;
        case (9 << 3): noteCount(); return count();
        case (11 << 3): return cp0.compare;
        case (12 << 3): return cp0.status;
        case (12 << 3) | 1: return cp0.intCtl;
        case (12 << 3) | 2: return cp0.srsCtl;
        case (12 << 3) | 3: return 0;  // SRSMap
        case (13 << 3): return cp0.cause;
        case (14 << 3): return cp0.epc;
        case (15 << 3): return cp0.prid;
        case (15 << 3) | 1: return cp0.ebase;
        case (16 << 3): case (16 << 3) | 1: case (16 << 3) | 2: case (16 << 3) | 3: return cp0.config[sel];
        case (23 << 3): return cp0.debug;
        case (24 << 3): return cp0.depc;
        case (30 << 3): return cp0.errorEpc;
        case (31 << 3): return cp0.desave;
    }
    if (!trial_) {
        syncBoard();
        board_.warn("cp0", "read of coprocessor-0 register " + std::to_string(reg) + "," + std::to_string(sel) +
                               ", which the M4K model does not have");
    } else {
        trialFailed_ = true;
    }
    return 0;
}

void Cpu::writeCp0(unsigned reg, unsigned sel, uint32_t v) {
    settle();
    switch ((reg << 3) | sel) {
        case (7 << 3): cp0.hwrEna = v & 0xFu; return;
        case (8 << 3): return;  // BadVAddr is read-only
        case (9 << 3):
            cp0.countBias = v - static_cast<uint32_t>(cycles / 2);
            scheduleTimer();
            attention();
            return;
        case (11 << 3):
            cp0.compare = v;
            cp0.cause &= ~(kCauseTI | 0x8000u);
            scheduleTimer();
            attention();
            return;
        case (12 << 3):
            cp0.status = (cp0.status & ~kStatusWritable) | (v & kStatusWritable);
            flushWindows();
            attention();
            return;
        case (12 << 3) | 1: cp0.intCtl = (cp0.intCtl & ~kIntCtlWritable) | (v & kIntCtlWritable); return;
        case (12 << 3) | 2: cp0.srsCtl = (cp0.srsCtl & ~kSrsCtlWritable) | (v & kSrsCtlWritable); return;
        case (12 << 3) | 3: return;  // SRSMap: the controller supplies the set
        case (13 << 3): {
            uint32_t before = cp0.cause;
            cp0.cause = (cp0.cause & ~kCauseWritable) | (v & kCauseWritable);
            // Software interrupts request through the controller: CS0, CS1.
            uint32_t rising = cp0.cause & ~before & kCauseSoftware;
            if (rising) syncBoard();
            if (rising & 0x100u) board_.intc.raise(1);
            if (rising & 0x200u) board_.intc.raise(2);
            attention();
            return;
        }
        case (14 << 3): cp0.epc = v; return;
        case (15 << 3): return;  // PRId is read-only
        case (15 << 3) | 1: cp0.ebase = (cp0.ebase & ~kEbaseWritable) | (v & kEbaseWritable); return;
        case (16 << 3):
            cp0.config[0] = (cp0.config[0] & ~kConfig0Writable) | (v & kConfig0Writable);
            flushWindows();  // K0 decides which fetches the prefetch cache serves
            return;
        case (16 << 3) | 1: case (16 << 3) | 2: case (16 << 3) | 3: return;  // read-only
        case (23 << 3): return;
        case (24 << 3): cp0.depc = v; return;
        case (30 << 3): cp0.errorEpc = v; return;
        case (31 << 3): cp0.desave = v; return;
    }
    syncBoard();
    board_.warn("cp0", "write of " + hex32(v) + " to coprocessor-0 register " + std::to_string(reg) + "," +
                           std::to_string(sel) + ", which the M4K model does not have");
}

void Cpu::waitForInterrupt() {
    settle();
    if (trial_) {
        trialFailed_ = true;
        return;
    }
    if (interruptPending()) return;
    if (!interruptPossible()) {
        halted_ = true;
        unhandled();
        attention();
        return;
    }
    // The core sleeps after the WAIT: no instructions run until a request
    // above IPL (see beginBoundary); the interrupt returns past the WAIT.
    sleeping_ = true;
    attention();
}

void Cpu::haltLoop(const Decoded& d) {
    settle();
    branchTo(curPc);
    if (trial_) return;
    if (!interruptPossible()) {
        halted_ = true;
        unhandled();
        attention();
        return;
    }
    if (!skipLoops) return;
    // Nothing in `b .; nop` observes anything: jump to the last whole
    // iteration before the next stop.
    uint64_t c = 2u * d.cost;
    if (stopAt_ > cycles + 2 * c) {
        uint64_t k = (stopAt_ - cycles) / c - 1;
        cycles += k * c;
        instructions += 2 * k;
        skippedInstructions += 2 * k;
    }
}

// --- instruction boundaries, runs, the state of a block's body ---

void Cpu::syncBoard() {
    if (!trial_ && board_.clock.now() < cycles) board_.clock.advanceTo(cycles);
}

// The first stop ahead: the limit, the timer match, the board's next event
// (an interrupt it raises is taken at its cycle), the next hand-back.
uint64_t Cpu::nextStop(uint64_t limit) const {
    uint64_t stop = std::min({limit, timerMatchAt_, cycles + kSyncInterval});
    if (auto next = board_.clock.nextEvent()) stop = std::min(stop, std::max(*next, cycles + 1));
    return stop;
}

void Cpu::takeInterrupt() {
    curPc = pc;  // in a delay slot (pc == delayPc): EPC is the branch, with Cause.BD
    takeException(kExcInt, 0, true);
    cycles += kInterruptLatencyCycles;
}

// An instruction boundary: the board brought up to the core, the timer, a
// pending interrupt taken, WAIT's sleep. False when no instruction may run
// now (asleep until a later stop, halted or at the limit).
bool Cpu::beginBoundary(uint64_t limit) {
    updateTimer();  // first: CTIF is raised at the match's board time, before later events run
    syncBoard();
    if (interruptPending()) {
        sleeping_ = false;
        takeInterrupt();
        syncBoard();
        return true;
    }
    if (!sleeping_) return true;
    if (!interruptPossible()) {
        sleeping_ = false;
        halted_ = true;
        unhandled();
        return false;
    }
    cycles = std::max(cycles, nextStop(limit));
    return false;
}

Cpu::Stop Cpu::run(uint64_t limit) {
    limit_ = limit;
    for (;;) {
        if (halted_) {
            syncBoard();
            return Stop::Halted;
        }
        if (cycles >= limit) {
            syncBoard();
            return Stop::TimeLimit;
        }
        if (faultRaised || watchHit) [[unlikely]] {  // a debugger's stop (see cpu.h)
            syncBoard();
            return Stop::Interrupted;
        }
        if (!beginBoundary(limit)) continue;
        if (!translationParts() && translatedBlocks >= partsAfterBlocks && translator_) [[unlikely]] {
            partsOn_ = true;
            dropTranslations(true);
        }
        stopAt_ = nextStop(limit);
        if (trace && traced_ < traceLimit) interpreter_.runTraced();
        else interpreter_.runFast();
    }
}

Cpu::Stop Cpu::step(uint64_t limit) {
    for (;;) {
        if (halted_) return Stop::Halted;
        if (cycles >= limit) {
            syncBoard();
            return Stop::TimeLimit;
        }
        if (beginBoundary(limit)) break;
    }
    stopAt_ = nextStop(limit);
    interpreter_.stepOne();
    syncBoard();
    return halted_ ? Stop::Halted : Stop::Step;
}

// A block run often enough is translated; one the translator cannot hold
// any more (its buffer is full) waits for the buffer to start again, with
// every translation dropped (no translated code is running here).
TranslatedFn Cpu::translateBlock(CodePage& page, unsigned index) {
    if (!translator_) translator_ = std::make_unique<Translator>(*this, translationBufferBytes);
    TranslatedFn fn = translator_->translate(page, index);
    if (fn == nullptr && translator_->full()) {
        dropTranslations(false);
        ++translationFlushes;
        fn = translator_->translate(page, index);
    }
    if (fn != nullptr) ++translationsMade;
    return fn;
}

void Cpu::dropTranslations(bool soon) {
    for (Region& rg : regions_) {
        for (std::unique_ptr<CodePage>& p : rg.storage) {
            if (!p) continue;
            for (BlockInfo& bi : p->blocks) {
                if (soon && bi.code != nullptr) bi.runs = translateAfterRuns - 1;
                else bi.runs = 0;
                bi.code = nullptr;
            }
        }
    }
    translator_->reset();
}

// The body ended after `last` (the stop may be near, or its handler settled).
void Cpu::leaveBody(const Decoded* last, uint32_t next) {
    if (!inBody_) {  // settled inside its handler: it ends as a single step does
        cycles += last->cost;
        ++instructions;
        return;
    }
    inBody_ = false;
    uint64_t cost = 0;
    for (const Decoded* d = bodyHead_; d <= last; ++d) cost += d->cost;
    cycles += cost;
    instructions += static_cast<uint64_t>(last - bodyHead_) + 1;
    curPc = next - 4;  // `last`, whether or not it set curPc itself
    pc = next;
    npc = next + 4;
}

// The state at the instruction curPc of the body, as a single step leaves it
// before the handler runs.
void Cpu::settleBody() {
    inBody_ = false;
    bodyLimit_ = 0;
    size_t k = (curPc - bodyPc_) / 4;
    uint64_t cost = 0;
    for (size_t j = 0; j < k; ++j) cost += bodyHead_[j].cost;
    cycles += cost;
    instructions += k;
    pc = curPc + 4;
    npc = curPc + 8;
}

}  // namespace iss
