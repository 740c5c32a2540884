// The fast loop's blocks (straight runs executed with the PC pair, cycles
// and instruction count settled at their end) against the same fast loop
// single-stepping: every line, time, register and count is the same, for the
// images and for programs that observe the core in the middle of a run (a
// fault, Count, an interrupt, a store into the run itself).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "asm_program.h"
#include "program_runner.h"

using isstest::li;
using isstest::Outcome;

namespace {

Outcome run(const std::string& path, uint64_t limit, bool skip, bool blocks) {
    Outcome r = isstest::loadImage(path);
    r.machine->cpu.skipLoops = skip;
    r.machine->cpu.runBlocks = blocks;
    isstest::runLoaded(r, limit);
    return r;
}

std::string everything(Outcome& o) {
    std::ostringstream s;
    s << isstest::lineLog(o);
    iss::Cpu& c = o.cpu();
    s << "stop " << static_cast<int>(o.stop) << " cycles " << c.cycles << " instructions " << c.instructions
      << " skipped " << c.skippedInstructions << " exceptions " << c.exceptionsTaken << " interrupts "
      << c.interruptsTaken << " pc " << c.pc << " npc " << c.npc << " now " << o.board->clock.now() << "\n";
    for (unsigned n = 0; n < 32; ++n) s << c.r[n] << " ";
    s << c.hi << " " << c.lo << " status " << c.cp0.status << " cause " << c.cp0.cause << " epc " << c.cp0.epc
      << " badvaddr " << c.cp0.badVAddr << " count " << c.count() << "\n";
    for (const auto& w : o.board->warnings()) s << w.time << " " << w.message << "\n";
    return s.str();
}

// Runs `path` both ways; returns the block engine's outcome.
Outcome expectSameInBlocksAndSteps(const std::string& path, uint64_t limit, bool skip = true) {
    Outcome blocks = run(path, limit, skip, true);
    Outcome steps = run(path, limit, skip, false);
    EXPECT_EQ(everything(blocks), everything(steps));
    return blocks;
}

}  // namespace

class ImageBlocks : public ::testing::TestWithParam<const char*> {};

TEST_P(ImageBlocks, RunAlikeInBlocksAndInSingleSteps) {
    std::string path = testsupport::imagePath(GetParam());
    if (path.empty() || !std::ifstream(path)) GTEST_SKIP() << "no image " << GetParam();
    expectSameInBlocksAndSteps(path, 800'000'000, true);
    expectSameInBlocksAndSteps(path, 40'000'000, false);
}

INSTANTIATE_TEST_SUITE_P(Images, ImageBlocks,
                         ::testing::Values("Vesko_part0", "Vesko_part1", "Vesko_part2_console", "Vesko_part3",
                                           "Vesko_bench_tick", "Vesko_bench_softfloat"));

// Programs that see the core in the middle of a straight run. The handler
// (asm_program.cpp) stores Cause, EPC and BadVAddr and halts.
struct MidRunCase {
    const char* name;
    std::string body;
    uint32_t expectedExcCode;  // 32: no exception
};
void PrintTo(const MidRunCase& c, std::ostream* os) { *os << c.name; }

class MidRun : public ::testing::TestWithParam<MidRunCase> {};

TEST_P(MidRun, SeesTheSameCoreAsASingleStep) {
    const MidRunCase& c = GetParam();
    std::string elf = isstest::assemble(std::string("blocks_") + c.name, c.body);
    Outcome o = expectSameInBlocksAndSteps(elf, 50'000'000, false);
    if (c.expectedExcCode < 32) {
        EXPECT_EQ(o.exceptions(), 1u);
        EXPECT_EQ(o.excCode(), c.expectedExcCode);
    } else {
        EXPECT_EQ(o.cpu().exceptionsTaken, 0u);
    }
}

