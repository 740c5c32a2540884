// The debugger's primitives, through the target the gdb server drives
// (MachineDebugTarget): single steps, breakpoints, interruption, and memory
// written through it.
#include <gtest/gtest.h>

#include "asm_program.h"
#include "iss/debug_target.h"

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
    iss::MachineDebugTarget target(core.machine, kLimit);
    iss::Cpu& cpu = core.machine.cpu;
    uint32_t pcs[6];
    for (int i = 0; i < 6; ++i) {
        pcs[i] = cpu.pc;
        ASSERT_EQ(target.step(), sim::DebugTarget::Stop::Step);
        EXPECT_EQ(cpu.instructions, static_cast<uint64_t>(i + 1));
    }
    EXPECT_EQ(pcs[0], 0xBFC00000u);
    EXPECT_EQ(pcs[4], 0x9D000000u) << "the jump's delay slot ran at step 4";
    EXPECT_EQ(cpu.r[2], 1u);
    EXPECT_EQ(cpu.r[3], 2u);
    EXPECT_EQ(target.step(), sim::DebugTarget::Stop::Halted);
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
    iss::MachineDebugTarget target(core.machine, kLimit);
    uint32_t poll = 0x9D000000 + 3 * 4;  // after lui, ori and addiu
    auto never = [] { return false; };
    for (uint32_t iteration = 1; iteration <= 3; ++iteration) {
        ASSERT_EQ(target.resume({poll}, never), sim::DebugTarget::Stop::Breakpoint);
        EXPECT_EQ(cpu.pc, poll);
        EXPECT_EQ(cpu.r[3], iteration - 1);
    }
    EXPECT_EQ(cpu.skippedInstructions, 0u);
    EXPECT_TRUE(cpu.skipLoops) << "skipping resumes once the debugger lets go";
    // Without breakpoints the loop runs on until the debugger interrupts.
    int asked = 0;
    EXPECT_EQ(target.resume({}, [&] { return ++asked == 2; }), sim::DebugTarget::Stop::Interrupted);
    EXPECT_EQ(asked, 2);
}

// A subroutine (`addiu $2, $zero, 1; jr $ra; nop`) in flash or copied to
// RAM, called once before the stop at 0x9D000200 and once before the one at
// 0x9D000300; between them the debugger changes its first word to
// `addiu $2, $zero, 2`.
TEST(Debugging, WordsWrittenThroughTheTargetAreDecodedAfresh) {
    const char* body = R"(
    li $8, 0xA0000200
    li $9, 0x24020001
    sw $9, 0($8)
    li $9, 0x03E00008
    sw $9, 4($8)
    sw $0, 8($8)
    jalr $25
    nop
    b 1f
    nop
    .org 0x100
    addiu $2, $zero, 1
    jr $ra
    nop
    .org 0x200
1:  nop
    jalr $25
    nop
    .org 0x300
    nop
)";
    using isstest::li;
    struct Case {
        const char* where;
        uint32_t subroutine;
    } cases[] = {{"RAM", 0xA0000200}, {"flash", 0x9D000100}};
    for (const Case& c : cases) {
        Core core(isstest::assemble(std::string("dbg_write_") + c.where, li(25, c.subroutine) + body));
        iss::MachineDebugTarget target(core.machine, kLimit);
        auto never = [] { return false; };
        ASSERT_EQ(target.resume({0x9D000200}, never), sim::DebugTarget::Stop::Breakpoint) << c.where;
        ASSERT_EQ(core.machine.cpu.r[2], 1u) << c.where;
        uint32_t word = 0x24020002;  // addiu $2, $zero, 2
        for (uint32_t i = 0; i < 4; ++i) {
            ASSERT_TRUE(target.writeMemory(c.subroutine + i, static_cast<uint8_t>(word >> (8 * i)))) << c.where;
        }
        uint8_t byte = 0;
        ASSERT_TRUE(target.readMemory(c.subroutine, byte));
        EXPECT_EQ(byte, 0x02) << c.where;
        ASSERT_EQ(target.resume({0x9D000300}, never), sim::DebugTarget::Stop::Breakpoint) << c.where;
        EXPECT_EQ(core.machine.cpu.r[2], 2u) << c.where << ": the new instruction ran";
    }
}

}  // namespace
