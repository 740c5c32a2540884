// The translating engine (see translator.h): x86-64 code for a block, made
// with Xbyak (registers in the generated code: see Translator::Impl).
#include "iss/translator.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <deque>
#include <functional>
#include <optional>
#include <type_traits>
#include <vector>

#include "iss/cpu.h"

#if defined(__x86_64__)
#include <xbyak/xbyak.h>
#endif

namespace iss {

bool translatorAvailable() {
#if defined(__x86_64__)
    return true;
#else
    return false;
#endif
}

#if defined(__x86_64__)

namespace {

// Room a block may need at most, per instruction and for its frame.
constexpr size_t kBytesPerInstruction = 384, kBytesPerBlock = 1024;

// Where the state the generated code touches lives inside a Cpu.
struct Offsets {
    int32_t r, hi, lo, pc, npc, curPc, cycles, instructions, stopAt, bodyLimit, inBody, bodyHead, bodyPc;
    int32_t readVbase, readSize, readBytes, readWait, writeVbase, writeSize, writeBytes, writePages, writeRegion;
    int32_t readBeforeVbase, readBeforeSize, readBeforeBytes, readBeforeWait;
    int32_t delayPc, pollHint, fetchVbase, fetchSize, fetchWords, fetchPages, fetchPage, translatedBlocks;
};

template <typename T>
int32_t offsetIn(const Cpu& cpu, const T& member) {
    return static_cast<int32_t>(reinterpret_cast<const char*>(&member) - reinterpret_cast<const char*>(&cpu));
}

}  // namespace

// The generator. Registers in generated code: rbx the Cpu, r12d the PC of
// the translation's block (its parts rendered on address theirs from it),
// r15 the cycle count as far from the stop (Cpu::cycles - Cpu::stopAt_,
// below 0 until the stop is reached: it comes at most 2^20 cycles ahead),
// r13 the body's limit as far from the stop (Cpu::bodyLimit_ as the
// interpreter would set it, less Cpu::stopAt_), r14 the instructions and
// blocks run since the counts were last written back (see countRun), ebp
// delayPc (Cpu::delayPc); they are kept in registers while translated code
// runs and written back around every call out and on leaving. r8d-r11d,
// esi and edi cache guest registers (see Cache); eax, ecx and edx are
// scratch.
struct Translator::Impl : Xbyak::CodeGenerator {
    Offsets o;

    size_t bufferBytes;
    const Cpu& cpu_;
    Impl(const Cpu& c, size_t bytes) : Xbyak::CodeGenerator(bytes), bufferBytes(bytes), cpu_(c) {
        o.r = offsetIn(c, c.r.r[0]);
        o.hi = offsetIn(c, c.hi);
        o.lo = offsetIn(c, c.lo);
        o.pc = offsetIn(c, c.pc);
        o.npc = offsetIn(c, c.npc);
        o.curPc = offsetIn(c, c.curPc);
        o.cycles = offsetIn(c, c.cycles);
        o.instructions = offsetIn(c, c.instructions);
        o.stopAt = offsetIn(c, c.stopAt_);
        o.bodyLimit = offsetIn(c, c.bodyLimit_);
        o.inBody = offsetIn(c, c.inBody_);
        o.bodyHead = offsetIn(c, c.bodyHead_);
        o.bodyPc = offsetIn(c, c.bodyPc_);
        o.readVbase = offsetIn(c, c.read_.vbase);
        o.readSize = offsetIn(c, c.read_.size);
        o.readBytes = offsetIn(c, c.read_.bytes);
        o.readWait = offsetIn(c, c.read_.waitStates);
        o.readBeforeVbase = offsetIn(c, c.readBefore_.vbase);
        o.readBeforeSize = offsetIn(c, c.readBefore_.size);
        o.readBeforeBytes = offsetIn(c, c.readBefore_.bytes);
        o.readBeforeWait = offsetIn(c, c.readBefore_.waitStates);
        o.writeVbase = offsetIn(c, c.write_.vbase);
        o.writeSize = offsetIn(c, c.write_.size);
        o.writeBytes = offsetIn(c, c.write_.bytes);
        o.writePages = offsetIn(c, c.write_.pages);
        o.writeRegion = offsetIn(c, c.write_.region);
        o.delayPc = offsetIn(c, c.delayPc);
        o.pollHint = offsetIn(c, c.pollHint_);
        o.fetchVbase = offsetIn(c, c.fetch_.vbase);
        o.fetchSize = offsetIn(c, c.fetch_.size);
        o.fetchWords = offsetIn(c, c.fetch_.words);
        o.fetchPages = offsetIn(c, c.fetch_.pages);
        o.fetchPage = offsetIn(c, c.fetchPage_);
        o.translatedBlocks = offsetIn(c, c.translatedBlocks);
        forgetJumps();
        prelude();
    }

    static void leaveBody(Cpu* c, const Decoded* last, uint32_t next) { c->leaveBody(last, next); }
    static void codeStored(Cpu* c, CodePage* page, Decoded* entry) { c->codeStored(*page, *entry); }
    static void pollBranch(Cpu* c, const Decoded* d, uint32_t target) { c->pollBranch(*d, true, target); }

    // --- operands ---
    // Guest register n, with HI and LO as registers kHi and kLo (cached as the others are).
    static constexpr unsigned kHi = 32, kLo = 33;
    Xbyak::Address reg(unsigned n) {
        if (n == kHi) return dword[rbx + o.hi];
        if (n == kLo) return dword[rbx + o.lo];
        return dword[rbx + o.r + 4 * static_cast<int>(n)];
    }
    Xbyak::Address at(int32_t offset, int size = 4) {
        if (size == 8) return qword[rbx + offset];
        if (size == 1) return byte[rbx + offset];
        return dword[rbx + offset];
    }

