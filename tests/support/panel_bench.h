// A board with the panel attached, driven byte by byte through the
// firmware's own driver on the modelled bus: the fixture of the tests of the
// panel model, its checker and its log.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "oleddriver.h"
#include "sim/board.h"
#include "sim/host_session.h"
#include "sim/panel.h"

namespace testsupport {

class PanelBench : public ::testing::Test {
public:
    sim::Board board;
    sim::Panel panel{board};
    sim::host::ScopedBoard attach{board};

    void SetUp() override { OledHostInit(); }

    void commands(std::initializer_list<int> bytes) {
        PORTFbits.RF4 = 0;
        for (int b : bytes) Spi2Put(static_cast<uint8_t>(b));
    }
    void data(std::initializer_list<int> bytes) {
        PORTFbits.RF4 = 1;
        for (int b : bytes) Spi2Put(static_cast<uint8_t>(b));
    }
    // VDD on, then a reset pulse of 1 ms.
    void vddOnAndReset() {
        PORTFbits.RF6 = 0;
        DelayMs(1);
        PORTGbits.RG9 = 0;
        DelayMs(1);
        PORTGbits.RG9 = 1;
    }
    std::vector<std::string> warnings() const {
        std::vector<std::string> w;
        for (const auto& x : board.warnings()) w.push_back(x.message);
        return w;
    }
};

}  // namespace testsupport
