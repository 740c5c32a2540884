// The one table that gives each MIPS32 Release 2 integer instruction of the
// M4K its encoding, semantics (semantics.h) and properties; the decoder and
// the disassembler.
#include "iss/isa.h"

#include <bit>
#include <cstdio>
#include <vector>

#include "iss/cpu.h"
#include "semantics.h"

namespace iss {

namespace {

using namespace sem;

// One-letter and two-letter names keep a table row on one line. A row ORs together what applies:
// jalr is B | JP | LK. The choice has effects elsewhere: the interpreter ends a block body at the
// first entry whose row has B. An instruction that can raise is not P even when it only computes:
// add, which traps on overflow, is SY where addu is P.
constexpr uint16_t P = kPure, B = kBranch, L = kLikely, LD = kLoad, ST = kStore, SY = kSystem, LK = kLink,
                   JP = kJump, C0 = kReadsCp0;
// Register fields read (RS, RT, RD) and written (WD, WT, WRA: $31), HI/LO read and written.
constexpr uint16_t RS = kReadsRs, RT = kReadsRt, RD = kReadsRd, WD = kWritesRd, WT = kWritesRt, WRA = kWritesRa,
                   RHI = kReadsHi, RLO = kReadsLo, WHI = kWritesHi, WLO = kWritesLo, RHL = RHI | RLO, WHL = WHI | WLO;

// Order matters where encodings overlap: the first match wins (nop before
// sll, halt loops are found by the decoder, not here).
const Instruction kTable[] = {
    {"nop", 0x00000000, 0xFFFFFFFF, op_nop, Format::None, P, Lowering::Nop, 0},
    {"ssnop", 0x00000040, 0xFFFFFFFF, op_nop, Format::None, P, Lowering::Nop, 0},
    {"ehb", 0x000000C0, 0xFFFFFFFF, op_nop, Format::None, P, Lowering::Nop, 0},
    {"pause", 0x00000140, 0xFFFFFFFF, op_nop, Format::None, P, Lowering::Nop, 0},
    {"sll", 0x00000000, 0xFFE0003F, op_sll, Format::RdRtSa, P, Lowering::Sll, RT | WD},
    {"movci", 0x00000001, 0xFC00003F, op_cop1, Format::Unknown, SY, Lowering::Call, 0},
    {"srl", 0x00000002, 0xFFE0003F, op_srl, Format::RdRtSa, P, Lowering::Srl, RT | WD},
    {"rotr", 0x00200002, 0xFFE0003F, op_rotr, Format::RdRtSa, P, Lowering::Rotr, RT | WD},
    {"sra", 0x00000003, 0xFFE0003F, op_sra, Format::RdRtSa, P, Lowering::Sra, RT | WD},
    {"sllv", 0x00000004, 0xFC0007FF, op_sllv, Format::RdRtRs, P, Lowering::Sllv, RS | RT | WD},
    {"srlv", 0x00000006, 0xFC0007FF, op_srlv, Format::RdRtRs, P, Lowering::Srlv, RS | RT | WD},
    {"rotrv", 0x00000046, 0xFC0007FF, op_rotrv, Format::RdRtRs, P, Lowering::Rotrv, RS | RT | WD},
    {"srav", 0x00000007, 0xFC0007FF, op_srav, Format::RdRtRs, P, Lowering::Srav, RS | RT | WD},
    {"jr", 0x00000008, 0xFC1FFFFF, op_jr, Format::Rs, B | JP, Lowering::Jr, RS},
    {"jr.hb", 0x00000408, 0xFC1FFFFF, op_jr, Format::Rs, B | JP, Lowering::Jr, RS},
    {"jalr", 0x00000009, 0xFC1F07FF, op_jalr, Format::Jalr, B | JP | LK, Lowering::Jalr, RS | WD, Alias::Jr},
    {"jalr.hb", 0x00000409, 0xFC1F07FF, op_jalr, Format::Jalr, B | JP | LK, Lowering::Jalr, RS | WD},
    {"movz", 0x0000000A, 0xFC0007FF, op_movz, Format::RdRsRt, P, Lowering::Movz, RS | RT | RD | WD},
    {"movn", 0x0000000B, 0xFC0007FF, op_movn, Format::RdRsRt, P, Lowering::Movn, RS | RT | RD | WD},
    {"syscall", 0x0000000C, 0xFC00003F, op_syscall, Format::Code20, SY, Lowering::Call, 0},
    {"break", 0x0000000D, 0xFC00003F, op_break, Format::Break, SY, Lowering::Call, 0},
    // Decoded by its function field alone, as llvm-objdump does: the
    // architecture gives the stype field any value, and nothing says the M4K
    // refuses non-zero rs, rt or rd fields.
    {"sync", 0x0000000F, 0xFC00003F, op_nop, Format::Sync, P, Lowering::Nop, 0},
    {"mfhi", 0x00000010, 0xFFFF07FF, op_mfhi, Format::Rd, P, Lowering::Mfhi, RHI | WD},
    {"mthi", 0x00000011, 0xFC1FFFFF, op_mthi, Format::Rs, P, Lowering::Mthi, RS | WHI},
    {"mflo", 0x00000012, 0xFFFF07FF, op_mflo, Format::Rd, P, Lowering::Mflo, RLO | WD},
    {"mtlo", 0x00000013, 0xFC1FFFFF, op_mtlo, Format::Rs, P, Lowering::Mtlo, RS | WLO},
    {"mult", 0x00000018, 0xFC00FFFF, op_mult, Format::RsRt, P, Lowering::Mult, RS | RT | WHL},
    {"multu", 0x00000019, 0xFC00FFFF, op_multu, Format::RsRt, P, Lowering::Multu, RS | RT | WHL},
    {"div", 0x0000001A, 0xFC00FFFF, op_div, Format::Div, P, Lowering::Div, RS | RT | WHL},
    {"divu", 0x0000001B, 0xFC00FFFF, op_divu, Format::Div, P, Lowering::Divu, RS | RT | WHL},
    {"add", 0x00000020, 0xFC0007FF, op_add, Format::RdRsRt, SY, Lowering::Call, RS | RT | WD},
    {"addu", 0x00000021, 0xFC0007FF, op_addu, Format::RdRsRt, P, Lowering::Addu, RS | RT | WD, Alias::Move},
    {"sub", 0x00000022, 0xFC0007FF, op_sub, Format::RdRsRt, SY, Lowering::Call, RS | RT | WD, Alias::Neg},
    {"subu", 0x00000023, 0xFC0007FF, op_subu, Format::RdRsRt, P, Lowering::Subu, RS | RT | WD, Alias::Negu},
    {"and", 0x00000024, 0xFC0007FF, op_and, Format::RdRsRt, P, Lowering::And, RS | RT | WD},
    {"or", 0x00000025, 0xFC0007FF, op_or, Format::RdRsRt, P, Lowering::Or, RS | RT | WD, Alias::Move},
    {"xor", 0x00000026, 0xFC0007FF, op_xor, Format::RdRsRt, P, Lowering::Xor, RS | RT | WD},
    {"nor", 0x00000027, 0xFC0007FF, op_nor, Format::RdRsRt, P, Lowering::Nor, RS | RT | WD, Alias::Not},
    {"slt", 0x0000002A, 0xFC0007FF, op_slt, Format::RdRsRt, P, Lowering::Slt, RS | RT | WD},
    {"sltu", 0x0000002B, 0xFC0007FF, op_sltu, Format::RdRsRt, P, Lowering::Sltu, RS | RT | WD},
    {"tge", 0x00000030, 0xFC00003F, op_tge, Format::Trap, SY, Lowering::Call, RS | RT},
    {"tgeu", 0x00000031, 0xFC00003F, op_tgeu, Format::Trap, SY, Lowering::Call, RS | RT},
    {"tlt", 0x00000032, 0xFC00003F, op_tlt, Format::Trap, SY, Lowering::Call, RS | RT},
    {"tltu", 0x00000033, 0xFC00003F, op_tltu, Format::Trap, SY, Lowering::Call, RS | RT},
    {"teq", 0x00000034, 0xFC00003F, op_teq, Format::Trap, SY, Lowering::Teq, RS | RT},
    {"tne", 0x00000036, 0xFC00003F, op_tne, Format::Trap, SY, Lowering::Tne, RS | RT},

    {"bltz", 0x04000000, 0xFC1F0000, op_bltz, Format::Branch1, B, Lowering::Bltz, RS},
    {"bgez", 0x04010000, 0xFC1F0000, op_bgez, Format::Branch1, B, Lowering::Bgez, RS},
    {"bltzl", 0x04020000, 0xFC1F0000, op_bltzl, Format::Branch1, B | L, Lowering::Call, RS},
    {"bgezl", 0x04030000, 0xFC1F0000, op_bgezl, Format::Branch1, B | L, Lowering::Call, RS},
    {"tgei", 0x04080000, 0xFC1F0000, op_tgei, Format::TrapImm, SY, Lowering::Call, RS},
    {"tgeiu", 0x04090000, 0xFC1F0000, op_tgeiu, Format::TrapImm, SY, Lowering::Call, RS},
    {"tlti", 0x040A0000, 0xFC1F0000, op_tlti, Format::TrapImm, SY, Lowering::Call, RS},
    {"tltiu", 0x040B0000, 0xFC1F0000, op_tltiu, Format::TrapImm, SY, Lowering::Call, RS},
    {"teqi", 0x040C0000, 0xFC1F0000, op_teqi, Format::TrapImm, SY, Lowering::Call, RS},
    {"tnei", 0x040E0000, 0xFC1F0000, op_tnei, Format::TrapImm, SY, Lowering::Call, RS},
    {"bltzal", 0x04100000, 0xFC1F0000, op_bltzal, Format::Branch1, B | LK, Lowering::Call, RS | WRA},
    {"bgezal", 0x04110000, 0xFC1F0000, op_bgezal, Format::Branch1, B | LK, Lowering::Call, RS | WRA, Alias::Bal},
    {"bltzall", 0x04120000, 0xFC1F0000, op_bltzall, Format::Branch1, B | L | LK, Lowering::Call, RS | WRA},
    {"bgezall", 0x04130000, 0xFC1F0000, op_bgezall, Format::Branch1, B | L | LK, Lowering::Call, RS | WRA},
    {"synci", 0x041F0000, 0xFC1F0000, op_nop, Format::Address, P, Lowering::Nop, RS},

    {"j", 0x08000000, 0xFC000000, op_j, Format::Jump, B | JP, Lowering::J, 0},
    {"jal", 0x0C000000, 0xFC000000, op_jal, Format::Jump, B | JP | LK, Lowering::Jal, WRA},
    {"beq", 0x10000000, 0xFC000000, op_beq, Format::Branch2, B, Lowering::Beq, RS | RT, Alias::B},
    {"bne", 0x14000000, 0xFC000000, op_bne, Format::Branch2, B, Lowering::Bne, RS | RT, Alias::Bnez},
    {"blez", 0x18000000, 0xFC1F0000, op_blez, Format::Branch1, B, Lowering::Blez, RS},
    {"bgtz", 0x1C000000, 0xFC1F0000, op_bgtz, Format::Branch1, B, Lowering::Bgtz, RS},
    {"addi", 0x20000000, 0xFC000000, op_addi, Format::RtRsSimm, SY, Lowering::Call, RS | WT},
    {"addiu", 0x24000000, 0xFC000000, op_addiu, Format::RtRsSimm, P, Lowering::Addiu, RS | WT},
    {"slti", 0x28000000, 0xFC000000, op_slti, Format::RtRsSimm, P, Lowering::Slti, RS | WT},
    {"sltiu", 0x2C000000, 0xFC000000, op_sltiu, Format::RtRsSimm, P, Lowering::Sltiu, RS | WT},
    {"andi", 0x30000000, 0xFC000000, op_andi, Format::RtRsUimm, P, Lowering::Andi, RS | WT},
    {"ori", 0x34000000, 0xFC000000, op_ori, Format::RtRsUimm, P, Lowering::Ori, RS | WT},
    {"xori", 0x38000000, 0xFC000000, op_xori, Format::RtRsUimm, P, Lowering::Xori, RS | WT},
    {"lui", 0x3C000000, 0xFFE00000, op_lui, Format::RtUimm, P, Lowering::Lui, WT},

    {"mfc0", 0x40000000, 0xFFE007F8, op_mfc0, Format::Cop0Move, SY | C0, Lowering::Call, WT},
    {"mtc0", 0x40800000, 0xFFE007F8, op_mtc0, Format::Cop0Move, SY, Lowering::Call, RT},
    {"rdpgpr", 0x41400000, 0xFFE007FF, op_rdpgpr, Format::Unknown, SY, Lowering::Call, RT | WD},
    {"di", 0x41606000, 0xFFE0FFFF, op_di, Format::DiEi, SY, Lowering::Call, WT},
    {"ei", 0x41606020, 0xFFE0FFFF, op_ei, Format::DiEi, SY, Lowering::Call, WT},
    {"wrpgpr", 0x41C00000, 0xFFE007FF, op_wrpgpr, Format::Unknown, SY, Lowering::Call, RT | WD},
    {"tlbr", 0x42000001, 0xFFFFFFFF, op_tlb, Format::None, SY, Lowering::Call, 0},
    {"tlbwi", 0x42000002, 0xFFFFFFFF, op_tlb, Format::None, SY, Lowering::Call, 0},
    {"tlbwr", 0x42000006, 0xFFFFFFFF, op_tlb, Format::None, SY, Lowering::Call, 0},
    {"tlbp", 0x42000008, 0xFFFFFFFF, op_tlb, Format::None, SY, Lowering::Call, 0},
    {"eret", 0x42000018, 0xFFFFFFFF, op_eret, Format::None, SY, Lowering::Call, 0},
    {"deret", 0x4200001F, 0xFFFFFFFF, op_deret, Format::None, SY, Lowering::Call, 0},
    {"wait", 0x42000020, 0xFE00003F, op_wait, Format::None, SY, Lowering::Call, 0},
    {"mfc1", 0x44000000, 0xFFE007FF, op_cop1, Format::Cop1Move, SY, Lowering::Call, 0},
    {"cfc1", 0x44400000, 0xFFE007FF, op_cop1, Format::Cop1Ctrl, SY, Lowering::Call, 0},
    {"mtc1", 0x44800000, 0xFFE007FF, op_cop1, Format::Cop1Move, SY, Lowering::Call, 0},
    {"ctc1", 0x44C00000, 0xFFE007FF, op_cop1, Format::Cop1Ctrl, SY, Lowering::Call, 0},
    {"bc1f", 0x45000000, 0xFFE30000, op_cop1, Format::Cop1Branch, SY, Lowering::Call, 0},
    {"bc1t", 0x45010000, 0xFFE30000, op_cop1, Format::Cop1Branch, SY, Lowering::Call, 0},
    {"bc1fl", 0x45020000, 0xFFE30000, op_cop1, Format::Cop1Branch, SY, Lowering::Call, 0},
    {"bc1tl", 0x45030000, 0xFFE30000, op_cop1, Format::Cop1Branch, SY, Lowering::Call, 0},
    // The rest of coprocessor 1 (arithmetic, conversions, compares), COP1X
    // and coprocessor 2 operations: coprocessor unusable all the same, but
    // printed as <unknown>.
    {"cop1", 0x44000000, 0xFC000000, op_cop1, Format::Unknown, SY, Lowering::Call, 0},
    {"mfc2", 0x48000000, 0xFFE007F8, op_cop2, Format::Cop2Move, SY, Lowering::Call, 0},
    {"mtc2", 0x48800000, 0xFFE007F8, op_cop2, Format::Cop2Move, SY, Lowering::Call, 0},
    {"cop2", 0x48000000, 0xFC000000, op_cop2, Format::Unknown, SY, Lowering::Call, 0},
    {"cop1x", 0x4C000000, 0xFC000000, op_cop1, Format::Unknown, SY, Lowering::Call, 0},

    {"beql", 0x50000000, 0xFC000000, op_beql, Format::Branch2, B | L, Lowering::Call, RS | RT, Alias::Beqzl},
    {"bnel", 0x54000000, 0xFC000000, op_bnel, Format::Branch2, B | L, Lowering::Call, RS | RT, Alias::Bnezl},
    {"blezl", 0x58000000, 0xFC1F0000, op_blezl, Format::Branch1, B | L, Lowering::Call, RS},
    {"bgtzl", 0x5C000000, 0xFC1F0000, op_bgtzl, Format::Branch1, B | L, Lowering::Call, RS},

    {"madd", 0x70000000, 0xFC00FFFF, op_madd, Format::RsRt, P, Lowering::Call, RS | RT | RHL | WHL},
    {"maddu", 0x70000001, 0xFC00FFFF, op_maddu, Format::RsRt, P, Lowering::Call, RS | RT | RHL | WHL},
    {"mul", 0x70000002, 0xFC0007FF, op_mul, Format::RdRsRt, P, Lowering::Mul, RS | RT | WD},
    {"msub", 0x70000004, 0xFC00FFFF, op_msub, Format::RsRt, P, Lowering::Call, RS | RT | RHL | WHL},
    {"msubu", 0x70000005, 0xFC00FFFF, op_msubu, Format::RsRt, P, Lowering::Call, RS | RT | RHL | WHL},
    {"clz", 0x70000020, 0xFC0007FF, op_clz, Format::RdRs, P, Lowering::Clz, RS | WD},
    {"clo", 0x70000021, 0xFC0007FF, op_clo, Format::RdRs, P, Lowering::Call, RS | WD},
    {"sdbbp", 0x7000003F, 0xFC00003F, op_sdbbp, Format::Code20, SY, Lowering::Call, 0},

    {"ext", 0x7C000000, 0xFC00003F, op_ext, Format::Ext, P, Lowering::Ext, RS | WT},
    {"ins", 0x7C000004, 0xFC00003F, op_ins, Format::Ins, P, Lowering::Ins, RS | RT | WT},
    {"wsbh", 0x7C0000A0, 0xFFE007FF, op_wsbh, Format::RdRt, P, Lowering::Call, RT | WD},
    {"seb", 0x7C000420, 0xFFE007FF, op_seb, Format::RdRt, P, Lowering::Seb, RT | WD},
    {"seh", 0x7C000620, 0xFFE007FF, op_seh, Format::RdRt, P, Lowering::Seh, RT | WD},
    {"rdhwr", 0x7C00003B, 0xFFE007FF, op_rdhwr, Format::Rdhwr, SY, Lowering::Call, WT},

    {"lb", 0x80000000, 0xFC000000, op_lb, Format::Mem, LD, Lowering::Lb, RS | WT},
    {"lh", 0x84000000, 0xFC000000, op_lh, Format::Mem, LD, Lowering::Lh, RS | WT},
    {"lwl", 0x88000000, 0xFC000000, op_lwl, Format::Mem, LD, Lowering::Call, RS | RT | WT},
    {"lw", 0x8C000000, 0xFC000000, op_lw, Format::Mem, LD, Lowering::Lw, RS | WT},
    {"lbu", 0x90000000, 0xFC000000, op_lbu, Format::Mem, LD, Lowering::Lbu, RS | WT},
    {"lhu", 0x94000000, 0xFC000000, op_lhu, Format::Mem, LD, Lowering::Lhu, RS | WT},
    {"lwr", 0x98000000, 0xFC000000, op_lwr, Format::Mem, LD, Lowering::Call, RS | RT | WT},
    {"sb", 0xA0000000, 0xFC000000, op_sb, Format::Mem, ST, Lowering::Sb, RS | RT},
    {"sh", 0xA4000000, 0xFC000000, op_sh, Format::Mem, ST, Lowering::Sh, RS | RT},
    {"swl", 0xA8000000, 0xFC000000, op_swl, Format::Mem, ST, Lowering::Call, RS | RT},
    {"sw", 0xAC000000, 0xFC000000, op_sw, Format::Mem, ST, Lowering::Sw, RS | RT},
    {"swr", 0xB8000000, 0xFC000000, op_swr, Format::Mem, ST, Lowering::Call, RS | RT},
    {"cache", 0xBC000000, 0xFC000000, op_cache, Format::CacheOp, SY, Lowering::Call, RS},
    {"ll", 0xC0000000, 0xFC000000, op_ll, Format::Mem, LD | SY, Lowering::Call, RS | WT},
    {"lwc1", 0xC4000000, 0xFC000000, op_cop1, Format::Cop1Mem, SY, Lowering::Call, 0},
    {"lwc2", 0xC8000000, 0xFC000000, op_cop2, Format::Cop2Mem, SY, Lowering::Call, 0},
    {"pref", 0xCC000000, 0xFC000000, op_nop, Format::CacheOp, P, Lowering::Nop, RS},
    {"ldc1", 0xD4000000, 0xFC000000, op_cop1, Format::Cop1Mem, SY, Lowering::Call, 0},
    {"ldc2", 0xD8000000, 0xFC000000, op_cop2, Format::Cop2Mem, SY, Lowering::Call, 0},
    {"sc", 0xE0000000, 0xFC000000, op_sc, Format::Mem, ST | SY, Lowering::Call, RS | RT | WT},
    {"swc1", 0xE4000000, 0xFC000000, op_cop1, Format::Cop1Mem, SY, Lowering::Call, 0},
    {"swc2", 0xE8000000, 0xFC000000, op_cop2, Format::Cop2Mem, SY, Lowering::Call, 0},
    {"sdc1", 0xF4000000, 0xFC000000, op_cop1, Format::Cop1Mem, SY, Lowering::Call, 0},
    {"sdc2", 0xF8000000, 0xFC000000, op_cop2, Format::Cop2Mem, SY, Lowering::Call, 0},

    // Anything else (including MIPS16e's jalx) is a reserved instruction.
    {"reserved", 0x00000000, 0x00000000, op_reserved, Format::Unknown, SY, Lowering::Call, 0},
};

// The decoder's own entry for `b .` followed by a nop: the halt loop.
const Instruction kHalt = {"b", 0x1000FFFF, 0xFFFFFFFF, op_halt, Format::Branch2, B, Lowering::Call, RS | RT};

}  // namespace

// A row's position is its identity: Decoded::op holds it, and the interpreter builds a vector of
// labels in the same order. The array is constant and static, so the span stays valid for the
// whole run. The halt loop has no row, and its word 0x1000FFFF looks up as beq.
std::span<const Instruction> instructionTable() { return kTable; }

// Gives the index of the first row in table order that matches the word. It narrows the search to
// the rows of the word's top six bits, then tests mask and match one row at a time. Word 0 gives
// row 0 (nop); 0x00021080 (sll $2, $2, 2) fails the four exact rows before sll and gives row 4.
uint16_t lookup(uint32_t word) {
    // A first-level index by major opcode keeps decoding cheap.
    static const std::vector<std::vector<uint16_t>> byOpcode = [] {
        // One list for each value of the top six bits. The lambda is the initialiser of a
        // function-local static, so it runs once, at the first call, and later calls only read the
        // lists.
        std::vector<std::vector<uint16_t>> v(64);
        // Going through the rows in ascending order keeps each list in table order, which the rule
        // that the first match wins depends on. The index is 16 bits wide, as is Decoded::op, so
        // the table must stay below 65,536 rows or this loop would not end.
        for (uint16_t i = 0; i < std::size(kTable); ++i) {
            const Instruction& in = kTable[i];
            for (uint32_t op = 0; op < 64; ++op) {
                // Compares just those opcode bits that the row's mask fixes. The lw row fixes all
                // six, so it lands in one list, 0x8C000000 >> 26 = 35. The reserved row has a zero
                // mask and lands in all 64, at the end of each because it is the table's last row.
                // It must stay last, or it would hide the rows after it.
                if (((op << 26) & in.mask) == (in.match & in.mask & 0xFC000000u)) v[op].push_back(i);
            }
        }
        return v;
    }();
    // A 32-bit word shifted right by 26 is at most 63, so the index is always in range.
    for (uint16_t i : byOpcode[word >> 26]) {
        // A match value must have no bits outside its mask, or its row could never be found. Where
        // rows overlap, the narrower one has to come earlier: a word that fits mfc1 fits the cop1
        // row too, and gets mfc1 because that row precedes it.
        if ((word & kTable[i].mask) == kTable[i].match) return i;
    }
    // The reserved row accepts any word, so the loop returns before this point with the table as
    // it stands. The value names that same last row and gives the function a result on every path.
    return static_cast<uint16_t>(std::size(kTable) - 1);
}

// Works from the word alone, without its address or its neighbours. The register and immediate
// fields are cut out for every word, so a field that the instruction does not have simply holds
// the bits found there. For 0x8FBF0014 (lw $ra, 20($sp)) this gives rs = 29, rt = 31 and imm = 20,
// with rd and sa both 0.
void decode(uint32_t word, Decoded& out) {
    uint16_t i = lookup(word);
    // One word cannot show a halt loop, which also needs a nop after the branch, so 0x1000FFFF
    // gets op_beq here.
    out.exec = kTable[i].exec;
    // The exec function and the row index must agree. For body entries the interpreter jumps by
    // the index alone, and a row with a label of its own runs that label's function without
    // looking at exec.
    out.op = i;
    out.word = word;
    out.rs = static_cast<uint8_t>((word >> 21) & 31u);
    out.rt = static_cast<uint8_t>((word >> 16) & 31u);
    out.rd = static_cast<uint8_t>((word >> 11) & 31u);
    out.sa = static_cast<uint8_t>((word >> 6) & 31u);
    // The cast reads the low half as a signed number, so 0xFFFC becomes -4. The instructions that
    // take an unsigned immediate share this field.
    out.imm = static_cast<int16_t>(word & 0xFFFFu);
    // The base charge of one cycle. The interpreter sums these costs over a block body to tell
    // whether the stop could fall inside it; the wait states of a load are added separately when
    // it runs.
    out.cost = 1;
}

// Makes the halt loop's function available outside this file, where kHalt itself is not visible.
// No table row has this function, so in runFast a branch entry that carries it differs from its
// row, goes to L_call and runs op_halt in place of the row's own label.
ExecFn haltLoopExec() { return kHalt.exec; }

// Returns two bit sets, with bit n for general register n and further bits for HI and LO. The
// row's register flags say which fields count, and the word supplies the numbers. For 0x00851821
// (addu $3, $4, $5) reads is 0x30 and writes is 0x8. A row whose flags are 0, such as syscall or
// the coprocessor 1 moves, gives two empty sets whatever its fields hold.
RegisterUse registerUse(uint32_t word) {
    uint16_t f = kTable[lookup(word)].registers;
    unsigned rs = (word >> 21) & 31u, rt = (word >> 16) & 31u, rd = (word >> 11) & 31u;
    // The constant is 64 bits wide because shifting a plain 32-bit 1 by 32 or more is undefined.
    auto bit = [](unsigned n) { return uint64_t{1} << n; };
    // The bit for each field is computed whether or not the instruction has that field; a flag
    // that is not set discards it.
    auto pick = [&](uint16_t field, uint64_t bits) { return (f & field) ? bits : 0; };
    RegisterUse u;
    // A destination can be an input as well. movz and movn read rd because it keeps its old value
    // when the condition fails; ins, lwl and lwr read rt because they replace only part of it.
    u.reads = pick(kReadsRs, bit(rs)) | pick(kReadsRt, bit(rt)) | pick(kReadsRd, bit(rd)) |
              pick(kReadsHi, bit(kRegHi)) | pick(kReadsLo, bit(kRegLo));
    // The link register is fixed for jal and the linking branches, so they set bit 31 through a
    // flag of their own; jalr names its link register in rd. sc appears in both sets for rt, which
    // holds the value to store before and the success flag after.
    u.writes = pick(kWritesRd, bit(rd)) | pick(kWritesRt, bit(rt)) | pick(kWritesRa, bit(31)) |
               pick(kWritesHi, bit(kRegHi)) | pick(kWritesLo, bit(kRegLo));
    // Register 0 reads as zero and ignores writes, so it carries no value from one instruction to
    // another. addu $2, $4, $zero therefore reads only bit 4.
    u.reads &= ~uint64_t{1};
    u.writes &= ~uint64_t{1};
    return u;
}

// Numeric names, with words only for registers 0 and 28 to 31. The number is taken modulo 32, so
// 32 gives $zero; HI and LO have no names here. The result points to a string literal and must not
// be freed.
const char* registerName(unsigned n) {
    static const char* const kNames[32] = {"$zero", "$1",  "$2",  "$3",  "$4",  "$5",  "$6",  "$7",
                                           "$8",    "$9",  "$10", "$11", "$12", "$13", "$14", "$15",
                                           "$16",   "$17", "$18", "$19", "$20", "$21", "$22", "$23",
                                           "$24",   "$25", "$26", "$27", "$gp", "$sp", "$fp", "$ra"};
    return kNames[n & 31u];
}

// The names of the o32 calling convention, without the dollar sign that registerName gives. The t
// registers are not contiguous: t0 to t7 are 8 to 15, while t8 and t9 are 24 and 25, after the s
// registers.
const char* abiRegisterName(unsigned n) {
    static const char* const kNames[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                           "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                           "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};
    return kNames[n & 31u];
}

namespace {

// Both the alias text and the ordinary text name general registers through this function, so one
// choice of names holds for a whole line. Coprocessor registers do not pass through it and are
// printed by number.
std::string operandName(unsigned n, RegisterNames names) {
    return names == RegisterNames::Abi ? abiRegisterName(n) : registerName(n);
}

// llvm-objdump prints branch targets relative to the branch.
int32_t branchOffset(uint32_t word) { return static_cast<int16_t>(word & 0xFFFFu) * 4 + 4; }

// The alias llvm-objdump prints for `word`, or nothing when its operands do
// not call for one.
std::string aliasText(Alias alias, uint32_t word, RegisterNames names) {
    unsigned rs = (word >> 21) & 31u, rt = (word >> 16) & 31u, rd = (word >> 11) & 31u;
    // Computed for every alias, though only the branch aliases use it. For 0x1000FFFF the
    // immediate is -1, so the offset is -1 * 4 + 4 = 0: the branch targets itself.
    std::string offset = std::to_string(branchOffset(word));
    auto R = [names](unsigned n) { return operandName(n, names); };
    // Shared by the branches that compare two registers: when the second is $zero the alias drops
    // it, so beq $2, $zero becomes beqz $2. Otherwise the empty string sends disassemble() on to
    // the ordinary form.
    auto zeroCompare = [&](const char* mnemonic) {
        return rt == 0 ? std::string(mnemonic) + "\t" + R(rs) + ", " + offset : std::string();
    };
    switch (alias) {
        case Alias::None: return {};
        // Both addu and or copy rs when rt is $zero, so the two rows share this alias.
        case Alias::Move: return rt == 0 ? "move\t" + R(rd) + ", " + R(rs) : std::string();
        case Alias::Neg: return rs == 0 ? "neg\t" + R(rd) + ", " + R(rt) : std::string();
        case Alias::Negu: return rs == 0 ? "negu\t" + R(rd) + ", " + R(rt) : std::string();
        case Alias::Not: return rt == 0 ? "not\t" + R(rd) + ", " + R(rs) : std::string();
        // The test for both registers being $zero has to come first, since zeroCompare looks only
        // at rt and would print an unconditional branch as beqz $zero.
        case Alias::B: return rs == 0 && rt == 0 ? "b\t" + offset : zeroCompare("beqz");
        case Alias::Bnez: return zeroCompare("bnez");
        case Alias::Beqzl: return zeroCompare("beqzl");
        case Alias::Bnezl: return zeroCompare("bnezl");
        // bgezal on $zero is always taken, as 0 >= 0, which makes it an unconditional call.
        case Alias::Bal: return rs == 0 ? "bal\t" + offset : std::string();
        // A jalr that links into $zero keeps no return address and so acts as jr.
        case Alias::Jr: return rd == 0 ? "jr\t" + R(rs) : std::string();
    }
    return {};
}

}  // namespace

// Finds the row, tries its alias, and otherwise builds the operands that the row's format calls
// for and joins them to the name with a tab. The unnamed second parameter has no effect: branches
// are printed as offsets and jumps as the bits they hold. Formats that need no operands, or a
// different separator, return from inside the switch.
std::string disassemble(uint32_t word, uint32_t, RegisterNames names) {
    // This is the search that decode() uses, so the text and the executed semantics come from the
    // same row.
    const Instruction& in = kTable[lookup(word)];
    unsigned rs = (word >> 21) & 31u, rt = (word >> 16) & 31u, rd = (word >> 11) & 31u, sa = (word >> 6) & 31u;
    // The same 16 bits are kept in both readings, and the format picks one: 0xFFF8 prints as -8
    // for addiu and as 65528 for ori.
    int32_t simm = static_cast<int16_t>(word & 0xFFFFu);
    uint32_t uimm16 = word & 0xFFFFu;
    int32_t offset = branchOffset(word);
    std::string name = in.name;
    auto R = [names](unsigned n) { return operandName(n, names); };
    auto num = [](long long v) { return std::to_string(v); };
    std::string ops;

    // An alias replaces the mnemonic as well as the operands, so its text is complete and must be
    // returned before the format is applied.
    if (std::string text = aliasText(in.alias, word, names); !text.empty()) return text;

    switch (in.format) {
        case Format::None: return name;
        // The row's name is dropped too: rows such as movci, cop2 and reserved have names that are
        // never printed.
        case Format::Unknown: return "<unknown>";
        case Format::RdRsRt: ops = R(rd) + ", " + R(rs) + ", " + R(rt); break;
        case Format::RdRtSa: ops = R(rd) + ", " + R(rt) + ", " + num(sa); break;
        // The variable shifts put the shifted value first and the amount in rs last, the reverse
        // of the source order in RdRsRt.
        case Format::RdRtRs: ops = R(rd) + ", " + R(rt) + ", " + R(rs); break;
        // clz/clo carry rd twice (rd and rt fields); llvm-objdump merges the two.
        case Format::RdRs: ops = R(rd | rt) + ", " + R(rs); break;
        case Format::RdRt: ops = R(rd) + ", " + R(rt); break;
        case Format::Rd: ops = R(rd); break;
        case Format::Rs: ops = R(rs); break;
        case Format::RsRt: ops = R(rs) + ", " + R(rt); break;
        // The quotient and remainder go to LO and HI, so there is no destination field, and the
        // assembler form shows $zero in its place.
        case Format::Div: ops = "$zero, " + R(rs) + ", " + R(rt); break;
        case Format::Trap: {
            // Ten bits of code for software lie between the register fields and the function
            // field. The hardware ignores them, and they are printed only when they are not zero.
            unsigned code = (word >> 6) & 0x3FFu;
            ops = R(rs) + ", " + R(rt) + (code ? ", " + num(code) : "");
            break;
        }
        case Format::TrapImm: ops = R(rs) + ", " + num(simm); break;
        case Format::RtRsSimm: ops = R(rt) + ", " + R(rs) + ", " + num(simm); break;
        case Format::RtRsUimm: ops = R(rt) + ", " + R(rs) + ", " + num(uimm16); break;
        case Format::RtUimm: ops = R(rt) + ", " + num(uimm16); break;
        case Format::Mem: ops = R(rt) + ", " + num(simm) + "(" + R(rs) + ")"; break;
        // The rt field holds an operation or hint number here, not a register, so it is printed as
        // a plain number.
        case Format::CacheOp: ops = num(rt) + ", " + num(simm) + "(" + R(rs) + ")"; break;
        case Format::Address: ops = num(simm) + "(" + R(rs) + ")"; break;
        case Format::Branch2: ops = R(rs) + ", " + R(rt) + ", " + num(offset); break;
        case Format::Branch1: ops = R(rs) + ", " + num(offset); break;
        // llvm-objdump prints the 28 bits the instruction holds, not the region.
        case Format::Jump: ops = num((word & 0x03FFFFFFu) << 2); break;
        // Register 31 is the default link register and is left out; any other is written before
        // the target.
        case Format::Jalr: ops = rd == 31 ? R(rs) : R(rd) + ", " + R(rs); break;
        case Format::Code20: {
            unsigned code = (word >> 6) & 0xFFFFFu;
            if (code == 0) return name;
            ops = num(code);
            break;
        }
        case Format::Break: {
            // The 20-bit code is shown as two halves of ten bits. 0x0007000D has 7 in the upper
            // half and 0 in the lower, and prints as break 7. When the lower half is not zero both
            // are printed, even if the upper one is 0, so that the second number keeps its place.
            unsigned c1 = (word >> 16) & 0x3FFu, c2 = (word >> 6) & 0x3FFu;
            if (c1 == 0 && c2 == 0) return name;
            ops = c2 == 0 ? num(c1) : num(c1) + ", " + num(c2);
            break;
        }
        // Returns directly because the type is separated by a space, where the common ending would
        // put a tab.
        case Format::Sync: return sa == 0 ? name : name + " " + num(sa);
        // The low three bits select a register within the numbered group and are printed even when
        // 0: 0x40826000 gives mtc0 $2, $12, 0.
        case Format::Cop0Move: case Format::Cop2Move: ops = R(rt) + ", $" + num(rd) + ", " + num(word & 7u); break;
        case Format::Cop1Mem: ops = "$f" + num(rt) + ", " + num(simm) + "(" + R(rs) + ")"; break;
        case Format::Cop2Mem: ops = std::string(1, '$') + num(rt) + ", " + num(simm) + "(" + R(rs) + ")"; break;
        case Format::Cop1Move: ops = R(rt) + ", $f" + num(rd); break;
        case Format::Cop1Ctrl: ops = R(rt) + ", $" + num(rd); break;
        case Format::Cop1Branch: {
            // Condition code 0 is the default and is left out of the text.
            unsigned cc = (word >> 18) & 7u;
            ops = (cc ? "$fcc" + num(cc) + ", " : "") + num(offset);
            break;
        }
        // The rd field holds the size less one, so a field of 4 bits at position 8 is encoded with
        // sa = 8 and rd = 3.
        case Format::Ext: ops = R(rt) + ", " + R(rs) + ", " + num(sa) + ", " + num(rd + 1); break;
        // Unlike ext, the rd field holds the position of the top bit: 4 bits at position 8 have rd
        // = 11, and 11 - 8 + 1 = 4. If the top bit lies below the position, the unsigned
        // subtraction wraps, and the mask keeps the result small: rd = 0 with sa = 4 prints 61.
        case Format::Ins: ops = R(rt) + ", " + R(rs) + ", " + num(sa) + ", " + num((rd - sa + 1) & 63u); break;
        case Format::Rdhwr: ops = R(rt) + ", $" + num(rd); break;
        case Format::DiEi:
            // With $zero as the destination the old Status value is discarded, and the short form
            // without an operand is printed.
            if (rt == 0) return name;
            ops = R(rt);
            break;
    }
    return name + "\t" + ops;
}

}  // namespace iss