    // Guest registers held in host registers within a block (r8d-r11d, esi, edi):
    // which slot holds which, and whether it was written since it was
    // loaded. The Cpu's copy is brought up to date (flushed) before every
    // call out and every way out of the block; a call out may change any
    // guest register and clobbers the slots, so the cache starts empty
    // after it. Paths that branch off the straight line (slow paths, exits)
    // carry a copy of the cache as it was where they branch off.
    static constexpr int kSlots = 6;
    // With them, what a part rendered on has not put in its registers yet
    // (see renderNext): delayPc, the address it holds in words from r12d,
    // and the cycles, instructions and blocks run before it.
    struct Cache {
        int8_t guest[kSlots] = {-1, -1, -1, -1, -1, -1};
        bool dirty[kSlots] = {};
        uint32_t used[kSlots] = {};  // when last used: the least recently used slot is taken
        int pendingDelay = -1;
        int32_t pendingCycles = 0, pendingCount = 0, pendingBlocks = 0;
    };
    uint32_t useClock = 0;
    Cache cache;
    static Xbyak::Reg32 slot(int k) {
        static const Xbyak::Reg32 regs[kSlots] = {Xbyak::Reg32(8),  Xbyak::Reg32(9),          Xbyak::Reg32(10),
                                                  Xbyak::Reg32(11), Xbyak::Reg32(Xbyak::Operand::ESI), Xbyak::Reg32(Xbyak::Operand::EDI)};
        return regs[k];
    }
    int find(unsigned n) {
        for (int k = 0; k < kSlots; ++k) {
            if (cache.guest[k] == static_cast<int8_t>(n)) {
                cache.used[k] = ++useClock;
                return k;
            }
        }
        return -1;
    }
    int allocate(unsigned n) {
        int k = 0;
        for (int j = 0; j < kSlots; ++j) {
            if (cache.guest[j] < 0) {
                k = j;
                break;
            }
            if (cache.used[j] < cache.used[k]) k = j;
        }
        cache.used[k] = ++useClock;
        if (cache.guest[k] >= 0 && cache.dirty[k]) mov(reg(static_cast<unsigned>(cache.guest[k])), slot(k));
        cache.guest[k] = static_cast<int8_t>(n);
        cache.dirty[k] = false;
        return k;
    }
    void flushCode(const Cache& c) {
        for (int k = 0; k < kSlots; ++k) {
            if (c.guest[k] >= 0 && c.dirty[k]) mov(reg(static_cast<unsigned>(c.guest[k])), slot(k));
        }
        if (c.pendingDelay >= 0) lea(ebp, ptr[r12d + 4 * c.pendingDelay]);
        addToCounts(c.pendingCycles, c.pendingCount, c.pendingBlocks);
    }
    // Back to the straight line as it was at `c` after a call out on a path
    // that branched off there: the slots loaded again, and the counts the
    // flush before the call added taken off again (the straight line adds them).
    void reloadCode(const Cache& c) {
        for (int k = 0; k < kSlots; ++k) {
            if (c.guest[k] >= 0) mov(slot(k), reg(static_cast<unsigned>(c.guest[k])));
        }
        addToCounts(-int64_t{c.pendingCycles}, -c.pendingCount, -c.pendingBlocks);
    }
    void flush() {
        flushCode(cache);
        for (bool& d : cache.dirty) d = false;
        cache.pendingDelay = -1;
        cache.pendingCycles = cache.pendingCount = cache.pendingBlocks = 0;
    }
    // Adds cycles, instructions and blocks run, with those still pending.
    void addCounts(uint32_t cycles, int32_t instructions, int blocks) {
        addToCounts(int64_t{cycles} + cache.pendingCycles, instructions + cache.pendingCount,
                    blocks + cache.pendingBlocks);
        cache.pendingCycles = cache.pendingCount = cache.pendingBlocks = 0;
    }
    // r15 and r14 moved on by these (nothing emitted for none).
    void addToCounts(int64_t cycles, int32_t instructions, int blocks) {
        if (cycles != 0) add(r15, static_cast<int32_t>(cycles));
        if (instructions != 0 || blocks != 0) countRun(instructions, blocks);
    }
    // delayPc = the address of the part's instruction i.
    void delayAt(unsigned i) {
        addressOf(ebp, i);
        cache.pendingDelay = -1;
    }
    void loadReg(const Xbyak::Reg32& to, unsigned n) {
        if (n == 0) {
            xor_(to, to);
            return;
        }
        int k = find(n);
        if (k < 0) {
            k = allocate(n);
            mov(slot(k), reg(n));
        }
        mov(to, slot(k));
    }
    void storeReg(unsigned n, const Xbyak::Reg32& from) {
        if (n == 0) return;
        int k = find(n);
        if (k < 0) k = allocate(n);
        mov(slot(k), from);
        cache.dirty[k] = true;
    }
    // The host register holding guest register n, which is loaded into a
    // slot if none holds it yet; $0 reads as `zero`, cleared.
    Xbyak::Reg32 use(unsigned n, const Xbyak::Reg32& zero) {
        if (n == 0) {
            xor_(zero, zero);
            return zero;
        }
        int k = find(n);
        if (k < 0) {
            k = allocate(n);
            mov(slot(k), reg(n));
        }
        return slot(k);
    }
    // Guest register n no longer cached, its slot's value dropped (it is
    // about to be written in memory).
    void forget(unsigned n) {
        int k = find(n);
        if (k >= 0) {
            cache.guest[k] = -1;
            cache.dirty[k] = false;
        }
    }
    // The slot that is to hold a new value of guest register n (not $0).
    Xbyak::Reg32 def(unsigned n) {
        int k = find(n);
        if (k < 0) k = allocate(n);
        cache.dirty[k] = true;
        return slot(k);
    }
    // The slot holding guest register n (not $0), about to be changed in place.
    Xbyak::Reg32 modify(unsigned n) {
        Xbyak::Reg32 r = use(n, eax);
        cache.dirty[find(n)] = true;
        return r;
    }
    // dest = op(a), op changing its operand in place; nothing for $0.
    template <typename Op>
    void unary(unsigned dest, unsigned a, Op op) {
        if (dest == 0) return;
        Xbyak::Reg32 from = use(a, eax);
        Xbyak::Reg32 to = def(dest);
        if (to.getIdx() != from.getIdx()) mov(to, from);
        op(to);
    }
    // dest = a op b, op(x, y) doing x = x op y; nothing for $0. Two host
    // instructions at most: the result's slot is the operand's where it can be.
    template <typename Op>
    void binary(unsigned dest, unsigned a, unsigned b, bool commutative, Op op) {
        if (dest == 0) return;
        Xbyak::Reg32 x = use(a, eax), y = use(b, ecx);
        if (dest == a) return op(def(dest), y);
        if (dest == b && commutative) return op(def(dest), x);
        if (dest == b) {  // y is the result's slot: x op y computed aside
            mov(edx, x);
            op(edx, y);
            mov(def(dest), edx);
            return;
        }
        Xbyak::Reg32 to = def(dest);
        mov(to, x);
        op(to, y);
    }
    // The address the part's instruction `i` is at (its block base_ words from r12d).
    void addressOf(const Xbyak::Reg32& to, unsigned i) {
        int words = static_cast<int>(base_ + i);
        if (words == 0 && to.getIdx() == r12d.getIdx()) return;
        lea(to, ptr[r12d + 4 * words]);
    }
    void storeAddress(int32_t offset, unsigned i) {
        addressOf(eax, i);
        mov(at(offset), eax);
    }
    // The counters and delayPc back to the Cpu (before anything else may read them), and from it.
    // r14 holds the instructions run since they were last written back
    // above bit 24 and the translated blocks run below it: fewer than 2^24
    // between two write-backs, as a stop comes at most 2^20 cycles ahead and
    // every block takes one at least.
    static constexpr int kInstructionsShift = 24;
    void sync() {
        mov(at(o.delayPc), ebp);
        mov(rax, at(o.stopAt, 8));
        add(rax, r15);
        mov(at(o.cycles, 8), rax);
        mov(rax, r14);
        shr(rax, kInstructionsShift);
        add(at(o.instructions, 8), rax);
        and_(r14d, (1 << kInstructionsShift) - 1);
        add(at(o.translatedBlocks, 8), r14);
        xor_(r14d, r14d);
    }
    void reload() {
        mov(r15, at(o.cycles, 8));
        sub(r15, at(o.stopAt, 8));
        xor_(r14d, r14d);
        mov(ebp, at(o.delayPc));
    }
    // r13 from the Cpu after a call out from a body: its limit, which the call
    // may have set to now, as far from the stop, which it may have moved.
    void reloadLimit() {
        mov(r13, at(o.bodyLimit, 8));
        sub(r13, at(o.stopAt, 8));
    }
    // A jump to `to` (a label, or code made already) if the stop comes
    // within `cycles` cycles from now.
    template <typename To>
    void ifStopWithin(uint32_t cycles, const To& to) {
        if (cycles == 0) test(r15, r15);
        else cmp(r15, -static_cast<int32_t>(cycles));
        if constexpr (std::is_same_v<To, Xbyak::Label>) jge(to, T_NEAR);
        else jge(to);
    }
    // Counts `instructions` instructions and `blocks` translated blocks run.
    void countRun(int64_t instructions, int blocks = 0) {
        int64_t v = instructions * (int64_t{1} << kInstructionsShift) + blocks;
        if (v == static_cast<int32_t>(v)) {
            add(r14, static_cast<int32_t>(v));
        } else {
            mov(rax, v);
            add(r14, rax);
        }
    }
    // A call out: rdi the Cpu, rsi and rdx as the caller set them after
    // flushing the cache (esi and edi are slots); through the stub the
    // translations share (callOutStub_), rcx the function.
    void callOut(const void* fn) {
        mov(rcx, reinterpret_cast<uintptr_t>(fn));
        call(callOutStub_);
        cache = Cache{};
    }
    const void* callOutStub_ = nullptr;
    void callOutStub() {
        align(16);
        callOutStub_ = getCurr();
        sub(rsp, 8);  // as at a call out of the block itself
        sync();
        mov(rdi, rbx);
        call(rcx);
        reload();
        add(rsp, 8);
        ret();
    }

    // enter(cpu, code, pc) runs the translated block `code` at `pc`, then
    // every block after it that is translated and may run whole (the checks
    // of Interpreter::runFast, in the same order), and returns to
    // the interpreter at the first that is not.
    using EnterFn = void (*)(Cpu*, TranslatedFn, uint32_t);
    EnterFn enter = nullptr;
    // The way from one block to the next: `dispatch` looks the PC up (the
    // Cpu's PC pair, its fetch window, the page's block), `dispatchPatch`
    // too, and then points the chaining slot in r11 at the block found, so
    // that the jump through it goes there directly next time (to the
    // block's chain entry, which checks what the look-up checked).
    // `dispatchAt` is dispatchPatch for a jump to the block at r12d that
    // left the PC pair to the block jumped to (see fastTail): it sets it,
    // as the interpreter has it before a block, first. Every way into a
    // block that may end in dispatch goes through it (its near and chain
    // entries, an unpatched slot).
    const void* dispatch = nullptr;
    const void* dispatchPatch = nullptr;
    const void* dispatchAt = nullptr;
    Xbyak::Label dispatchPatch_;
    // `dispatchIndirect` is dispatch for a jump to a register's address
    // (r12d), which first looks in the jump cache: the far entry of the
    // block dispatch last found at that address. An address inside the
    // fetch window is in the window's region (Cpu::translate maps an address
    // to one region or to none, whatever the mode), so its block may be
    // jumped to as from a block of that region; its far
    // entry checks that the translation is still current. The cache is
    // emptied with the buffer. The PC pair is left to the block reached, as
    // for a fixed jump.
    struct JumpEntry {
        uint32_t pc;
        const void* farEntry;
    };
    static_assert(sizeof(JumpEntry) == 16);
    static constexpr unsigned kJumpEntries = 1024;  // by bits 2-11 of the address
    std::unique_ptr<JumpEntry[]> jumps_ = std::make_unique<JumpEntry[]>(kJumpEntries);
    void forgetJumps() {
        for (unsigned k = 0; k < kJumpEntries; ++k) jumps_[k] = JumpEntry{1, nullptr};  // no PC is odd
    }
    // The jump cache's entry for the address in r12d, found through rax
    // and rcx (jumpEntry), and its fields (jumpPc, jumpFarEntry).
    void jumpEntry() {
        mov(ecx, r12d);
        and_(ecx, (kJumpEntries - 1) << 2);  // 4 bytes a word, 16 an entry
        mov(rax, reinterpret_cast<uintptr_t>(jumps_.get()));
    }
    Xbyak::Address jumpPc() const { return dword[rax + rcx * 4 + static_cast<int>(offsetof(JumpEntry, pc))]; }
    Xbyak::Address jumpFarEntry() const {
        return qword[rax + rcx * 4 + static_cast<int>(offsetof(JumpEntry, farEntry))];
    }
    const void* dispatchIndirect = nullptr;
    void prelude() {
        dispatchPatch_.clear();
        enter = getCurr<EnterFn>();
        push(rbx);
        push(rbp);
        push(r12);
        push(r13);
        push(r14);
        push(r15);
        sub(rsp, 8);  // calls out find the stack 16-byte aligned
        mov(rbx, rdi);
        mov(r12d, edx);
        reload();
        jmp(rsi);
        align(16);
        dispatchIndirect = getCurr();
        {
            Xbyak::Label miss;
            xor_(r11d, r11d);  // no slot, for dispatch here or should the far entry send the jump on to it
            mov(eax, r12d);
            sub(eax, at(o.fetchVbase));
            cmp(eax, at(o.fetchSize));
            jae(miss);
            jumpEntry();
            cmp(jumpPc(), r12d);
            jne(miss);
            jmp(jumpFarEntry());
            L(miss);  // on to dispatchAt, which follows
        }
        dispatchAt = getCurr();
        mov(at(o.pc), r12d);
        lea(eax, ptr[r12d + 4]);
        mov(at(o.npc), eax);
        jmp(dispatchPatch_, T_NEAR);
        align(16);
        dispatch = getCurr();
        Xbyak::Label leave, run, patched, remembered;
        xor_(r11d, r11d);
        L(dispatchPatch_);
        dispatchPatch = getCurr();
        ifStopWithin(0, leave);
        mov(r12d, at(o.pc));
        mov(eax, r12d);
        sub(eax, at(o.fetchVbase));
        ror(eax, 2);
        cmp(eax, at(o.fetchWords));
        jae(leave, T_NEAR);
        mov(ecx, at(o.npc));
        sub(ecx, r12d);
        cmp(ecx, 4);
        jne(leave, T_NEAR);
        mov(edx, eax);
        shr(edx, kCodePageShift - 2);
        mov(rsi, at(o.fetchPages, 8));
        mov(rsi, qword[rsi + rdx * 8]);
        test(rsi, rsi);
        jz(leave, T_NEAR);
        and_(eax, kCodePageWords - 1);
        imul(eax, eax, static_cast<int>(sizeof(BlockInfo)));
        lea(rdi, ptr[rsi + rax + static_cast<int>(offsetof(CodePage, blocks))]);
        mov(ecx, dword[rdi + static_cast<int>(offsetof(BlockInfo, generation))]);
        cmp(ecx, dword[rsi + static_cast<int>(offsetof(CodePage, blockGeneration))]);
        jne(leave, T_NEAR);
        mov(r8, qword[rdi + static_cast<int>(offsetof(BlockInfo, code))]);
        test(r8, r8);
        jz(leave, T_NEAR);
        // A body that could reach the stop runs on the interpreter, step by step.
        movzx(ecx, word[rdi + static_cast<int>(offsetof(BlockInfo, body))]);
        test(ecx, ecx);
        jz(run, T_NEAR);
        mov(ecx, dword[rdi + static_cast<int>(offsetof(BlockInfo, bodyCost))]);
        add(rcx, r15);
        jns(leave, T_NEAR);
        L(run);
        test(r11, r11);
        jz(remembered, T_NEAR);
        mov(rax, qword[rdi + static_cast<int>(offsetof(BlockInfo, chain))]);
        // The slot's kind says which of the block's entries it goes to: its
        // chain entry (0), or the near (1) or far (2) entry kept before it.
        Xbyak::Label chain;
        mov(rcx, qword[r11 + 8]);
        test(rcx, rcx);
        jz(chain);
        neg(rcx);
        mov(rax, qword[rax + rcx * 8]);
        L(chain);
        mov(qword[r11], rax);
        jmp(patched);
        // No slot to patch: the block is put in the jump cache (a jump to a
        // register's address looks there first).
        L(remembered);
        mov(rdx, qword[rdi + static_cast<int>(offsetof(BlockInfo, chain))]);
        mov(rdx, qword[rdx - kToFar * static_cast<int>(sizeof(void*))]);
        jumpEntry();
        mov(jumpPc(), r12d);
        mov(jumpFarEntry(), rdx);
        L(patched);
        mov(at(o.fetchPage, 8), rsi);
        jmp(r8);
        L(leave);
        sync();
        add(rsp, 8);
        pop(r15);
        pop(r14);
        pop(r13);
        pop(r12);
        pop(rbp);
        pop(rbx);
        ret();
        callOutStub();
        partStubs();
        ready();
    }

