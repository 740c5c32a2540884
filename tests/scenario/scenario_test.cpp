// Scenarios (--scenario FILE.yaml) run against the example programs on every
// target as a user runs them: the line editor answering lines written after
// its prompt, Vesko_button counting presses made by set-pin and release-pin,
// failures that name their step and board time, bad files refused before
// the run. Also --realtime's pacing and --panel-live's redraws.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "program_runner.h"

namespace {

using testsupport::readFile;
using testsupport::Target;

// The stream is a temporary, so the file is flushed and closed at the end of that statement and a
// program started next reads all of it. A second call with the same name replaces the contents,
// which lets the loops below reuse one name for each case.
std::string writeFile(const std::string& name, const std::string& text) {
    const std::string path = testsupport::scratchDir() + "/" + name;
    std::ofstream(path) << text;
    return path;
}

// Matches do not overlap, as each search resumes behind the match before it. `what` must not be
// empty: the search moves on by its length.
size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// The board time of step `step` in a --report-json file's scenario results.
double stepTime(const std::string& json, int step) {
    // The comma after the number keeps step 1 from matching step 10. The first board_time_s after
    // that point is taken as the step's own, and atof stops reading at the end of the number.
    const size_t at = json.find("{\"step\": " + std::to_string(step) + ",");
    const size_t time = json.find("\"board_time_s\": ", at);
    // Both lookups are checked here, since a failed first search makes the second start at npos
    // and fail too. The -1 cannot pass for a board time, so a caller's check for a time above 0
    // catches it.
    if (at == std::string::npos || time == std::string::npos) return -1;
    return std::atof(json.c_str() + time + std::strlen("\"board_time_s\": "));
}

// A line feed at the end adds no extra empty line, and a last line without one still counts. Empty
// text gives no lines, so a size of 1 means that exactly one line was written.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Each test runs once per target and starts the example programs as separate runs. Tests talk to
// them through files in the scratch directory and judge them by exit status, serial output and
// error text.
class Scenarios : public ::testing::TestWithParam<Target> {
protected:
    void SetUp() override {
        // One missing program skips every test of this target, including those that do not use it.
        // GTEST_SKIP in SetUp also keeps the test body from running.
        for (const char* program : {"Vesko_lineedit", "Vesko_button", "Vesko_clock"}) {
            struct stat st {};
            const std::string path = GetParam() == Target::Host ? testsupport::hostExecutable(program)
                                                                 : testsupport::imagePath(program);
            if (::stat(path.c_str(), &st) != 0) GTEST_SKIP() << program << " is not built for this target";
        }
    }
    // The target in front keeps the same test on two targets from writing the same file.
    std::string name(const std::string& base) const { return testsupport::targetName(GetParam()) + "-" + base; }
};

// In a raw string \r and \n stay a backslash and a letter, so the file holds escapes, not control
// characters. Step 2 writes its escape in a plain YAML scalar, which YAML itself leaves alone, and
// step 5 in a double-quoted one, which YAML decodes; both must end as Enter. The seven steps are
// counted by the test below.
constexpr const char* kLineEditorScenario = R"yaml(# the line editor, two lines
steps:
  - wait-serial: "> "
    timeout: 1s
  - write-serial: hello\r
  - wait-serial: "you typed: hello (5 characters)"
    timeout: 1s
  - wait-serial: "> "
  - write-serial: "two words\r"
  - wait-serial: two words (9 characters)\n>
  - expect-serial: 'you typed: hello'
)yaml";

