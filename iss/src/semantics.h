// The semantics of every MIPS32 Release 2 integer instruction of the M4K,
// one small function each, following the architecture manual's pseudocode.
// The instruction table (isa.cpp) points at them; the interpreter
// (interpreter.cpp) also runs the common ones directly, inline in its loop,
// so that they are the same functions either way.
#pragma once

#include <bit>
#include <cstdint>

#include "iss/cpu.h"
#include "iss/isa.h"

namespace iss::sem {

using D = const Decoded&;

// The op_ functions take operands from the decoded fields and registers, compute on unsigned
// 32-bit values, and write the result back into the Cpu, which holds all the state. Signed
// behaviour comes from casting through the helpers below. Jumps and branches record where to go
// through branchTo, noBranch or annulDelaySlot, so that the delay slot is dealt with before the
// target. An instruction that raises leaves its destination register alone, and privileged ones
// pass cp0Usable before they touch anything.
inline uint32_t sx8(uint32_t v) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(v))); }
inline uint32_t sx16(uint32_t v) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v))); }
inline int32_t s32(uint32_t v) { return static_cast<int32_t>(v); }
// Logical immediates are zero-extended, so they come from the raw word: for 0x8000 this gives
// 0x00008000, where the sign-extended d.imm would give 0xFFFF8000.
inline uint32_t uimm(D d) { return d.word & 0xFFFFu; }
// The sum wraps modulo 2^32, so a negative offset works unsigned: 0x1000 with -4 gives 0x0FFC.
inline uint32_t ea(Cpu& c, D d) { return c.r[d.rs] + static_cast<uint32_t>(d.imm); }

// CP0 instructions need kernel mode or Status.CU0.
inline bool cp0Usable(Cpu& c) {
    // On false the exception has been raised already, for coprocessor 0; the caller must return
    // without any effect of its own.
    if (c.kernelMode() || (c.cp0.status & kStatusCU0)) return true;
    c.raise(kExcCpU, 0);
    return false;
}

// --- shifts and rotates ---
inline void op_nop(Cpu&, D) {}
inline void op_sll(Cpu& c, D d) { c.r.set(d.rd, c.r[d.rt] << d.sa); }
inline void op_srl(Cpu& c, D d) { c.r.set(d.rd, c.r[d.rt] >> d.sa); }
inline void op_rotr(Cpu& c, D d) { c.r.set(d.rd, std::rotr(c.r[d.rt], d.sa)); }
// The cast to signed makes the shift copy the sign bit: 0x80000000 by 4 gives 0xF8000000.
inline void op_sra(Cpu& c, D d) { c.r.set(d.rd, static_cast<uint32_t>(s32(c.r[d.rt]) >> d.sa)); }
// Only the low five bits of rs count, so 33 shifts by 1. The mask also keeps the C++ shift
// defined, which it is not for 32 or more.
inline void op_sllv(Cpu& c, D d) { c.r.set(d.rd, c.r[d.rt] << (c.r[d.rs] & 31)); }
inline void op_srlv(Cpu& c, D d) { c.r.set(d.rd, c.r[d.rt] >> (c.r[d.rs] & 31)); }
inline void op_rotrv(Cpu& c, D d) { c.r.set(d.rd, std::rotr(c.r[d.rt], static_cast<int>(c.r[d.rs] & 31))); }
inline void op_srav(Cpu& c, D d) { c.r.set(d.rd, static_cast<uint32_t>(s32(c.r[d.rt]) >> (c.r[d.rs] & 31))); }

// --- jumps and branches ---
inline void op_jr(Cpu& c, D d) { c.branchTo(c.r[d.rs]); }
inline void op_jalr(Cpu& c, D d) {
    uint32_t target = c.r[d.rs];  // read before the link, for jalr rs, rs
    // The return address skips the delay slot: the jump is at curPc, its slot at curPc + 4.
    c.r.set(d.rd, c.curPc + 8);
    c.branchTo(target);
}
// The top four bits come from the delay slot's address, not the jump's: a jump at 0x8FFFFFFC lands
// in the segment starting at 0x90000000.
inline void op_j(Cpu& c, D d) { c.branchTo(((c.curPc + 4) & 0xF0000000u) | ((d.word & 0x03FFFFFFu) << 2)); }
inline void op_jal(Cpu& c, D d) {
    c.r.set(31, c.curPc + 8);
    c.branchTo(((c.curPc + 4) & 0xF0000000u) | ((d.word & 0x03FFFFFFu) << 2));
}

