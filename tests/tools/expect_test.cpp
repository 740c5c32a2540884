// --expect-serial: the run succeeds only when the serial output matches, and
// a mismatch names the first difference.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "program_runner.h"

namespace {

using testsupport::Target;

class ExpectSerial : public ::testing::TestWithParam<Target> {
protected:
    std::string write(const std::string& name, const std::string& text) {
        std::string path = testsupport::scratchPath(name, GetParam());
        // Binary mode keeps each newline one byte where the platform would translate it, so the
        // byte counts in the messages hold. The temporary stream closes at the end of the
        // statement, before a run reads the file.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
};

TEST_P(ExpectSerial, MatchAndTheFirstDifference) {
    // Offsets count from 0: the l of "World" is byte 9. The output has 12 bytes, so the 13-byte
    // expectation outlasts it and the 5-byte one leaves 12 - 5 = 7 over.
    struct Case {
        const char* expected;
        int status;
        const char* message;
    } cases[] = {
        {"Hello World\n", 0, ""},
        {"Hello Wor1d\n", 1, "at byte 9: expected 0x31 '1', got 0x6C 'l'"},
        {"Hello World\n!", 1, "ended after 12 bytes"},
        {"Hello", 1, "7 bytes more"},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string path = write("expect" + std::to_string(n++), c.expected);
        auto r = testsupport::runProgram("Vesko_part0", GetParam(), {"--expect-serial", path});
        EXPECT_EQ(r.status, c.status) << c.expected << "\n" << r.errors;
        // An empty message is found at position 0, so for the matching case the status alone
        // decides.
        EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
        // The serial output must arrive whole whether or not it matched.
        EXPECT_EQ(r.serial, "Hello World\n");
    }
}

TEST_P(ExpectSerial, UnreadableExpectationIsAUsageError) {
    auto r = testsupport::runProgram("Vesko_part0", GetParam(), {"--expect-serial", "/nonexistent/x"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.errors.find("cannot read /nonexistent/x"), std::string::npos) << r.errors;
}

INSTANTIATE_TEST_SUITE_P(Targets, ExpectSerial, ::testing::ValuesIn(testsupport::availableTargets()),
                         [](const auto& info) { return testsupport::targetName(info.param); });

}  // namespace
