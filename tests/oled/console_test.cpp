// The drawing API's console form: text goes to standard output (UART1 once
// the console is set up), the frame buffer still clears, the rest is inert.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "board.h"
#include "oled.h"
#include "oleddriver.h"
#include "sim/board.h"
#include "sim/host_session.h"

namespace {

// Gives each test a fresh simulated board, attached for as long as the test runs.
class Console : public ::testing::Test {
protected:
    sim::Board board;
    // Declared after board because it refers to it: it is built later and destroyed first.
    sim::host::ScopedBoard attach{board};

    // The frame buffer is a global that outlives a test, so it is zeroed here and no test sees
    // what another drew.
    void SetUp() override {
        SERIAL_Init();
        std::memset(rgbOledBmp, 0, sizeof rgbOledBmp);
    }
    // Settles the board before reading what UART1 has transmitted. The result covers everything
    // since the test began, not just the latest call.
    std::string sent() {
        board.settle();
        std::string s;
        for (const auto& f : board.uart1.transmitted()) s += static_cast<char>(f.value);
        return s;
    }
};

TEST_F(Console, StringsAndCharactersGoOutUnchanged) {
    std::string long200;
    for (int i = 0; i < 200; ++i) long200 += static_cast<char>('a' + i % 26);
    struct Case {
        const char* name;
        std::function<void()> call;
        std::string out;
    } cases[] = {
        {"string with a line feed", [] { OledDrawString("ABC\nD"); }, "ABC\nD"},
        {"200 characters, no wrapping or limit", [&] { OledDrawString(long200.c_str()); }, long200},
        {"null string", [] { OledDrawString(nullptr); }, "(null)"},
        {"character anywhere", [] { EXPECT_EQ(OledDrawChar(200, 200, 'x'), 0); }, "x"},
        {"byte above 0x7F", [] { OledDrawChar(-5, 0, '\xF8'); }, "\xF8"},
        {"empty string", [] { OledDrawString(""); }, ""},
    };
    // Marks where the output of the current case starts, since sent() accumulates: after the five
    // characters of the first case, the second is compared from position 5.
    size_t before = 0;
    for (const Case& c : cases) {
        c.call();
        std::string all = sent();
        EXPECT_EQ(all.substr(before), c.out) << c.name;
        before = all.size();
    }
}

TEST_F(Console, PanelOperationsDoNothingAndPixelsReadZero) {
    OledInit();
    OledSetPixel(5, 9, OLED_COLOR_WHITE);
    EXPECT_EQ(OledGetPixel(5, 9), 0);
    EXPECT_EQ(rgbOledBmp[133], 0);
    OledUpdate();
    OledOn();
    OledOff();
    OledSetDisplayInverted();
    OledSetDisplayNormal();
    // Comes before the checks on the other peripherals, as sent() also settles the board.
    EXPECT_EQ(sent(), "");
    EXPECT_TRUE(board.spi2.exchanges().empty());
    EXPECT_TRUE(board.port('F').changes().empty());
    EXPECT_TRUE(board.warnings().empty());
}

TEST_F(Console, ClearStillFillsTheFrameBuffer) {
    OledClear(OLED_COLOR_WHITE);
    for (uint8_t b : rgbOledBmp) ASSERT_EQ(b, 0xFF);
    // The buffer is all 0xFF at this point, so the zeros must come from this call and not from
    // SetUp.
    OledClear(static_cast<OledColor>(7));
    for (uint8_t b : rgbOledBmp) ASSERT_EQ(b, 0x00);
}

}  // namespace
