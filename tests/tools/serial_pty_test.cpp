// --serial-pty as a user uses it: the program runs, a terminal program opens
// the pseudo-terminal it names and talks to it in both directions. The
// test-only program asks for a name, reads a line with read() (which echoes
// and turns a carriage return into a line feed) and answers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <signal.h>
#include <termios.h>

#include <regex>

#include "background_process.h"
#include "program_runner.h"
#include "serial_session.h"

namespace {

using serialtest::readUntil;
using testsupport::Target;

class SerialPty : public ::testing::TestWithParam<Target> {};

TEST_P(SerialPty, ATerminalTalksToTheProgramBothWays) {
    std::vector<std::string> argv = testsupport::programCommand("Vesko_test_answer", GetParam());
    if (::access(argv.back().c_str(), R_OK) != 0) GTEST_SKIP() << argv.back() << " is not built";
    argv.push_back("--serial-pty");

    testsupport::BackgroundProcess program;
    std::string path = program.start(argv, "serial port on (/dev/\\S+)");
    ASSERT_FALSE(path.empty()) << program.errText;
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0) << path;

    std::string got = readUntil(fd, "name? ");
    ASSERT_EQ(got, "name? ");
    // A terminal sends a carriage return for Enter.
    ASSERT_EQ(::write(fd, "Ann\r", 4), 4);
    got = readUntil(fd, "characters)\n");
    EXPECT_EQ(got, "Ann\nhello, Ann (3 characters)\n");
    ::close(fd);
    // The program halts; the run ends with it.
    EXPECT_EQ(program.wait(), 0) << program.errText;
    EXPECT_EQ(program.errText.find("warning"), std::string::npos) << program.errText;
}

// A terminal program flushes what waits on the terminal when it opens it,
// as picocom does.
int openLikeATerminalProgram(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd >= 0) ::tcflush(fd, TCIOFLUSH);
    return fd;
}

TEST_P(SerialPty, ItKeepsWhatTheProgramSentBeforeATerminalOpenedIt) {
    auto argv = serialtest::command("Vesko_lineedit", GetParam());
    if (argv.empty()) GTEST_SKIP() << "Vesko_lineedit is not built for this target";
    argv.push_back("--serial-pty");
    serialtest::Session program(argv);
    std::string path = program.waitForError("serial port on (/dev/\\S+)");
    ASSERT_FALSE(path.empty()) << program.errText();
    // The prompt is sent long before the terminal comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int fd = openLikeATerminalProgram(path);
    ASSERT_GE(fd, 0) << path;
    EXPECT_EQ(readUntil(fd, "> "), "> ");
    for (std::string line : {"one", "two three"}) {
        ASSERT_EQ(::write(fd, (line + "\r").data(), line.size() + 1), ssize_t(line.size() + 1));
        std::string reply = line + "\nyou typed: " + line + " (" + std::to_string(line.size()) + " characters)\n> ";
        EXPECT_EQ(readUntil(fd, reply), reply);
    }
    // A session without a time limit ends with Ctrl-C.
    program.signal(SIGINT);
    EXPECT_EQ(program.wait(), 130) << program.errText();
    ::close(fd);
}

TEST_P(SerialPty, ABacklogPastItsBoundKeepsTheNewestBytesAndCountsTheRest) {
    // The host build polls the transmitter register by register while a
    // live port is open, near the line's real rate: filling 64 KiB would
    // take many seconds there. The image simulator fills it in a moment.
    if (GetParam() == Target::Host) GTEST_SKIP() << "the host build sends at about the line's real rate";
    auto argv = serialtest::command("Vesko_test_forever", GetParam());
    if (argv.empty()) GTEST_SKIP() << "Vesko_test_forever is not built for this target";
    argv.insert(argv.end(), {"--serial-pty", "--report"});
    serialtest::Session program(argv);
    std::string path = program.waitForError("serial port on (/dev/\\S+)");
    ASSERT_FALSE(path.empty()) << program.errText();
    // "tick N\n" lines: 64 KiB of them take about 6 s of board time.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    int fd = openLikeATerminalProgram(path);
    ASSERT_GE(fd, 0) << path;
    std::string dropped = program.waitForError("(\\d+) bytes sent before \\S+ was read were dropped; the last 65536");
    ASSERT_FALSE(dropped.empty()) << program.errText();
    // What arrives is the program's output from the first byte kept on.
    std::string got = serialtest::readAtLeast(fd, 70000);
    ::close(fd);
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(), 143) << program.errText();
    std::string sent;
    for (unsigned n = 0; sent.size() < std::stoul(dropped) + got.size(); ++n) sent += "tick " + std::to_string(n) + "\n";
    ASSERT_GE(got.size(), 65536u);
    EXPECT_EQ(got, sent.substr(std::stoul(dropped), got.size()));
}

TEST_P(SerialPty, CrLfTurnsBareLineFeedsIntoCrLfForTheTerminalOnly) {
    auto argv = serialtest::command("Vesko_lineedit", GetParam());
    if (argv.empty()) GTEST_SKIP() << "Vesko_lineedit is not built for this target";
    const std::string out = testsupport::scratchDir() + "/crlf-" + testsupport::targetName(GetParam()) + ".txt";
    argv.insert(argv.end(), {"--serial-pty", "--serial-crlf", "--serial-out", out});
    serialtest::Session program(argv);
    std::string path = program.waitForError("serial port on (/dev/\\S+)");
    ASSERT_FALSE(path.empty()) << program.errText();
    int fd = openLikeATerminalProgram(path);
    ASSERT_GE(fd, 0) << path;
    EXPECT_EQ(readUntil(fd, "> "), "> ");
    ASSERT_EQ(::write(fd, "ok\r", 3), 3);
    const std::string reply = "ok\r\nyou typed: ok (2 characters)\r\n> ";
    EXPECT_EQ(readUntil(fd, reply), reply);
    program.signal(SIGINT);
    EXPECT_EQ(program.wait(), 130) << program.errText();
    ::close(fd);
    EXPECT_EQ(testsupport::readFile(out), "> ok\nyou typed: ok (2 characters)\n> ");
}

INSTANTIATE_TEST_SUITE_P(Targets, SerialPty, ::testing::ValuesIn(testsupport::availableTargets()),
                         [](const auto& info) { return testsupport::targetName(info.param); });

}  // namespace
