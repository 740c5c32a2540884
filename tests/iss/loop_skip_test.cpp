// Jumping over waiting loops changes nothing anyone can see: the serial
// frames, SPI exchanges and pin changes, their times, the cycle and
// instruction counts and the registers are the same with and without it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "asm_program.h"
#include "program_runner.h"

using isstest::li;
using isstest::Outcome;

namespace {

std::string state(Outcome& o) {
    std::ostringstream s;
    s << "stop " << static_cast<int>(o.stop) << " cycles " << o.cpu().cycles << " instructions " << o.cpu().instructions
      << " pc " << o.cpu().pc << " now " << o.board->clock.now() << "\n";
    for (unsigned n = 0; n < 32; ++n) s << o.cpu().r[n] << " ";
    s << o.cpu().hi << " " << o.cpu().lo << "\n";
    for (const auto& w : o.board->warnings()) s << w.time << " " << w.message << "\n";
    return s.str();
}

void expectSameWithAndWithoutSkipping(const std::string& image, uint64_t limit, bool expectSkipping = true) {
    Outcome fast = isstest::runImage(image, limit, true);
    Outcome slow = isstest::runImage(image, limit, false);
    ASSERT_TRUE(fast.machine && slow.machine);
    EXPECT_EQ(isstest::lineLog(fast), isstest::lineLog(slow));
    EXPECT_EQ(state(fast), state(slow));
    EXPECT_EQ(slow.cpu().skippedInstructions, 0u);
    if (expectSkipping) EXPECT_GT(fast.cpu().skippedInstructions, 0u) << "the program has loops worth skipping";
}

// UART1 at divisor 10, three bytes sent polling UTXBF, a core-timer delay,
// a byte more, then a wait for TRMT (transmitter empty).
const char* const kSerialProgram = R"(
    li $16, 0xBF806000     # U1MODE
    li $2, 10
    sw $2, 0x40($16)       # U1BRG
    li $2, 0x8000
    sw $2, 0($16)          # ON
    li $2, 0x400
    sw $2, 0x10($16)       # UTXEN
    li $17, 0x41
    li $18, 6
send:
    lw $2, 0x10($16)
    andi $2, $2, 0x200     # UTXBF
    bnez $2, send
    nop
    sw $17, 0x20($16)
    addiu $17, $17, 1
    addiu $18, $18, -1
    bnez $18, send
    nop
    # Delay 12345 core-timer ticks, from Count as a delay routine does.
    mfc0 $19, $9
    li $20, 12345
delay:
    mfc0 $2, $9
    subu $2, $2, $19
    sltu $2, $2, $20
    bnez $2, delay
    nop
    mfc0 $21, $9
    li $2, 0x5A
    sw $2, 0x20($16)
drain:
    lw $2, 0x10($16)
    andi $2, $2, 0x100     # TRMT
    beqz $2, drain
    nop
    mfc0 $22, $9
)";

TEST(LoopSkipping, SerialPollsAndDelaysAreExact) {
    std::string elf = isstest::assemble("skip_serial", kSerialProgram);
    expectSameWithAndWithoutSkipping(elf, 100'000'000);
    Outcome o = isstest::runImage(elf);
    ASSERT_EQ(o.stop, iss::Cpu::Stop::Halted);
    EXPECT_EQ(o.board->uart1.transmitted().size(), 7u);
    uint32_t waited = o.reg(21) - o.reg(19);
    EXPECT_GE(waited, 12345u);
    EXPECT_LT(waited, 12345u + 40) << "the delay ends at its first chance (an iteration is 20 ticks)";
}

TEST(LoopSkipping, DelayLoopWithTheCountReadInTheDelaySlot) {
    // The exit test reads the previous iteration's Count: the loop carries
    // a register from one iteration to the next through the delay slot.
    std::string body = R"(
    mfc0 $19, $9
    li $20, 50000
    mfc0 $2, $9
1:  subu $3, $2, $19
    sltu $3, $3, $20
    bnez $3, 1b
    mfc0 $2, $9
    mfc0 $21, $9
)";
    std::string elf = isstest::assemble("skip_delay_slot", body);
    expectSameWithAndWithoutSkipping(elf, 100'000'000);
}

TEST(LoopSkipping, RegistersWrittenAfterTheExitTestHoldTheLastIterationsValues) {
    // $4 is written after the exit branch: when the loop leaves, it holds
    // the Count of the last whole iteration, which skipping must not lose.
    std::string body = R"(
    mfc0 $19, $9
    li $20, 50000
1:  mfc0 $2, $9
    subu $3, $2, $19
    sltu $3, $3, $20
    beqz $3, 2f
    nop
    mfc0 $4, $9
    b 1b
    nop
2:  subu $21, $2, $4
)";
    std::string elf = isstest::assemble("skip_after_exit", body);
    expectSameWithAndWithoutSkipping(elf, 100'000'000);
    Outcome o = isstest::runImage(elf);
    EXPECT_LT(o.reg(21), 40u);
}

