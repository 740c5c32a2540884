// The panel model's recording of the link (what --spi-log writes), driven in
// process by the firmware's own driver functions: the checker's warnings
// stand where they happened, between the line changes and bytes that
// caused them, and bytes the controller did not take are shown as such.
#include <gtest/gtest.h>

#include <pic32mx.h>

#include <functional>
#include <string>
#include <vector>

#include "case_name.h"
#include "oleddriver.h"
#include "panel_bench.h"
#include "sim/board.h"
#include "sim/panel.h"

namespace {

// The panel's log from the first byte on.
class PanelLog : public testsupport::PanelBench {
public:
    void SetUp() override {
        panel.recordStream();
        PanelBench::SetUp();
    }
};

struct Case {
    const char* name;
    std::function<void(PanelLog&)> act;
    std::vector<std::string> inOrder;  // pieces of the log text, in this order
};

const Case kCases[] = {
    {"bytes while unpowered",
     [](PanelLog& t) { t.commands({0xAE, 0x8D, 0x14}); },
     {"line    D/C low (RF4): commands follow",
      "! warning: command byte 0xAE while the controller is unpowered (VDD off): ignored",
      "dc=0  ignored 3 bytes, the controller being unpowered (VDD off)\n", "AE 8D 14\n"}},
    {"VBAT before VDD",
     [](PanelLog& t) {
         PORTFbits.RF5 = 0;
         t.vddOnAndReset();
     },
     {"line    VBAT on (RF5 low)\n", "! warning: VBAT switched on while VDD is off\n", "line    VDD on (RF6 low)\n"}},
    {"command cut short by data",
     [](PanelLog& t) {
         t.vddOnAndReset();
         t.commands({0x22, 0x02});
         t.data({0x55, 0xAA});
     },
     {"line    reset released", "dc=0  cmd     22 02                 set page range: 0x02 (cut short: not done)\n",
      "! warning: command 0x22 cut short by a data byte after 1 of its 2 parameter bytes\n",
      "dc=1  data    2 bytes to page 0, columns 0..1\n", "55 AA\n"}},
    {"unknown command, then one that parses",
     [](PanelLog& t) {
         t.vddOnAndReset();
         t.commands({0x9F, 0x20, 0x00, 0x8D, 0x10});
     },
     {"dc=0  cmd     9F                    unknown command: ignored\n", "! warning: unknown command byte 0x9F: ignored\n",
      "dc=0  cmd     20 00                 set addressing mode: 0x00 (horizontal)\n",
      "dc=0  cmd     8D 10                 set charge pump: 0x10 (off)\n"}},
    {"display on too soon: the warning follows the command",
     [](PanelLog& t) {
         t.vddOnAndReset();
         t.commands({0x8D, 0x14});
         PORTFbits.RF5 = 0;
         DelayMs(50);
         t.commands({0xAF});
     },
     {"line    VBAT on (RF5 low)\n", "dc=0  cmd     AF                    display on\n",
      "! warning: display on 50", "after VBAT on, less than 100 ms\n"}},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Placement : public PanelLog, public ::testing::WithParamInterface<Case> {};

TEST_P(Placement, WarningsStandWhereTheyHappened) {
    GetParam().act(*this);
    const std::string log = panel.streamText();
    size_t at = 0;
    for (const std::string& piece : GetParam().inOrder) {
        size_t found = log.find(piece, at);
        ASSERT_NE(found, std::string::npos) << "'" << piece << "' after offset " << at << " in\n" << log;
        at = found + piece.size();
    }
    // Every warning of the checker is in the log once, with its board time.
    size_t logged = 0;
    for (size_t p = log.find("! warning: "); p != std::string::npos; p = log.find("! warning: ", p + 1)) ++logged;
    EXPECT_EQ(logged, board.warnings().size()) << log;
    for (const sim::Warning& w : board.warnings()) {
        char stamp[64];
        std::snprintf(stamp, sizeof stamp, "%14.4f        ! warning: ", sim::microsFromCycles(w.time));
        EXPECT_NE(log.find(stamp + w.message + "\n"), std::string::npos) << w.message << "\n" << log;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Placement, ::testing::ValuesIn(kCases), testsupport::ByCaseName{});

}  // namespace