    // The stubs every part shares (see stubs): esi the instruction's index
    // in the part, rdx the part's PartStubData.
    struct PartStubData {
        const Decoded* head;
        uint32_t base;        // as Part::base
        uint32_t bodyLength;  // the part's body: an index below it is in the body
    };
    static_assert(sizeof(PartStubData) == 16, "written by stubs as a quadword and two doublewords");
    const void* callStub_ = nullptr;
    const void* exitInlineStub_ = nullptr;
    const void* exitCallStub_ = nullptr;
    // eax the address of the part's instruction esi + `words`.
    void partAddress(int words) {
        mov(eax, esi);
        add(eax, dword[rdx + static_cast<int>(offsetof(PartStubData, base))]);
        lea(eax, ptr[r12d + eax * 4 + 4 * words]);
    }
    // rsi the part's entry esi.
    void partEntry() {
        imul(esi, esi, static_cast<int>(sizeof(Decoded)));
        add(rsi, qword[rdx + static_cast<int>(offsetof(PartStubData, head))]);
    }
    // Cpu::bodyLimit_ from r13, and the body marked as being executed: the
    // first half of the body's state (enterBody, partEnterBody).
    void enterBodyLimit() {
        mov(rax, at(o.stopAt, 8));
        add(rax, r13);
        mov(at(o.bodyLimit, 8), rax);
        mov(at(o.inBody, 1), 1);
    }
    // The body's state as the interpreter keeps it (enterBody), for the part of rdx.
    void partEnterBody() {
        enterBodyLimit();
        mov(rax, qword[rdx + static_cast<int>(offsetof(PartStubData, head))]);
        mov(at(o.bodyHead, 8), rax);
        mov(eax, dword[rdx + static_cast<int>(offsetof(PartStubData, base))]);
        lea(eax, ptr[r12d + eax * 4]);
        mov(at(o.bodyPc), eax);
    }
    void partStubs() {
        // The exec call of instruction esi, with the body's state for one of the body.
        align(16);
        callStub_ = getCurr();
        {
            Xbyak::Label slot;
            sub(rsp, 8);  // as at a call out of the block itself
            partAddress(0);
            mov(at(o.curPc), eax);
            cmp(esi, dword[rdx + static_cast<int>(offsetof(PartStubData, bodyLength))]);
            jae(slot);
            partEnterBody();
            L(slot);
            partEntry();
            sync();
            mov(rdi, rbx);
            call(qword[rsi + static_cast<int>(offsetof(Decoded, exec))]);
            reload();
            reloadLimit();  // for the body's check after it (nothing checks it after a delay slot)
            add(rsp, 8);
            ret();
        }
        // The two ways out of the body after instruction esi (see checkBody),
        // to Cpu::leaveBody.
        align(16);
        exitInlineStub_ = getCurr();
        partEnterBody();  // curPc is the body's last instruction: leaveBody sets it
        exitCallStub_ = getCurr();
        countRun(0, 1);  // the block, not counted before its tail
        partAddress(1);
        mov(ecx, eax);
        partEntry();
        mov(edx, ecx);
        sync();  // inline, not through callOutStub_: a stop in a body leaves here
        mov(rdi, rbx);
        mov(rax, reinterpret_cast<uintptr_t>(&Impl::leaveBody));
        call(rax);
        reload();
        jmp(dispatch, T_NEAR);
    }

    // --- one block ---
    const Decoded* head = nullptr;  // the block's first entry
    struct Part;
    struct Exit {
        Xbyak::Label label;
        Part* part;  // the block it leaves
        const Decoded* last;
        unsigned next;   // index of the instruction after `last`
        bool afterCall;  // the body's state is in the Cpu already
        Cache cache;     // as it was where the exit branches off
    };
    std::vector<std::unique_ptr<Exit>> exits;
    std::unique_ptr<Xbyak::Label> doneLabel;
    Xbyak::Label& done() { return *doneLabel; }
    std::vector<std::function<void()>> cold;
    // Labels of the block being made: Xbyak labels are not copied while
    // forward references to them are open, so the cold paths name these.
    std::deque<Xbyak::Label> labels;
    Xbyak::Label& newLabel() { return labels.emplace_back(); }
    // A place on the straight line made already, which a cold path (emitted
    // after it) jumps back to by its address: a label's bookkeeping in Xbyak
    // (hash tables, a few hundred host instructions for each) is only needed
    // for a place not yet made.
    using Place = const void*;
    Place here() const { return getCurr(); }
    // A path emitted after the translation's straight line, in the part it branches off from.
    template <typename F>
    void outOfLine(F f) {
        cold.emplace_back([this, p = part_, f = std::move(f)]() mutable {
            makePart(*p);
            f();
        });
    }
    // The parts of a translation: its block, and the blocks of its page that
    // a conditional branch leads to when not taken and, forward, when
    // taken, rendered on with the cached registers kept (see fastTail). Each
    // has its own stubs; `head`, `block_`, `index_`, `base_`, `covered_` and
    // the stub labels are those of the part being made (makePart).
    struct Part {
        const Decoded* head;
        const BlockInfo* block;
        long index;
        unsigned base;  // its start, in words from r12d (which a part rendered on leaves as it was)
        uint32_t covered;  // cycles known to come before the stop from its start (see fastTail)
        Xbyak::Label *callStub, *exitInlineStub, *exitCallStub;
    };
    std::deque<Part> parts;
    Part* part_ = nullptr;
    static constexpr size_t kMaxParts = 5;
    size_t budgetEnd_ = 0;  // the buffer's room set aside for the translation so far
    void makePart(Part& p) {
        part_ = &p;
        head = p.head;
        block_ = p.block;
        index_ = p.index;
        base_ = p.base;
        covered_ = p.covered;
        callStub = p.callStub;
        exitInlineStub = p.exitInlineStub;
        exitCallStub = p.exitCallStub;
    }
    Part& newPart(long index, unsigned base = 0, uint32_t covered = 0) {
        Part& p = parts.emplace_back();
        p.head = &page_->code[static_cast<size_t>(index)];
        p.block = &page_->blocks[static_cast<size_t>(index)];
        p.index = index;
        p.base = base;
        p.covered = covered;
        p.callStub = &newLabel();
        p.exitInlineStub = &newLabel();
        p.exitCallStub = &newLabel();
        return p;
    }
    bool topPart() const { return part_ == &parts.front(); }
    static size_t roomFor(unsigned body) { return kBytesPerBlock + kBytesPerInstruction * (body + 2u); }
    // Whether the block at entry `index` of the page may be rendered on
    // after this one (the parts' room set aside for it if so). Not a block
    // translated already: the way on is linked to its translation. Rendered
    // again, it would keep the registers cached, but firmware whose loops
    // run a few thousand rounds in all (a panel update, a wait that is
    // skipped) has each block of a loop translated in turn, and each with
    // the loop's other blocks as its parts: there the translating cost more
    // than the cached registers saved.
    bool renderOn(long index) {
        if (parts.size() >= kMaxParts || !nearPages_ || index >= static_cast<long>(kCodePageWords) ||
            !cpu_.translationParts()) {
            return false;
        }
        const BlockInfo& b = page_->blocks[static_cast<size_t>(index)];
        if (b.generation != page_->blockGeneration || (b.body == 0 && !b.tail) || b.code != nullptr) return false;
        if (budgetEnd_ + roomFor(b.body) > bufferBytes) return false;
        budgetEnd_ += roomFor(b.body);
        return true;
    }

