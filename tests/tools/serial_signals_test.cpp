// Ctrl-C and SIGTERM end a run as its time limit would: every output the
// command line asked for is written whole, and the status is the shell's for
// the signal. A program that never halts, stopped while it prints.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "serial_session.h"

namespace {

using testsupport::readFile;
using testsupport::Target;

struct Stop {
    int signal;
    int status;
    const char* name;
};

void PrintTo(const Stop& s, std::ostream* os) { *os << s.name; }

class StopSignal : public ::testing::TestWithParam<std::tuple<Target, Stop>> {};

off_t fileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

TEST_P(StopSignal, EndsTheRunWithEveryOutputWrittenAndTheShellsStatus) {
    auto [target, stop] = GetParam();
    auto argv = serialtest::command("Vesko_test_forever", target);
    if (argv.empty()) GTEST_SKIP() << "Vesko_test_forever is not built for this target";
    const std::string base = testsupport::scratchDir() + "/stop-" + testsupport::targetName(target) + "-" + stop.name;
    const std::string out = base + ".txt", vcd = base + ".vcd", log = base + ".log", png = base + ".png";
    argv.insert(argv.end(), {"--serial-out", out, "--vcd", vcd, "--serial-log", log, "--panel", png, "--report",
                             "--time-limit", "100000"});
    serialtest::Session program(argv);
    // Started: the first lines are out.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (fileSize(out) < 100 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GE(fileSize(out), 100) << program.errText();
    program.signal(stop.signal);
    ASSERT_EQ(program.wait(), stop.status) << program.errText();

    const std::string err = program.errText();
    EXPECT_NE(err.find(std::string("stopped by ") + stop.name), std::string::npos) << err;
    // The report, with the bytes sent; each of them in the serial output and the log.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(err, m, std::regex("serial bytes sent: (\\d+)"))) << err;
    const size_t sent = std::stoul(m[1].str());
    const std::string serial = readFile(out);
    EXPECT_EQ(serial.size(), sent);
    EXPECT_EQ(serial.rfind("tick 0\ntick 1\n", 0), 0u);
    const std::string frames = readFile(log);
    EXPECT_EQ(static_cast<size_t>(std::count(frames.begin(), frames.end(), '\n')), sent);
    EXPECT_TRUE(frames.empty() || frames.back() == '\n');
    // The waveform closes with its last time stamp; the PNG with its IEND chunk.
    const std::string wave = readFile(vcd);
    EXPECT_NE(wave.find("$enddefinitions $end"), std::string::npos);
    EXPECT_TRUE(!wave.empty() && wave.back() == '\n');
    const std::string picture = readFile(png);
    ASSERT_GE(picture.size(), 20u);
    EXPECT_EQ(picture.substr(1, 3), "PNG");
    EXPECT_EQ(picture.substr(picture.size() - 8, 4), "IEND");
}

const Stop kStops[] = {{SIGINT, 130, "SIGINT"}, {SIGTERM, 143, "SIGTERM"}};

INSTANTIATE_TEST_SUITE_P(Targets, StopSignal,
                         ::testing::Combine(::testing::ValuesIn(testsupport::availableTargets()),
                                            ::testing::ValuesIn(kStops)),
                         [](const auto& info) {
                             return testsupport::targetName(std::get<0>(info.param)) + "_" +
                                    std::get<1>(info.param).name;
                         });

}  // namespace
