// The cycle model's flash timing: instruction fetches and loads from flash
// pay the wait states CHECON sets (fetches through cacheable and uncached
// addresses as PREFEN says), and code decoded before a CHECON write is
// charged the new timing afterwards.
#include <gtest/gtest.h>

#include <cstdlib>

#include "asm_program.h"

namespace {

using isstest::li;
using isstest::Outcome;

// Times the same block twice, before and after writing CHECON: $17 and $18
// receive the core-timer ticks (2 cycles each) of 100 ALU instructions plus
// one mfc0, $19 and $20 those of 20 loads from flash plus one mfc0. The
// block runs through KSEG0 or KSEG1, with Config.K0 as given.
std::string program(uint32_t checon, bool kseg1, unsigned k0) {
    std::string adds, loads;
    for (int i = 0; i < 100; ++i) adds += "    addu $4, $4, $4\n";
    for (int i = 0; i < 20; ++i) loads += "    lw $6, 0($7)\n";
    std::string call = "    la $25, 2f\n" + std::string(kseg1 ? "    lui $1, 0x2000\n    or $25, $25, $1\n" : "") +
                       "    jalr $25\n    nop\n";
    return li(7, 0x9D000000) + li(10, k0) + "    mfc0 $8, $16\n    ins $8, $10, 0, 3\n    mtc0 $8, $16\n    ehb\n" +
           call + "    move $17, $2\n    move $19, $6\n" +
           li(8, 0xBF884000) + li(9, checon) + "    sw $9, 0($8)\n" +
           call + "    move $18, $2\n    move $20, $6\n"
           "    b 3f\n    nop\n"
           "2:  mfc0 $3, $9\n" + adds + "    mfc0 $5, $9\n    subu $2, $5, $3\n"
           "    mfc0 $3, $9\n" + loads + "    mfc0 $5, $9\n    subu $6, $5, $3\n"
           "    jr $ra\n    nop\n"
           "3:\n";
}

struct Timing {
    const char* name;
    uint32_t checon;
    unsigned fetchWait, loadWait;  // after the write
    bool kseg1 = false;            // the block runs through KSEG1 (uncached)
    unsigned k0 = 2;               // Config.K0: 2 uncached (reset), 3 cacheable
};

const Timing kTimings[] = {
    {"reset_value_kept", 0x07, 7, 7},
    {"two_wait_states_no_prefetch", 0x02, 2, 2},
    {"two_wait_states_prefetch_on", 0x32, 0, 2},
    {"prefetch_for_cacheable_only", 0x10, 0, 0},
    // PREFEN = 01 (cacheable addresses only) and 10 (the others only).
    {"cacheable_only_serves_cacheable_kseg0", 0x12, 0, 2, false, 3},
    {"cacheable_only_leaves_kseg1_waiting", 0x12, 2, 2, true, 3},
    {"cacheable_only_leaves_uncached_kseg0_waiting", 0x12, 2, 2, false, 2},
    {"uncached_only_leaves_cacheable_kseg0_waiting", 0x22, 2, 2, false, 3},
    {"uncached_only_serves_kseg1", 0x22, 0, 2, true, 3},
    {"uncached_only_serves_uncached_kseg0", 0x22, 0, 2, false, 2},
    {"prefetch_on_serves_kseg1", 0x32, 0, 2, true, 3},
    {"no_prefetch_in_kseg1", 0x02, 2, 2, true, 3},
};

class FlashTiming : public ::testing::TestWithParam<Timing> {};

// Ticks are cycles / 2: allow the rounding of both reads.
void expectCycles(uint32_t ticks, unsigned cycles, const char* what) {
    EXPECT_LE(std::abs(static_cast<int>(2 * ticks) - static_cast<int>(cycles)), 2)
        << what << ": " << 2 * ticks << " cycles, expected " << cycles;
}

TEST_P(FlashTiming, FetchesAndLoadsPayWhatCheconSets) {
    const Timing& t = GetParam();
    Outcome run = isstest::runSource(std::string("flash_timing_") + t.name, program(t.checon, t.kseg1, t.k0));
    ASSERT_EQ(run.stop, iss::Cpu::Stop::Halted);
    EXPECT_TRUE(run.board->warnings().empty());
    // Before the write: CHECON's reset value, 7 wait states, prefetch off.
    expectCycles(run.reg(17), 101 * 8, "ALU block at reset");
    expectCycles(run.reg(19), 21 * 8 + 20 * 7, "loads at reset");
    // After it: the block was decoded already, yet pays the new timing.
    expectCycles(run.reg(18), 101 * (1 + t.fetchWait), "ALU block after the write");
    expectCycles(run.reg(20), 21 * (1 + t.fetchWait) + 20 * t.loadWait, "loads after the write");
}

void PrintTo(const Timing& c, std::ostream* os) { *os << c.name; }
INSTANTIATE_TEST_SUITE_P(Checon, FlashTiming, ::testing::ValuesIn(kTimings),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
