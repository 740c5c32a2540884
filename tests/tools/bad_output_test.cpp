// Every output file option, pointed where nothing can be written: one line
// on standard error naming the file, status 2, on both targets. A run whose
// output was lost must never report success. Vesko_part0 writes something to
// each: serial bytes, a dark panel, line changes and registers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <string>

#include "program_runner.h"

namespace {

using testsupport::Target;

const char* const kOutputOptions[] = {"--serial-out", "--serial-log", "--panel", "--vcd", "--spi-log", "--registers"};

class UnwritableOutput : public ::testing::TestWithParam<Target> {};

TEST_P(UnwritableOutput, IsOneLineAndStatus2) {
    std::vector<std::string> base = testsupport::programCommand("Vesko_part0", GetParam());
    if (::access(base.back().c_str(), R_OK) != 0) GTEST_SKIP() << base.back() << " is not built";
    struct Place {
        const char* path;
        const char* why;
    } places[] = {{"/nonexistent-dir/out", "missing folder"}, {"/dev/full", "full device"}};
    for (const char* option : kOutputOptions) {
        for (const Place& place : places) {
            std::vector<std::string> argv = base;
            argv.push_back(option);
            argv.push_back(place.path);
            auto r = testsupport::runCommand(argv);
            SCOPED_TRACE(std::string(option) + " to a " + place.why);
            EXPECT_EQ(r.status, 2) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_NE(r.err.find(place.path), std::string::npos) << r.err;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, UnwritableOutput, ::testing::ValuesIn(testsupport::availableTargets()),
                         [](const auto& info) { return testsupport::targetName(info.param); });

}  // namespace
