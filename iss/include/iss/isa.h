// The MIPS32 Release 2 integer instruction set as the M4K core implements
// it, as data: one table of encodings (match/mask), each with the function
// that carries out its semantics and the operand layout its disassembly
// uses, and the properties (flags, registers read and written, aliases) the
// core and its loop analysis go by. The decoder, the disassembler, the loop
// skipper and the translator read this table: an instruction is one row.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace iss {

class Cpu;
struct Decoded;
using ExecFn = void (*)(Cpu&, const Decoded&);

// Operand layout of an instruction, for the disassembler (llvm-objdump's).
enum class Format : uint8_t {
    None,      // eret, tlbwi, wait …
    RdRsRt,    // addu rd, rs, rt
    RdRtSa,    // sll rd, rt, sa
    RdRtRs,    // sllv rd, rt, rs
    RdRs,      // clz rd, rs
    RdRt,      // seb rd, rt
    Rd,        // mfhi rd
    Rs,        // mthi rs, jr rs
    RsRt,      // mult rs, rt
    Div,       // div $zero, rs, rt
    Trap,      // teq rs, rt[, code]
    TrapImm,   // teqi rs, simm
    RtRsSimm,  // addiu rt, rs, simm
    RtRsUimm,  // andi rt, rs, uimm
    RtUimm,    // lui rt, uimm
    Mem,       // lw rt, simm(rs)
    CacheOp,   // cache op, simm(rs)
    Address,   // synci simm(rs)
    Branch2,   // beq rs, rt, offset
    Branch1,   // bgez rs, offset
    Jump,      // j target
    Jalr,      // jalr [rd,] rs
    Code20,    // syscall [code]
    Break,     // break [code1[, code2]]
    Sync,      // sync [stype]
    Cop0Move,  // mfc0 rt, $rd, sel
    Ext,       // ext rt, rs, pos, size
    Ins,       // ins rt, rs, pos, size
    Rdhwr,     // rdhwr rt, $rd
    DiEi,      // di [rt]
    // Coprocessor 1 and 2 (the M4K has neither: they raise coprocessor unusable).
    Cop1Mem,   // lwc1 ft, simm(rs)
    Cop2Mem,   // lwc2 rt, simm(rs)
    Cop1Move,  // mfc1 rt, fs
    Cop1Ctrl,  // cfc1 rt, $fs
    Cop1Branch,  // bc1f [$fccN, ]offset
    Cop2Move,  // mfc2 rt, $rd, sel
    Unknown,   // not decodable by llvm-objdump (printed as <unknown>)
};

// How the translator renders an instruction in host code: inline, by its
// semantics, or (Call) as a call of its exec function, which is always right.
enum class Lowering : uint8_t {
    Call,
    Nop,
    Addu, Subu, And, Or, Xor, Nor, Slt, Sltu,  // rd = rs op rt
    Sllv, Srlv, Srav, Rotrv,                   // rd = rt shifted by rs
    Sll, Srl, Sra, Rotr,                       // rd = rt shifted by sa
    Movz, Movn,
    Addiu, Slti, Sltiu, Andi, Ori, Xori, Lui,  // rt = rs op immediate
    Mfhi, Mflo, Mthi, Mtlo,
    Mul, Mult, Multu,
    Seb, Seh, Clz,
    Lb, Lbu, Lh, Lhu, Lw,
    Sb, Sh, Sw,
    Ext, Ins,
    Div, Divu, Teq, Tne,
    Beq, Bne, Blez, Bgtz, Bltz, Bgez,  // branches (a tail's first instruction)
    J, Jal, Jr, Jalr,
};