    // The body's state as the interpreter keeps it, for a call out that
    // may settle it (Cpu::settle) or end it.
    void enterBody() {
        enterBodyLimit();
        mov(rax, reinterpret_cast<uintptr_t>(head));
        mov(at(o.bodyHead, 8), rax);
        if (base_ == 0) {
            mov(at(o.bodyPc), r12d);
        } else {
            addressOf(eax, 0);
            mov(at(o.bodyPc), eax);
        }
    }
    // The interpreter's check after an instruction of the body, leaving as
    // it leaves: against r13, which a call (that may have ended the body)
    // reloads.
    void checkBody(const Decoded& d, unsigned i, bool afterCall) {
        auto exit = std::make_unique<Exit>();
        exit->part = part_;
        exit->last = &d;
        exit->next = i + 1;
        exit->afterCall = afterCall;
        exit->cache = cache;
        if (cache.pendingCycles != 0) {  // not after a call, which flushed them
            lea(rax, ptr[r15 + cache.pendingCycles]);
            cmp(rax, r13);
        } else {
            cmp(r15, r13);
        }
        jge(exit->label, T_NEAR);
        exits.push_back(std::move(exit));
        if (afterCall) mov(at(o.inBody, 1), 0);
    }
    // The instruction's own exec function, curPc set as the interpreter
    // sets it; in the body, with the body's state and its check.
    // (Through the block's shared stub, callStub: esi the index.)
    void callExec(const Decoded& d, unsigned i, bool body) {
        flush();
        mov(esi, i);
        call(*callStub);
        cache = Cache{};
        if (body) checkBody(d, i, true);
    }
    // The block's shared stubs: the exec call of instruction esi (with the
    // body's state for an instruction of the body), and the two ways out of
    // the body after instruction esi (see checkBody), to Cpu::leaveBody.
    Xbyak::Label* callStub = nullptr;
    Xbyak::Label* exitInlineStub = nullptr;
    Xbyak::Label* exitCallStub = nullptr;
    // The part's stubs: each hands the part's data to the stub all parts
    // share (partStubs).
    void stubs(unsigned bodyLength) {
        Xbyak::Label& data = newLabel();
        L(*callStub);
        lea(rdx, ptr[rip + data]);
        jmp(callStub_);
        L(*exitInlineStub);
        lea(rdx, ptr[rip + data]);
        jmp(exitInlineStub_);
        L(*exitCallStub);
        lea(rdx, ptr[rip + data]);
        jmp(exitCallStub_);
        align(8);
        L(data);
        dq(reinterpret_cast<uint64_t>(head));
        dd(base_);
        dd(bodyLength);
    }

    // How the entry is rendered: its row's lowering, or Call for an entry
    // the decoder gave an exec function of its own (the halt loop).
    static Lowering loweringOf(const Decoded& d) {
        return d.exec == instructionTable()[d.op].exec ? instructionTable()[d.op].lowering : Lowering::Call;
    }
    static bool conditionalBranch(Lowering low) {
        switch (low) {
            case Lowering::Beq: case Lowering::Bne: case Lowering::Blez: case Lowering::Bgtz: case Lowering::Bltz:
            case Lowering::Bgez: return true;
            default: return false;
        }
    }

    // Instruction `i` of the block; `body` says whether it is in the body
    // (checked after) or the delay slot (the block ends after it anyway).
    void instruction(const Decoded& d, unsigned i, bool body) {
        Lowering low = loweringOf(d);
        unsigned rs = d.rs, rt = d.rt, rd = d.rd;
        rsOf_ = rs;
        rtOf_ = rt;
        uint32_t uimm = d.word & 0xFFFFu;
        // dest = register a op register b, on the slots themselves.
        auto rr = [&](bool commutative, auto op) { binary(rd, rs, rt, commutative, op); };
        auto shiftVar = [&](auto op) {  // rd = rt shifted by rs (in cl)
            if (rd == 0) return;
            Xbyak::Reg32 count = use(rs, ecx);
            if (count.getIdx() != ecx.getIdx()) mov(ecx, count);
            unary(rd, rt, [&](const Xbyak::Reg32& x) { op(x); });
        };
        auto shiftImm = [&](auto op) { unary(rd, rt, [&](const Xbyak::Reg32& x) { if (d.sa) op(x); }); };
        // rt = rs op immediate; with rs = $0 the result is a constant.
        auto imm = [&](uint32_t fromZero, auto op) {
            if (rt == 0) return;
            if (rs == 0) {
                mov(def(rt), fromZero);
                return;
            }
            unary(rt, rs, op);
        };
        // Set-on-less-than: `other` the second register compared (-1 for an
        // immediate); the 0 or 1 straight into the destination's slot unless
        // that holds an operand.
        auto set = [&](unsigned dest, int other, auto compare, auto cond) {
            if (dest == 0) return;
            Xbyak::Reg32 a = use(rs, eax);
            if (dest != rs && static_cast<int>(dest) != other) {
                Xbyak::Reg32 to = def(dest);
                xor_(to, to);
                compare(a);
                cond(to.cvt8());
                return;
            }
            xor_(edx, edx);
            compare(a);
            cond(dl);
            mov(def(dest), edx);
        };
        // x op $0 = x for these (a move, as assemblers write it), and $0 op x = x but for subu.
        bool keeps = low == Lowering::Addu || low == Lowering::Or || low == Lowering::Xor || low == Lowering::Subu;
        if (keeps && rt == 0) return unary(rd, rs, [](const Xbyak::Reg32&) {});
        if (keeps && rs == 0 && low != Lowering::Subu) return unary(rd, rt, [](const Xbyak::Reg32&) {});
        switch (low) {
            case Lowering::Nop: return;
            case Lowering::Addu: return rr(true, [&](const Xbyak::Reg32& x, const Xbyak::Reg32& y) { add(x, y); });
            case Lowering::Subu: return rr(false, [&](const Xbyak::Reg32& x, const Xbyak::Reg32& y) { sub(x, y); });
            case Lowering::And: return rr(true, [&](const Xbyak::Reg32& x, const Xbyak::Reg32& y) { and_(x, y); });
            case Lowering::Or: return rr(true, [&](const Xbyak::Reg32& x, const Xbyak::Reg32& y) { or_(x, y); });
            case Lowering::Xor: return rr(true, [&](const Xbyak::Reg32& x, const Xbyak::Reg32& y) { xor_(x, y); });
            case Lowering::Nor: return rr(true, [&](const Xbyak::Reg32& x, const Xbyak::Reg32& y) {
                or_(x, y);
                not_(x);
            });
            case Lowering::Slt:
                return set(rd, static_cast<int>(rt), [&](const Xbyak::Reg32& a) { cmp(a, use(rt, ecx)); },
                           [&](const Xbyak::Reg8& r) { setl(r); });
            case Lowering::Sltu:
                return set(rd, static_cast<int>(rt), [&](const Xbyak::Reg32& a) { cmp(a, use(rt, ecx)); },
                           [&](const Xbyak::Reg8& r) { setb(r); });
            case Lowering::Sllv: return shiftVar([&](const Xbyak::Reg32& x) { shl(x, cl); });
            case Lowering::Srlv: return shiftVar([&](const Xbyak::Reg32& x) { shr(x, cl); });
            case Lowering::Srav: return shiftVar([&](const Xbyak::Reg32& x) { sar(x, cl); });
            case Lowering::Rotrv: return shiftVar([&](const Xbyak::Reg32& x) { ror(x, cl); });
            case Lowering::Sll: return shiftImm([&](const Xbyak::Reg32& x) { shl(x, d.sa); });
            case Lowering::Srl: return shiftImm([&](const Xbyak::Reg32& x) { shr(x, d.sa); });
            case Lowering::Sra: return shiftImm([&](const Xbyak::Reg32& x) { sar(x, d.sa); });
            case Lowering::Rotr: return shiftImm([&](const Xbyak::Reg32& x) { ror(x, d.sa); });
            case Lowering::Movz:
            case Lowering::Movn: {
                if (rd == 0) return;
                Xbyak::Reg32 test_ = use(rt, eax), from = use(rs, edx), to = modify(rd);
                test(test_, test_);
                if (low == Lowering::Movz) cmovz(to, from);
                else cmovnz(to, from);
                return;
            }
            case Lowering::Addiu:
                if (rt != 0 && rs != 0 && rt != rs && d.imm) {  // one lea
                    Xbyak::Reg32 a = use(rs, eax);
                    lea(def(rt), ptr[a.cvt64() + d.imm]);
                    return;
                }
                return imm(static_cast<uint32_t>(d.imm), [&](const Xbyak::Reg32& x) { if (d.imm) add(x, d.imm); });
            case Lowering::Andi: return imm(0, [&](const Xbyak::Reg32& x) { and_(x, uimm); });
            case Lowering::Ori: return imm(uimm, [&](const Xbyak::Reg32& x) { if (uimm) or_(x, uimm); });
            case Lowering::Xori: return imm(uimm, [&](const Xbyak::Reg32& x) { if (uimm) xor_(x, uimm); });
            case Lowering::Slti:
                return set(rt, -1, [&](const Xbyak::Reg32& a) { cmp(a, d.imm); }, [&](const Xbyak::Reg8& r) { setl(r); });
            case Lowering::Sltiu:
                return set(rt, -1, [&](const Xbyak::Reg32& a) { cmp(a, d.imm); }, [&](const Xbyak::Reg8& r) { setb(r); });
            case Lowering::Lui:
                if (rt == 0) return;
                mov(def(rt), uimm << 16);
                return;
            case Lowering::Mfhi:
            case Lowering::Mflo:
                if (rd == 0) return;
                unary(rd, low == Lowering::Mfhi ? kHi : kLo, [](const Xbyak::Reg32&) {});
                return;
            case Lowering::Mthi:
            case Lowering::Mtlo:
                unary(low == Lowering::Mthi ? kHi : kLo, rs, [](const Xbyak::Reg32&) {});
                return;
            case Lowering::Mul:
                binary(rd, rs, rt, true, [&](const Xbyak::Reg32& x, const Xbyak::Reg32& y) { imul(x, y); });
                add(r15, 2);
                if (body) checkBody(d, i, false);
                return;
            case Lowering::Mult:
            case Lowering::Multu: {
                Xbyak::Reg32 b = use(rt, ecx), a = use(rs, eax);
                if (a.getIdx() != eax.getIdx()) mov(eax, a);
                if (low == Lowering::Mult) imul(b);
                else mul(b);
                mov(def(kLo), eax);
                mov(def(kHi), edx);
                add(r15, 1);
                if (body) checkBody(d, i, false);
                return;
            }
            case Lowering::Div:
            case Lowering::Divu:
                divide(low == Lowering::Div);
                if (body) checkBody(d, i, false);
                return;
            case Lowering::Teq:
            case Lowering::Tne: {
                // Almost never taken: the trap itself is the instruction's own function.
                Xbyak::Label& trap = newLabel();
                cmp(use(rs, eax), use(rt, ecx));
                if (low == Lowering::Teq) je(trap, T_NEAR);
                else jne(trap, T_NEAR);
                const Place joined = here();
                outOfLine([this, &d, i, body, &trap, joined, state = cache] {
                    L(trap);
                    cache = state;
                    callExec(d, i, body);
                    reloadCode(state);
                    jmp(joined, T_NEAR);
                });
                return;
            }
            case Lowering::Seb:
                return unary(rd, rt, [&](const Xbyak::Reg32& x) { movsx(x, x.cvt8()); });
            case Lowering::Seh:
                return unary(rd, rt, [&](const Xbyak::Reg32& x) { movsx(x, x.cvt16()); });
            case Lowering::Clz: {
                if (rd == 0) return;
                Xbyak::Label zero;
                loadReg(eax, rs);
                mov(edx, 32);
                test(eax, eax);
                jz(zero);
                bsr(eax, eax);
                xor_(eax, 31);
                mov(edx, eax);
                L(zero);
                storeReg(rd, edx);
                return;
            }
            case Lowering::Ext: {
                unsigned pos = d.sa, size = d.rd + 1u;
                if (pos + size > 32) return;  // unpredictable: rt left alone, as the interpreter does
                return unary(rt, rs, [&](const Xbyak::Reg32& x) {
                    if (pos) shr(x, pos);
                    if (size < 32) and_(x, (1u << size) - 1u);
                });
            }
            case Lowering::Ins: {
                unsigned lsb = d.sa, msb = d.rd;
                if (msb < lsb || rt == 0) return;
                unsigned size = msb - lsb + 1;
                uint32_t field = (size == 32 ? 0xFFFFFFFFu : ((1u << size) - 1u)) << lsb;
                loadReg(eax, rs);
                if (lsb) shl(eax, lsb);
                and_(eax, field);
                Xbyak::Reg32 x = modify(rt);
                and_(x, ~field);
                or_(x, eax);
                return;
            }
            case Lowering::Lb: case Lowering::Lbu: case Lowering::Lh: case Lowering::Lhu: case Lowering::Lw:
                return load(d, i, body, low);
            case Lowering::Sb: case Lowering::Sh: case Lowering::Sw:
                return store(d, i, body, low);
            default: break;  // Call, and branches (never in a body or a delay slot)
        }
        callExec(d, i, body);
    }