// The offset counts words from the delay slot, so an immediate of -1 branches to itself and 0 to
// the slot. The register compare is done by the caller, before any state changes here.
inline void branch(Cpu& c, D d, bool taken) {
    if (taken) {
        uint32_t target = c.curPc + 4 + (static_cast<uint32_t>(d.imm) << 2);
        c.branchTo(target);
        // A target at or before the branch may close a loop that only waits, so pollBranch is
        // asked. It comes after branchTo, so the branch is already recorded as taken. The compare
        // is unsigned, and a branch to itself counts.
        if (target <= c.curPc) [[unlikely]] {
            c.pollBranch(d, true, target);
        }
    } else {
        c.noBranch();
    }
}
// Unlike branch, the untaken case skips the delay slot instead of running it, and a backward
// target is not polled.
inline void branchLikely(Cpu& c, D d, bool taken) {
    if (taken) {
        c.branchTo(c.curPc + 4 + (static_cast<uint32_t>(d.imm) << 2));
    } else {
        c.annulDelaySlot();
    }
}
inline void link(Cpu& c) { c.r.set(31, c.curPc + 8); }

inline void op_beq(Cpu& c, D d) { branch(c, d, c.r[d.rs] == c.r[d.rt]); }
inline void op_bne(Cpu& c, D d) { branch(c, d, c.r[d.rs] != c.r[d.rt]); }
inline void op_blez(Cpu& c, D d) { branch(c, d, s32(c.r[d.rs]) <= 0); }
inline void op_bgtz(Cpu& c, D d) { branch(c, d, s32(c.r[d.rs]) > 0); }
inline void op_bltz(Cpu& c, D d) { branch(c, d, s32(c.r[d.rs]) < 0); }
inline void op_bgez(Cpu& c, D d) { branch(c, d, s32(c.r[d.rs]) >= 0); }
inline void op_beql(Cpu& c, D d) { branchLikely(c, d, c.r[d.rs] == c.r[d.rt]); }
inline void op_bnel(Cpu& c, D d) { branchLikely(c, d, c.r[d.rs] != c.r[d.rt]); }
inline void op_blezl(Cpu& c, D d) { branchLikely(c, d, s32(c.r[d.rs]) <= 0); }
inline void op_bgtzl(Cpu& c, D d) { branchLikely(c, d, s32(c.r[d.rs]) > 0); }
inline void op_bltzl(Cpu& c, D d) { branchLikely(c, d, s32(c.r[d.rs]) < 0); }
inline void op_bgezl(Cpu& c, D d) { branchLikely(c, d, s32(c.r[d.rs]) >= 0); }
// The condition is evaluated before the link (bltzal $31 is unpredictable).
inline void op_bltzal(Cpu& c, D d) {
    bool t = s32(c.r[d.rs]) < 0;
    // The link is written whether or not the branch is taken.
    link(c);
    if (t) c.branchTo(c.curPc + 4 + (static_cast<uint32_t>(d.imm) << 2));
    else c.noBranch();
}
inline void op_bgezal(Cpu& c, D d) {
    bool t = s32(c.r[d.rs]) >= 0;
    link(c);
    if (t) c.branchTo(c.curPc + 4 + (static_cast<uint32_t>(d.imm) << 2));
    else c.noBranch();
}
inline void op_bltzall(Cpu& c, D d) {
    bool t = s32(c.r[d.rs]) < 0;
    // $31 is written even when the branch is not taken and its delay slot is annulled.
    link(c);
    branchLikely(c, d, t);
}
inline void op_bgezall(Cpu& c, D d) {
    bool t = s32(c.r[d.rs]) >= 0;
    link(c);
    branchLikely(c, d, t);
}
inline void op_halt(Cpu& c, D d) { c.haltLoop(d); }

// --- conditional moves ---
inline void op_movz(Cpu& c, D d) {
    // When the condition fails rd is not written at all, so it keeps its old value.
    if (c.r[d.rt] == 0) c.r.set(d.rd, c.r[d.rs]);
}
inline void op_movn(Cpu& c, D d) {
    if (c.r[d.rt] != 0) c.r.set(d.rd, c.r[d.rs]);
}

