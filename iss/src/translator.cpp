// The translating engine (see translator.h): x86-64 code for a block, made
// with Xbyak. Register use in the generated code: rbx the Cpu, r12d the
// block's PC; eax, ecx, edx, esi, edi and r8-r11 are scratch within one
// instruction (calls clobber them).
#include "iss/translator.h"

#include <functional>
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

constexpr size_t kBufferBytes = size_t{32} << 20;
// Room a block may need at most, per instruction and for its frame.
constexpr size_t kBytesPerInstruction = 160, kBytesPerBlock = 512;

// Where the state the generated code touches lives inside a Cpu.
struct Offsets {
    int32_t r, hi, lo, pc, npc, curPc, cycles, instructions, stopAt, bodyLimit, inBody, bodyHead, bodyPc;
    int32_t readVbase, readSize, readBytes, readWait, writeVbase, writeSize, writeBytes, writePages;
};

template <typename T>
int32_t offsetIn(const Cpu& cpu, const T& member) {
    return static_cast<int32_t>(reinterpret_cast<const char*>(&member) - reinterpret_cast<const char*>(&cpu));
}

}  // namespace

// Calls out of generated code, into the core's private parts.
struct Translator::Impl : Xbyak::CodeGenerator {
    Offsets o;

    explicit Impl(const Cpu& c) : Xbyak::CodeGenerator(kBufferBytes) {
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
        o.writeVbase = offsetIn(c, c.write_.vbase);
        o.writeSize = offsetIn(c, c.write_.size);
        o.writeBytes = offsetIn(c, c.write_.bytes);
        o.writePages = offsetIn(c, c.write_.pages);
    }

    static void leaveBody(Cpu* c, const Decoded* last, uint32_t next) { c->leaveBody(last, next); }
    static void codeStored(Cpu* c, CodePage* page, Decoded* entry) { c->codeStored(*page, *entry); }

    // --- operands ---
    Xbyak::Address reg(unsigned n) { return dword[rbx + o.r + 4 * static_cast<int>(n)]; }
    Xbyak::Address at(int32_t offset, int size = 4) {
        if (size == 8) return qword[rbx + offset];
        if (size == 1) return byte[rbx + offset];
        return dword[rbx + offset];
    }
    void loadReg(const Xbyak::Reg32& to, unsigned n) {
        if (n == 0) xor_(to, to);
        else mov(to, reg(n));
    }
    void storeReg(unsigned n, const Xbyak::Reg32& from) {
        if (n != 0) mov(reg(n), from);
    }
    // eax = the address the block's instruction `i` is at.
    void addressOf(const Xbyak::Reg32& to, unsigned i) { lea(to, ptr[r12d + 4 * static_cast<int>(i)]); }
    void callHost(const void* fn) {
        mov(rax, reinterpret_cast<uintptr_t>(fn));
        call(rax);
    }
    // The instruction's own exec function, curPc set as the interpreter sets it.
    void callExec(const Decoded& d, unsigned i) {
        addressOf(eax, i);
        mov(at(o.curPc), eax);
        mov(rdi, rbx);
        mov(rsi, reinterpret_cast<uintptr_t>(&d));
        callHost(reinterpret_cast<const void*>(d.exec));
    }

    // --- one block ---
    struct Exit {
        Xbyak::Label label;
        const Decoded* last;
        unsigned next;  // index of the instruction after `last`
    };
    std::vector<std::unique_ptr<Exit>> exits;
    std::unique_ptr<Xbyak::Label> doneLabel;
    Xbyak::Label& done() { return *doneLabel; }

    // After an instruction of the body that may have added cycles or ended
    // the body: the interpreter's check, leaving as it leaves.
    void checkBody(const Decoded& d, unsigned i) {
        auto exit = std::make_unique<Exit>();
        exit->last = &d;
        exit->next = i + 1;
        mov(rax, at(o.cycles, 8));
        cmp(rax, at(o.bodyLimit, 8));
        jae(exit->label, T_NEAR);
        exits.push_back(std::move(exit));
    }