    // DIV and DIVU as op_div and op_divu do them: the divider's cycles by the
    // dividend's significant bytes (Cpu::divideCycles: 10 + 8 per byte past
    // the first, beyond the instruction's own cycle), then LO and HI, with
    // the radix-2 divider's results for a zero divisor and the overflow case.
    void divide(bool isSigned) {
        Xbyak::Label &one = newLabel(), &counted = newLabel(), &byZero = newLabel(), &ordinary = newLabel(),
                     &done = newLabel();
        loadReg(eax, rsOf_);
        loadReg(ecx, rtOf_);
        forget(kHi);  // both written in memory below, on every path
        forget(kLo);
        // edx = the bit index that decides the byte count, or -1 for one byte.
        mov(edx, eax);
        if (isSigned) {
            sar(edx, 31);
            xor_(edx, eax);  // a ^ (a >> 31): its top bit is the sign's
            test(edx, edx);
            jz(one, T_NEAR);
            bsr(edx, edx);
            add(edx, 1);  // 33 - clz = bsr + 2 bits; bytes = (bsr + 9) / 8
        } else {
            test(edx, edx);
            jz(one, T_NEAR);
            bsr(edx, edx);  // 32 - clz = bsr + 1 bits; bytes = (bsr + 8) / 8
        }
        shr(edx, 3);  // bytes - 1
        lea(rdx, ptr[rdx * 8 + 10]);
        add(r15, rdx);
        jmp(counted, T_NEAR);
        L(one);
        add(r15, 10);
        L(counted);
        test(ecx, ecx);
        jz(byZero, T_NEAR);
        if (isSigned) {
            cmp(ecx, -1);
            jne(ordinary, T_NEAR);
            cmp(eax, 0x80000000u);
            jne(ordinary, T_NEAR);
            mov(at(o.lo), eax);  // INT32_MIN / -1: LO = the dividend, HI = 0
            mov(dword[rbx + o.hi], 0);
            jmp(done, T_NEAR);
            L(ordinary);
            cdq();
            idiv(ecx);
        } else {
            xor_(edx, edx);
            div(ecx);
        }
        mov(at(o.lo), eax);
        mov(at(o.hi), edx);
        jmp(done, T_NEAR);
        L(byZero);
        mov(at(o.hi), eax);
        if (isSigned) {
            // LO: -1 for a dividend >= 0, 1 below
            sar(eax, 31);
            lea(eax, ptr[eax * 2]);
            not_(eax);  // a >= 0: ~0 = -1; a < 0: ~(-2) = 1
        } else {
            mov(eax, 0xFFFFFFFFu);
        }
        mov(at(o.lo), eax);
        L(done);
    }
    unsigned rsOf_ = 0, rtOf_ = 0;

    // A load through the read window, as Cpu::load's fast path; anything
    // else (misaligned, outside the window) runs the instruction itself.
    void load(const Decoded& d, unsigned i, bool body, Lowering low) {
        unsigned size = low == Lowering::Lw ? 4 : (low == Lowering::Lh || low == Lowering::Lhu) ? 2 : 1;
        Xbyak::Label& slow = newLabel();
        effectiveAddress(d);
        Cache before = cache;
        if (size > 1) {
            test(eax, size - 1);
            jnz(slow, T_NEAR);
        }
        Xbyak::Label& other = newLabel();
        // The value straight into rt's slot (taken before the first way off:
        // what it held, if it was another register's, is written back first).
        Xbyak::Reg32 to = d.rt == 0 ? ecx : def(d.rt);
        sub(eax, at(o.readVbase));
        loadThrough(o.readSize, o.readBytes, o.readWait, other, low, to);
        // The value loaded, the window's wait states counted.
        const Place loaded = here();
        if (body) checkBody(d, i, false);
        const Place joined = here();
        Cache after = cache;
        outOfLine([this, &d, i, body, &slow, joined, &other, loaded, low, before, after, to] {
            // The window before the last change (see Cpu::loadSlow), which the
            // interpreter would swap in: the same bytes and wait states.
            L(other);
            add(eax, at(o.readVbase));
            sub(eax, at(o.readBeforeVbase));
            loadThrough(o.readBeforeSize, o.readBeforeBytes, o.readBeforeWait, slow, low, to);
            jmp(loaded, T_NEAR);
            L(slow);
            cache = before;
            callExec(d, i, body);
            reloadCode(after);
            jmp(joined, T_NEAR);
        });
    }

    // eax = rs + the offset.
    void effectiveAddress(const Decoded& d) {
        if (d.rs == 0) mov(eax, static_cast<uint32_t>(d.imm));
        else if (d.imm == 0) mov(eax, use(d.rs, eax));
        else lea(eax, ptr[use(d.rs, eax).cvt64() + d.imm]);
    }

    // The load at offset eax into a read window (its size, bytes and wait
    // states at these offsets in the Cpu) into `to`, to `miss` when it is outside.
    void loadThrough(int32_t size, int32_t bytes, int32_t wait, Xbyak::Label& miss, Lowering low,
                     const Xbyak::Reg32& to) {
        cmp(eax, at(size));
        jae(miss, T_NEAR);
        mov(rdx, at(bytes, 8));
        loadFrom(low, to);
        add(r15, at(wait, 8));
    }

    // `to` = the value at rdx + rax, as the load instruction extends it.
    void loadFrom(Lowering low, const Xbyak::Reg32& to) {
        switch (low) {
            case Lowering::Lb: movsx(to, byte[rdx + rax]); break;
            case Lowering::Lbu: movzx(to, byte[rdx + rax]); break;
            case Lowering::Lh: movsx(to, word[rdx + rax]); break;
            case Lowering::Lhu: movzx(to, word[rdx + rax]); break;
            default: mov(to, dword[rdx + rax]); break;
        }
    }

    // A store through the write window, as Cpu::store's fast path: the
    // bytes, then an instruction decoded from them decoded afresh.
    void store(const Decoded& d, unsigned i, bool body, Lowering low) {
        unsigned size = low == Lowering::Sw ? 4 : low == Lowering::Sh ? 2 : 1;
        Xbyak::Label &slow = newLabel(), &decoded = newLabel();
        effectiveAddress(d);
        Cache before = cache;
        if (size > 1) {
            test(eax, size - 1);
            jnz(slow, T_NEAR);
        }
        sub(eax, at(o.writeVbase));
        cmp(eax, at(o.writeSize));
        jae(slow, T_NEAR);
        mov(rdx, at(o.writeBytes, 8));
        if (d.rt == 0) {  // $0: the immediate
            if (size == 4) mov(dword[rdx + rax], 0);
            else if (size == 2) mov(word[rdx + rax], 0);
            else mov(byte[rdx + rax], 0);
        } else {  // straight from the register's slot
            Xbyak::Reg32 v = use(d.rt, ecx);
            if (size == 4) mov(dword[rdx + rax], v);
            else if (size == 2) mov(word[rdx + rax], v.cvt16());
            else mov(byte[rdx + rax], v.cvt8());
        }
        // The page's decoded entry for the word written, if its page is
        // current (looked for only while the region has current pages).
        Xbyak::Label& pages = newLabel();
        mov(rdx, at(o.writeRegion, 8));
        cmp(dword[rdx + static_cast<int>(offsetof(Region, currentPages))], 0);
        jne(pages, T_NEAR);
        const Place joined = here();
        Cache after = cache;  // loading rt may have taken a slot: the same where `decoded` branches off
        outOfLine([this, &d, i, body, &slow, joined, &decoded, &pages, before, after] {
            L(pages);
            mov(rdx, at(o.writePages, 8));
            mov(ecx, eax);
            shr(ecx, kCodePageShift);
            mov(rdx, qword[rdx + rcx * 8]);
            test(rdx, rdx);
            jz(joined);  // near, as every jump to an address
            L(decoded);
            cache = after;
            // rdx: the page; the entry of word (eax >> 2) within it.
            shr(eax, 2);
            and_(eax, kCodePageWords - 1);
            imul(eax, eax, static_cast<int>(sizeof(Decoded)));
            lea(rcx, ptr[rdx + rax + static_cast<int>(offsetof(CodePage, code))]);
            mov(rax, reinterpret_cast<uintptr_t>(&decodeAndExecute));
            cmp(qword[rcx], rax);
            je(joined);
            if (body) enterBody();
            flush();
            mov(rsi, rdx);
            mov(rdx, rcx);
            callOut(reinterpret_cast<const void*>(&Impl::codeStored));
            if (body) {
                reloadLimit();
                checkBody(d, i, true);
            }
            reloadCode(after);
            jmp(joined, T_NEAR);
            L(slow);
            cache = before;
            callExec(d, i, body);
            reloadCode(after);
            jmp(joined, T_NEAR);
        });
    }

