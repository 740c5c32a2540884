// The board model's own rules: companions, masks, reports of what it does not
// model, and the clock.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>

#include "sim/board.h"

namespace {

// The clear, set and invert companions lie at +4, +8 and +0xC from a register's address, so the
// tests add an offset to these bases.
constexpr uint32_t kTrisC = 0xBF886080, kU1Mode = 0xBF806000, kT1Con = 0xBF800600, kU1Tx = 0xBF806020;

TEST(BoardModel, CompanionsClearSetAndInvertOnlyTheBitsWritten) {
    sim::Board b;
    struct Case {
        unsigned companion;
        uint32_t value;
        // TRISC after the row's write. The companion rows build on one another, so their order
        // matters: from 0xC000, clearing 0x3000 changes nothing, setting 0x1000 gives 0xD000, and
        // inverting the top four bits gives 0x2000.
        uint32_t expected;
    } cases[] = {
        {0x0, 0x0000A000, 0x0000A000},  // plain write, unimplemented bits dropped
        {0x4, 0x00003000, 0x0000C000},  // CLR
        {0x8, 0x00001000, 0x0000D000},  // SET
        {0xC, 0x0000F00F, 0x00002000},  // INV (low bits unimplemented)
    };
    b.bus.write(kTrisC, 0xF000);
    b.bus.write(kTrisC + 4, 0x3000);  // → 0xC000
    for (const Case& c : cases) {
        if (c.companion == 0) {
            b.bus.write(kTrisC, c.value);
            EXPECT_EQ(b.peek("TRISC"), c.expected);
            // Puts back 0xC000, where the companion rows start; from 0xA000 the CLR row would read
            // 0x8000.
            b.bus.write(kTrisC, 0xF000);
            b.bus.write(kTrisC + 4, 0x3000);
            continue;
        }
        b.bus.write(kTrisC + c.companion, c.value);
        EXPECT_EQ(b.peek("TRISC"), c.expected) << "companion +" << c.companion;
    }
    EXPECT_TRUE(b.warnings().empty());
}

TEST(BoardModel, ResetValuesFollowTheDataSheet) {
    sim::Board b;
    EXPECT_EQ(b.peek("U1STA"), 0x110u);
    EXPECT_EQ(b.peek("SPI2STAT"), 0x8u);
    EXPECT_EQ(b.peek("I2C1CON"), 0x1000u);
    EXPECT_EQ(b.peek("TRISG"), 0x03CCu);
    EXPECT_EQ(b.peek("TRISE"), 0x00FFu);
    EXPECT_EQ(b.peek("PR1"), 0xFFFFu);
}

TEST(BoardModel, WhatItDoesNotModelIsReported) {
    struct Case {
        const char* what;
        bool read;
        uint32_t address, value;
        const char* expect;
    } cases[] = {
        {"unknown address read", true, 0xBF8FF000, 0, "nothing implements"},
        {"unknown address write", false, 0xBF8FF000, 1, "nothing implements"},
        {"companion read", true, kU1Mode + 8, 0, "companion"},
        {"buffer has no companions", false, kU1Tx + 8, 0x41, "nothing implements"},
        {"timer gated", false, kT1Con, 0x0080, "not modelled"},
        {"UART parity mode", false, kU1Mode, 0x0002, "not modelled"},
    };
    for (const Case& c : cases) {
        // A fresh board for each row, so that the single warning expected below can only come from
        // this access.
        sim::Board b;
        if (c.read) {
            b.bus.read(c.address);
        } else {
            b.bus.write(c.address, c.value);
        }
        ASSERT_EQ(b.warnings().size(), 1u) << c.what;
        EXPECT_NE(b.warnings()[0].message.find(c.expect), std::string::npos) << c.what << ": " << b.warnings()[0].message;
    }
}

TEST(BoardModel, ClockRunsEventsInTimeOrder) {
    sim::Clock clock;
    std::string order;
    clock.schedule(30, [&] { order += 'c'; });
    clock.schedule(10, [&] { order += 'a'; });
    auto cancelled = clock.schedule(20, [&] { order += 'x'; });
    // 'b' shares time 10 with 'a' and runs second because it was scheduled second. It adds 'B' at
    // 15 while advanceTo(25) is under way, and that same call must still run it.
    clock.schedule(10, [&] { order += 'b'; clock.schedule(15, [&] { order += 'B'; }); });
    clock.cancel(cancelled);
    clock.advanceTo(25);
    EXPECT_EQ(order, "abB");
    // The clock stops at the time asked for, not at 15 where the last event ran; 'c' at 30 waits
    // for drain.
    EXPECT_EQ(clock.now(), 25u);
    clock.drain();
    EXPECT_EQ(order, "abBc");
}

// A clock kept in an ordered map by (time, order scheduled): the plain way,
// as an oracle for the board's.
class MapClock {
public:
    using EventId = uint64_t;
    sim::Cycles now() const { return now_; }
    EventId schedule(sim::Cycles at, std::function<void()> fn) {
        // Ids only grow, so events at one time sort in the order they were scheduled, and no two
        // keys are equal.
        events_.emplace(std::make_pair(at, ++lastId_), std::move(fn));
        return lastId_;
    }
    void cancel(EventId id) {
        // The map is sorted by time, so an id has to be searched for. One that has run or was
        // cancelled is not found, and nothing happens.
        for (auto it = events_.begin(); it != events_.end(); ++it) {
            if (it->first.second == id) {
                events_.erase(it);
                return;
            }
        }
    }
    void advanceTo(sim::Cycles t) {
        while (!events_.empty() && events_.begin()->first.first <= t) {
            // The function is moved out and its entry erased before the call, because fn may
            // schedule or cancel and so change the map.
            auto fn = std::move(events_.begin()->second);
            // Set before fn runs, so that fn sees its own time; max keeps the clock from going
            // back for an event scheduled in the past.
            now_ = std::max(now_, events_.begin()->first.first);
            events_.erase(events_.begin());
            fn();
        }
        now_ = std::max(now_, t);
    }

private:
    sim::Cycles now_ = 0;
    EventId lastId_ = 0;
    std::map<std::pair<sim::Cycles, EventId>, std::function<void()>> events_;
};

// Many events on few distinct times, some scheduled by others as they run,
// some cancelled (pending, run or already cancelled), from a fixed seed: the
// order they run in and the times they see, on a clock of type C.
template <typename C>
std::vector<std::pair<int, sim::Cycles>> eventsRun(unsigned seed) {
    C clock;
    std::vector<std::pair<int, sim::Cycles>> ran;
    std::vector<typename C::EventId> ids;
    // Events draw from this generator too, so one event run out of order can shift the later draws
    // and make the two clocks' results drift apart.
    std::mt19937 random(seed);
    std::function<void(int)> add = [&](int label) {
        // Delays of 0 to 7 give many ties; a delay of 0 asked for inside an event falls due in the
        // advance already running.
        const sim::Cycles at = clock.now() + random() % 8;
        ids.push_back(clock.schedule(at, [&, label] {
            ran.emplace_back(label, clock.now());
            // Label 6 adds 1006, which is not a multiple of 3, so a follow-up never adds another.
            if (label % 3 == 0 && label < 4000) add(label + 1000);
            if (label % 4 == 0 && !ids.empty()) clock.cancel(ids[random() % ids.size()]);
        }));
    };
    for (int step = 0; step < 600; ++step) {
        switch (random() % 4) {
            case 0:
            case 1: add(step); break;
            case 2:
                if (!ids.empty()) clock.cancel(ids[random() % ids.size()]);
                break;
            case 3: clock.advanceTo(clock.now() + random() % 5); break;
        }
    }
    // An event and its follow-up wait at most 7 cycles each, so 1000 more leaves nothing pending.
    clock.advanceTo(clock.now() + 1000);
    return ran;
}

TEST(BoardModel, ClockRunsEventsAsAClockKeptInAnOrderedMapDoes) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        const auto ran = eventsRun<sim::Clock>(seed);
        // Two empty runs would compare equal, so the comparison counts only if enough events ran.
        EXPECT_GT(ran.size(), 200u);
        EXPECT_EQ(ran, eventsRun<MapClock>(seed));
    }
}