    // Instruction `i` of the block; `body` says whether it is in the body
    // (checked after) or the delay slot (the block ends after it anyway).
    void instruction(const Decoded& d, unsigned i, bool body) {
        Lowering low = instructionTable()[d.op].lowering;
        if (d.exec != instructionTable()[d.op].exec) low = Lowering::Call;  // the decoder's own (halt loop)
        unsigned rs = d.rs, rt = d.rt, rd = d.rd;
        uint32_t uimm = d.word & 0xFFFFu;
        auto rr = [&](auto op) {
            if (rd == 0) return;
            loadReg(eax, rs);
            loadReg(ecx, rt);
            op();
            storeReg(rd, eax);
        };
        auto shiftVar = [&](auto op) {
            if (rd == 0) return;
            loadReg(ecx, rs);
            loadReg(eax, rt);
            op();
            storeReg(rd, eax);
        };
        auto shiftImm = [&](auto op) {
            if (rd == 0) return;
            loadReg(eax, rt);
            op();
            storeReg(rd, eax);
        };
        auto imm = [&](auto op) {
            if (rt == 0) return;
            loadReg(eax, rs);
            op();
            storeReg(rt, eax);
        };
        auto set = [&](unsigned dest, auto compare, auto cond) {
            if (dest == 0) return;
            xor_(edx, edx);
            loadReg(eax, rs);
            compare();
            cond();
            storeReg(dest, edx);
        };
        switch (low) {
            case Lowering::Nop: return;
            case Lowering::Addu: return rr([&] { add(eax, ecx); });
            case Lowering::Subu: return rr([&] { sub(eax, ecx); });
            case Lowering::And: return rr([&] { and_(eax, ecx); });
            case Lowering::Or: return rr([&] { or_(eax, ecx); });
            case Lowering::Xor: return rr([&] { xor_(eax, ecx); });
            case Lowering::Nor: return rr([&] {
                or_(eax, ecx);
                not_(eax);
            });
            case Lowering::Slt: return set(rd, [&] { loadReg(ecx, rt); cmp(eax, ecx); }, [&] { setl(dl); });
            case Lowering::Sltu: return set(rd, [&] { loadReg(ecx, rt); cmp(eax, ecx); }, [&] { setb(dl); });
            case Lowering::Sllv: return shiftVar([&] { shl(eax, cl); });
            case Lowering::Srlv: return shiftVar([&] { shr(eax, cl); });
            case Lowering::Srav: return shiftVar([&] { sar(eax, cl); });
            case Lowering::Rotrv: return shiftVar([&] { ror(eax, cl); });
            case Lowering::Sll: return shiftImm([&] { if (d.sa) shl(eax, d.sa); });
            case Lowering::Srl: return shiftImm([&] { if (d.sa) shr(eax, d.sa); });
            case Lowering::Sra: return shiftImm([&] { if (d.sa) sar(eax, d.sa); });
            case Lowering::Rotr: return shiftImm([&] { if (d.sa) ror(eax, d.sa); });
            case Lowering::Movz:
            case Lowering::Movn:
                if (rd == 0) return;
                loadReg(ecx, rd);
                loadReg(edx, rs);
                loadReg(eax, rt);
                test(eax, eax);
                if (low == Lowering::Movz) cmovz(ecx, edx);
                else cmovnz(ecx, edx);
                storeReg(rd, ecx);
                return;
            case Lowering::Addiu: return imm([&] { if (d.imm) add(eax, d.imm); });
            case Lowering::Andi: return imm([&] { and_(eax, uimm); });
            case Lowering::Ori: return imm([&] { if (uimm) or_(eax, uimm); });
            case Lowering::Xori: return imm([&] { if (uimm) xor_(eax, uimm); });
            case Lowering::Slti: return set(rt, [&] { cmp(eax, d.imm); }, [&] { setl(dl); });
            case Lowering::Sltiu: return set(rt, [&] { cmp(eax, d.imm); }, [&] { setb(dl); });
            case Lowering::Lui:
                if (rt != 0) mov(reg(rt), uimm << 16);
                return;
            case Lowering::Mfhi:
            case Lowering::Mflo:
                if (rd == 0) return;
                mov(eax, at(low == Lowering::Mfhi ? o.hi : o.lo));
                storeReg(rd, eax);
                return;
            case Lowering::Mthi:
            case Lowering::Mtlo:
                loadReg(eax, rs);
                mov(at(low == Lowering::Mthi ? o.hi : o.lo), eax);
                return;
            case Lowering::Mul:
                if (rd != 0) {
                    loadReg(eax, rs);
                    loadReg(ecx, rt);
                    imul(eax, ecx);
                    storeReg(rd, eax);
                }
                add(at(o.cycles, 8), 2);
                if (body) checkBody(d, i);
                return;
            case Lowering::Mult:
            case Lowering::Multu:
                loadReg(eax, rs);
                loadReg(ecx, rt);
                if (low == Lowering::Mult) imul(ecx);
                else mul(ecx);
                mov(at(o.lo), eax);
                mov(at(o.hi), edx);
                add(at(o.cycles, 8), 1);
                if (body) checkBody(d, i);
                return;
            case Lowering::Seb:
            case Lowering::Seh:
                if (rd == 0) return;
                if (low == Lowering::Seb) movsx(eax, byte[rbx + o.r + 4 * static_cast<int>(rt)]);
                else movsx(eax, word[rbx + o.r + 4 * static_cast<int>(rt)]);
                storeReg(rd, eax);
                return;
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
            case Lowering::Lb: case Lowering::Lbu: case Lowering::Lh: case Lowering::Lhu: case Lowering::Lw:
                return load(d, i, body, low);
            case Lowering::Sb: case Lowering::Sh: case Lowering::Sw:
                return store(d, i, body, low);
            case Lowering::Call: break;
        }
        callExec(d, i);
        if (body) checkBody(d, i);
    }