// --- system ---
inline void op_syscall(Cpu& c, D) { c.raise(kExcSys); }
inline void op_break(Cpu& c, D) { c.raise(kExcBp); }
inline void op_reserved(Cpu& c, D) { c.raise(kExcRI); }
inline void op_cop1(Cpu& c, D) { c.raise(kExcCpU, 1); }
inline void op_cop2(Cpu& c, D) { c.raise(kExcCpU, 2); }
// Only the privilege check has an effect; its result can be dropped, as a failed check has raised
// by then.
inline void op_cache(Cpu& c, D) { cp0Usable(c); }

// --- HI/LO ---
inline void op_mfhi(Cpu& c, D d) { c.r.set(d.rd, c.hi); }
inline void op_mflo(Cpu& c, D d) { c.r.set(d.rd, c.lo); }
inline void op_mthi(Cpu& c, D d) { c.hi = c.r[d.rs]; }
inline void op_mtlo(Cpu& c, D d) { c.lo = c.r[d.rs]; }
inline void setHiLo(Cpu& c, uint64_t v) {
    c.hi = static_cast<uint32_t>(v >> 32);
    c.lo = static_cast<uint32_t>(v);
}
inline uint64_t hiLo(Cpu& c) { return (static_cast<uint64_t>(c.hi) << 32) | c.lo; }
// Both operands are widened with their sign before multiplying, so the product always fits in 64
// bits. For -2 times 3 it is -6, which setHiLo splits into HI 0xFFFFFFFF and LO 0xFFFFFFFA.
inline uint64_t smul(uint32_t a, uint32_t b) {
    return static_cast<uint64_t>(static_cast<int64_t>(s32(a)) * static_cast<int64_t>(s32(b)));
}
inline uint64_t umul(uint32_t a, uint32_t b) { return static_cast<uint64_t>(a) * b; }
inline void op_mult(Cpu& c, D d) {
    setHiLo(c, smul(c.r[d.rs], c.r[d.rt]));
    // These are cycles on top of the instruction's own cost, which is counted elsewhere.
    c.cycles += 1;
}
inline void op_multu(Cpu& c, D d) {
    setHiLo(c, umul(c.r[d.rs], c.r[d.rt]));
    c.cycles += 1;
}
inline void op_madd(Cpu& c, D d) {
    // The accumulation is unsigned, so it wraps modulo 2^64 without undefined behaviour: HI and LO
    // all ones plus a product of 1 gives 0 in both.
    setHiLo(c, hiLo(c) + smul(c.r[d.rs], c.r[d.rt]));
    c.cycles += 1;
}
inline void op_maddu(Cpu& c, D d) {
    setHiLo(c, hiLo(c) + umul(c.r[d.rs], c.r[d.rt]));
    c.cycles += 1;
}
inline void op_msub(Cpu& c, D d) {
    // A negative product is held in two's complement, so subtracting it adds: 10 less -6 leaves
    // 16.
    setHiLo(c, hiLo(c) - smul(c.r[d.rs], c.r[d.rt]));
    c.cycles += 1;
}
inline void op_msubu(Cpu& c, D d) {
    setHiLo(c, hiLo(c) - umul(c.r[d.rs], c.r[d.rt]));
    c.cycles += 1;
}
inline void op_mul(Cpu& c, D d) {
    // The low 32 bits are the same for signed and unsigned operands. HI and LO are left as they
    // were.
    c.r.set(d.rd, static_cast<uint32_t>(smul(c.r[d.rs], c.r[d.rt])));
    c.cycles += 2;
}
// Division by zero leaves what the radix-2 divider would: quotient all ones
// (signed: -1 for a non-negative dividend, 1 otherwise), remainder = dividend.
inline void op_div(Cpu& c, D d) {
    int32_t a = s32(c.r[d.rs]), b = s32(c.r[d.rt]);
    // The cost depends on the dividend's significant bytes and is charged for a zero divisor too.
    // The flag matters: 200 costs 18 cycles signed, as its sign bit needs a second byte, but 10
    // unsigned.
    c.divideCycles(c.r[d.rs], true);
    if (b == 0) {
        c.lo = a >= 0 ? 0xFFFFFFFFu : 1u;
        c.hi = static_cast<uint32_t>(a);
    } else if (a == INT32_MIN && b == -1) {
        // The true quotient 2^31 does not fit, and the C++ division would be undefined (x86 hosts
        // fault on it), so the result is set by hand.
        c.lo = static_cast<uint32_t>(a);
        c.hi = 0;
    } else {
        // C++ truncates toward zero and gives the remainder the dividend's sign, as DIV does: -7 /
        // 2 leaves LO -3 and HI -1.
        c.lo = static_cast<uint32_t>(a / b);
        c.hi = static_cast<uint32_t>(a % b);
    }
}
inline void op_divu(Cpu& c, D d) {
    uint32_t a = c.r[d.rs], b = c.r[d.rt];
    c.divideCycles(a, false);
    if (b == 0) {
        c.lo = 0xFFFFFFFFu;
        c.hi = a;
    } else {
        c.lo = a / b;
        c.hi = a % b;
    }
}