    // A jump to `notTaken` unless the conditional branch d is taken.
    void unlessTaken(const Decoded& d, Lowering low, Xbyak::Label& notTaken) {
        Xbyak::Reg32 a = use(d.rs != 0 || d.rt == 0 ? d.rs : d.rt, eax);
        switch (low) {
            case Lowering::Beq: case Lowering::Bne:
                if (d.rs == 0 || d.rt == 0) test(a, a);  // against $0
                else cmp(a, use(d.rt, edx));
                if (low == Lowering::Beq) jne(notTaken, T_NEAR);
                else je(notTaken, T_NEAR);
                break;
            default:
                test(a, a);
                if (low == Lowering::Blez) jg(notTaken, T_NEAR);
                else if (low == Lowering::Bgtz) jle(notTaken, T_NEAR);
                else if (low == Lowering::Bltz) jns(notTaken, T_NEAR);
                else js(notTaken, T_NEAR);
                break;
        }
    }
    // The tail's branch at index i: target() = the PC after its delay slot,
    // delayPc (ebp) as branchTo and noBranch leave it; a backward branch
    // taken asks the loop skipper as the branch's exec function would.
    // Returns false for a branch run by its exec function instead (the
    // Cpu's PC pair then says what follows).
    bool branchInstruction(const Decoded& d, unsigned i) {
        Lowering low = loweringOf(d);
        switch (low) {
            case Lowering::Beq: case Lowering::Bne: case Lowering::Blez: case Lowering::Bgtz: case Lowering::Bltz:
            case Lowering::Bgez: {
                Xbyak::Label &notTaken = newLabel(), &joined = newLabel();
                unsigned taken = i + 1 + static_cast<unsigned>(d.imm);  // curPc + 4 + imm * 4
                unlessTaken(d, low, notTaken);
                addressOf(ecx, taken);
                if (d.imm < 0) {  // target <= the branch (unsigned, as ever): a loop, perhaps one that waits
                    Xbyak::Label& poll = newLabel();
                    addressOf(eax, i);
                    cmp(ecx, eax);
                    ja(joined, T_NEAR);
                    cmp(at(o.pollHint, 1), 0);
                    jne(poll, T_NEAR);
                    outOfLine([this, &d, i, taken, &poll, &joined, state = cache] {
                        L(poll);
                        cache = state;
                        storeAddress(o.curPc, i);
                        storeAddress(o.pc, i + 1);
                        delayAt(i + 1);
                        mov(at(o.npc), ecx);
                        flush();
                        mov(rsi, reinterpret_cast<uintptr_t>(&d));
                        mov(edx, ecx);
                        callOut(reinterpret_cast<const void*>(&Impl::pollBranch));
                        reloadCode(state);
                        addressOf(ecx, taken);
                        jmp(joined, T_NEAR);
                    });
                }
                jmp(joined, T_NEAR);
                L(notTaken);
                addressOf(ecx, i + 2);
                L(joined);
                mov(target(), ecx);
                break;
            }
            case Lowering::J: case Lowering::Jal:
                if (low == Lowering::Jal) {
                    addressOf(eax, i + 2);
                    storeReg(31, eax);
                }
                jumpTo(eax, d, i);
                mov(target(), eax);
                break;
            case Lowering::Jr:
                mov(target(), use(d.rs, eax));
                break;
            case Lowering::Jalr:
                mov(target(), use(d.rs, eax));  // read before the link, for jalr rs, rs
                if (d.rd != 0) {
                    addressOf(eax, i + 2);
                    storeReg(d.rd, eax);
                }
                break;
            default:
                storeAddress(o.curPc, i);
                storeAddress(o.pc, i + 1);
                storeAddress(o.npc, i + 2);
                flush();
                mov(rsi, reinterpret_cast<uintptr_t>(&d));
                callOut(reinterpret_cast<const void*>(d.exec));
                return false;
        }
        delayAt(i + 1);
        return true;
    }
    // The slow tail's branch target across its delay slot: the frame's spare
    // word (see prelude), which calls out leave alone.
    static Xbyak::Address target() { return Xbyak::util::dword[Xbyak::util::rsp]; }

    // A jump to the block at r12d, which is entry `target` of this block's
    // page (an index past either end: of another page) when that is known
    // (kUnknown otherwise). A block of the same page that is translated
    // already is jumped to directly, at its near entry: it lives and dies
    // with this one (the same page generation, the same buffer). Any other
    // goes through a slot of its own (see dispatchPatch), which a block of
    // the same page has patched to its near entry, one of another page of
    // the region to its far entry, any other to its chain entry.
    enum SlotKind { kToChain = 0, kToNear = 1, kToFar = 2 };  // the entry's place before the chain entry, in words
    struct Slot {
        Xbyak::Label* label;
        SlotKind kind;
    };
    static constexpr long kUnknown = LONG_MIN;
    uint32_t regionBytes_ = 0;  // the size of the region the block is in
    // `to` = the target of the J or JAL at entry i of the part: as far from
    // the part's address in every segment the page is seen through.
    void jumpTo(const Xbyak::Reg32& to, const Decoded& d, unsigned i) {
        lea(to, ptr[r12d + static_cast<int32_t>(4 * (jumpTarget(d, i) - index_ + static_cast<long>(base_)))]);
    }
    // The entry, relative to this block's page, that a J or JAL at entry i of the part leads to.
    long jumpTarget(const Decoded& d, unsigned i) const {
        uint32_t vbase = cpu_.fetch_.vbase, at = vbase + page_->first * 4 + static_cast<uint32_t>(index_ + i) * 4;
        uint32_t target = ((at + 4) & 0xF0000000u) | ((d.word & 0x03FFFFFFu) << 2);
        return (static_cast<long>(target) - static_cast<long>(vbase) - static_cast<long>(page_->first) * 4) / 4;
    }
    std::vector<Slot> slots;
    CodePage* page_ = nullptr;
    bool nearPages_ = false;  // whether the window holds the whole page (it does but for a region's odd end)
    // The entries kept before a block's chain entry, by their place in words (see dispatchPatch).
    static const void* entryBefore(TranslatedFn chain, int words) {
        return *reinterpret_cast<const void* const*>(static_cast<const char*>(chain) - words * sizeof(void*));
    }
    static constexpr int kToNearChecked = 3;  // the near entry past its stop check
    // `checked`: the stop was checked for the target's body already, when it is jumped to directly.
    void chainTo(long target = kUnknown, bool checked = false) {
        bool near = nearPages_ && target >= 0 && target < static_cast<long>(kCodePageWords);
        long inRegion = target == kUnknown ? -1 : static_cast<long>(page_->first) * 4 + target * 4;
        SlotKind kind = near ? kToNear : inRegion >= 0 && inRegion < static_cast<long>(regionBytes_) ? kToFar : kToChain;
        if (near) {
            const BlockInfo& t = page_->blocks[static_cast<size_t>(target)];
            if (t.code != nullptr && t.generation == page_->blockGeneration) {
                xor_(r11d, r11d);  // no slot, should the near entry send the jump on to dispatch
                jmp(entryBefore(t.chain, checked ? kToNearChecked : kToNear), T_NEAR);
                return;
            }
        }
        Xbyak::Label& slotLabel = newLabel();
        slots.push_back({&slotLabel, kind});
        lea(r11, ptr[rip + slotLabel]);
        jmp(qword[r11]);
    }
    // Whether the instruction may change the PC pair: it is called, or it
    // has a slow path that calls it (everything else is rendered inline
    // and cannot raise).
    static bool mayRaise(const Decoded& d) {
        Lowering low = loweringOf(d);
        switch (low) {
            case Lowering::Call: case Lowering::Lb: case Lowering::Lbu: case Lowering::Lh: case Lowering::Lhu:
            case Lowering::Lw: case Lowering::Sb: case Lowering::Sh: case Lowering::Sw: case Lowering::Teq:
            case Lowering::Tne: return true;
            default: return static_cast<unsigned>(low) >= static_cast<unsigned>(Lowering::Beq);  // never in a slot
        }
    }
    // Branches whose targets are fixed by their address: their ways on can be chained.
    static bool chainable(const Decoded& d) {
        Lowering low = instructionTable()[d.op].lowering;
        return conditionalBranch(low) || low == Lowering::J || low == Lowering::Jal;
    }

    // The tail: the branch at e[n], then its delay slot unless the stop
    // comes first or the branch annulled it or raised.
    void tail(const Decoded* e, unsigned n) {
        const Decoded& branch = e[n];
        const Decoded& slot = e[n + 1];
        bool inlined = branchInstruction(branch, n);
        addCounts(branch.cost, 1, n == 0 ? 1 : 0);  // the block with its first instruction counted
        if (inlined) {
            Xbyak::Label& stop = newLabel();
            ifStopWithin(0, stop);
            outOfLine([this, n, &stop, state = cache] {
                L(stop);
                flushCode(state);
                storeAddress(o.curPc, n);
                storeAddress(o.pc, n + 1);
                mov(eax, target());
                mov(at(o.npc), eax);
                jmp(done(), T_NEAR);
            });
            // The PC pair as the delay slot's single step leaves it.
            storeAddress(o.curPc, n + 1);
            mov(eax, target());
            mov(at(o.pc), eax);
            add(eax, 4);
            mov(at(o.npc), eax);
        } else {
            ifStopWithin(0, done());
            addressOf(eax, n + 1);
            cmp(at(o.pc), eax);
            jne(done(), T_NEAR);
            mov(at(o.curPc), eax);
            mov(ecx, at(o.npc));
            mov(at(o.pc), ecx);
            add(ecx, 4);
            mov(at(o.npc), ecx);
        }
        instruction(slot, n + 1, false);
        add(r15, slot.cost);
        countRun(1);
        flush();
        if (inlined && chainable(branch)) {
            // On to the block at the target, unless the stop is reached or the
            // delay slot raised; one slot for a taken branch, one for the way on.
            ifStopWithin(0, done());
            mov(ecx, target());
            if (mayRaise(slot)) {
                cmp(at(o.pc), ecx);
                jne(done(), T_NEAR);
            }
            bool conditional = conditionalBranch(instructionTable()[branch.op].lowering);
            if (conditional) {
                Xbyak::Label& on = newLabel();
                addressOf(eax, n + 1 + static_cast<unsigned>(branch.imm));
                cmp(ecx, eax);
                mov(r12d, ecx);
                jne(on, T_NEAR);
                if (n + 1 + static_cast<unsigned>(branch.imm) == 0 && topPart()) loopToSelf();
                else chainTo(index_ + static_cast<long>(n) + 1 + branch.imm);
                L(on);
            } else {
                mov(r12d, ecx);
            }
            chainTo(conditional ? index_ + static_cast<long>(n) + 2 : jumpTarget(branch, n));
        }
    }