TEST(BoardModel, CoreTimerIsHalfTheSystemClockAndWraps) {
    sim::Board b;
    b.clock.advanceTo(80'000'000);
    EXPECT_EQ(b.coreTimer(), 40'000'000u);
    // Half of 2^33 + 6 is 2^32 + 3, which leaves 3 in 32 bits.
    b.clock.advanceTo((1ull << 33) + 6);
    EXPECT_EQ(b.coreTimer(), 3u);
}

TEST(BoardModel, TransmitterBufferAndShiftRegister) {
    sim::Board b;
    b.recordLogs();
    b.bus.write(0xBF806040, 10);      // U1BRG
    b.bus.write(0xBF806010, 0x0400);  // UTXEN
    b.bus.write(kU1Mode, 0x8000);     // ON
    auto sta = [&] { return b.peek("U1STA"); };
    EXPECT_TRUE(sta() & 0x100) << "TRMT when idle";
    for (int i = 0; i < 5; ++i) b.bus.write(kU1Tx, 'a' + i);  // one shifting, four buffered
    EXPECT_FALSE(sta() & 0x100);
    EXPECT_TRUE(sta() & 0x200) << "UTXBF with four waiting";
    b.bus.write(kU1Tx, 'z');
    ASSERT_EQ(b.warnings().size(), 1u) << "a write into a full buffer is lost and reported";
    b.settle();
    ASSERT_EQ(b.uart1.transmitted().size(), 5u);
    // With U1BRG at 10 a bit lasts 16 * 11 = 176 peripheral clocks, or 704 system cycles at four
    // to one, and a ten-bit frame 7040. The sum holds only if the first frame starts at cycle 0
    // and the others follow without a gap.
    EXPECT_EQ(b.uart1.transmitted().back().end, 5u * 7040u);
    EXPECT_TRUE(sta() & 0x100);
}