// Three runs are compared: the scenario, the same input fed from a file, and the scenario again.
// The first two must agree in text, the first and third in the start time of every frame as well.
TEST_P(Scenarios, LineEditorAnswersTheLinesWrittenAfterItsPromptTheSameWayEveryRun) {
    const std::string file = writeFile(name("lineedit.yaml"), kLineEditorScenario);
    const std::string json = testsupport::scratchDir() + "/" + name("lineedit.json");
    auto first = testsupport::runProgram("Vesko_lineedit", GetParam(), {"--scenario", file, "--report-json", json});
    ASSERT_EQ(first.status, 0) << first.errors;
    const std::string report = readFile(json);
    EXPECT_EQ(count(report, "\"result\": \"passed\""), 7u) << report;
    EXPECT_NE(first.errors.find("scenario: 7 of 7 steps passed"), std::string::npos) << first.errors;
    // The same bytes as the lines fed from a file, up to where the scenario ends.
    const std::string input = writeFile(name("lineedit.in"), "hello\rtwo words\r");
    auto fed = testsupport::runProgram("Vesko_lineedit", GetParam(), {"--serial-in", input, "--run-for", "0.5"});
    ASSERT_EQ(fed.status, 0) << fed.errors;
    // The fed run goes on to 0.5 s and may print more than the scenario run, which ends with its
    // last step. So only a prefix as long as the scenario's output is compared.
    EXPECT_EQ(fed.serial.substr(0, first.serial.size()), first.serial);
    EXPECT_NE(first.serial.find("you typed: two words (9 characters)\n>"), std::string::npos) << first.serial;
    // Exact in board time: every frame at the same time on a second run.
    auto second = testsupport::runProgram("Vesko_lineedit", GetParam(), {"--scenario", file});
    ASSERT_EQ(second.status, 0) << second.errors;
    // This has to be fatal, because the loop indexes both frame lists by the length of the first.
    ASSERT_EQ(second.frames.size(), first.frames.size());
    for (size_t i = 0; i < first.frames.size(); ++i) {
        EXPECT_EQ(second.frames[i].startUs, first.frames[i].startUs) << "frame " << i;
        EXPECT_EQ(second.frames[i].value, first.frames[i].value) << "frame " << i;
    }
}

// The command line run supplies the reference picture, and the scenario must end on the same one.
// A second scenario with a single press must fail, which shows that the comparison can tell the
// pictures apart.
TEST_P(Scenarios, ButtonPressesMadeByAScenarioAreCountedAsThoseOfTheCommandLine) {
    // The picture of two presses and 1.65 V made through --pin and --voltage.
    const std::string two = testsupport::scratchDir() + "/" + name("two-presses.png");
    auto reference = testsupport::runProgram(
        "Vesko_button", GetParam(),
        {"--pin", "RD6=0@0.2", "--pin", "RD6=z@0.3", "--pin", "RD6=0@0.35", "--pin", "RD6=z@0.4", "--voltage",
         "AN2=1.65@0.4", "--run-for", "0.5", "--panel", two});
    ASSERT_EQ(reference.status, 0) << reference.errors;
    // The delays add up to the times given to --pin above: low at 200 ms, released at 300, low at
    // 350, released at 400 together with the voltage, and compared at 500, where the reference run
    // ends. The wait-pin step passes at once, as the released pin already reads 1, and so must not
    // shift the later steps. The picture is named without a directory; it and the scenario file
    // both lie in the scratch directory.
    const std::string presses = std::string(R"(
  - delay: 200ms
  - set-pin: RD6 0
  - delay: 100ms
  - release-pin: RD6
  - wait-pin: {pin: RD6, level: 1}
    timeout: 1us
  - delay: 50ms
  - set-pin: {pin: RD6, level: 0}
  - delay: 50ms
  - release-pin: RD6
  - set-voltage: {pin: AN2, volts: 1.65}
  - delay: 100ms
  - expect-panel: )") + name("two-presses.png") + "\n";
    const struct Case {
        const char* what;
        std::string steps;
        int status;
    } cases[] = {
        {"two presses", "steps:" + presses, 0},
        {"only one press", "steps:\n  - delay: 200ms\n  - set-pin: RD6 0\n  - delay: 300ms\n  - expect-panel: " +
                               name("two-presses.png") + "\n",
         1},
    };
    for (const Case& c : cases) {
        const std::string file = writeFile(name("button.yaml"), c.steps);
        auto r = testsupport::runProgram("Vesko_button", GetParam(), {"--scenario", file});
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.errors;
        // Both cases end at 500 ms: the first by the sum of its delays, the second by 200 + 300.
        EXPECT_NEAR(r.boardTimeMs, 500, 1) << c.what;
        if (c.status == 1) {
            EXPECT_NE(r.errors.find("scenario step 4 (expect-panel: " + name("two-presses.png") +
                                    ", line 5) failed at 0.500000 s board time: panel picture differs"),
                      std::string::npos)
                << r.errors;
        }
    }
}