    // The tail without its three stop checks, for when one check before it
    // shows that the stop cannot come before the block after it (nor inside
    // the body of that block, when it is one jumped to directly): a branch
    // rendered inline and a delay slot with a fixed cost that cannot raise.
    // A conditional branch has its delay slot rendered on both ways, each
    // with its target fixed. Anything else, and a backward branch while the
    // loop skipper watches branches, takes the tail with its checks (`slow`).
    static bool fixedCost(const Decoded& d) {
        switch (loweringOf(d)) {
            case Lowering::Nop: case Lowering::Addu: case Lowering::Subu: case Lowering::And: case Lowering::Or:
            case Lowering::Xor: case Lowering::Nor: case Lowering::Slt: case Lowering::Sltu: case Lowering::Sllv:
            case Lowering::Srlv: case Lowering::Srav: case Lowering::Rotrv: case Lowering::Sll: case Lowering::Srl:
            case Lowering::Sra: case Lowering::Rotr: case Lowering::Movz: case Lowering::Movn: case Lowering::Addiu:
            case Lowering::Slti: case Lowering::Sltiu: case Lowering::Andi: case Lowering::Ori: case Lowering::Xori:
            case Lowering::Lui: case Lowering::Mfhi: case Lowering::Mflo: case Lowering::Mthi: case Lowering::Mtlo:
            case Lowering::Seb: case Lowering::Seh: case Lowering::Clz: case Lowering::Ext: case Lowering::Ins:
                return true;
            default: return false;
        }
    }
    // The body cost a direct jump to entry `target` of the page saves the
    // check of (see chainTo), or none.
    std::optional<uint32_t> directBody(long target) const {
        if (!nearPages_ || target < 0 || target >= static_cast<long>(kCodePageWords)) return std::nullopt;
        const BlockInfo& t = page_->blocks[static_cast<size_t>(target)];
        if (target == index_ && topPart()) return block_->bodyCost;
        if (t.code == nullptr || t.generation != page_->blockGeneration) return std::nullopt;
        return t.bodyCost;
    }
    // The body cost of entry `index` of the page (0 outside it).
    uint32_t bodyInPage(long index) const {
        if (index < 0 || index >= static_cast<long>(kCodePageWords)) return 0;
        return page_->blocks[static_cast<size_t>(index)].bodyCost;
    }
    // What a part rendered on at entry `index` of the page needs known to
    // come before the stop from its start to leave its tail's stop check out
    // (see fastTail): its cycles and the body of any block of the page its
    // branch leads to (at least what its check covers), when it adds no
    // cycles as it runs and has a tail without checks.
    std::optional<uint32_t> partNeeds(long index) const {
        const BlockInfo& b = page_->blocks[static_cast<size_t>(index)];
        const Decoded* e = &page_->code[static_cast<size_t>(index)];
        if (!b.tail || limitNeeded(e, b.body)) return std::nullopt;
        const Decoded &branch = e[b.body], &slot = e[b.body + 1];
        if (!checklessTail(branch, slot)) return std::nullopt;
        uint32_t need = b.bodyCost + branch.cost + slot.cost;
        long at = index + static_cast<long>(b.body);
        if (conditionalBranch(loweringOf(branch))) need += std::max(bodyInPage(at + 1 + branch.imm), bodyInPage(at + 2));
        return need;
    }
    // Whether a tail may be rendered without its checks (the shapes fastTail renders).
    static bool checklessTail(const Decoded& branch, const Decoded& slot) {
        Lowering low = loweringOf(branch);
        bool jump = low == Lowering::J || low == Lowering::Jal || low == Lowering::Jr || low == Lowering::Jalr;
        return (conditionalBranch(low) || jump) && fixedCost(slot);
    }
    bool fastTail(const Decoded* e, unsigned n, Xbyak::Label& slow) {
        const Decoded& branch = e[n];
        const Decoded& slot = e[n + 1];
        Lowering low = loweringOf(branch);
        bool conditional = conditionalBranch(low);
        if (!checklessTail(branch, slot)) return false;
        // The body's counts are added with the tail's (the slow tail adds them first).
        uint32_t cost = block_->bodyCost + branch.cost + slot.cost;
        int32_t count = static_cast<int32_t>(n) + 2;
        long taken = index_ + static_cast<long>(n) + 1 + branch.imm, on = index_ + static_cast<long>(n) + 2;
        std::optional<uint32_t> takenBody, onBody;
        bool rendered = false, renderedTaken = false;  // the way on, the forward branch's target rendered as parts
        auto bodyOf = [&](long index) { return std::optional<uint32_t>(bodyInPage(index)); };
        if (conditional) {
            rendered = renderOn(on);
            onBody = rendered ? bodyOf(on) : directBody(on);
            renderedTaken = branch.imm > 0 && renderOn(taken);
            takenBody = renderedTaken ? bodyOf(taken) : directBody(taken);
        }
        uint32_t ahead = std::max(takenBody.value_or(0), onBody.value_or(0));
        if (conditional && branch.imm < 0) {
            cmp(at(o.pollHint, 1), 0);
            jne(slow, T_NEAR);
        }
        // The stop check, left out when the part before showed the stop
        // cannot come first (and nothing here adds cycles as it runs); else
        // made wide enough for the parts rendered on to leave theirs out.
        uint32_t reach;  // cycles known to come before the stop from the next part's start
        if (!limitNeeded(e, n) && covered_ >= cost + ahead) {
            reach = covered_ - cost;
        } else {
            reach = ahead;
            if (rendered) reach = std::max(reach, partNeeds(on).value_or(0));
            if (renderedTaken) reach = std::max(reach, partNeeds(taken).value_or(0));
            ifStopWithin(cost + reach + static_cast<uint32_t>(cache.pendingCycles), slow);
        }
        // The state the interpreter leaves after the delay slot, and on.
        auto after = [&](unsigned target, std::optional<uint32_t> body, long index) {
            instruction(head[n + 1], n + 1, false);
            if (index == index_ && topPart() && loopHead_ != nullptr && sameSlots(cache, loopSlots_)) {
                countsAfterSlot(n + 1, cost, count);  // the stop was checked for the body with the tail's
                jmp(loopHead_, T_NEAR);
                return;
            }
            countsAfterSlot(n + 1, cost, count);
            flush();
            addressOf(r12d, target);  // the PC pair left to the block jumped to (see dispatchAt)
            if (index == index_ && topPart()) loopToSelf(true);
            else chainTo(index, body.has_value());
        };
        if (conditional) {
            Xbyak::Label& notTaken = newLabel();
            unlessTaken(branch, low, notTaken);
            Cache compared = cache;
            if (renderedTaken) renderNext(n + 1, n + 1 + static_cast<unsigned>(branch.imm), taken, cost, count, reach);
            else after(n + 1 + static_cast<unsigned>(branch.imm), takenBody, taken);
            L(notTaken);
            cache = compared;
            if (rendered) renderNext(n + 1, n + 2, on, cost, count, reach);
            else after(n + 2, onBody, on);
            return true;
        }
        // Jumps: the target into r12d after the delay slot (the PC pair left
        // to the block jumped to). A register's value is read there too,
        // unless the link or the delay slot writes the register: then it is
        // kept in the frame across them.
        bool fixed = low == Lowering::J || low == Lowering::Jal;
        unsigned link = low == Lowering::Jal ? 31u : low == Lowering::Jalr ? branch.rd : 0u;
        bool kept = !fixed && branch.rs != 0 &&
                    (link == branch.rs || ((registerUse(slot.word).writes >> branch.rs) & 1u) != 0);
        if (kept) mov(target(), use(branch.rs, eax));
        if (link != 0) {
            addressOf(eax, n + 2);
            storeReg(link, eax);
        }
        instruction(slot, n + 1, false);
        countsAfterSlot(n + 1, cost, count);
        flush();
        if (fixed) {
            jumpTo(r12d, branch, n);
            chainTo(jumpTarget(branch, n));
        } else {
            if (kept) mov(r12d, target());
            else mov(r12d, use(branch.rs, eax));
            jmp(dispatchIndirect, T_NEAR);
        }
        return true;
    }

    // After the delay slot at `i` of a tail rendered without its checks: the
    // body's and tail's cycles and instructions, the block run, and delayPc
    // as the delay slot's single step leaves it. Not curPc: the stop is
    // ahead after such a tail, so translated code leaves only once it has
    // run on to a stop path, an exit or a call out, each of which sets curPc
    // first, or at a block the interpreter then steps, which sets it too.
    void countsAfterSlot(unsigned i, uint32_t cost, int32_t count) {
        addCounts(cost, count, 1);
        delayAt(i);
    }

    // The delay slot at `slotAt`, then the way on to the block at `target`
    // from this part's start rendered as the next part (entry `index` of the
    // page; `cost` and `count` the cycles and instructions to add for this
    // part), the cached registers kept: its stop was checked already, with it
    // what a near entry relies on (see block).
    // Its counts and delayPc go into their registers only where something
    // reads them (flushCode, addCounts).
    void renderNext(unsigned slotAt, unsigned target, long index, uint32_t cost, int32_t count, uint32_t covered) {
        instruction(head[slotAt], slotAt, false);
        cache.pendingCycles += static_cast<int32_t>(cost);
        cache.pendingCount += count;
        cache.pendingBlocks += 1;
        cache.pendingDelay = static_cast<int>(base_ + slotAt);
        Part* from = part_;
        makePart(newPart(index, base_ + target, covered));  // the PC pair left to the part's exits, as for a jump
        blockCode();
        jmp(done(), T_NEAR);  // where a tail that goes on through dispatch ends
        makePart(*from);
    }