    // A load through the read window, as Cpu::load's fast path; anything
    // else (misaligned, outside the window) runs the instruction itself.
    void load(const Decoded& d, unsigned i, bool body, Lowering low) {
        unsigned size = low == Lowering::Lw ? 4 : (low == Lowering::Lh || low == Lowering::Lhu) ? 2 : 1;
        Xbyak::Label slow, joined;
        loadReg(eax, d.rs);
        if (d.imm) add(eax, d.imm);
        if (size > 1) {
            test(eax, size - 1);
            jnz(slow, T_NEAR);
        }
        sub(eax, at(o.readVbase));
        cmp(eax, at(o.readSize));
        jae(slow, T_NEAR);
        mov(rdx, at(o.readBytes, 8));
        switch (low) {
            case Lowering::Lb: movsx(ecx, byte[rdx + rax]); break;
            case Lowering::Lbu: movzx(ecx, byte[rdx + rax]); break;
            case Lowering::Lh: movsx(ecx, word[rdx + rax]); break;
            case Lowering::Lhu: movzx(ecx, word[rdx + rax]); break;
            default: mov(ecx, dword[rdx + rax]); break;
        }
        storeReg(d.rt, ecx);
        mov(eax, at(o.readWait));
        add(at(o.cycles, 8), rax);
        L(joined);
        if (body) checkBody(d, i);
        outOfLine([this, &d, i, slow, joined]() mutable {
            L(slow);
            callExec(d, i);
            jmp(joined, T_NEAR);
        });
    }

    // A store through the write window, as Cpu::store's fast path: the
    // bytes, then an instruction decoded from them decoded afresh.
    void store(const Decoded& d, unsigned i, bool body, Lowering low) {
        unsigned size = low == Lowering::Sw ? 4 : low == Lowering::Sh ? 2 : 1;
        Xbyak::Label slow, joined, decoded;
        loadReg(eax, d.rs);
        if (d.imm) add(eax, d.imm);
        if (size > 1) {
            test(eax, size - 1);
            jnz(slow, T_NEAR);
        }
        sub(eax, at(o.writeVbase));
        cmp(eax, at(o.writeSize));
        jae(slow, T_NEAR);
        mov(rdx, at(o.writeBytes, 8));
        loadReg(ecx, d.rt);
        if (size == 4) mov(dword[rdx + rax], ecx);
        else if (size == 2) mov(word[rdx + rax], cx);
        else mov(byte[rdx + rax], cl);
        // The page's decoded entry for the word written, if its page is current.
        mov(rdx, at(o.writePages, 8));
        mov(ecx, eax);
        shr(ecx, kCodePageShift);
        mov(rsi, qword[rdx + rcx * 8]);
        test(rsi, rsi);
        jnz(decoded, T_NEAR);
        L(joined);
        outOfLine([this, &d, i, body, slow, joined, decoded]() mutable {
            L(decoded);
            // rsi: the page; the entry of word (eax >> 2) within it.
            shr(eax, 2);
            and_(eax, kCodePageWords - 1);
            imul(eax, eax, static_cast<int>(sizeof(Decoded)));
            lea(rdx, ptr[rsi + rax + static_cast<int>(offsetof(CodePage, code))]);
            mov(rax, reinterpret_cast<uintptr_t>(&decodeAndExecute));
            cmp(qword[rdx], rax);
            je(joined, T_NEAR);
            mov(rdi, rbx);
            callHost(reinterpret_cast<const void*>(&Impl::codeStored));
            if (body) checkBodyThen(d, i, joined);
            else jmp(joined, T_NEAR);
            L(slow);
            callExec(d, i);
            if (body) checkBodyThen(d, i, joined);
            else jmp(joined, T_NEAR);
        });
    }

    void checkBodyThen(const Decoded& d, unsigned i, Xbyak::Label& then) {
        checkBody(d, i);
        jmp(then, T_NEAR);
    }

