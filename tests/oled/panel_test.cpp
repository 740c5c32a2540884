// The panel model: its command parser, display memory and picture, and the
// protocol checker, driven through the firmware's own register interface.
#include <gtest/gtest.h>

#include <pic32mx.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "case_name.h"
#include "oled.h"
#include "oleddriver.h"
#include "panel_bench.h"
#include "sim/board.h"
#include "sim/panel.h"

namespace {

using PanelModel = testsupport::PanelBench;

// Sends bytes and moves supply lines as the firmware does, then checks the registers, memory,
// picture and warnings of the simulated panel. Three suites run from tables: command bytes after a
// power-up with the state they leave, rule violations with the warning they cause, and sequences
// of API calls that must cause none. Single tests between them cover addressing, reset and the
// supplies. The panel keeps its state from one step to the next, so the order of bytes and line
// changes within a test matters. The supply lines switch on when low, which is why undriven lines
// mean off.
TEST_F(PanelModel, UndrivenLinesReadHighThroughThePullUps) {
    sim::Board fresh;
    sim::Panel p(fresh);
    EXPECT_TRUE(fresh.port('F').level(4));
    EXPECT_TRUE(fresh.port('F').level(5));
    EXPECT_TRUE(fresh.port('F').level(6));
    EXPECT_TRUE(fresh.port('G').level(9));
    EXPECT_FALSE(p.vddOn());
    EXPECT_FALSE(p.vbatOn());
    EXPECT_FALSE(p.inReset());
}

// Command bytes after the power-up, and what they leave. A command that
// takes parameters swallows the bytes after it, even ones that would be
// commands of their own (0xA7 invert, 0xAE display off).
struct ParserCase {
    const char* name;
    std::vector<int> bytes;
    // The check receives the panel after the last byte; a failed EXPECT inside it counts for the
    // running test.
    std::function<void(const sim::Panel&)> check;
};

// The last byte often tells how many parameters were taken: 0xAE as the sixth byte after 0x26 is
// swallowed, so the display stays on. For the column, 0x05 sets the low nibble to 5 and 0x12 the
// high nibble to 2, together 0x25.
const ParserCase kParserCases[] = {
    {"contrast takes one parameter", {0x81, 0xA7},
     [](const sim::Panel& p) {
         EXPECT_EQ(p.contrast(), 0xA7);
         // Had 0x81 taken no parameter, 0xA7 would have run as a command and inverted the panel.
         EXPECT_FALSE(p.inverted());
     }},
    {"page range takes two parameters and sets the page in page mode", {0x22, 0x02, 0xA7},
     [](const sim::Panel& p) {
         EXPECT_EQ(p.page(), 2);
         EXPECT_FALSE(p.inverted());
         // Both parameters have arrived, so the parser is ready for a new command; the next case
         // stops one byte earlier.
         EXPECT_FALSE(p.commandPending());
     }},
    {"page range with one parameter so far still waits", {0x22, 0x01},
     [](const sim::Panel& p) { EXPECT_TRUE(p.commandPending()); }},
    {"scroll set-up takes six", {0x26, 0x00, 0x00, 0x00, 0x07, 0x00, 0xAE},
     [](const sim::Panel& p) { EXPECT_TRUE(p.displayOn()); }},
    {"column nibbles", {0x05, 0x12}, [](const sim::Panel& p) { EXPECT_EQ(p.column(), 0x25); }},
    {"page command", {0xB3}, [](const sim::Panel& p) { EXPECT_EQ(p.page(), 3); }},
    {"charge pump off darkens", {0x8D, 0x10},
     [](const sim::Panel& p) {
         EXPECT_FALSE(p.chargePump());
         EXPECT_FALSE(p.shining());
     }},
    {"display off darkens", {0xAE}, [](const sim::Panel& p) { EXPECT_FALSE(p.shining()); }},
    {"inverted lights the dark memory", {0xA7},
     [](const sim::Panel& p) {
         EXPECT_TRUE(p.inverted());
         // No frame has been sent since the power-up, so the memory is dark and a lit pixel comes
         // from the inversion.
         EXPECT_TRUE(p.lit(0, 0));
     }},
    {"entire display on lights everything", {0xA5}, [](const sim::Panel& p) { EXPECT_TRUE(p.lit(127, 31)); }},
    {"remap and scan back to their reset values", {0xA0, 0xC0},
     [](const sim::Panel& p) {
         // The power-up sent A1 and C8, so both settings were on before these bytes.
         EXPECT_FALSE(p.segmentRemap());
         EXPECT_FALSE(p.comScanReversed());
     }},
    {"horizontal addressing", {0x20, 0x00}, [](const sim::Panel& p) {
         EXPECT_EQ(p.addressing(), sim::Panel::Addressing::Horizontal);
     }},
};

// The fixture already brings the GoogleTest base class, so only the parameter interface is added
// here.
class Parser : public PanelModel, public ::testing::WithParamInterface<ParserCase> {};

TEST_P(Parser, LeavesTheControllerAsTheCommandsSay) {
    OledDriverInitDisplay();
    // Makes sure that a dark panel afterwards is the work of the case and not of a failed
    // power-up.
    ASSERT_TRUE(panel.shining());
    // Spi2Put sends at whatever level the line has, so it is set to the command level first.
    PORTFbits.RF4 = 0;
    for (int b : GetParam().bytes) Spi2Put(static_cast<uint8_t>(b));
    GetParam().check(panel);
    // A command still waiting for its parameters, as after 0x22 0x01, is no violation in itself.
    EXPECT_TRUE(board.warnings().empty()) << board.warnings().front().message;
}

void PrintTo(const ParserCase& c, std::ostream* os) { *os << c.name; }
INSTANTIATE_TEST_SUITE_P(Commands, Parser, ::testing::ValuesIn(kParserCases), testsupport::ByCaseName{});

TEST_F(PanelModel, DataLandsWhereRemapAndScanPutIt) {
    OledDriverInitDisplay();  // A1 and C8
    // Selects page 1 and column 5. The data byte 0x81 has bits 0 and 7 set, which are rows 8 and
    // 15.
    commands({0xB1, 0x05, 0x10});
    data({0x81});
    // Segment remap mirrors the memory column as the byte is written ...
    EXPECT_EQ(panel.memory()[1 * 128 + 127 - 5], 0x81);
    // ... and the mounting shows it at the viewer's column 5, rows 8 and 15.
    EXPECT_TRUE(panel.lit(5, 8));
    EXPECT_TRUE(panel.lit(5, 15));
    EXPECT_FALSE(panel.lit(5, 9));
    EXPECT_FALSE(panel.lit(122, 8));

    // Remap off: later bytes go to the column as addressed; what is there
    // already stays.
    commands({0xA0, 0xB1, 0x05, 0x10});
    // Bits 3 and 4 of page 1 are rows 11 and 12.
    data({0x18});
    EXPECT_EQ(panel.memory()[1 * 128 + 5], 0x18);
    // The same place as 127 - 5 above: A0 changes where new bytes go and does not move stored
    // ones.
    EXPECT_EQ(panel.memory()[1 * 128 + 122], 0x81);
    EXPECT_TRUE(panel.lit(122, 11));  // memory column 5 sits on the right
    EXPECT_TRUE(panel.lit(5, 8));

    // Normal scan turns the glass's rows to the other half of the memory at
    // once: row 0 now shows memory row 63.
    commands({0xC0});
    EXPECT_FALSE(panel.lit(5, 8));
    // Bit 7 of page 7 is memory row 63. With the remap off, memory column 0 is the viewer's column
    // 127, so the pixel appears in the top right corner.
    commands({0xB7, 0x00, 0x10});
    data({0x80});
    EXPECT_TRUE(panel.lit(127, 0));
}

TEST_F(PanelModel, PageModeColumnWrapsToItsStartWithinThePage) {
    OledDriverInitDisplay();
    commands({0xB2, 0x03, 0x10});
    PORTFbits.RF4 = 1;
    // 127 - 3 + 1 = 125 bytes fill the page to its end, so the next one shows where the column
    // goes.
    for (int i = 0; i < 125; ++i) Spi2Put(0x11);  // columns 3 to 127
    data({0x22});  // column 3 again, not page 3
    EXPECT_EQ(panel.page(), 2);
    // The remap puts column 3 at memory column 124, where 0x22 has replaced the 0x11 written
    // first.
    EXPECT_EQ(panel.memory()[2 * 128 + 127 - 3], 0x22);
    EXPECT_EQ(panel.memory()[3 * 128 + 127 - 3], 0x00);
}

TEST_F(PanelModel, ResetReturnsTheControllerToItsResetStateAndKeepsTheMemory) {
    OledDriverInitDisplay();
    // Changes inversion, page and contrast, so that each has a value to lose in the reset.
    commands({0xA7, 0xB2, 0x81, 0x30});
    data({0xFF});
    ASSERT_TRUE(panel.inverted());
    PORTGbits.RG9 = 0;
    // Holds the line low far longer than the 3 us the checker asks for, which the last check of
    // this test relies on.
    DelayMs(1);
    PORTGbits.RG9 = 1;
    EXPECT_FALSE(panel.displayOn());
    EXPECT_FALSE(panel.inverted());
    EXPECT_FALSE(panel.chargePump());
    EXPECT_FALSE(panel.segmentRemap());
    EXPECT_FALSE(panel.comScanReversed());
    EXPECT_EQ(panel.contrast(), 0x7F);
    EXPECT_EQ(panel.page(), 0);
    EXPECT_EQ(panel.column(), 0);
    EXPECT_EQ(panel.addressing(), sim::Panel::Addressing::Page);
    // The byte went to column 0 of page 2, mirrored to memory column 127, and outlasts the reset.
    EXPECT_EQ(panel.memory()[2 * 128 + 127], 0xFF);
    EXPECT_TRUE(board.warnings().empty());
}

TEST_F(PanelModel, LitOnlyWithEverySupplyAndTheDisplayOn) {
    OledDriverInitDisplay();
    // Lights the pixel without regard to memory, so what follows depends on the supplies and the
    // reset alone.
    commands({0xA5});  // every pixel on while the panel shines
    ASSERT_TRUE(panel.lit(0, 0));
    PORTFbits.RF5 = 1;  // VBAT off
    EXPECT_FALSE(panel.lit(0, 0));
    // The pixel returns at once. The warnings are not looked at here, since switching VBAT on
    // under a display already on breaks a rule of the checker.
    PORTFbits.RF5 = 0;
    EXPECT_TRUE(panel.lit(0, 0));
    PORTGbits.RG9 = 0;
    EXPECT_FALSE(panel.lit(0, 0));
}

TEST_F(PanelModel, BytesWhileUnpoweredOrInResetAreIgnored) {
    // VDD has not been switched on yet: its line still reads high.
    commands({0xAF});
    EXPECT_FALSE(panel.displayOn());
    PORTFbits.RF6 = 0;
    PORTGbits.RG9 = 0;
    commands({0xAF});
    EXPECT_FALSE(panel.displayOn());
    PORTGbits.RG9 = 1;
    // The same byte as before, taken this time because power is on and the reset released.
    commands({0xAF});
    EXPECT_TRUE(panel.displayOn());
}

// Each rule of the protocol checker, broken once on purpose.
struct Violation {
    const char* name;
    // Gets the running fixture, so its helpers act on the board whose warnings are counted
    // afterwards.
    std::function<void(PanelModel&)> act;
    // A part of the expected text; the test searches for it within the warning.
    const char* message;
};

const Violation kViolations[] = {
    {"short reset pulse",
     [](PanelModel&) {
         PORTFbits.RF6 = 0;
         // VDD gets its millisecond first, so the short pulse is the only rule broken.
         DelayMs(1);
         PORTGbits.RG9 = 0;
         // The two writes follow each other with no wait between them, which keeps the pulse under
         // 3 us.
         PORTGbits.RG9 = 1;
     },
     "shorter than 3 us"},
    {"VBAT before VDD", [](PanelModel&) { PORTFbits.RF5 = 0; }, "VBAT switched on while VDD is off"},
    {"VDD off under VBAT",
     [](PanelModel& t) {
         // Brings the controller to a proper start, so that the lines after it break one rule and
         // not several.
         t.vddOnAndReset();
         PORTFbits.RF5 = 0;
         PORTFbits.RF6 = 1;
     },
     "VDD switched off while VBAT is on"},
    {"display on too soon after VBAT",
     [](PanelModel& t) {
         t.vddOnAndReset();
         t.commands({0x8D, 0x14});
         PORTFbits.RF5 = 0;
         // One millisecond short of the 100 the panel asks for.
         DelayMs(99);
         t.commands({0xAF});
     },
     "after VBAT on, less than 100 ms"},
    {"VBAT switched on under a display already on",
     [](PanelModel& t) {
         t.vddOnAndReset();
         t.commands({0x8D, 0x14, 0xAF});
         // The display was switched on before its supply, so the warning comes from the line
         // change and not from a command byte.
         PORTFbits.RF5 = 0;
     },
     "VBAT switched on while the display is on"},
    {"byte while unpowered", [](PanelModel& t) { t.commands({0xAE, 0xAE}); }, "unpowered (VDD off): ignored"},
    {"byte in reset",
     [](PanelModel& t) {
         PORTFbits.RF6 = 0;
         PORTGbits.RG9 = 0;
         // Two bytes are ignored but one warning is expected: the same condition is not reported
         // for every byte.
         t.data({0x00, 0x00});
     },
     "held in reset: ignored"},
    {"unknown command",
     [](PanelModel& t) {
         t.vddOnAndReset();
         t.commands({0x9F});
     },
     "unknown command byte 0x9F"},
    {"command cut short",
     [](PanelModel& t) {
         t.vddOnAndReset();
         t.commands({0xDA});
         // 0xDA waits for one parameter, and this byte arrives at the data level instead, so the
         // command ends with none.
         t.data({0x20});
     },
     "command 0xDA cut short by a data byte after 0 of its 1 parameter bytes"},
    {"SPI clock edge the panel cannot sample",
     [](PanelModel& t) {
         t.vddOnAndReset();
         // The mode is changed with the module off; changed while on, it would add a warning from
         // SPI2 and break the count of one.
         SPI2CONbits.ON = 0;
         SPI2CONbits.CKE = 1;
         SPI2CONbits.ON = 1;
         t.commands({0xE3, 0xE3});
     },
     "CKP = CKE"},
};

class Checker : public PanelModel, public ::testing::WithParamInterface<Violation> {};

TEST_P(Checker, WarnsOnceWithTheBoardTime) {
    sim::Cycles before = board.clock.now();
    GetParam().act(*this);
    sim::Cycles after = board.clock.now();
    // The list belongs to the whole board, so a warning from any other part fails here too.
    ASSERT_EQ(board.warnings().size(), 1u) << testing::PrintToString(warnings());
    const sim::Warning& w = board.warnings().front();
    EXPECT_EQ(w.source, "panel");
    EXPECT_NE(w.message.find(GetParam().message), std::string::npos) << w.message;
    // The violation must carry the time at which it happened, between the two readings of the
    // clock.
    EXPECT_GT(w.time, before);
    EXPECT_LE(w.time, after);
}

void PrintTo(const Violation& c, std::ostream* os) { *os << c.name; }
INSTANTIATE_TEST_SUITE_P(Rules, Checker, ::testing::ValuesIn(kViolations), testsupport::ByCaseName{});

// Sequences of the drawing API a program may run once the panel is set up,
// powered off and on again among them.
struct ApiSequence {
    const char* name;
    std::vector<void (*)()> calls;
};

// OledInit runs before each sequence, so "on twice" powers up a panel that is already on, and "off
// twice" ends with a power-down of one already off.
const ApiSequence kApiSequences[] = {
    {"init, draw, update", {OledUpdate, OledSetDisplayInverted, OledSetDisplayNormal, OledUpdate}},
    {"off", {OledOff}},
    {"off, on, update", {OledUpdate, OledOff, OledOn, OledUpdate, OledSetDisplayInverted}},
    {"off twice", {OledOff, OledOff}},
    {"on twice", {OledOn, OledOn, OledUpdate}},
    {"off and on over and over", {OledOff, OledOn, OledOff, OledOn, OledOff}},
};

class DrawingApiSequence : public PanelModel, public ::testing::WithParamInterface<ApiSequence> {};

TEST_P(DrawingApiSequence, PassesTheChecker) {
    OledInit();
    for (auto call : GetParam().calls) call();
    // Compared with an empty list instead of checking its size, so a failure prints the texts of
    // the warnings.
    EXPECT_EQ(warnings(), std::vector<std::string>{});
}

void PrintTo(const ApiSequence& c, std::ostream* os) { *os << c.name; }
INSTANTIATE_TEST_SUITE_P(Sequences, DrawingApiSequence, ::testing::ValuesIn(kApiSequences),
                         testsupport::ByCaseName{});

TEST_F(PanelModel, PowerDownLeavesBothSuppliesOffAndTheControllerUnpowered) {
    // Run through the driver calls alone, without the drawing API; a high level on both lines
    // afterwards means off.
    OledDriverInitDisplay();
    OledDriverDisableDisplay();
    EXPECT_FALSE(panel.shining());
    EXPECT_TRUE(board.port('F').level(5)) << "VBAT off";
    EXPECT_TRUE(board.port('F').level(6)) << "VDD off";
}

}  // namespace

namespace {

TEST(SpiModel, ModeChangedWhileOnIsReported) {
    // No panel is connected to this board, so the one warning can only concern the SPI module
    // itself.
    sim::Board board;
    sim::host::ScopedBoard attach{board};
    OledHostInit();
    // The set-up has to be quiet, otherwise the count of one below would prove nothing.
    ASSERT_TRUE(board.warnings().empty());
    // OledHostInit left the module on, so changing the clock edge now breaks the rule; the
    // violation case above turns ON off around the same write.
    SPI2CONbits.CKE = 1;
    ASSERT_EQ(board.warnings().size(), 1u);
    EXPECT_EQ(board.warnings()[0].source, "SPI2");
    EXPECT_NE(board.warnings()[0].message.find("changed while the module is on"), std::string::npos);
}

}  // namespace