    const BlockInfo* block_ = nullptr;
    long index_ = 0;  // the block's entry in its page
    unsigned base_ = 0;
    uint32_t covered_ = 0;
    // A block that branches back to itself keeps the registers it uses in
    // the slots round the loop: on entry they are loaded (loopSlots_, each
    // taken as changed, so that every way out writes it back), and a branch
    // back that finds them in the same slots goes on at loopHead_ without
    // writing or reading them, once the tail has checked the stop for the
    // body with its own.
    Place loopHead_ = nullptr;
    Cache loopSlots_;
    static bool sameSlots(const Cache& a, const Cache& b) {
        for (int k = 0; k < kSlots; ++k) {
            if (a.guest[k] != b.guest[k]) return false;
        }
        return true;
    }
    // The registers the top part's block uses, loaded into the slots, if it
    // loops to itself and they fit.
    void loopPreload() {
        loopHead_ = nullptr;
        const BlockInfo& b = *block_;
        if (!b.tail) return;
        const Decoded& branch = head[b.body];
        if (!conditionalBranch(loweringOf(branch)) || b.body + 1 + static_cast<long>(branch.imm) != 0) return;
        uint64_t used = 0;
        for (unsigned i = 0; i < b.body + 2u; ++i) {
            RegisterUse u = registerUse(head[i].word);
            used |= u.reads | u.writes;
        }
        if (std::popcount(used) > kSlots) return;
        cache = Cache{};
        for (unsigned g = 1; g < 64; ++g) {
            if (!(used & (uint64_t{1} << g))) continue;
            mov(slot(allocate(g)), reg(g));
        }
        for (bool& d : cache.dirty) d = true;
        loopSlots_ = cache;
        loopHead_ = here();
    }
    Xbyak::Label* nearEntry_ = nullptr;    // the block's own near entry
    Xbyak::Label* nearChecked_ = nullptr;  // and past its stop check
    // A branch back to the block's own start (r12d unchanged) goes to its
    // near entry, as a jump from another block of the page would.
    void loopToSelf(bool checked = false) {
        xor_(r11d, r11d);  // no slot
        jmp(checked ? *nearChecked_ : *nearEntry_, T_NEAR);
    }

    // A block given up half made: its bookkeeping dropped, the buffer back to `size`.
    void abandon(size_t size) {
        cold.clear();
        exits.clear();
        slots.clear();
        parts.clear();
        doneLabel.reset();
        labels.clear();
        setSize(size);
    }

    // The check of a far or near entry: on to dispatch when the stop could
    // come in the body (which the interpreter then steps). A block without
    // one has its tail check the stop before it does anything.
    void stopCheck(const BlockInfo& b) {
        if (b.body == 0) return;
        ifStopWithin(b.bodyCost, dispatchAt);
    }

    TranslatedFn block(CodePage& page, unsigned index) {
        const BlockInfo& b = page.blocks[index];
        cache = Cache{};
        doneLabel = std::make_unique<Xbyak::Label>();
        page_ = &page;
        makePart(newPart(index));
        budgetEnd_ = getSize() + roomFor(b.body);
        nearPages_ = page.first + kCodePageWords <= cpu_.fetch_.words;
        Xbyak::Label& farEntry = newLabel();
        Xbyak::Label& nearEntry = newLabel();
        Xbyak::Label& nearChecked = newLabel();
        regionBytes_ = cpu_.fetch_.size;
        nearEntry_ = &nearEntry;
        nearChecked_ = &nearChecked;
        align(16);
        putL(nearChecked);  // the entries by their place before the chain entry (see entryBefore)
        putL(farEntry);
        putL(nearEntry);
        // The chain entry: what dispatch checks, for this block only.
        TranslatedFn chainEntry = getCurr<TranslatedFn>();
        mov(rax, reinterpret_cast<uintptr_t>(&page.blockGeneration));
        cmp(dword[rax], page.blockGeneration);
        jne(dispatchAt);
        mov(eax, r12d);
        sub(eax, at(o.fetchVbase));
        cmp(eax, at(o.fetchSize));
        jae(dispatchAt);
        mov(ecx, eax);
        and_(ecx, (1u << kCodePageShift) - 1);
        cmp(ecx, index * 4);
        jne(dispatchAt);
        shr(eax, kCodePageShift);
        mov(rdx, at(o.fetchPages, 8));
        mov(rcx, reinterpret_cast<uintptr_t>(&page));
        cmp(qword[rdx + rax * 8], rcx);
        jne(dispatchAt);
        if (b.body > 0) {
            ifStopWithin(b.bodyCost, dispatchAt);
        }
        mov(at(o.fetchPage, 8), rcx);
        jmp(nearChecked, T_NEAR);
        // The far entry, for a jump from a block of another page of the
        // region, and the near entry, for one from a block of the same page,
        // check neither the window nor the page table: whatever could move
        // the window, take a page out of the table or make its code stale
        // brings the stop forward to now (Cpu::codeChanged), and every way
        // from a call out to a jump to another block checks the stop first
        // (and goes to dispatch if it is reached). So the window is the one
        // the jumping block was looked up in; a block of the same page is
        // current at its generation, and one of another page is if its
        // generation is the translation's (a page leaves the table only with
        // its generation advanced).
        L(farEntry);
        mov(rax, reinterpret_cast<uintptr_t>(&page.blockGeneration));
        cmp(dword[rax], page.blockGeneration);
        jne(chainEntry);
        mov(rcx, reinterpret_cast<uintptr_t>(&page));
        mov(at(o.fetchPage, 8), rcx);  // and on as a near entry
        L(nearEntry);
        stopCheck(b);
        L(nearChecked);
        // The entry dispatch jumps to. A block is counted as run where its
        // instructions are: with its tail's, or on its way out of the body.
        auto fn = getCurr<TranslatedFn>();
        blockCode();
        L(done());
        jmp(dispatch, T_NEAR);
        // Out of line: slow paths, then the parts' exits and stubs.
        for (size_t k = 0; k < cold.size(); ++k) cold[k]();
        for (auto& exit : exits) {
            makePart(*exit->part);
            L(exit->label);
            flushCode(exit->cache);
            mov(esi, exit->next - 1);
            jmp(exit->afterCall ? *exitCallStub : *exitInlineStub, T_NEAR);
        }
        for (Part& p : parts) {
            makePart(p);
            stubs(p.block->body);
        }
        // The chaining slots: each first sends its jump to dispatchAt.
        for (const Slot& slot : slots) {
            align(8);
            L(*slot.label);
            dq(reinterpret_cast<uint64_t>(dispatchAt));
            dq(slot.kind);
        }
        ready();
        cold.clear();
        exits.clear();
        slots.clear();
        parts.clear();
        doneLabel.reset();
        labels.clear();
        page.blocks[index].chain = chainEntry;
        return fn;
    }

    // Whether a body checks its limit (r13) or may call out with it: not
    // when every instruction of it is rendered inline with a fixed cost.
    static bool limitNeeded(const Decoded* e, unsigned n) {
        for (unsigned i = 0; i < n; ++i) {
            if (!fixedCost(e[i])) return true;
        }
        return false;
    }

    // The body and tail of the part being made.
    void blockCode() {
        const BlockInfo& b = *block_;
        const Decoded* e = head;
        unsigned n = b.body;
        // The limit before a loop's head: a branch back goes there only once
        // the tail has seen the stop ahead, and a call out moves the stop
        // only to now (Cpu::attention, Cpu::codeChanged), so it is as it was.
        if (n > 0 && limitNeeded(e, n)) {
            mov(r13, -static_cast<int64_t>(b.bodyCost));
        }
        if (topPart()) loopPreload();
        if (n > 0) {
            for (unsigned i = 0; i < n; ++i) instruction(e[i], i, true);
            if (!b.tail) {
                addCounts(b.bodyCost, static_cast<int32_t>(n), 1);
                flush();
                storeAddress(o.curPc, n - 1);
                storeAddress(o.pc, n);
                storeAddress(o.npc, n + 1);
                ifStopWithin(0, done());
                addressOf(r12d, n);
                chainTo(index_ + static_cast<long>(n));
            }
        }
        if (b.tail) {
            Cache atTail = cache;
            Xbyak::Label& slow = newLabel();
            fastTail(e, n, slow);
            L(slow);
            cache = atTail;
            if (n > 0) {
                addCounts(b.bodyCost, static_cast<int32_t>(n), 1);
                Xbyak::Label& stop = newLabel();
                ifStopWithin(0, stop);
                outOfLine([this, n, &stop, state = cache] {
                    L(stop);
                    flushCode(state);
                    storeAddress(o.curPc, n - 1);
                    storeAddress(o.pc, n);
                    storeAddress(o.npc, n + 1);
                    jmp(done(), T_NEAR);
                });
            }
            tail(e, n);
        }
    }
};

Translator::Translator(const Cpu& cpu, size_t bufferBytes) : impl_(std::make_unique<Impl>(cpu, bufferBytes)) {}
Translator::~Translator() = default;

TranslatedFn Translator::translate(CodePage& page, unsigned index) {
    const BlockInfo& b = page.blocks[index];
    size_t need = kBytesPerBlock + kBytesPerInstruction * (b.body + 2u);
    if (impl_->getSize() + need > impl_->bufferBytes) {
        full_ = true;
        return nullptr;
    }
    // The estimate is generous; should a block still not fit, what was
    // written of it is given up (nothing refers to it) and the buffer is full.
    size_t start = impl_->getSize();
    try {
        return impl_->block(page, index);
    } catch (const Xbyak::Error&) {
        impl_->abandon(start);
        full_ = true;
        return nullptr;
    }
}

void Translator::reset() {
    impl_->reset();
    impl_->forgetJumps();
    impl_->prelude();
    full_ = false;
}

void Translator::run(Cpu& cpu, TranslatedFn code, uint32_t pc) { impl_->enter(&cpu, code, pc); }

size_t Translator::bytesUsed() const { return impl_->getSize(); }

#else  // no translator on this host: Engine::Translate interprets

struct Translator::Impl {};
Translator::Translator(const Cpu&, size_t) {}
Translator::~Translator() = default;
TranslatedFn Translator::translate(CodePage&, unsigned) { return nullptr; }
void Translator::reset() {}
void Translator::run(Cpu&, TranslatedFn, uint32_t) {}
size_t Translator::bytesUsed() const { return 0; }

#endif

}  // namespace iss