TEST_P(Scenarios, AFailingStepEndsTheRunNamingItselfAndItsBoardTime) {
    const struct Case {
        const char* what;
        const char* steps;
        const char* failure;  // the failing step as the line names it
        double after;         // its board time, this long after step 1 passed
    } cases[] = {
        {"a wait that times out",
         "- wait-serial: '> '\n- wait-serial: nothing like this\n  timeout: 50ms\n- write-serial: x\n",
         "scenario step 2 (wait-serial: \"nothing like this\", line 2) failed at ", 0.05},
        {"an expectation the output does not meet",
         "- wait-serial: '> '\n- delay: 10ms\n- expect-serial: \"you typed\"\n",
         "scenario step 3 (expect-serial: \"you typed\", line 3) failed at ", 0.01},
        {"a pin that never comes to its level",
         "- wait-serial: '> '\n- wait-pin: RD8 1\n  timeout: 2ms\n",
         "scenario step 2 (wait-pin: RD8 1, line 2) failed at ", 0.002},
        {"a text that came before the step began",
         "- wait-serial: '> '\n- wait-serial: '> '\n  timeout: 50ms\n",
         "scenario step 2 (wait-serial: \"> \", line 2) failed at ", 0.05},
        // Nothing more to come on its line: the editor sleeps with nothing to wake it.
        {"a wait for text from a program that then halts", "- wait-serial: '> '\n- wait-serial: never\n",
         "scenario step 2 (wait-serial: \"never\", line 2) failed at ", 0},
    };
    for (const Case& c : cases) {
        const std::string file = writeFile(name("failing.yaml"), c.steps);
        const std::string json = testsupport::scratchDir() + "/" + name("failing.json");
        auto r = testsupport::runProgram("Vesko_lineedit", GetParam(), {"--scenario", file, "--report-json", json});
        EXPECT_EQ(r.status, 1) << c.what << ": " << r.errors;
        const std::string report = readFile(json);
        EXPECT_NE(report.find("\"reason\": \"scenario\""), std::string::npos) << report;
        // The JSON report gives the time step 1 passed and the error line gives the time of
        // failure. In the first case the two must lie 0.05 s apart, the timeout of step 2, to
        // within a microsecond.
        const double passed = stepTime(report, 1);
        ASSERT_GT(passed, 0) << report;
        const size_t at = r.errors.find(c.failure);
        ASSERT_NE(at, std::string::npos) << c.what << ": " << r.errors;
        // Each failure text ends in "failed at ", so the number begins right behind it.
        const double failedAt = std::atof(r.errors.c_str() + at + std::strlen(c.failure));
        EXPECT_NEAR(failedAt, passed + c.after, 1e-6) << c.what;
        // The steps after the failing one must not report anything. The first case has a
        // write-serial left over to show this.
        EXPECT_EQ(count(r.errors, "scenario step"), 1u) << r.errors;
    }
    // A wait without a timeout may last until the run's time limit, and fails there.
    const std::string file = writeFile(name("never.yaml"), "- wait-serial: never\n");
    // The clock program keeps running, unlike the halted editor above, so the time limit is what
    // ends this wait.
    auto r = testsupport::runProgram("Vesko_clock", GetParam(), {"--scenario", file, "--time-limit", "0.2"});
    EXPECT_EQ(r.status, 1) << r.errors;
    EXPECT_NE(r.errors.find("scenario step 1 (wait-serial: \"never\", line 1) failed at 0.200000 s board time: the "
                            "run's time limit was reached"),
              std::string::npos)
        << r.errors;
}

