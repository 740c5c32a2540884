// The core's debugger primitives: single steps, breakpoints, interruption.
#include <gtest/gtest.h>

#include "asm_program.h"

namespace {

struct Core {
    sim::Board board;
    iss::Machine machine{board};
    explicit Core(const std::string& elf) {
        iss::Image image;
        EXPECT_FALSE(iss::readImage(elf, image));
        EXPECT_FALSE(machine.load(image));
    }
};

constexpr uint64_t kLimit = 100'000'000;

TEST(Debugging, StepRunsOneInstructionAtATime) {
    Core core(isstest::assemble("dbg_step", "    li $2, 1\n    li $3, 2\n"));
    iss::Cpu& cpu = core.machine.cpu;
    uint32_t pcs[6];
    for (int i = 0; i < 6; ++i) {
        pcs[i] = cpu.pc;
        ASSERT_EQ(cpu.step(kLimit), iss::Cpu::Stop::Step);
        EXPECT_EQ(cpu.instructions, static_cast<uint64_t>(i + 1));
    }
    EXPECT_EQ(pcs[0], 0xBFC00000u);
    EXPECT_EQ(pcs[4], 0x9D000000u) << "the jump's delay slot ran at step 4";
    EXPECT_EQ(cpu.r[2], 1u);
    EXPECT_EQ(cpu.r[3], 2u);
    EXPECT_EQ(cpu.step(kLimit), iss::Cpu::Stop::Halted);
}

TEST(Debugging, BreakpointInsideAWaitingLoopStopsEveryIteration) {
    std::string body = R"(
    li $16, 0xBF806010
    li $3, 0
poll:
    addiu $3, $3, 1
    lw $2, 0($16)
    andi $2, $2, 1
    beqz $2, poll
    nop
)";
    std::string elf = isstest::assemble("dbg_break", body);
    Core core(elf);
    iss::Cpu& cpu = core.machine.cpu;
    uint32_t poll = 0x9D000000 + 3 * 4;  // after lui, ori and addiu
    for (uint32_t iteration = 1; iteration <= 3; ++iteration) {
        ASSERT_EQ(cpu.runUntil(kLimit, {poll}, {}), iss::Cpu::Stop::Breakpoint);
        EXPECT_EQ(cpu.pc, poll);
        EXPECT_EQ(cpu.r[3], iteration - 1);
    }
    EXPECT_EQ(cpu.skippedInstructions, 0u);
    EXPECT_TRUE(cpu.skipLoops) << "skipping resumes once the debugger lets go";
    int asked = 0;
    EXPECT_EQ(cpu.runUntil(kLimit, {}, [&] { return ++asked == 2; }), iss::Cpu::Stop::Interrupted);
    EXPECT_EQ(asked, 2);
}

}  // namespace