    std::vector<std::function<void()>> cold;
    template <typename F>
    void outOfLine(F f) { cold.emplace_back(std::move(f)); }

    TranslatedFn block(CodePage& page, unsigned index) {
        const BlockInfo& b = page.blocks[index];
        const Decoded* e = &page.code[index];
        exits.clear();
        cold.clear();
        doneLabel = std::make_unique<Xbyak::Label>();
        align(16);
        auto fn = getCurr<TranslatedFn>();
        push(rbx);
        push(r12);
        push(r13);
        mov(rbx, rdi);
        mov(r12d, esi);
        unsigned n = b.body;
        if (n > 0) {
            mov(rax, at(o.stopAt, 8));
            sub(rax, static_cast<int32_t>(b.bodyCost));
            mov(at(o.bodyLimit, 8), rax);
            mov(at(o.inBody, 1), 1);
            mov(rax, reinterpret_cast<uintptr_t>(e));
            mov(at(o.bodyHead, 8), rax);
            mov(at(o.bodyPc), r12d);
            for (unsigned i = 0; i < n; ++i) instruction(e[i], i, true);
            mov(at(o.inBody, 1), 0);
            add(at(o.cycles, 8), static_cast<int32_t>(b.bodyCost));
            add(at(o.instructions, 8), static_cast<int32_t>(n));
            addressOf(eax, n);
            mov(at(o.pc), eax);
            add(eax, 4);
            mov(at(o.npc), eax);
            if (!b.tail) {
                addressOf(eax, n - 1);
                mov(at(o.curPc), eax);
                jmp(done(), T_NEAR);
            }
            mov(rax, at(o.cycles, 8));
            cmp(rax, at(o.stopAt, 8));
            jae(done(), T_NEAR);
        }
        // The branch: the PC pair advanced past it, then its semantics.
        const Decoded& branch = e[n];
        addressOf(eax, n);
        mov(at(o.curPc), eax);
        add(eax, 4);
        mov(at(o.pc), eax);
        add(eax, 4);
        mov(at(o.npc), eax);
        mov(rdi, rbx);
        mov(rsi, reinterpret_cast<uintptr_t>(&branch));
        callHost(reinterpret_cast<const void*>(branch.exec));
        add(at(o.cycles, 8), branch.cost);
        add(at(o.instructions, 8), 1);
        mov(rax, at(o.cycles, 8));
        cmp(rax, at(o.stopAt, 8));
        jae(done(), T_NEAR);
        addressOf(eax, n + 1);
        cmp(at(o.pc), eax);
        jne(done(), T_NEAR);
        // The delay slot: the PC pair as a single step leaves it.
        const Decoded& slot = e[n + 1];
        mov(at(o.curPc), eax);
        mov(ecx, at(o.npc));
        mov(at(o.pc), ecx);
        add(ecx, 4);
        mov(at(o.npc), ecx);
        instruction(slot, n + 1, false);
        add(at(o.cycles, 8), slot.cost);
        add(at(o.instructions, 8), 1);
        L(done());
        pop(r13);
        pop(r12);
        pop(rbx);
        ret();
        // Out of line: slow paths, then the body's exits.
        for (size_t k = 0; k < cold.size(); ++k) cold[k]();
        for (auto& exit : exits) {
            L(exit->label);
            mov(rdi, rbx);
            mov(rsi, reinterpret_cast<uintptr_t>(exit->last));
            addressOf(edx, exit->next);
            callHost(reinterpret_cast<const void*>(&Impl::leaveBody));
            jmp(done(), T_NEAR);
        }
        ready();
        cold.clear();
        exits.clear();
        doneLabel.reset();
        return fn;
    }
};

Translator::Translator(const Cpu& cpu) : impl_(std::make_unique<Impl>(cpu)) {}
Translator::~Translator() = default;

TranslatedFn Translator::translate(CodePage& page, unsigned index) {
    const BlockInfo& b = page.blocks[index];
    size_t need = kBytesPerBlock + kBytesPerInstruction * (b.body + 2u);
    if (impl_->getSize() + need > kBufferBytes) {
        full_ = true;
        return nullptr;
    }
    return impl_->block(page, index);
}

void Translator::reset() {
    impl_->reset();
    full_ = false;
}

size_t Translator::bytesUsed() const { return impl_->getSize(); }

#else  // no translator on this host: Engine::Translate interprets

struct Translator::Impl {};
Translator::Translator(const Cpu&) {}
Translator::~Translator() = default;
TranslatedFn Translator::translate(CodePage&, unsigned) { return nullptr; }
void Translator::reset() {}
size_t Translator::bytesUsed() const { return 0; }

#endif

}  // namespace iss
