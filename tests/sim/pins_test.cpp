// The board from outside: levels driven on pins, pull-ups and open-drain
// outputs in what a program reads, change notification against the last
// read of a port, and the external interrupt pins' edges, each at the board
// time of the change.
#include <string>

#include "intc_fixture.h"

namespace {

using namespace pic32;
using simtest::BoardFixture;
using simtest::kClr;
using simtest::kSet;

// The tests act on the board from both sides: registers are written through the bus as a program
// would, while pins are driven at once with port().drive() or at a set time with drivePin(). The
// results are read as port values, warnings, or interrupt flags. A port read is more than an
// observation, because it also stores the levels that change notification compares against. That
// is why several tests read a port and ignore the value, and why the order of read, clear and
// drive matters throughout.
constexpr uint32_t kOn = 1u << 15;

struct Pins : BoardFixture {
    // Called as a bare statement, this brings the change notice latch for port D up to date.
    uint32_t portD() { return b.bus.read(PORTD.address); }
};

// The level a program reads on RD6 (CN15) for each way the pin may be held.
TEST_F(Pins, APinReadsItsDriverTheOutsideOrItsPullUpInThatOrder) {
    const struct Case {
        const char* what;
        bool output, openDrain, latch, pullUp;
        int outside;  // -1: not driven from outside
        bool reads, contention;
    } cases[] = {
        {"an input nobody drives floats and reads 0", false, false, false, false, -1, false, false},
        {"an input held by its pull-up", false, false, false, true, -1, true, false},
        {"an input driven low against its pull-up", false, false, false, true, 0, false, false},
        {"an input driven high", false, false, false, false, 1, true, false},
        {"an output drives its latch", true, false, true, false, -1, true, false},
        {"an output drives its latch against the outside", true, false, true, false, 0, true, true},
        {"an open-drain output driving 0 against the outside", true, true, false, true, 1, false, true},
        {"an open-drain 1 floats to its pull-up", true, true, true, true, -1, true, false},
        {"an open-drain 1 floats to what the outside drives", true, true, true, true, 0, false, false},
        {"an open-drain 1 with nothing on it reads 0", true, true, true, false, -1, false, false},
    };
    for (const Case& c : cases) {
        sim::Board board;
        board.bus.write(LATD.address, c.latch ? 1u << 6 : 0);
        board.bus.write(ODCD.address, c.openDrain ? 1u << 6 : 0);
        board.bus.write(CNPUE.address, c.pullUp ? 1u << 15 : 0);
        // Direction is set after the latch, the open-drain mode and the pull-up, so the pin starts
        // to drive in its final state. The CLR alias makes RD6 an output, the SET alias an input.
        board.bus.write(TRISD.address + (c.output ? kClr : kSet), 1u << 6);
        if (c.outside >= 0) board.port('D').drive(6, c.outside == 1);
        EXPECT_EQ((board.bus.read(PORTD.address) >> 6) & 1u, c.reads ? 1u : 0u) << c.what;
        EXPECT_EQ(board.port('D').level(6), c.reads) << c.what;
        // The outside drive is applied last and nothing changes after it, so a contention is
        // reported exactly once.
        EXPECT_EQ(board.warnings().size(), c.contention ? 1u : 0u) << c.what;
    }
}

TEST_F(Pins, DrivingAPinAgainstTheChipsOutputIsReportedAndTheChipWins) {
    b.bus.write(TRISDCLR.address, 1u << 3);
    b.bus.write(LATDSET.address, 1u << 3);
    // The outside keeps holding RD3 low to the end of the test, so the latch toggles below are
    // what end the contention and start it again.
    b.port('D').drive(3, false);
    EXPECT_TRUE((portD() >> 3) & 1u);
    ASSERT_EQ(b.warnings().size(), 1u);
    EXPECT_NE(b.warnings()[0].message.find("RD3 is driven low from outside while the chip drives it high"),
              std::string::npos)
        << b.warnings()[0].message;
    b.bus.write(LATDINV.address, 1u << 3);  // now both low: no contention, and none reported
    b.bus.write(LATDINV.address, 1u << 3);  // high again: a second contention
    // A contention is counted when it begins: high against low is one, the first toggle ends it,
    // and the second toggle starts another.
    EXPECT_EQ(b.warningCount(), 2u);
}

TEST_F(Pins, ScheduledDrivesActAtTheirBoardTimeAndNamesAreChecked) {
    // Logging is switched on before the clock moves, so both changes are recorded.
    b.port('D').recordLog();
    b.drivePin("RD8", true, 1000);
    b.releasePin("RD8", 2500);
    b.clock.advanceTo(999);
    EXPECT_FALSE((portD() >> 8) & 1u);
    EXPECT_EQ(b.pendingOutsideChanges(), 2u);
    b.clock.advanceTo(1000);
    EXPECT_TRUE((portD() >> 8) & 1u);
    // The clock jumps past 2500 in one step, yet the log below shows the release at 2500 and not
    // at 3000. Released, RD8 has no pull-up and falls back to 0.
    b.clock.advanceTo(3000);
    EXPECT_FALSE((portD() >> 8) & 1u);
    EXPECT_EQ(b.pendingOutsideChanges(), 0u);
    ASSERT_EQ(b.port('D').changes().size(), 2u);
    EXPECT_EQ(b.port('D').changes()[0].time, 1000u);
    EXPECT_EQ(b.port('D').changes()[1].time, 2500u);

    // The names must match exactly: capital letters, no leading zero, and a pin the port has. Pin
    // numbers have gaps, since RG2 and RG9 are accepted and RG0 is not, so a check against the
    // highest number would not be enough.
    for (const char* bad : {"RD12", "RA0", "RB16", "RD08", "D8", "RD", "rd8", "RF7", "RG0"}) {
        EXPECT_FALSE(b.parsePin(bad)) << bad;
        EXPECT_THROW(b.drivePin(bad, true, 0), std::invalid_argument) << bad;
    }
    for (const char* good : {"RB0", "RB15", "RC13", "RD11", "RE7", "RF6", "RG9", "RG2"}) {
        EXPECT_TRUE(b.parsePin(good)) << good;
    }
}

TEST_F(Pins, PortBPinsReadZeroUntilAd1pcfgMakesThemDigital) {
    b.port('B').drive(2, true);
    EXPECT_EQ(b.bus.read(PORTB.address) & 4u, 0u) << "AD1PCFG resets to 0: every RB pin analog";
    EXPECT_TRUE(b.port('B').level(2)) << "the pin itself is high";
    // A 1 makes the pin digital. RB2 has been driven high all along, so the read changes without a
    // new drive.
    b.bus.write(AD1PCFG.address, 1u << 2);
    EXPECT_EQ(b.bus.read(PORTB.address) & 4u, 4u);
}

// Every CN input is the pin the 64-pin part's pin table names: a change on
// that pin, and on no other, sets CNIF.
TEST_F(Pins, EachChangeNoticeInputWatchesItsOwnPin) {
    const struct {
        int cn;
        const char* pin;
    } table[] = {{0, "RC14"}, {1, "RC13"}, {2, "RB0"}, {3, "RB1"},  {4, "RB2"},  {5, "RB3"},  {6, "RB4"},
                 {7, "RB5"},  {8, "RG6"},  {9, "RG7"}, {10, "RG8"}, {11, "RG9"}, {12, "RB15"}, {13, "RD4"},
                 {14, "RD5"}, {15, "RD6"}, {16, "RD7"}, {17, "RF4"}, {18, "RF5"}};
    for (const auto& t : table) {
        sim::Board board;
        auto p = board.parsePin(t.pin);
        ASSERT_TRUE(p) << t.pin;
        // The lookup from pin to input is checked here, and the way back through pinOf() supplies
        // the neighbour below.
        EXPECT_EQ(sim::ChangeNotice::inputOf(p->port, p->pin), t.cn) << t.pin;
        // The RB pins must be digital, or the port read would give 0 for them whatever their
        // level.
        board.bus.write(AD1PCFG.address, 0xFFFF);
        board.bus.write(CNEN.address, 1u << t.cn);
        board.bus.write(CNCON.address, kOn);
        // The port letter becomes an index, 'A' giving 0 and 'D' giving 3, and the PORT register
        // lies 0x10 above that port's base.
        const uint32_t portAddress = portBase(static_cast<unsigned>(p->port - 'A')) + 0x10;
        board.bus.read(portAddress);
        // A neighbouring pin of another input changing sets nothing.
        auto other = sim::ChangeNotice::pinOf((t.cn + 1) % sim::ChangeNotice::kInputs);
        // The neighbour is the next input, with the modulo wrapping the last one to 0. Only t.cn
        // is enabled in CNEN, so this change must not set the flag.
        board.port(other.port).drive(other.pin, true);
        EXPECT_FALSE(board.intc.flagged(IRQ_CN)) << t.pin << ": " << other.port << other.pin << " changed";
        board.drivePin(t.pin, true, 100);
        board.clock.advanceTo(99);
        EXPECT_FALSE(board.intc.flagged(IRQ_CN)) << t.pin;
        board.clock.advanceTo(100);
        EXPECT_TRUE(board.intc.flagged(IRQ_CN)) << "CN" << t.cn << " on " << t.pin;
    }
}

TEST_F(Pins, ChangeNoticeFlagsAMismatchWithTheLastReadUntilThePortIsRead) {
    b.bus.write(CNPUE.address, 1u << 15);  // RD6 pulled up
    b.bus.write(CNEN.address, 1u << 15);
    b.bus.write(CNCON.address, kOn);
    EXPECT_TRUE(b.intc.flagged(IRQ_CN)) << "never read: the latch holds 0 against the pulled-up 1";
    // The read makes the latch hold the pulled-up 1. Without it the mismatch would remain and the
    // clear would not last.
    portD();
    clearFlag(IRQ_CN);
    EXPECT_FALSE(flag(IRQ_CN)) << "read, then cleared";

    b.drivePin("RD6", false, 5000);
    b.clock.advanceTo(5000);
    EXPECT_TRUE(flag(IRQ_CN)) << "pressed at 5000";
    clearFlag(IRQ_CN);
    EXPECT_TRUE(flag(IRQ_CN)) << "cleared before the port was read: set again";
    portD();
    clearFlag(IRQ_CN);
    EXPECT_FALSE(flag(IRQ_CN));

    // A change and its undoing before any read: the flag stays, the mismatch does not.
    b.port('D').drive(6, true);
    b.port('D').drive(6, false);
    // The latch holds 0 from the last read. Going high raised the flag, and going low again
    // removed the mismatch without clearing it, so this time a clear is enough and no read is
    // needed.
    EXPECT_TRUE(flag(IRQ_CN));
    clearFlag(IRQ_CN);
    EXPECT_FALSE(flag(IRQ_CN));

    // Off, or not enabled: changes go unflagged; turning on with a mismatch flags at once.
    b.bus.write(CNCONCLR.address, kOn);
    b.port('D').drive(6, true);
    EXPECT_FALSE(flag(IRQ_CN));
    // While the module was off, RD6 went high against a latch of 0. Turning it on compares the two
    // at once, without waiting for another change.
    b.bus.write(CNCONSET.address, kOn);
    EXPECT_TRUE(flag(IRQ_CN));
    portD();
    clearFlag(IRQ_CN);
    // With the input disabled, the fall to 0 differs from the 1 just read but sets nothing.
    b.bus.write(CNENCLR.address, 1u << 15);
    b.port('D').drive(6, false);
    EXPECT_FALSE(flag(IRQ_CN));
    EXPECT_TRUE(b.warnings().empty());
}

TEST_F(Pins, AChangeNoticeInterruptIsRequestedOnVector26) {
    multiVector();
    setPriority(IRQ_CN, 3);
    enable(IRQ_CN);
    b.bus.write(AD1PCFG.address, 1u << 2);
    b.bus.write(CNEN.address, 1u << 4);  // CN4 = RB2
    b.bus.write(CNCON.address, kOn);
    b.bus.read(PORTB.address);
    // The source is enabled with priority 3, so the answer depends only on whether a pin change is
    // still to come; scheduling one below makes it true before the clock moves.
    EXPECT_FALSE(b.intc.canRequest()) << "nothing scheduled from outside";
    b.drivePin("RB2", true, 800);
    EXPECT_TRUE(b.intc.canRequest()) << "a change is coming";
    b.clock.advanceTo(800);
    EXPECT_EQ(b.intc.request().vector, VECTOR_CHANGE_NOTICE);
    EXPECT_EQ(b.intc.request().priority, 3u);
}

// INTn raises its flag on the edge INTCON.INTnEP selects, at the edge's time.
TEST_F(Pins, ExternalInterruptPinsFlagTheSelectedEdge) {
    const struct {
        unsigned n;
        const char* pin;
        unsigned irq;
    } pins[] = {{0, "RD0", IRQ_INT0}, {1, "RD8", IRQ_INT1}, {2, "RD9", IRQ_INT2}, {3, "RD10", IRQ_INT3},
                {4, "RD11", IRQ_INT4}};
    for (const auto& p : pins) {
        for (bool rising : {false, true}) {
            sim::Board board;
            // A set INTnEP bit selects the rising edge. It is 0 on a new board, which leaves the
            // falling edge selected for the other run.
            if (rising) board.bus.write(INTCONSET.address, 1u << p.n);
            board.drivePin(p.pin, true, 100);
            board.drivePin(p.pin, false, 200);
            board.clock.advanceTo(100);
            EXPECT_EQ(board.intc.flagged(p.irq), rising) << p.pin << " rising edge, INT" << p.n << "EP " << rising;
            board.clock.advanceTo(199);
            // In the rising run the flag from cycle 100 would still be set at 200 and pass for a
            // falling edge, so it is cleared in between.
            board.bus.write(ifsAddress(p.irq / 32) + kClr, 1u << (p.irq % 32));
            board.clock.advanceTo(200);
            EXPECT_EQ(board.intc.flagged(p.irq), !rising) << p.pin << " falling edge, INT" << p.n << "EP " << rising;
            for (unsigned other = 0; other < 5; ++other) {
                unsigned irq = pins[other].irq;
                if (other != p.n) EXPECT_FALSE(board.intc.flagged(irq)) << p.pin << " raised INT" << other;
            }
        }
    }
}

TEST_F(Pins, AnExternalInterruptPinDrivenByTheChipStillSeesItsEdges) {
    b.bus.write(INTCONSET.address, 1u << 1);  // INT1 rising
    // RD8 becomes an output while its latch is 0, so the next write is a rise from 0 to 1 on the
    // INT1 pin. The flag is expected without moving the clock.
    b.bus.write(TRISDCLR.address, 1u << 8);
    b.bus.write(LATDSET.address, 1u << 8);
    EXPECT_TRUE(flag(IRQ_INT1));
}

}  // namespace
