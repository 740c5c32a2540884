// Vesko_part0 run as a user runs it: the register state its shutdown leaves,
// on every target.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "program_runner.h"

namespace {

using testsupport::Target;

std::map<std::string, uint32_t> readRegisters(const std::string& path) {
    std::map<std::string, uint32_t> regs;
    std::ifstream in(path);
    std::string name, value;
    while (in >> name >> value) regs[name] = static_cast<uint32_t>(std::stoul(value, nullptr, 16));
    return regs;
}

class Shutdown : public ::testing::TestWithParam<Target> {};

TEST_P(Shutdown, LeavesPeripheralsOffPinsInputsAndTheConsoleRunning) {
    for (const char* program : {"Vesko_part0", "Vesko_part0_console"}) {
        std::string file = testsupport::scratchPath(program, GetParam()) + ".regs";
        auto r = testsupport::runProgram(program, GetParam(), {"--registers", file});
        ASSERT_EQ(r.status, 0) << r.errors;
        EXPECT_EQ(r.serial, "Hello World\n");
        EXPECT_TRUE(r.warnings.empty()) << r.errors;
        auto regs = readRegisters(file);
        ASSERT_FALSE(regs.empty());
        for (const char* zero : {"IEC0", "IEC1", "IFS1", "T1CON", "T2CON", "T3CON", "T4CON", "T5CON"}) {
            EXPECT_EQ(regs.at(zero), 0u) << program << " " << zero;
        }
        // The console's transmit flag (U1TXIF) is set again at once while
        // UART1 can take a byte, as on the chip; no other flag stays.
        EXPECT_EQ(regs.at("IFS0") & ~(1u << 28), 0u) << program;
        for (int n = 1; n <= 5; ++n) {
            EXPECT_EQ(regs.at("IC" + std::to_string(n) + "CON") & 7u, 0u);
            EXPECT_EQ(regs.at("OC" + std::to_string(n) + "CON") & 0x8000u, 0u);
        }
        for (const char* off : {"I2C1CON", "I2C2CON", "SPI1CON", "SPI2CON"}) {
            EXPECT_EQ(regs.at(off) & 0x8000u, 0u) << program << " " << off;
        }
        const std::map<std::string, uint32_t> pins = {{"TRISB", 0xFFFF}, {"TRISC", 0xF000}, {"TRISD", 0x0FFF},
                                                      {"TRISE", 0x00FF}, {"TRISF", 0x007F}, {"TRISG", 0x03CC}};
        for (const auto& [tris, implemented] : pins) EXPECT_EQ(regs.at(tris), implemented) << program << " " << tris;
        // The console as SERIAL_Init left it, the interrupt set-up as BOARD_Init did.
        EXPECT_EQ(regs.at("U1MODE"), 0x8000u);
        EXPECT_EQ(regs.at("U1BRG"), 10u);
        EXPECT_EQ(regs.at("U1STA") & 0x1400u, 0x1400u);
        EXPECT_TRUE(regs.at("INTCON") & 0x1000u);
        EXPECT_TRUE(regs.at("Cause") & (1u << 23));
        EXPECT_TRUE(regs.at("Status") & 1u);
        EXPECT_EQ(regs.at("SPI2BRG"), 0u) << "the panel link was never set up";
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, Shutdown, ::testing::ValuesIn(testsupport::availableTargets()),
                         [](const auto& info) { return testsupport::targetName(info.param); });

}  // namespace
