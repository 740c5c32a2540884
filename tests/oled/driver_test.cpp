// The controller driver against the modelled bus: the bytes on SPI2 with
// their data/command level, the control lines and the waits between them,
// as the SPI exchange log and the port change log record them.
#include <gtest/gtest.h>

#include <pic32mx.h>

#include <cstring>
#include <string>
#include <vector>

#include "oled.h"
#include "oleddriver.h"
#include "sim/board.h"
#include "sim/host_session.h"
#include "sim/panel.h"

namespace {

// Calls the display driver on a simulated board and checks what reached the wire, the control
// lines and the panel. The fixture joins board, panel and firmware code, then sets up the host
// side. A test takes a mark, makes a call and turns the log entries added since into one timeline
// of bytes and line changes. Names of events prove their order, and their start and end cycles
// prove the waits. The mark has to come right before the call under test, or earlier traffic is
// counted too. The delay tests at the end measure the board clock instead.
constexpr sim::Cycles kMs = sim::kSysClockHz / 1000;

std::string hex(unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02X", v);
    return b;
}

class Driver : public ::testing::Test {
public:
    // The panel and the attachment are built on the board, so it is declared first. Members are
    // destroyed in reverse order, which ends both before the board goes.
    sim::Board board;
    sim::Panel panel{board};
    sim::host::ScopedBoard attach{board};

    void SetUp() override {
        // The frame buffer is a global that outlives the fixture, so what an earlier test drew is
        // wiped here.
        std::memset(rgbOledBmp, 0, sizeof rgbOledBmp);
        OledHostInit();
    }

    // Positions in the three logs at one moment. They are counts and not iterators, so they stay
    // usable while the logs grow. Changes on ports other than F and G do not enter a timeline.
    struct Mark {
        size_t bytes, portF, portG;
    };
    Mark mark() {
        return {board.spi2.exchanges().size(), board.port('F').changes().size(), board.port('G').changes().size()};
    }
    std::vector<sim::SpiExchange> bytesSince(Mark m) const {
        const auto& all = board.spi2.exchanges();
        // Returns a copy, which later traffic on the bus does not alter.
        return {all.begin() + static_cast<long>(m.bytes), all.end()};
    }

