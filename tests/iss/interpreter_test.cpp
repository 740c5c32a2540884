// The interpreter's block loop runs the common instructions at labels of its
// own, calling their semantics directly, and the others through their exec
// function; a single step always runs the exec function. Every row of the
// instruction table, with random fields, in a straight run, in a taken and
// a not-taken branch's delay slot, and every conditional branch as a
// block's branch, against the same program single-stepped: registers,
// memory, cycles, counts, exceptions (EPC, BadVAddr) and warnings agree.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>

#include "asm_program.h"
#include "iss/isa.h"

using isstest::li;
using isstest::Outcome;

namespace {

constexpr uint32_t kRamBase = 0xA0000800;   // $28: stores and loads of RAM
constexpr uint32_t kFlashBase = 0x9D000000;  // $27: loads of flash (its wait states)

std::string word(uint32_t w) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "    .word 0x%08x\n", w);
    return buf;
}

// An encoding of `row` with random fields; a load or store addresses RAM or
// flash near a base register with a small offset (odd when `misaligned`),
// and keeps the base.
uint32_t randomEncoding(const iss::Instruction& row, std::mt19937& rng, bool misaligned = false) {
    uint32_t w = row.match | (rng() & ~row.mask);
    if (row.flags & (iss::kLoad | iss::kStore)) {
        uint32_t base = (row.flags & iss::kLoad) && rng() % 2 ? 27 : 28;
        uint32_t rt = 1 + rng() % 26;
        w = (w & 0xFC000000u) | (base << 21) | (rt << 16) | (rng() & 0x1FCu) | (misaligned ? 1u : 0u);
    }
    return w;
}

std::string registersSet() {
    std::string s;
    for (unsigned n = 1; n < 27; ++n) s += li(n, 0x01234567u * n ^ (n << 28));
    return s + li(27, kFlashBase) + li(28, kRamBase);
}

std::string everything(Outcome& o) {
    std::ostringstream s;
    iss::Cpu& c = o.cpu();
    s << "stop " << static_cast<int>(o.stop) << " cycles " << c.cycles << " instructions " << c.instructions
      << " exceptions " << c.exceptionsTaken << " pc " << c.pc << " npc " << c.npc << "\n";
    for (unsigned n = 0; n < 32; ++n) s << c.r[n] << " ";
    s << c.hi << " " << c.lo << " cause " << c.cp0.cause << " epc " << c.cp0.epc << " badvaddr " << c.cp0.badVAddr
      << "\n";
    for (uint32_t a = 0xA0000000; a < kRamBase + 0x200; a += 4) s << o.ram(a) << " ";
    for (const auto& w : o.board->warnings()) s << w.time << " " << w.message << "\n";
    return s.str();
}

Outcome run(const std::string& elf, bool blocks) {
    Outcome o = isstest::loadImage(elf);
    o.machine->cpu.engine = iss::Engine::Interpret;
    o.machine->cpu.skipLoops = false;
    o.machine->cpu.runBlocks = blocks;
    isstest::runLoaded(o, 2'000'000);
    return o;
}

void expectSameInBlocksAndSteps(const std::string& name, const std::string& body) {
    std::string elf = isstest::assemble(name, registersSet() + body);
    ASSERT_FALSE(elf.empty());
    Outcome blocks = run(elf, true);
    Outcome steps = run(elf, false);
    EXPECT_EQ(everything(blocks), everything(steps)) << name;
}

}  // namespace

TEST(InterpreterBlocks, EveryInstructionRunsInARunAndInDelaySlotsAsItsExecFunctionDoes) {
    std::span<const iss::Instruction> table = iss::instructionTable();
    std::mt19937 rng(7);
    for (size_t i = 0; i < table.size(); ++i) {
        const iss::Instruction& row = table[i];
        if (row.flags & iss::kBranch) continue;
        std::string run, slots;
        for (int k = 0; k < 12; ++k) run += word(randomEncoding(row, rng));
        run += word(randomEncoding(row, rng, true)) + "    addiu $4, $4, 1\n";
        for (int k = 0; k < 3; ++k) {
            slots += "    b 1f\n" + word(randomEncoding(row, rng)) + "    addiu $2, $2, 1\n1:\n";
            slots += "    bne $0, $0, 1f\n" + word(randomEncoding(row, rng)) + "    addiu $3, $3, 1\n1:\n";
        }
        // Slots first: an instruction that raises ends the program at its handler.
        expectSameInBlocksAndSteps("interpreter_row_" + std::to_string(i), slots + run);
    }
}

TEST(InterpreterBlocks, EveryConditionalBranchRunsAsABlocksBranchAsItsExecFunctionDoes) {
    std::span<const iss::Instruction> table = iss::instructionTable();
    std::mt19937 rng(11);
    for (size_t i = 0; i < table.size(); ++i) {
        const iss::Instruction& row = table[i];
        if (!(row.flags & iss::kBranch) || (row.flags & iss::kJump)) continue;
        std::string body;
        for (int k = 0; k < 12; ++k) {
            // Taken, it skips the word after its delay slot; registers decide which way it goes.
            uint32_t w = (row.match | (rng() & ~row.mask)) & ~0xFFFFu;
            w |= 2u;
            body += "    addiu $5, $5, 1\n    xor $6, $6, $5\n" + word(w) +
                    "    addiu $2, $2, 1\n    addiu $3, $3, 1\n";
            body += li(1 + rng() % 26, rng());
        }
        expectSameInBlocksAndSteps("interpreter_branch_" + std::to_string(i), body);
    }
}