// --- arithmetic and logic ---
inline void op_add(Cpu& c, D d) {
    int32_t v;
    // On signed overflow, as for 0x7FFFFFFF + 1, rd keeps its old value; op_addu wraps instead.
    if (__builtin_add_overflow(s32(c.r[d.rs]), s32(c.r[d.rt]), &v)) c.raise(kExcOv);
    else c.r.set(d.rd, static_cast<uint32_t>(v));
}
inline void op_addu(Cpu& c, D d) { c.r.set(d.rd, c.r[d.rs] + c.r[d.rt]); }
inline void op_sub(Cpu& c, D d) {
    int32_t v;
    if (__builtin_sub_overflow(s32(c.r[d.rs]), s32(c.r[d.rt]), &v)) c.raise(kExcOv);
    else c.r.set(d.rd, static_cast<uint32_t>(v));
}
inline void op_subu(Cpu& c, D d) { c.r.set(d.rd, c.r[d.rs] - c.r[d.rt]); }
inline void op_and(Cpu& c, D d) { c.r.set(d.rd, c.r[d.rs] & c.r[d.rt]); }
inline void op_or(Cpu& c, D d) { c.r.set(d.rd, c.r[d.rs] | c.r[d.rt]); }
inline void op_xor(Cpu& c, D d) { c.r.set(d.rd, c.r[d.rs] ^ c.r[d.rt]); }
inline void op_nor(Cpu& c, D d) { c.r.set(d.rd, ~(c.r[d.rs] | c.r[d.rt])); }
inline void op_slt(Cpu& c, D d) { c.r.set(d.rd, s32(c.r[d.rs]) < s32(c.r[d.rt]) ? 1 : 0); }
inline void op_sltu(Cpu& c, D d) { c.r.set(d.rd, c.r[d.rs] < c.r[d.rt] ? 1 : 0); }
inline void op_addi(Cpu& c, D d) {
    int32_t v;
    if (__builtin_add_overflow(s32(c.r[d.rs]), d.imm, &v)) c.raise(kExcOv);
    else c.r.set(d.rt, static_cast<uint32_t>(v));
}
inline void op_addiu(Cpu& c, D d) { c.r.set(d.rt, c.r[d.rs] + static_cast<uint32_t>(d.imm)); }
inline void op_slti(Cpu& c, D d) { c.r.set(d.rt, s32(c.r[d.rs]) < d.imm ? 1 : 0); }
// The immediate is sign-extended first and then compared unsigned: -1 stands for 0xFFFFFFFF, so
// the result is 1 for every rs but that value.
inline void op_sltiu(Cpu& c, D d) { c.r.set(d.rt, c.r[d.rs] < static_cast<uint32_t>(d.imm) ? 1 : 0); }
inline void op_andi(Cpu& c, D d) { c.r.set(d.rt, c.r[d.rs] & uimm(d)); }
inline void op_ori(Cpu& c, D d) { c.r.set(d.rt, c.r[d.rs] | uimm(d)); }
inline void op_xori(Cpu& c, D d) { c.r.set(d.rt, c.r[d.rs] ^ uimm(d)); }
inline void op_lui(Cpu& c, D d) { c.r.set(d.rt, uimm(d) << 16); }
// A zero operand gives 32, which countl_zero defines.
inline void op_clz(Cpu& c, D d) { c.r.set(d.rd, static_cast<uint32_t>(std::countl_zero(c.r[d.rs]))); }
inline void op_clo(Cpu& c, D d) { c.r.set(d.rd, static_cast<uint32_t>(std::countl_one(c.r[d.rs]))); }