// A program may warn or toggle without end: the board keeps the first
// warnings and a count per kind, and logs lines and pins only when asked.
TEST(BoardModel, WarningsOfOneKindDifferOnlyInTheirNumbers) {
    struct Case {
        const char* message;
        const char* pattern;
    } cases[] = {
        {"write of 0x0000002A to 0x1D000004, which nothing implements", "write of # to #, which nothing implements"},
        {"write of TXREG with the transmit buffer full (UTXBF): byte dropped",
         "write of TXREG with the transmit buffer full (UTXBF): byte dropped"},
        {"read of U1TXREG at 0xBF806020", "read of U1TXREG at #"},
        {"reset pulse of 1.250 us with VDD on, shorter than 3 us", "reset pulse of #.# us with VDD on, shorter than # us"},
        {"read of coprocessor-0 register 12,1", "read of coprocessor-# register #,#"},
        {"12 bytes", "# bytes"},
    };
    // A number becomes # whether decimal or hex, while digits inside a name such as U1TXREG stay,
    // so warnings about different registers remain different kinds.
    for (const Case& c : cases) EXPECT_EQ(sim::warningPattern(c.message), c.pattern);
}

TEST(BoardModel, RepeatedWarningsAreCountedAndOnlyTheFirstKept) {
    sim::Board b;
    constexpr uint32_t kWrites = 5000;
    for (uint32_t i = 0; i < kWrites; ++i) b.bus.write(0xBD000000 + 4 * i, i);  // flash is not mapped here
    // Comes when the list of kept warnings is already full: it still raises the total and opens a
    // second kind, but is not added to warnings().
    b.bus.read(kU1Mode + 8);  // a companion read: another kind
    EXPECT_EQ(b.warningCount(), kWrites + 1);
    EXPECT_EQ(b.warnings().size(), sim::Board::kKeptWarnings);
    EXPECT_EQ(b.warnings().back().occurrence, sim::Board::kKeptWarnings);
    ASSERT_EQ(b.warningKinds().size(), 2u);
    EXPECT_EQ(b.warningKinds()[0].count, kWrites);
    EXPECT_EQ(b.warningKinds()[0].first.message, b.warnings().front().message);
    EXPECT_EQ(b.warningKinds()[1].count, 1u);
}

TEST(BoardModel, LogsAreKeptOnlyWhenAskedButListenersHearEverything) {
    sim::Board b;
    size_t heard = 0;
    b.port('B').listeners.push_back([&](const sim::PinChange&) { ++heard; });
    // The pin must be an output for the latch writes below to change its level and reach the
    // listener.
    b.bus.write(0xBF886044, 1);  // TRISBCLR: RB0 an output
    b.bus.write(kU1Mode, 0x8000);
    b.bus.write(0xBF806018, 0x0400);  // U1STASET: UTXEN
    for (int i = 0; i < 1000; ++i) b.bus.write(0xBF88606C, 1);  // LATBINV
    b.bus.write(kU1Tx, 'a');
    b.settle();
    EXPECT_EQ(heard, 1000u);
    EXPECT_TRUE(b.port('B').changes().empty());
    EXPECT_TRUE(b.uart1.transmitted().empty());
    EXPECT_EQ(b.uart1.sentCount(), 1u);

    // Recording covers only what happens from here on: the logs below hold one entry each, while
    // sentCount also includes the earlier 'a'.
    b.recordLogs();
    b.bus.write(0xBF88606C, 1);
    b.bus.write(kU1Tx, 'b');
    b.settle();
    EXPECT_EQ(b.port('B').changes().size(), 1u);
    ASSERT_EQ(b.uart1.transmitted().size(), 1u);
    EXPECT_EQ(b.uart1.transmitted()[0].value, 'b');
    EXPECT_EQ(b.uart1.sentCount(), 2u);
}

}  // namespace