// Status 2 stands for a run that was refused, where a failed step gives 1. Together with the empty
// serial output it shows that the file was checked before the program started.
TEST_P(Scenarios, BadScenarioFilesAreRefusedInOneLineBeforeTheRun) {
    const struct Case {
        const char* what;
        const char* text;
        const char* message;
    } cases[] = {
        {"an unknown step", "- wait-serial: '> '\n- press-button: RD6\n", ".yaml:2: unknown step 'press-button'"},
        {"a pin the chip does not have", "- set-pin: RD12 0\n", ".yaml:1: set-pin: 'RD12' is not a pin of the chip"},
        {"a level that is not 0 or 1", "- wait-pin: {pin: RD6, level: high}\n", "needs a level of 0 or 1, got 'high'"},
        {"not YAML", "- wait-serial: [unclosed\n", ": not valid YAML: "},
        {"a duration without a unit", "- delay: 20\n", ".yaml:1: delay needs a duration such as 20ms"},
        {"a timeout on a step that does not wait", "- expect-serial: x\n  timeout: 1s\n", "does not wait"},
        {"an unknown escape", "- write-serial: a\\qb\n", "unknown escape \\q"},
        {"no steps", "name: nothing\n", ": no steps"},
        {"a picture that is not there", "- expect-panel: missing.png\n", "missing.png"},
        {"an analog input that is not there", "- set-voltage: AN16 1.0\n", "'AN16' is not an analog input"},
    };
    for (const Case& c : cases) {
        const std::string file = writeFile(name("bad.yaml"), c.text);
        auto r = testsupport::runProgram("Vesko_lineedit", GetParam(), {"--scenario", file});
        EXPECT_EQ(r.status, 2) << c.what << ": " << r.errors;
        EXPECT_EQ(lines(r.errors).size(), 1u) << c.what << ": " << r.errors;
        EXPECT_NE(r.errors.find(c.message), std::string::npos) << c.what << ": " << r.errors;
        EXPECT_TRUE(r.serial.empty()) << c.what << ": the program ran";
    }
    // Two writers of UART1's receive line.
    const std::string writes = writeFile(name("writes.yaml"), "- write-serial: x\n");
    const std::string input = writeFile(name("input.txt"), "y");
    auto both = testsupport::runProgram("Vesko_lineedit", GetParam(), {"--scenario", writes, "--serial-in", input});
    EXPECT_EQ(both.status, 2) << both.errors;
    EXPECT_NE(both.errors.find("the scenario writes to UART1, and so does --serial-in"), std::string::npos)
        << both.errors;
    auto missing = testsupport::runProgram("Vesko_lineedit", GetParam(), {"--scenario", "/nonexistent/s.yaml"});
    EXPECT_EQ(missing.status, 2) << missing.errors;
    EXPECT_NE(missing.errors.find("/nonexistent/s.yaml"), std::string::npos) << missing.errors;
}