TEST(LoopSkipping, TimerInterruptDuringAWaitLoopIsTakenAtTheSameCycle) {
    std::string body = R"(
    la $1, main
    jr $1
    nop
    .org 0x380
    mfc0 $10, $13
    mfc0 $11, $9
    mfc0 $12, $14
1:  b 1b
    nop
main:
    mtc0 $0, $9
    li $8, 77777
    mtc0 $8, $11           # Compare
    mfc0 $8, $12
    li $9, ~(1 << 2)
    and $8, $8, $9
    ori $8, $8, 1          # IE
    mtc0 $8, $12
    li $9, 0xBF881090      # IPC0: the core timer at priority 1
    li $8, 4
    sw $8, 0($9)
    li $9, 0xBF881068      # IEC0SET: CTIE
    li $8, 1
    sw $8, 0($9)
    li $16, 0xBF806010     # U1STA: poll a bit that never changes
2:  lw $2, 0($16)
    andi $2, $2, 1
    beqz $2, 2b
    nop
)";
    std::string elf = isstest::assemble("skip_timer", body);
    expectSameWithAndWithoutSkipping(elf, 100'000'000);
}

// Timer1's period matches interrupt a polling loop three times: a skipped
// stretch of the loop ends before each match, so every interrupt is taken at
// the cycle it is without skipping, with the same Count in the handler.
TEST(LoopSkipping, Timer1InterruptsDuringAPollingLoopAreTakenAtTheSameCycles) {
    std::string body = std::string(R"(
    la $1, main
    jr $1
    nop
    .org 0x380
1:  b 1b
    nop
    .org 0x400
    mfc0 $26, $9
    sw $26, 0($22)           # Count at each entry
    addiu $22, $22, 4
    addiu $20, $20, 1
)") + isstest::kClearTimer1Flag +
                       R"(
    eret
main:
    li $22, 0xA0000100
)" + isstest::startTimer1Interrupts(30000) +
                       R"(
    li $16, 0xBF806010       # U1STA: poll a bit that never changes
    li $21, 3
2:  lw $2, 0($16)
    andi $2, $2, 1
    beq $20, $21, 3f
    nop
    beqz $2, 2b
    nop
3:
)" + isstest::kStopTimer1;
    std::string elf = isstest::assemble("skip_timer1", body);
    expectSameWithAndWithoutSkipping(elf, 100'000'000);
    Outcome o = isstest::runImage(elf);
    ASSERT_EQ(o.cpu().interruptsTaken, 3u);
    uint32_t first = o.ram(0xA0000100), second = o.ram(0xA0000104), third = o.ram(0xA0000108);
    // One period apart, each at the first instruction boundary from its match (an instruction from flash: 4 ticks).
    EXPECT_NEAR(static_cast<double>(second - first), static_cast<double>(third - second), 4.0);
    EXPECT_GT(o.cpu().skippedInstructions, 0u);
}

TEST(LoopSkipping, TimeLimitInsideAWaitLoopStopsAtTheSameCycle) {
    std::string body = R"(
    li $16, 0xBF806010
1:  lw $2, 0($16)
    andi $2, $2, 1
    beqz $2, 1b
    nop
)";
    std::string elf = isstest::assemble("skip_limit", body);
    expectSameWithAndWithoutSkipping(elf, 1'234'567);
    Outcome o = isstest::runImage(elf, 1'234'567);
    EXPECT_EQ(o.stop, iss::Cpu::Stop::TimeLimit);
}

class ImageLoopSkipping : public ::testing::TestWithParam<const char*> {};

TEST_P(ImageLoopSkipping, LeavesEveryLineAsItIs) {
    std::string path = testsupport::imagePath(GetParam());
    if (path.empty() || !std::ifstream(path)) GTEST_SKIP() << "no image " << GetParam();
    expectSameWithAndWithoutSkipping(path, 800'000'000);
}

INSTANTIATE_TEST_SUITE_P(Images, ImageLoopSkipping,
                         ::testing::Values("Vesko_part0", "Vesko_part1", "Vesko_part2_console", "Vesko_part3"));

TEST(Halt, BranchToItselfEndsTheRunOnceTheLinesAreIdle) {
    Outcome o = isstest::runSource("halt", li(2, 1));
    EXPECT_EQ(o.stop, iss::Cpu::Stop::Halted);
    EXPECT_LT(o.cpu().instructions, 20u);
}

TEST(Halt, WaitWithNothingToWakeItHalts) {
    Outcome o = isstest::runSource("halt_wait", "    wait\n    li $2, 9\n");
    EXPECT_EQ(o.stop, iss::Cpu::Stop::Halted);
    EXPECT_EQ(o.reg(2), 0u);
}

TEST(Halt, LoopThatChangesARegisterIsNoHalt) {
    Outcome o = isstest::runSource("no_halt", "1:  addiu $2, $2, 1\n    b 1b\n    nop\n", 100'000);
    EXPECT_EQ(o.stop, iss::Cpu::Stop::TimeLimit);
    EXPECT_GT(o.reg(2), 1000u);
}

}  // namespace