    // Everything that happened on the link since `m`, in time order: "AE"
    // for a command byte, "d:AE" for a data byte, "RF4=0" for a line change.
    struct Event {
        // A byte lasts from start to end, while a line change has both set to the same time. A gap
        // is measured from the end of one event to the start of the next.
        sim::Cycles start, end;
        std::string what;
    };
    std::vector<Event> timeline(Mark m) {
        std::vector<Event> ev;
        for (const auto& e : bytesSince(m)) ev.push_back({e.start, e.end, (e.dataCommand ? "d:" : "") + hex(e.out)});
        auto pins = [&](char port, size_t from) {
            const auto& ch = board.port(port).changes();
            for (size_t i = from; i < ch.size(); ++i) {
                // The text gives the electrical level and not the meaning: the supplies are
                // switched by a low level, so "RF6=0" is VDD on and "RF6=1" is VDD off.
                ev.push_back({ch[i].time, ch[i].time,
                              std::string("R") + port + std::to_string(ch[i].pin) + "=" + (ch[i].level ? "1" : "0")});
            }
        };
        pins('F', m.portF);
        pins('G', m.portG);
        // The three logs were appended one after the other and are merged here by start time. The
        // stable sort leaves events with equal start in the order they were added: bytes, then
        // port F, then port G.
        std::stable_sort(ev.begin(), ev.end(), [](const Event& a, const Event& b) { return a.start < b.start; });
        return ev;
    }
    static std::vector<std::string> names(const std::vector<Event>& ev) {
        std::vector<std::string> n;
        for (const auto& e : ev) n.push_back(e.what);
        return n;
    }
    // Returns the first match as a reference into `ev`, so the list must outlive the result; keep
    // it in a variable and do not pass a temporary. A missing event throws, which GoogleTest
    // reports as a failure of the running test.
    static const Event& find(const std::vector<Event>& ev, const std::string& what) {
        for (const auto& e : ev)
            if (e.what == what) return e;
        throw std::runtime_error("no " + what);
    }
    bool line(char port, int pin) { return board.port(port).level(pin); }
};

// The waits the controller needs: VDD on to the first command, the reset
// pulse, and VBAT on (with the pump set up) to the commands that end in
// display on.
void expectPowerUpWaits(const std::vector<Driver::Event>& ev) {
    // These lookups take the first event of each name, so the list must cover a single power-up,
    // marked just before it.
    const auto& vddOn = Driver::find(ev, "RF6=0");
    const auto& off = Driver::find(ev, "AE");
    const auto& resetLow = Driver::find(ev, "RG9=0");
    const auto& resetHigh = Driver::find(ev, "RG9=1");
    const auto& precharge = Driver::find(ev, "F1");
    const auto& remap = Driver::find(ev, "A1");
    EXPECT_GE(off.start - vddOn.end, 1 * kMs);
    EXPECT_GE(resetHigh.start - resetLow.end, 1 * kMs);
    // F1 goes out before VBAT is switched on, so this is the looser bound. The callers check the
    // 100 ms from RF5=0 as well.
    EXPECT_GE(remap.start - precharge.end, 100 * kMs);
}

TEST_F(Driver, PowerUpSendsTenCommandBytesWithLinesAndWaits) {
    // Taken after SetUp, so the line changes made by OledHostInit are not part of the sequence.
    Mark m = mark();
    OledDriverInitDisplay();
    // Checked before anything else can let board time pass, so the last byte must have ended
    // inside the call.
    EXPECT_FALSE(board.spi2.busy()) << "returns with its last byte on the wire";
    auto ev = timeline(m);
    // Fifteen events: five line changes and ten command bytes. A byte sent at the data level would
    // read "d:..." and fail the comparison.
    EXPECT_EQ(names(ev), (std::vector<std::string>{"RF4=0", "RF6=0", "AE", "RG9=0", "RG9=1", "8D", "14", "D9", "F1",
                                                    "RF5=0", "A1", "C8", "DA", "20", "AF"}));
    expectPowerUpWaits(ev);
    EXPECT_GE(find(ev, "A1").start - find(ev, "RF5=0").end, 100 * kMs);
    EXPECT_FALSE(line('F', 4)) << "data/command low on return";
    EXPECT_FALSE(line('F', 5)) << "VBAT on";
    EXPECT_FALSE(line('F', 6)) << "VDD on";
    EXPECT_TRUE(line('G', 9)) << "reset released";
    EXPECT_TRUE(panel.shining());
    // The streamed text is evaluated only when the check fails, and then the list has a first
    // element to format.
    EXPECT_TRUE(board.warnings().empty()) << sim::formatWarning(board.warnings().front());
}

TEST_F(Driver, PowerUpAgainAfterPowerDownRunsTheWholeSequence) {
    OledDriverInitDisplay();
    OledDriverDisableDisplay();
    Mark m = mark();
    OledDriverInitDisplay();
    auto ev = timeline(m);
    // The data/command line is low already: VDD, the reset pulse and VBAT
    // change.
    EXPECT_EQ(names(ev), (std::vector<std::string>{"RF6=0", "AE", "RG9=0", "RG9=1", "8D", "14", "D9", "F1", "RF5=0",
                                                    "A1", "C8", "DA", "20", "AF"}));
    expectPowerUpWaits(ev);
    EXPECT_GE(find(ev, "A1").start - find(ev, "RF5=0").end, 100 * kMs);
    EXPECT_TRUE(panel.shining());
}

TEST_F(Driver, PowerDownSendsDisplayOffThenVbatOffThenVddOffAfterTheDecay) {
    OledDriverInitDisplay();
    Mark m = mark();
    OledDriverDisableDisplay();
    auto ev = timeline(m);
    EXPECT_EQ(names(ev), (std::vector<std::string>{"AE", "RF5=1", "RF6=1"}));
    // VDD has to stay on for at least 100 ms after VBAT has gone off; the order of the names alone
    // would not show that.
    EXPECT_GE(find(ev, "RF6=1").start - find(ev, "RF5=1").end, 100 * kMs);
    EXPECT_TRUE(line('F', 5)) << "VBAT off";
    EXPECT_TRUE(line('F', 6)) << "VDD off";
    EXPECT_FALSE(line('F', 4));
    EXPECT_FALSE(panel.shining());
}

TEST_F(Driver, FrameTransferSendsPagesInOrderWithTheirLevels) {
    OledDriverInitDisplay();
    // Reads the frame buffer at the time of the call, so it must run while the buffer still holds
    // what was sent. Each page is 4 command bytes and 128 data bytes, and 4 * 132 = 528.
    auto expected = [] {
        std::vector<std::pair<int, bool>> v;
        for (int page = 0; page < 4; ++page) {
            for (int b : {0x22, page, 0x00, 0x10}) v.push_back({b, false});
            for (int c = 0; c < 128; ++c) v.push_back({rgbOledBmp[page * 128 + c], true});
        }
        return v;
    };
    // Pairs every byte with the level it was sent at, so a correct value sent as a command instead
    // of data still fails.
    auto sent = [&](Mark m) {
        std::vector<std::pair<int, bool>> v;
        for (const auto& e : bytesSince(m)) v.push_back({e.out, e.dataCommand});
        return v;
    };

    // Before anything is drawn the 512 data bytes are all zero.
    Mark m = mark();
    OledDriverUpdateDisplay();
    auto first = sent(m);
    ASSERT_EQ(first.size(), 528u);
    EXPECT_EQ(first, expected());
    for (const auto& [b, data] : first)
        if (data) EXPECT_EQ(b, 0);
    EXPECT_TRUE(line('F', 4)) << "data/command high on return";
    EXPECT_FALSE(board.spi2.busy());

    // Every byte distinct per page position: the order is visible.
    for (int i = 0; i < OLED_FRAME_BYTES; ++i) rgbOledBmp[i] = static_cast<uint8_t>(i * 7 + 3);
    m = mark();
    OledDriverUpdateDisplay();
    EXPECT_EQ(sent(m), expected());
    // Exchanges follow each other: none starts before the previous ended.
    auto bytes = bytesSince(m);
    // Compares each byte with the one before it, hence the start at 1.
    for (size_t i = 1; i < bytes.size(); ++i) EXPECT_GE(bytes[i].start, bytes[i - 1].end);
    // The panel holds the frame and shows it upright.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 128; ++x)
            ASSERT_EQ(panel.lit(x, y), ((rgbOledBmp[(y / 8) * 128 + x] >> (y % 8)) & 1) != 0) << x << "," << y;
    EXPECT_TRUE(board.warnings().empty());
}

TEST_F(Driver, InversionSendsOneByteEachTimeAndLeavesTheBuffer) {
    OledDriverInitDisplay();
    for (int i = 0; i < OLED_FRAME_BYTES; ++i) rgbOledBmp[i] = static_cast<uint8_t>(i);
    uint8_t before[OLED_FRAME_BYTES];
    std::memcpy(before, rgbOledBmp, sizeof before);
    // Each call appears twice in a row: the second one must send its byte again and keep the
    // state, which a toggle would not do.
    struct Step {
        void (*call)();
        std::string byte;
        bool inverted;
    } steps[] = {{OledDriverSetDisplayInverted, "A7", true},
                 {OledDriverSetDisplayInverted, "A7", true},
                 {OledDriverSetDisplayNormal, "A6", false},
                 {OledDriverSetDisplayNormal, "A6", false}};
    for (const Step& s : steps) {
        Mark m = mark();
        s.call();
        // The timeline also lists line changes, so a single entry proves that neither the supplies
        // nor the data/command line moved.
        EXPECT_EQ(names(timeline(m)), std::vector<std::string>{s.byte});
        EXPECT_FALSE(line('F', 4));
        EXPECT_EQ(panel.inverted(), s.inverted);
        EXPECT_EQ(std::memcmp(before, rgbOledBmp, sizeof before), 0);
    }
}

TEST_F(Driver, InvertedPanelShowsTheComplementButPixelsReadTheSame) {
    OledInit();
    OledSetPixel(3, 4, OLED_COLOR_WHITE);
    // Setting a pixel alters the buffer alone; the panel shows it after this transfer.
    OledUpdate();
    EXPECT_TRUE(panel.lit(3, 4));
    EXPECT_FALSE(panel.lit(4, 4));
    // No transfer follows: the panel inverts what it already holds, while the buffer that
    // OledGetPixel reads stays as it was.
    OledSetDisplayInverted();
    EXPECT_FALSE(panel.lit(3, 4));
    EXPECT_TRUE(panel.lit(4, 4));
    EXPECT_EQ(OledGetPixel(3, 4), 1);
    EXPECT_EQ(OledGetPixel(4, 4), 0);
    OledSetDisplayNormal();
    EXPECT_TRUE(panel.lit(3, 4));
}

TEST_F(Driver, ApiInitShowsADarkFrameAndOnDoesNotResendTheBuffer) {
    // SetUp has zeroed the buffer already, so it is filled again to prove that OledInit itself
    // clears it.
    std::memset(rgbOledBmp, 0xFF, sizeof rgbOledBmp);
    Mark m = mark();
    OledInit();
    auto bytes = bytesSince(m);
    ASSERT_EQ(bytes.size(), 10u + 528u) << "power-up, then one frame";
    // The first ten bytes are the power-up. The page commands within the frame are skipped by
    // their level.
    for (size_t i = 10; i < bytes.size(); ++i)
        if (bytes[i].dataCommand) ASSERT_EQ(bytes[i].out, 0) << "frame byte " << i - 10;
    for (uint8_t b : rgbOledBmp) ASSERT_EQ(b, 0);
    EXPECT_TRUE(panel.shining());
    for (uint8_t lit : panel.picture()) ASSERT_EQ(lit, 0);

    // Drawn into the buffer without an update, so that its contents can be told from the cleared
    // state after the power cycle.
    OledDrawString("x");
    m = mark();
    OledOff();
    // RF4=0 comes first here because the last frame transfer left the line at the data level.
    EXPECT_EQ(names(timeline(m)), (std::vector<std::string>{"RF4=0", "AE", "RF5=1", "RF6=1"}));
    m = mark();
    OledOn();
    // A resent frame would make this 538.
    EXPECT_EQ(bytesSince(m).size(), 10u) << "the power-up alone";
    EXPECT_NE(rgbOledBmp[0], 0) << "the frame buffer keeps its contents";
}

TEST_F(Driver, PutBufferWithNoBytesOrANegativeSizeSendsNothing) {
    uint8_t buffer[4] = {1, 2, 3, 4};
    // Taken as an unsigned count, a negative size would be huge, so it has to be refused like
    // zero.
    for (int size : {0, -1, -128}) {
        Mark m = mark();
        OledPutBuffer(size, buffer);
        EXPECT_TRUE(bytesSince(m).empty()) << size;
    }
    Mark m = mark();
    OledPutBuffer(4, buffer);
    // No RF4 change precedes the bytes: the line already stands at the data level.
    EXPECT_EQ(names(timeline(m)), (std::vector<std::string>{"d:01", "d:02", "d:03", "d:04"}));
}

TEST_F(Driver, Spi2PutReturnsTheByteShiftedIn) {
    uint8_t rx = Spi2Put(0x5A);
    // Guards the calls to back() below, which need a non-empty log.
    ASSERT_FALSE(board.spi2.exchanges().empty());
    EXPECT_EQ(board.spi2.exchanges().back().out, 0x5A);
    EXPECT_EQ(rx, board.spi2.exchanges().back().in);
    EXPECT_FALSE(board.spi2.busy());
}

// Core timer ticks that DelayMs(msec) took, starting `startTick` ticks
// into the core timer's count.
uint64_t delayTicks(sim::Board& board, uint32_t msec, uint64_t startTick) {
    // The clock is only ever moved forward. For the start 1000 ticks before 2^32, the count wraps
    // 1000 ticks into the wait, while one millisecond lasts 40000.
    if (board.clock.now() < startTick * sim::kSysPerCoreTick) board.clock.advanceTo(startTick * sim::kSysPerCoreTick);
    sim::Cycles before = board.clock.now();
    DelayMs(msec);
    // The division drops a started tick, so the lower bound in the test is not met by rounding.
    return (board.clock.now() - before) / sim::kSysPerCoreTick;
}

TEST_F(Driver, DelayWaitsAtLeastTheTicksAskedAndNoMoreThanAPoll) {
    const uint64_t slack = 64;  // a few polls of the core timer
    struct Case {
        const char* name;
        uint32_t msec;
        uint64_t startTick;
    } cases[] = {
        {"zero returns at once", 0, 0},
        {"one millisecond", 1, 0},
        {"one millisecond across the wrap of the count", 1, (1ull << 32) - 1000},
        {"a hundred", 100, 0},
    };
    // The cases share one board and its clock runs on, so a start of 0 means from wherever the
    // case before it ended.
    for (const Case& c : cases) {
        uint64_t ticks = delayTicks(board, c.msec, c.startTick);
        // 40000 core ticks make a millisecond, so 100 ms are 4000000. The ull suffix does the
        // product in 64 bits.
        EXPECT_GE(ticks, c.msec * 40000ull) << c.name;
        EXPECT_LE(ticks, c.msec * 40000ull + slack) << c.name;
    }
}

TEST_F(Driver, DelayLongerThanOneCountOfTheTimerStillWaitsLongEnough) {
    // 107375 ms is more core ticks than 32 bits hold. Board time is jumped
    // ahead while the wait polls, so that it passes quickly here.
    auto& s = attach.session();
    // 107375 * 40000 is 4295000000, only 32704 more than 2^32, so a product cut to 32 bits would
    // wait less than a millisecond. One jump of 10 ms is 400000 ticks, a small part of a full
    // count, so a wait that polls between jumps sees every wrap.
    const sim::Cycles step = 4000, jump = 10 * kMs;
    s.timeLimit = board.clock.now() + step;
    s.onTimeLimit = [&] {
        board.clock.advanceBy(jump);
        // Set again from the time after the jump, so the next jump comes once the firmware has
        // polled for another 4000 cycles.
        s.timeLimit = board.clock.now() + step;
    };
    sim::Cycles before = board.clock.now();
    DelayMs(107375);
    sim::Cycles took = board.clock.now() - before;
    // The callback refers to locals of this test, so the limit that triggers it is removed before
    // they go.
    s.timeLimit.reset();
    EXPECT_GE(took, 107375 * kMs);
    // The ten percent leave room for the wait to end somewhere inside a jump.
    EXPECT_LE(took, 107375 * kMs / 10 * 11) << "not much longer either";
}

}  // namespace