// --- traps ---
inline void trapIf(Cpu& c, bool cond) {
    if (cond) c.raise(kExcTr);
}
inline void op_tge(Cpu& c, D d) { trapIf(c, s32(c.r[d.rs]) >= s32(c.r[d.rt])); }
inline void op_tgeu(Cpu& c, D d) { trapIf(c, c.r[d.rs] >= c.r[d.rt]); }
inline void op_tlt(Cpu& c, D d) { trapIf(c, s32(c.r[d.rs]) < s32(c.r[d.rt])); }
inline void op_tltu(Cpu& c, D d) { trapIf(c, c.r[d.rs] < c.r[d.rt]); }
inline void op_teq(Cpu& c, D d) { trapIf(c, c.r[d.rs] == c.r[d.rt]); }
inline void op_tne(Cpu& c, D d) { trapIf(c, c.r[d.rs] != c.r[d.rt]); }
inline void op_tgei(Cpu& c, D d) { trapIf(c, s32(c.r[d.rs]) >= d.imm); }
// As in op_sltiu, the immediate is sign-extended and then taken as unsigned.
inline void op_tgeiu(Cpu& c, D d) { trapIf(c, c.r[d.rs] >= static_cast<uint32_t>(d.imm)); }
inline void op_tlti(Cpu& c, D d) { trapIf(c, s32(c.r[d.rs]) < d.imm); }
inline void op_tltiu(Cpu& c, D d) { trapIf(c, c.r[d.rs] < static_cast<uint32_t>(d.imm)); }
inline void op_teqi(Cpu& c, D d) { trapIf(c, s32(c.r[d.rs]) == d.imm); }
inline void op_tnei(Cpu& c, D d) { trapIf(c, s32(c.r[d.rs]) != d.imm); }

// --- bit fields and byte shuffles ---
inline void op_ext(Cpu& c, D d) {
    // The rd field holds the size less one: with sa 8 and rd 7, 0x12345678 yields 0x56.
    unsigned pos = d.sa, size = d.rd + 1u;
    if (pos + size > 32) return;  // unpredictable: leave rt alone
    // Shifting 1u by 32 would be undefined, so the full width has its own case.
    uint32_t mask = size == 32 ? 0xFFFFFFFFu : ((1u << size) - 1u);
    c.r.set(d.rt, (c.r[d.rs] >> pos) & mask);
}
// Here the rd field is the top bit's position, not a size. With lsb 8 and msb 15, rs 0xAB goes
// into rt 0x11223344 as 0x1122AB44.
inline void op_ins(Cpu& c, D d) {
    unsigned lsb = d.sa, msb = d.rd;
    if (msb < lsb) return;  // unpredictable: leave rt alone
    unsigned size = msb - lsb + 1;
    uint32_t field = (size == 32 ? 0xFFFFFFFFu : ((1u << size) - 1u)) << lsb;
    c.r.set(d.rt, (c.r[d.rt] & ~field) | ((c.r[d.rs] << lsb) & field));
}
inline void op_wsbh(Cpu& c, D d) {
    uint32_t v = c.r[d.rt];
    // Swaps the bytes within each halfword: 0x11223344 becomes 0x22114433.
    c.r.set(d.rd, ((v & 0x00FF00FFu) << 8) | ((v >> 8) & 0x00FF00FFu));
}
inline void op_seb(Cpu& c, D d) { c.r.set(d.rd, sx8(c.r[d.rt])); }
inline void op_seh(Cpu& c, D d) { c.r.set(d.rd, sx16(c.r[d.rt])); }
// Hardware registers: 0 CPUNum, 1 SYNCI_Step (no caches: 0), 2 CC (Count),
// 3 CCRes (Count ticks every 2 cycles).
inline void op_rdhwr(Cpu& c, D d) {
    unsigned n = d.rd;
    // Kernel mode may read all four registers; other modes need the register's bit in hwrEna.
    if (n > 3 || (!c.kernelMode() && !((c.cp0.hwrEna >> n) & 1u))) {
        c.raise(kExcRI);
        return;
    }
    uint32_t v = 0;
    switch (n) {
        case 0: v = c.cp0.ebase & 0x3FFu; break;
        case 1: v = 0; break;
        // settle must come before count, since a body's cycles may not have been added to the
        // counter yet.
        case 2: c.settle(); v = c.count(); c.noteCount(); break;
        case 3: v = 2; break;
    }
    c.r.set(d.rt, v);
}

