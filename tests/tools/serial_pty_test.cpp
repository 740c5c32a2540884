// --serial-pty as a user uses it: the program runs, a terminal program opens
// the pseudo-terminal it names and talks to it in both directions. The
// test-only program asks for a name, reads a line with read() (which echoes
// and turns a carriage return into a line feed) and answers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "background_process.h"
#include "program_runner.h"

namespace {

using testsupport::Target;

// Reads from `fd` until `text` has arrived or 20 s have passed.
std::string readUntil(int fd, const std::string& text, std::string got = "") {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (got.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buf[256];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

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

INSTANTIATE_TEST_SUITE_P(Targets, SerialPty, ::testing::ValuesIn(testsupport::availableTargets()),
                         [](const auto& info) { return testsupport::targetName(info.param); });

}  // namespace
