// The interrupt-driven example programs run as a user runs them, on every
// target: the clock on the panel after a given board time, the line editor
// answering what arrives on the serial line.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "program_runner.h"
#include "sim/panel_picture.h"
#include "text_picture.h"

namespace {

using testsupport::Target;

// Runs two interrupt-driven programs once for each available target and compares what they leave
// behind with fixed expectations. The clock is judged by a picture of the panel after a chosen
// board time, the line editor by the exact bytes on its serial output. Both tests go through
// runProgram, which hands back status, serial text, errors and warnings; input and pictures travel
// through files in the scratch directory.
bool built(const std::string& program, Target target) {
    struct stat st {};
    const std::string path = target == Target::Host ? testsupport::hostExecutable(program)
                                                      : testsupport::imagePath(program);
    return ::stat(path.c_str(), &st) == 0;
}

class InterruptPrograms : public ::testing::TestWithParam<Target> {
protected:
    void require(const std::string& program) {
        if (!built(program, GetParam())) GTEST_SKIP() << program << " is not built for this target";
    }
};

// The clock shows second N from N s of board time on, and not before.
TEST_P(InterruptPrograms, ClockShowsTheSecondsSinceResetAtThatBoardTime) {
    require("Vesko_clock");
    const struct {
        const char* runFor;
        const char* shown;
    } cases[] = {{"0.5", "00:00:00"}, {"4.95", "00:00:04"}, {"5.0", "00:00:05"}, {"61.0", "00:01:01"}};
    // 4.95 and 5.0 lie on either side of a second's edge, so a clock that runs ahead or behind
    // shows the wrong digit; 61.0 checks the carry from seconds into minutes.
    for (const auto& c : cases) {
        // The name holds both the run time and the target, so one case does not overwrite the
        // picture of another.
        const std::string png = testsupport::scratchDir() + "/clock-" + c.runFor + "-" +
                                testsupport::targetName(GetParam()) + ".png";
        auto r = testsupport::runProgram("Vesko_clock", GetParam(), {"--run-for", c.runFor, "--panel", png});
        ASSERT_EQ(r.status, 0) << c.runFor << ": " << r.errors;
        EXPECT_TRUE(r.warnings.empty()) << r.errors;
        EXPECT_EQ(r.serial, "");
        std::vector<uint8_t> picture;
        ASSERT_FALSE(sim::readPanelPng(png, picture)) << png;
        auto difference = sim::comparePanelPictures(testsupport::textLinePicture(c.shown), picture, c.shown);
        // *difference is evaluated only when the expectation fails, which is exactly when there is
        // a difference to read.
        EXPECT_FALSE(difference) << "after " << c.runFor << " s: " << *difference;
    }
}

// Each line sent gets its echo, with the edits, and one answer line.
TEST_P(InterruptPrograms, LineEditorEchoesEditsAndAnswersEachLine) {
    require("Vesko_lineedit");
    const struct {
        const char* name;
        // In the backspace case \x7f is split from the d behind it, because d is a hex digit and
        // would be taken into the escape. There abc loses c and then b, each rubbed out by
        // backspace, space, backspace, and the d makes ad.
        std::string input, output;
    } cases[] = {
        {"one line ended by CR", "hello\r", "> hello\nyou typed: hello (5 characters)\n> "},
        {"LF ends a line too; CR LF is one end", "a\nb\r\nc\r",
         "> a\nyou typed: a (1 characters)\n> b\nyou typed: b (1 characters)\n> c\nyou typed: c (1 characters)\n> "},
        {"backspace and delete erase the last character", "abc\x08\x7f" "d\r",
         "> abc\b \b\b \bd\nyou typed: ad (2 characters)\n> "},
        {"erasing an empty line does nothing", "\x08x\r", "> x\nyou typed: x (1 characters)\n> "},
        {"an empty line", "\r", "> \nyou typed:  (0 characters)\n> "},
    };
    for (const auto& c : cases) {
        const std::string in = testsupport::scratchDir() + "/lineedit-" + testsupport::targetName(GetParam()) + ".in";
        // Binary mode keeps CR and LF as given, which the line-end cases depend on.
        FILE* f = std::fopen(in.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(c.input.data(), 1, c.input.size(), f);
        std::fclose(f);
        auto r = testsupport::runProgram("Vesko_lineedit", GetParam(), {"--serial-in", in, "--time-limit", "5"});
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.errors;
        EXPECT_EQ(r.serial, c.output) << c.name;
        EXPECT_TRUE(r.warnings.empty()) << c.name << ": " << r.errors;
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, InterruptPrograms, ::testing::ValuesIn(testsupport::availableTargets()),
                         [](const auto& info) { return testsupport::targetName(info.param); });

}  // namespace