// --- loads and stores ---
// A load's value as it lands in rt.
template <unsigned Size, bool Signed>
inline uint32_t loaded(uint32_t v) {
    // Unsigned loads pass through, and so does a word, which op_lw asks for as unsigned because it
    // fills the register. A signed Size other than 1 is extended from 16 bits, so only 1 and 2 are
    // meaningful there.
    if constexpr (!Signed) return v;
    else if constexpr (Size == 1) return sx8(v);
    else return sx16(v);
}
template <unsigned Size, bool Signed>
inline void load(Cpu& c, D d) {
    uint32_t v;
    // When the load fails, rt keeps its old value.
    if (c.load(ea(c, d), Size, v)) c.r.set(d.rt, loaded<Size, Signed>(v));
}
// The load when the core's direct path serves it (Cpu::readDirect), else
// false with nothing done; the read window's wait states are the caller's
// to add.
template <unsigned Size, bool Signed>
inline bool loadDirect(Cpu& c, D d) {
    uint32_t v;
    if (!c.readDirect(ea(c, d), Size, v)) return false;
    c.r.set(d.rt, loaded<Size, Signed>(v));
    return true;
}
inline void op_lb(Cpu& c, D d) { load<1, true>(c, d); }
inline void op_lbu(Cpu& c, D d) { load<1, false>(c, d); }
inline void op_lh(Cpu& c, D d) { load<2, true>(c, d); }
inline void op_lhu(Cpu& c, D d) { load<2, false>(c, d); }
inline void op_lw(Cpu& c, D d) { load<4, false>(c, d); }
inline void op_ll(Cpu& c, D d) {
    uint32_t v;
    if (c.load(ea(c, d), 4, v)) {
        c.r.set(d.rt, v);
        // Set only once the load has succeeded; op_sc stores only while it is set.
        c.llBit = true;
    }
}
// Little-endian LWL/LWR: LWL fills rt from the top down with the bytes at
// and below the address in its word, LWR from the bottom up with those at
// and above it.
inline void op_lwl(Cpu& c, D d) {
    uint32_t a = ea(c, d), w;
    if (!c.loadWordAt(a, w)) return;
    // For an address ending in 1 and the word 0x44332211, the shift is 16: rt gets 0x2211 in its
    // upper half and keeps its lower half.
    unsigned shift = 8 * (3 - (a & 3u));
    // The zero case is apart because a shift by 32 is undefined; there the whole register is
    // replaced.
    uint32_t keep = shift == 0 ? 0 : (0xFFFFFFFFu >> (32 - shift));
    c.r.set(d.rt, (w << shift) | (c.r[d.rt] & keep));
}
inline void op_lwr(Cpu& c, D d) {
    uint32_t a = ea(c, d), w;
    if (!c.loadWordAt(a, w)) return;
    // For an address ending in 1 the shift is 8: 0x44332211 puts 0x443322 in the low three bytes
    // and rt keeps its top byte. With an LWL three bytes further on, this loads an unaligned word.
    unsigned shift = 8 * (a & 3u);
    uint32_t keep = shift == 0 ? 0 : ~(0xFFFFFFFFu >> shift);
    c.r.set(d.rt, (w >> shift) | (c.r[d.rt] & keep));
}
// The bytes of rt a store writes.
template <unsigned Size>
inline uint32_t toStore(Cpu& c, D d) {
    if constexpr (Size == 4) return c.r[d.rt];
    else return c.r[d.rt] & ((1u << (8 * Size)) - 1);
}
template <unsigned Size>
inline void store(Cpu& c, D d) {
    c.store(ea(c, d), Size, toStore<Size>(c, d));
}
// The store when the core's direct path serves it (Cpu::writeDirect), else
// false with nothing done.
template <unsigned Size>
inline bool storeDirect(Cpu& c, D d) {
    return c.writeDirect(ea(c, d), Size, toStore<Size>(c, d));
}
inline void op_sb(Cpu& c, D d) { store<1>(c, d); }
inline void op_sh(Cpu& c, D d) { store<2>(c, d); }
inline void op_sw(Cpu& c, D d) { store<4>(c, d); }
inline void op_sc(Cpu& c, D d) {
    if (!c.llBit) {
        uint32_t a = ea(c, d);
        // A misaligned address raises even when the store would not be done, so alignment is
        // checked before failure is reported.
        if (a & 3u) {
            c.addressError(a, true);
            return;
        }
        c.r.set(d.rt, 0);
        return;
    }
    // rt is the data and then the result: its value is passed to the store before 1 replaces it.
    // If the store fails, rt is unchanged.
    if (c.store(ea(c, d), 4, c.r[d.rt])) c.r.set(d.rt, 1);
}
inline void op_swl(Cpu& c, D d) {
    uint32_t a = ea(c, d), w;
    if (!c.loadWordAt(a, w)) return;
    unsigned shift = 8 * (3 - (a & 3u));
    // The word is read, merged and written back whole. For an address ending in 1 the mask is
    // 0x0000FFFF, so rt's upper half goes into the word's lower half and the rest is kept.
    uint32_t mask = 0xFFFFFFFFu >> shift;  // bytes written
    c.store(a & ~3u, 4, (w & ~mask) | (c.r[d.rt] >> shift));
}
inline void op_swr(Cpu& c, D d) {
    uint32_t a = ea(c, d), w;
    if (!c.loadWordAt(a, w)) return;
    unsigned shift = 8 * (a & 3u);
    // For an address ending in 1 the mask is 0xFFFFFF00: rt's low three bytes go in above the
    // word's lowest byte, which is kept.
    uint32_t mask = 0xFFFFFFFFu << shift;  // bytes written
    c.store(a & ~3u, 4, (w & ~mask) | (c.r[d.rt] << shift));
}