const std::string kRun = "    .rept 40\n    addiu $8, $8, 3\n    xor $9, $9, $8\n    .endr\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, MidRun,
    ::testing::Values(
        // An unaligned load halfway through a run: EPC, BadVAddr and the time.
        MidRunCase{"load_fault", kRun + "    lw $2, 1($0)\n" + kRun, 4},
        MidRunCase{"store_fault", kRun + li(4, 0xA0000002) + "    sw $2, 1($4)\n" + kRun, 5},
        MidRunCase{"overflow", kRun + li(4, 0x7FFFFFFF) + "    add $2, $4, $4\n" + kRun, 12},
        MidRunCase{"syscall", kRun + "    syscall\n" + kRun, 8},
        // Count read amid a run, and from a load's flash wait states.
        MidRunCase{"count", kRun + "    mfc0 $10, $9\n" + li(4, 0x9D000000) + "    lw $11, 0($4)\n" + kRun +
                                "    mfc0 $12, $9\n    rdhwr $13, $2\n" + kRun,
                   32},
        // A peripheral register read amid a run (Timer1 counting).
        MidRunCase{"peripheral", li(16, 0xBF800600) + "    li $2, 0x8000\n    sw $2, 0($16)\n" + kRun +
                                     "    lw $10, 0x10($16)\n" + kRun + "    lw $11, 0x10($16)\n",
                   32},
        // The core timer's interrupt falling inside long straight runs.
        MidRunCase{"timer_interrupt",
                   li(4, 0xBF881060) + "    li $2, 1\n    sw $2, 0($4)\n" +  // IEC0.CTIE
                       li(4, 0xBF881090) + "    li $2, 4\n    sw $2, 0($4)\n" +  // IPC0: CTIP 1
                       "    mtc0 $0, $9\n    li $2, 333\n    mtc0 $2, $11\n" +  // Compare 333
                       "    mfc0 $2, $12\n    li $3, 0xFFFFFFF8\n    and $2, $2, $3\n    ori $2, $2, 1\n"
                       "    mtc0 $2, $12\n" +  // IE, not ERL/EXL
                       "1:\n" + kRun + kRun + "    b 1b\n    nop\n",
                   0},
        // The flash timing changing under a loop, from its branch's delay slot, four times round in eight
        // (the others store to RAM): wait states (CHECON.PFMWS) and which fetches the prefetch cache serves
        // (CHECON.PREFEN, with KSEG0 cacheable), a different figure every time.
        MidRunCase{"flash_timing_from_a_delay_slot",
                   "    mfc0 $7, $16\n    ori $7, $7, 3\n    mtc0 $7, $16\n" + li(10, 0xBF884000) +
                       li(11, 0xA0000100) +
                       "    li $6, 48\n1:\n    addiu $6, $6, -1\n    andi $5, $6, 0x37\n    andi $8, $6, 4\n"
                       "    movn $4, $10, $8\n    movz $4, $11, $8\n    bnez $6, 1b\n    sw $5, 0($4)\n",
                   32}),
    [](const ::testing::TestParamInfo<MidRunCase>& info) { return std::string(info.param.name); });

// Code in RAM that stores into a later word of its own straight run: the
// stored instruction is the one that runs, the first time and after.
TEST(Blocks, AStoreIntoTheRunBeingExecutedTakesEffect) {
    auto addiu2 = [](uint32_t v) { return 0x24020000u | v; };  // addiu $2, $0, v
    std::string body = li(4, 0xA0000200) + li(5, 0xAC850008) + "    sw $5, 0($4)\n" +  // sw $5, 8($4)
                       "    sw $0, 4($4)\n" + li(5, addiu2(1)) + "    sw $5, 8($4)\n" + li(5, 0x03E00008) +
                       "    sw $5, 12($4)\n    sw $0, 16($4)\n" +  // jr $31; nop
                       li(5, addiu2(2)) + "    jalr $4\n    nop\n    move $16, $2\n" + li(5, addiu2(3)) +
                       "    jalr $4\n    nop\n    move $17, $2\n";
    std::string elf = isstest::assemble("blocks_self_modifying", body);
    Outcome o = expectSameInBlocksAndSteps(elf, 1'000'000, false);
    EXPECT_EQ(o.reg(16), 2u);
    EXPECT_EQ(o.reg(17), 3u);
}

// A debugger writing a word of code between two runs: the block that holds
// it, in another page than the block that jumps to it, runs the new word
// wherever the first run stopped.
TEST(Blocks, CodeWrittenBetweenRunsIsTheCodeThatRuns) {
    std::string body = "    li $6, 300\n    li $3, 0\n1:\n    addiu $2, $2, 1\n    j 2f\n    nop\n"
                       "    .space 4096\n2:\n    addiu $3, $3, 1\n    addiu $6, $6, -1\n    bnez $6, 1b\n    nop\n";
    std::string elf = isstest::assemble("blocks_code_written", body);
    const uint32_t kOld = 0x24630001u, kNew = 0x24630005u;  // addiu $3, $3, 1 and 5
    uint32_t at = 0;
    for (auto [address, word] : isstest::codeWords(elf)) {
        if (word == kOld) at = address;
    }
    ASSERT_NE(at, 0u);
    auto runWithWrite = [&](uint64_t first, bool blocks) {
        Outcome o = isstest::loadImage(elf);
        o.machine->cpu.skipLoops = false;
        o.machine->cpu.runBlocks = blocks;
        isstest::runLoaded(o, first);
        uint32_t phys = at & 0x1FFFFFFFu;
        for (unsigned i = 0; i < 4; ++i) {
            o.machine->programFlash[phys - iss::kProgramFlashPhys + i] = static_cast<uint8_t>(kNew >> (8 * i));
        }
        o.machine->cpu.codeWritten(phys, 4);
        isstest::runLoaded(o, 1'000'000);
        return o;
    };
    for (uint64_t first = 2000; first < 2100; first += 7) {
        SCOPED_TRACE(first);
        Outcome blocks = runWithWrite(first, true);
        Outcome steps = runWithWrite(first, false);
        EXPECT_EQ(everything(blocks), everything(steps));
        EXPECT_GT(blocks.reg(3), 300u);
    }
}