// The live panel redraws in place as the clock's seconds change, over three
// seconds of board time at wall-clock pace; its last redraw is the picture
// the run ends with.
TEST_P(Scenarios, TheLivePanelIsRedrawnAsTheClockChanges) {
    // At --realtime the three seconds also pass on the wall clock, so the redraw limit of 30 a
    // second can be turned into a fixed number below.
    auto r = testsupport::runProgram("Vesko_clock", GetParam(),
                                     {"--run-for", "3", "--realtime", "--panel-live-force", "--panel-text"});
    ASSERT_EQ(r.status, 0) << r.errors;
    // The sequence is the terminal's cursor home, which starts each redraw, so counting it counts
    // redraws. The count must agree with the one the run prints itself.
    const size_t redraws = count(r.errors, "\x1b[H");
    EXPECT_GE(redraws, 4u);  // blank, 00:00:00 ... 00:00:03 at least
    // That is 92: three seconds at 30 redraws each, with two more for the first and the final one.
    EXPECT_LE(redraws, 3u * 30 + 2);
    EXPECT_NE(r.errors.find("panel redraws: " + std::to_string(redraws) + "\n"), std::string::npos) << r.errors;
    // The last redraw reaches from behind its three-character home sequence up to the "board time
    // " line that follows it.
    const size_t last = r.errors.rfind("\x1b[H");
    const size_t end = r.errors.find("board time ", last);
    ASSERT_NE(end, std::string::npos);
    std::string frame;
    for (const std::string& part : {r.errors.substr(last + 3, end - last - 3)}) {
        for (size_t i = 0; i < part.size(); ++i) {
            // Erase-to-end-of-line sequences and carriage returns belong to drawing in place and
            // are missing from the plain picture. The sequence is three characters long: two are
            // skipped here and the third by the loop.
            if (part.compare(i, 3, "\x1b[K") == 0) i += 2;
            else if (part[i] != '\r') frame += part[i];
        }
    }
    // An empty frame would be found anywhere and make the next check pass without comparing
    // anything.
    ASSERT_FALSE(frame.empty());
    // The search starts at `end`, behind the redraw, so the frame cannot match itself.
    EXPECT_NE(r.errors.find(frame, end), std::string::npos) << "the final --panel-text picture differs from the last redraw";
}

// Without pacing the same three seconds go by in a fraction of one: the
// redraws stay within the frame rate of the wall time the run took.
TEST_P(Scenarios, TheLivePanelIsRedrawnAtMostThirtyTimesAWallSecond) {
    // The clock starts before the program is launched, so `wall` covers at least the time spent
    // drawing and the limit cannot come out too low. A run of 0.1 s may redraw 2 + 3 = 5 times.
    const auto start = std::chrono::steady_clock::now();
    auto r = testsupport::runProgram("Vesko_clock", GetParam(), {"--run-for", "3", "--panel-live-force"});
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(r.status, 0) << r.errors;
    const size_t redraws = count(r.errors, "\x1b[H");
    EXPECT_GE(redraws, 1u);
    // The first, one a frame time after each, and the final picture.
    EXPECT_LE(static_cast<double>(redraws), 2 + wall * 30) << "in " << wall << " s";
}

INSTANTIATE_TEST_SUITE_P(Targets, Scenarios, ::testing::ValuesIn(testsupport::availableTargets()),
                         [](const auto& info) { return testsupport::targetName(info.param); });

// Two seconds of board time take two seconds of wall time (within 2 %) at
// --realtime, the clock's idle waits slept through.
TEST(Realtime, FiveSecondsOfBoardTimeTakeFiveSecondsOfWallTimeWithinTwoPercent) {
    const auto start = std::chrono::steady_clock::now();
    auto r = testsupport::runProgram("Vesko_clock", Target::Host, {"--run-for", "5", "--realtime"});
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(r.status, 0) << r.errors;
    // Two measures are checked: the figure the run reports for its paced part, read from behind
    // this text, and the time seen from outside, which includes launching the program.
    const std::string line = "realtime: 5.000000 s board time in ";
    const size_t at = r.errors.find(line);
    ASSERT_NE(at, std::string::npos) << r.errors;
    const double paced = std::atof(r.errors.c_str() + at + line.size());
    // 0.1 s is two percent of 5 s.
    EXPECT_NEAR(paced, 5.0, 0.1) << r.errors;
    EXPECT_NEAR(wall, 5.0, 0.1 + 0.5) << "wall time includes start-up and the end of the run";
    // The check above would accept 4.4 s. Start-up can only lengthen the run, so the early side is
    // held to the two percent.
    EXPECT_GE(wall, 4.9);
}

}  // namespace