// --- coprocessor 0 ---
inline void op_mfc0(Cpu& c, D d) {
    if (!cp0Usable(c)) return;
    uint32_t v = c.readCp0(d.rd, d.word & 7u);
    c.r.set(d.rt, v);
}
inline void op_mtc0(Cpu& c, D d) {
    if (cp0Usable(c)) c.writeCp0(d.rd, d.word & 7u, c.r[d.rt]);
}
// The previous register set (SRSCtl.PSS): rd of the current set from rt of
// the previous one, and rd of the previous set from rt of the current one.
inline void op_rdpgpr(Cpu& c, D d) {
    if (cp0Usable(c)) c.r.set(d.rd, c.previousSetRegister(d.rt));
}
inline void op_wrpgpr(Cpu& c, D d) {
    if (cp0Usable(c)) c.setPreviousSetRegister(d.rd, c.r[d.rt]);
}
inline void op_di(Cpu& c, D d) {
    if (!cp0Usable(c)) return;
    // rt receives Status as it was before the change, so code can restore the old interrupt state
    // later.
    c.r.set(d.rt, c.cp0.status);
    c.cp0.status &= ~kStatusIE;
}
inline void op_ei(Cpu& c, D d) {
    if (!cp0Usable(c)) return;
    c.r.set(d.rt, c.cp0.status);
    c.cp0.status |= kStatusIE;
    // Called after IE is set, so that an interrupt already pending is noticed soon.
    c.attention();
}
inline void op_eret(Cpu& c, D) {
    if (cp0Usable(c)) c.eret();
}
inline void op_deret(Cpu& c, D) {
    if (cp0Usable(c)) c.deret();
}
inline void op_wait(Cpu& c, D) {
    if (cp0Usable(c)) c.waitForInterrupt();
}
// The fixed-mapping MMU has no TLB: its instructions are reserved.
inline void op_tlb(Cpu& c, D) {
    // The privilege check comes first: without access to CP0 the exception is coprocessor
    // unusable, not reserved instruction.
    if (cp0Usable(c)) c.raise(kExcRI);
}
inline void op_sdbbp(Cpu& c, D) { c.debugBreak(); }

}  // namespace iss::sem
