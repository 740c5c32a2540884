// Timers in board time: the period match's flag comes at the exact board
// cycle for every prescaler, in 16-bit timers and a 32-bit pair, and the
// count reads what the counting would have reached.
#include <cstdio>

#include "intc_fixture.h"

namespace {

using namespace pic32;
using simtest::BoardFixture;

constexpr uint32_t kOn = 1u << 15, kT32 = 1u << 3;

uint32_t tmr(sim::Board& b, unsigned n) { return b.bus.read(tmrAddress(n)); }

// Every boundary is checked one cycle early and again on the cycle itself, so an error of a single
// cycle fails. The prescaler codes depend on the timer: code 3 is 256 on Timer 1 but 8 on Timer 5.
TEST(Timer, EachPrescalerRaisesTheFlagEveryPrPlusOneCountsToTheCycle) {
    struct Case {
        unsigned timer, tckps, prescale;
        uint32_t pr;
    } cases[] = {
        {1, 0, 1, 99},   {1, 1, 8, 999},  {1, 2, 64, 9},   {1, 3, 256, 3},  {2, 0, 1, 0xFFFF}, {3, 1, 2, 7},
        {4, 2, 4, 500},  {5, 3, 8, 1},    {2, 4, 16, 33},  {3, 5, 32, 2},   {4, 6, 64, 1000},  {5, 7, 256, 12},
    };
    for (const Case& c : cases) {
        sim::Board b;
        const sim::Cycles start = 1234;  // switched on mid-way through a PBCLK period
        const sim::Cycles count = c.prescale * sim::kSysPerPbClock;
        // The count runs from 0 to PR inclusive, so a period is PR + 1 counts. With PR 7, prescale
        // 2 and four system cycles per PBCLK, it is 8 * 8 = 64 cycles, and the flags are due at
        // 1298, 1362 and 1426.
        const sim::Cycles period = (static_cast<sim::Cycles>(c.pr) + 1) * count;
        char what[64];
        std::snprintf(what, sizeof what, "Timer%u, prescale %u, PR %u", c.timer, c.prescale, c.pr);
        unsigned irq = irqOfTimer(c.timer);
        auto flagged = [&] { return b.intc.flagged(irq); };

        b.clock.advanceTo(start);
        b.bus.write(prAddress(c.timer), c.pr);
        b.bus.write(timerBase(c.timer), kOn | (c.tckps << 4));
        ASSERT_EQ(b.clock.nextEvent(), start + period) << what << ": one event, at the match";
        b.clock.advanceTo(start + count - 1);
        EXPECT_EQ(tmr(b, c.timer), 0u) << what;
        b.clock.advanceTo(start + count);
        EXPECT_EQ(tmr(b, c.timer), c.pr == 0 ? 0u : 1u) << what;
        for (sim::Cycles k = 1; k <= 3; ++k) {
            b.clock.advanceTo(start + k * period - 1);
            EXPECT_FALSE(flagged()) << what << ", period " << k;
            // The count stays at PR for one whole count; the return to 0 and the flag come
            // together at its end.
            EXPECT_EQ(tmr(b, c.timer), c.pr) << what << ", period " << k;
            b.clock.advanceTo(start + k * period);
            EXPECT_TRUE(flagged()) << what << ", period " << k;
            EXPECT_EQ(tmr(b, c.timer), 0u) << what << ", period " << k;
            // The flag stays set until cleared, so without this write the next period's early
            // check would fail. Each IFS register holds 32 flags.
            b.bus.write(ifsAddress(irq / 32) + simtest::kClr, 1u << (irq % 32));
        }
        EXPECT_TRUE(b.warnings().empty()) << what;
    }
}

TEST(Timer, Timer1WithPrescale256AndPr31249RaisesItsFlagEvery400Milliseconds) {
    sim::Board b;
    std::vector<sim::Cycles> requests;
    // Clearing the flag changes the request too, back to priority 0; the test leaves those calls
    // out and records the raised requests.
    b.intc.onRequestChanged = [&] {
        if (b.intc.request().priority > 0) requests.push_back(b.clock.now());
    };
    b.bus.write(IPC1SET.address, 4u << 2);  // T1IP = 4
    b.bus.write(IEC0SET.address, 1u << IRQ_T1);
    b.bus.write(PR1.address, 31249);
    b.bus.write(T1CON.address, kOn | (3u << 4));
    for (int k = 1; k <= 5; ++k) {
        // Each step lands on the next match, and the flag is cleared before the one after it so
        // that every match makes a new request.
        b.clock.advanceTo(*b.clock.nextEvent());
        b.bus.write(IFS0CLR.address, 1u << IRQ_T1);
    }
    ASSERT_EQ(requests.size(), 5u);
    for (size_t k = 0; k < requests.size(); ++k) {
        // 31250 counts * 256 * 4 system cycles = 32,000,000 cycles.
        EXPECT_EQ(requests[k], (k + 1) * 32'000'000u) << "request " << k + 1;
        EXPECT_EQ(requests[k], sim::cyclesFromSeconds(0.4 * static_cast<double>(k + 1)));
    }
}

TEST(Timer, APairCountsIn32BitsAndRaisesTheOddTimersFlag) {
    sim::Board b;
    const sim::Cycles count = 8 * sim::kSysPerPbClock;  // TCKPS 3: prescale 8
    const uint32_t pr = 0x00012345;
    b.bus.write(PR2.address, pr & 0xFFFF);
    b.bus.write(PR3.address, pr >> 16);
    // T32 in T2CON joins the two timers, and this one write also sets the prescaler and ON for the
    // pair; T3CON is left alone.
    b.bus.write(T2CON.address, kOn | kT32 | (3u << 4));
    b.clock.advanceTo(0x10005 * count);
    EXPECT_EQ(tmr(b, 2), 0x0005u);
    EXPECT_EQ(tmr(b, 3), 0x0001u) << "TMR3 is the upper half";
    const sim::Cycles period = (static_cast<sim::Cycles>(pr) + 1) * count;
    b.clock.advanceTo(period - 1);
    EXPECT_FALSE(b.intc.flagged(IRQ_T3));
    b.clock.advanceTo(period);
    EXPECT_TRUE(b.intc.flagged(IRQ_T3));
    EXPECT_FALSE(b.intc.flagged(IRQ_T2)) << "the even timer's flag stays clear in a pair";
    EXPECT_EQ(tmr(b, 2), 0u);
    EXPECT_EQ(tmr(b, 3), 0u);

    // A write of the upper half moves the pair's count.
    b.bus.write(TMR3.address, 0x0001);
    // The count is now 0x12340, five short of PR, and the match completes the count at PR: 5 + 1 =
    // 6 counts after the write.
    b.bus.write(TMR2.address, 0x2340);
    b.bus.write(IFS0CLR.address, 1u << IRQ_T3);
    b.clock.advanceTo(period + 6 * count - 1);
    EXPECT_FALSE(b.intc.flagged(IRQ_T3));
    b.clock.advanceTo(period + 6 * count);
    EXPECT_TRUE(b.intc.flagged(IRQ_T3));

    // Split again, each timer counts 16 bits on its own settings.
    b.bus.write(T2CON.address, 0);
    b.bus.write(T3CON.address, kOn);
    b.bus.write(TMR3.address, 0);
    // PR 9 at prescale 1 gives ten counts of one PBCLK each. The clock stands still during these
    // writes, so they all take effect at the same cycle.
    b.bus.write(PR3.address, 9);
    b.bus.write(IFS0CLR.address, 1u << IRQ_T3);
    sim::Cycles t = b.clock.now();
    b.clock.advanceTo(t + 10 * sim::kSysPerPbClock);
    EXPECT_TRUE(b.intc.flagged(IRQ_T3));
}

TEST_F(BoardFixture, TheCountStopsWithOnClearedAndStartsAgainFromWrittenValues) {
    const sim::Cycles pb = sim::kSysPerPbClock;
    b.bus.write(PR1.address, 1000);
    b.bus.write(T1CON.address, kOn);
    b.clock.advanceTo(100 * pb);
    b.bus.write(T1CONCLR.address, kOn);
    b.clock.advanceTo(5000 * pb);
    EXPECT_EQ(tmr(b, 1), 100u) << "off keeps the count";
    EXPECT_FALSE(b.clock.hasEvents());
    b.bus.write(T1CONSET.address, kOn);
    // From the kept count of 100, 900 counts reach PR and one more completes the period.
    EXPECT_EQ(b.clock.nextEvent(), (5000 + 901) * pb);

    // A written count is a new origin.
    b.bus.write(TMR1.address, 990);
    EXPECT_EQ(tmr(b, 1), 990u);
    EXPECT_EQ(b.clock.nextEvent(), (5000 + 11) * pb);

    // A count above PR runs to the top and wraps without a flag first.
    b.clock.advanceTo(6000 * pb);
    // From 0x100 the count needs 0x10000 - 0x100 = 0xFF00 steps to wrap to 0, then 0x80 + 1 more
    // to its first match.
    b.bus.write(TMR1.address, 0x0100);
    b.bus.write(PR1.address, 0x80);
    ASSERT_TRUE(flag(IRQ_T1)) << "the match at 5011";
    // Cleared here so that the check after the wrap can show that no new flag came.
    clearFlag(IRQ_T1);
    b.clock.advanceTo((6000 + 0xFF00) * pb);
    EXPECT_EQ(tmr(b, 1), 0u);
    EXPECT_FALSE(flag(IRQ_T1));
    b.clock.advanceTo((6000 + 0xFF00 + 0x81) * pb);
    EXPECT_TRUE(flag(IRQ_T1));
}

TEST_F(BoardFixture, AWriteOfPrKeepsThePrescalersPhaseAndAWriteOfTmrClearsIt) {
    const sim::Cycles count = 256 * sim::kSysPerPbClock;
    b.bus.write(T1CON.address, kOn | (3u << 4));
    b.clock.advanceTo(100);
    b.bus.write(PR1.address, 10);
    EXPECT_EQ(b.clock.nextEvent(), 11 * count) << "PR written 100 cycles into the first count";
    // TMR is 0 already, so only the prescaler changes: its 100 cycles are dropped and the 11
    // counts of 1024 cycles begin again from here.
    b.bus.write(TMR1.address, 0);
    EXPECT_EQ(b.clock.nextEvent(), 100 + 11 * count);
}

TEST(Timer, ControlBitsNotSimulatedAreReported) {
    struct Case {
        unsigned timer;
        uint32_t con;
        bool reported;
    } cases[] = {
        {1, kOn | (3u << 4), false}, {1, 1u << 7, true},  {1, 1u << 1, true},      {1, 1u << 2, true},
        {1, 1u << 12, true},         {1, 1u << 13, true}, {2, kOn | kT32, false}, {4, 7u << 4, false},
        {3, 1u << 1, true},          {5, 1u << 7, true},
    };
    for (const Case& c : cases) {
        sim::Board b;
        b.bus.write(timerBase(c.timer), c.con);
        EXPECT_EQ(!b.warnings().empty(), c.reported) << "T" << c.timer << "CON = " << c.con;
    }
    sim::Board b;
    // The bit is dropped on the write, so the register reads back as 0.
    b.bus.write(T3CON.address, kT32);
    EXPECT_EQ(b.bus.read(T3CON.address), 0u) << "T32 exists in the even timers only";
}

}  // namespace