// Properties of instructions the simulator's loop analysis relies on.
enum InstructionFlags : uint16_t {
    kBranch = 1,        // has a delay slot
    kLikely = 2,        // delay slot annulled when not taken
    kStore = 4,         // writes memory
    kLoad = 8,          // reads memory
    kPure = 16,         // reads and writes only registers (and HI/LO), never traps
    kSystem = 32,       // changes coprocessor-0 state, traps, or stops
    kLink = 64,         // writes the return address (jal, jalr, bltzal …)
    kJump = 128,        // its target is not relative to the PC (j, jal, jr, jalr)
    kReadsCp0 = 256,    // reads coprocessor-0 register rd, select sel (mfc0)
};

// The registers an instruction reads and writes, by the fields that name
// them ($31 for a linking jump or branch), and HI/LO.
enum RegisterFields : uint16_t {
    kReadsRs = 1,
    kReadsRt = 2,
    kReadsRd = 4,       // movz, movn: rd is kept when the condition fails
    kWritesRd = 8,
    kWritesRt = 16,
    kWritesRa = 32,
    kReadsHi = 64,
    kReadsLo = 128,
    kWritesHi = 256,
    kWritesLo = 512,
};

// A shorter form llvm-objdump prints for some operand values.
enum class Alias : uint8_t {
    None,
    Move,    // rt = 0: move rd, rs (addu, or)
    Neg,     // rs = 0: neg rd, rt (sub)
    Negu,    // rs = 0: negu rd, rt (subu)
    Not,     // rt = 0: not rd, rs (nor)
    B,       // rs = rt = 0: b offset; rt = 0: beqz rs, offset (beq)
    Bnez,    // rt = 0: bnez rs, offset (bne)
    Beqzl,   // rt = 0: beqzl rs, offset (beql)
    Bnezl,   // rt = 0: bnezl rs, offset (bnel)
    Bal,     // rs = 0: bal offset (bgezal)
    Jr,      // rd = 0: jr rs (jalr)
};

struct Instruction {
    const char* name;
    uint32_t match;
    uint32_t mask;
    ExecFn exec;
    Format format;
    uint16_t flags;      // InstructionFlags
    Lowering lowering;
    uint16_t registers;  // RegisterFields
    Alias alias = Alias::None;
};

// An instruction word decoded once: the function to run and its fields.
struct Decoded {
    ExecFn exec;
    uint32_t word;
    int32_t imm;     // sign-extended 16-bit immediate (or raw field for some)
    uint8_t rs, rt, rd, sa;
    uint16_t cost;   // cycles, issue plus fetch wait states
    uint16_t op;     // index into instructionTable()
};

std::span<const Instruction> instructionTable();
// Index of the table entry matching `word`, or the reserved-instruction
// entry's index.
uint16_t lookup(uint32_t word);
void decode(uint32_t word, Decoded& out);
// The semantics of `b .` followed by a nop, which the core treats as the
// program's halt (the decoder gives it to such words).
ExecFn haltLoopExec();

// Disassembly as llvm-objdump -d --no-show-raw-insn prints it (mnemonic, a
// tab, operands separated by ", "): branch targets as offsets from the
// branch, jump targets as the 28 bits the instruction holds, so the text does
// not depend on `pc` (kept for callers that know the address).
// With RegisterNames::Abi the general registers are named as the calling
// convention does, without the '$' (zero, at, v0, a1, sp, ...: what traces
// and fault reports show); coprocessor registers stay numbered.
enum class RegisterNames { Numeric, Abi };
std::string disassemble(uint32_t word, uint32_t pc, RegisterNames names = RegisterNames::Numeric);

// The registers an instruction reads and writes, as bit masks over 0..31
// plus kRegHi and kRegLo ($0 never appears).
inline constexpr unsigned kRegHi = 32, kRegLo = 33;
struct RegisterUse {
    uint64_t reads = 0, writes = 0;
};
RegisterUse registerUse(uint32_t word);

// Register names as llvm-objdump prints them.
const char* registerName(unsigned n);
// The calling convention's names: zero, at, v0-v1, a0-a3, t0-t9, s0-s7, k0-k1, gp, sp, fp, ra.
const char* abiRegisterName(unsigned n);

}  // namespace iss
