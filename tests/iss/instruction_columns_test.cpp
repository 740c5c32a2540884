// The instruction table's property columns against what the instructions
// do: the register fields a row names against its semantics run on random
// registers, and the loop skipper's admission of instructions assembled by
// llvm-mc.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <regex>
#include <sstream>

#include "asm_program.h"
#include "iss/isa.h"
#include "iss/loop_skipper.h"
#include "program_runner.h"

namespace {

// General registers 0..31, HI (32) and LO (33), and the PC pair.
using State = std::array<uint32_t, 36>;

State stateOf(const iss::Cpu& c) {
    State s{};
    for (unsigned n = 0; n < 32; ++n) s[n] = c.r[n];
    s[iss::kRegHi] = c.hi;
    s[iss::kRegLo] = c.lo;
    s[34] = c.pc;
    s[35] = c.npc;
    return s;
}

// Runs one instruction from `before` (registers and HI/LO) at 0x9D001000.
State execute(iss::Cpu& c, const iss::Decoded& d, const State& before) {
    for (unsigned n = 0; n < 32; ++n) c.r.set(n, before[n]);
    c.hi = before[iss::kRegHi];
    c.lo = before[iss::kRegLo];
    c.curPc = 0x9D001000;
    c.pc = c.curPc + 4;
    c.npc = c.pc + 4;
    c.delayPc = 1;
    d.exec(c, d);
    return stateOf(c);
}

// Encodings whose result the architecture leaves unpredictable (they keep
// rt as it was, whatever the row says it reads).
bool predictable(const iss::Instruction& in, const iss::Decoded& d) {
    if (in.lowering == iss::Lowering::Ext) return d.sa + d.rd + 1u <= 32;
    if (in.lowering == iss::Lowering::Ins) return d.rd >= d.sa;
    return true;
}

TEST(InstructionColumns, EveryRegisterInstructionChangesOnlyTheRegistersItsRowWritesAndDependsOnlyOnThoseItReads) {
    // A row that forgets a register it writes lets the loop analysis miss
    // a change and the trace miss a note; one that forgets a register it
    // reads (movz's rd, lwl's rt, madd's HI/LO) makes a loop look steady
    // when it is not.
    isstest::Outcome o = isstest::runSource("columns_host", "");
    ASSERT_TRUE(o.machine);
    iss::Cpu& c = o.cpu();
    c.skipLoops = false;
    std::mt19937 rng(11);
    auto table = iss::instructionTable();
    for (uint16_t i = 0; i < table.size(); ++i) {
        const iss::Instruction& in = table[i];
        if (!(in.flags & (iss::kPure | iss::kBranch))) continue;  // memory, traps and coprocessors aside
        for (int round = 0; round < 200; ++round) {
            uint32_t word = (rng() & ~in.mask) | in.match;
            iss::Decoded d{};
            iss::decode(word, d);
            if (d.op != i || !predictable(in, d)) continue;
            iss::RegisterUse use = iss::registerUse(word);
            State before{};
            for (unsigned n = 1; n < 34; ++n) before[n] = rng();
            State after = execute(c, d, before);
            for (unsigned n = 1; n < 34; ++n) {
                if (after[n] != before[n]) {
                    EXPECT_TRUE((use.writes >> n) & 1u) << iss::disassemble(word, 0) << " changes register " << n;
                }
            }
            for (unsigned n = 1; n < 34; ++n) {
                if ((use.reads >> n) & 1u) continue;
                State changed = before;
                changed[n] = ~before[n];
                State other = execute(c, d, changed);
                // A register the instruction neither reads nor writes keeps its new value.
                if (!((use.writes >> n) & 1u)) other[n] = after[n];
                EXPECT_EQ(other, after) << iss::disassemble(word, 0) << " depends on register " << n;
            }
        }
    }
}

// Each line of `source` assembled by llvm-mc: its instruction word.
std::vector<uint32_t> encode(const std::vector<std::string>& lines) {
    std::string source = ".set noreorder\n";
    for (const std::string& l : lines) source += l + "\n";
    auto mc = testsupport::runCommand(
        {isstest::toolPath("llvm-mc"), "-triple=mipsel-unknown-elf", "-mcpu=mips32r2", "-show-encoding"}, source);
    EXPECT_EQ(mc.status, 0) << mc.err;
    std::vector<uint32_t> words;
    std::regex encoding(R"(encoding: \[0x([0-9a-f]{2}),0x([0-9a-f]{2}),0x([0-9a-f]{2}),0x([0-9a-f]{2})\])");
    for (std::sregex_iterator m(mc.out.begin(), mc.out.end(), encoding), end; m != end; ++m) {
        uint32_t w = 0;
        for (int b = 4; b >= 1; --b) w = (w << 8) | static_cast<uint32_t>(std::stoul((*m)[b], nullptr, 16));
        words.push_back(w);
    }
    return words;
}

TEST(InstructionColumns, TheLoopSkipperAdmitsArithmeticLoadsCountAndPlainBranchesOnly) {
    // A loop that links, jumps away, stores, traps or touches coprocessor 0
    // beyond reading Count is not one that only waits.
    if (isstest::toolPath("llvm-mc").empty()) GTEST_SKIP() << "llvm-mc is not installed";
    struct Case {
        const char* text;
        bool admitted;
    };
    const Case cases[] = {
        {"addu $2, $3, $4", true},    {"add $2, $3, $4", false},    {"lw $2, 16($3)", true},
        {"lbu $2, 1($3)", true},      {"ll $2, 0($3)", false},      {"sw $2, 0($3)", false},
        {"sc $2, 0($3)", false},      {"mfc0 $2, $9", true},        {"mfc0 $2, $9, 1", false},
        {"mfc0 $2, $12", false},      {"mtc0 $2, $9", false},       {"bne $2, $0, 16", true},
        {"beq $0, $0, -8", true},     {"bgez $2, 16", true},        {"bgezl $2, 16", true},
        {"bltzal $2, 16", false},     {"bgezal $2, 16", false},     {"bltzall $2, 16", false},
        {"bgezall $2, 16", false},    {"j 256", false},             {"jal 256", false},
        {"jr $31", false},            {"jalr $2", false},           {"jalr.hb $2", false},
        {"teq $2, $3", false},        {"syscall", false},           {"mflo $2", true},
    };
    std::vector<std::string> lines;
    for (const Case& c : cases) lines.push_back(c.text);
    std::vector<uint32_t> words = encode(lines);
    ASSERT_EQ(words.size(), std::size(cases));
    for (size_t i = 0; i < words.size(); ++i) {
        EXPECT_EQ(iss::LoopSkipper::allowedInLoop(words[i]), cases[i].admitted) << cases[i].text;
    }
}

}  // namespace
