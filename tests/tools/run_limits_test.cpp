// What a run costs the host and when its output shows, whatever the program
// does: a pin toggled or a register warned about without end keeps memory
// and standard error small; a line printed before a long quiet computation
// reaches a pipe at once; a reader that closes its end early costs the
// serial output only, and every other output is still written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "program_runner.h"

namespace {

using testsupport::readFile;
using testsupport::Target;

// A program started with its standard output and error on pipes.
struct Child {
    pid_t pid = -1;
    int out = -1, err = -1;

    // `outPipeSize`: the standard output pipe's capacity, if not the default.
    explicit Child(const std::vector<std::string>& argv, int outPipeSize = 0) {
        int o[2], e[2];
        if (::pipe(o) != 0 || ::pipe(e) != 0) return;
        if (outPipeSize > 0) ::fcntl(o[0], F_SETPIPE_SZ, outPipeSize);
        pid = ::fork();
        if (pid == 0) {
            int null = ::open("/dev/null", O_RDONLY);
            testsupport::execInChild(argv, null, o[1], e[1], {o[0], o[1], e[0], e[1], null});
        }
        ::close(o[1]);
        ::close(e[1]);
        out = o[0];
        err = e[0];
    }
    ~Child() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        closeOut();
        if (err >= 0) ::close(err);
    }
    void closeOut() {
        if (out >= 0) ::close(out);
        out = -1;
    }
    bool running() { return pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0; }

    // Reads standard error to its end (and discards standard output if still
    // open), keeping at most `keep` bytes; then waits for the exit. Returns
    // the exit status (128 + signal); the peak resident size in kilobytes.
    struct End {
        int status = -1;
        long maxRssKb = 0;
        std::string err;
        size_t errBytes = 0;
    };
    End finish(size_t keep = 64 * 1024) {
        End r;
        char buf[65536];
        while (err >= 0 || out >= 0) {
            pollfd p[2] = {{err, POLLIN, 0}, {out, POLLIN, 0}};
            if (::poll(p, 2, -1) < 0) break;
            for (int i = 0; i < 2; ++i) {
                if (p[i].fd < 0 || !(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                ssize_t n = ::read(p[i].fd, buf, sizeof buf);
                if (n <= 0) {
                    ::close(p[i].fd);
                    (i == 0 ? err : out) = -1;
                } else if (i == 0) {
                    r.errBytes += static_cast<size_t>(n);
                    if (r.err.size() < keep) r.err.append(buf, std::min(static_cast<size_t>(n), keep - r.err.size()));
                }
            }
        }
        int status = 0;
        rusage use{};
        ::wait4(pid, &status, 0, &use);
        pid = -1;
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.maxRssKb = use.ru_maxrss;
        return r;
    }
};

size_t countLines(const std::string& text, const std::string& part) {
    size_t n = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) n += line.find(part) != std::string::npos;
    return n;
}

class RunLimits : public ::testing::TestWithParam<Target> {
protected:
    std::vector<std::string> command(const std::string& program) {
        std::vector<std::string> argv = testsupport::programCommand(program, GetParam());
        if (::access(argv.back().c_str(), R_OK) != 0) return {};
        return argv;
    }
};

// Before, each of these grew the host's memory by hundreds of megabytes per
// second of board time: a warning stored and printed for each write (some
// thirteen million a second), a pin change logged for each toggle (some
// forty million). A fraction of the default 10 s of board time shows it.
TEST_P(RunLimits, EndlessTogglingAndWarningKeepMemoryAndStandardErrorSmall) {
    struct Case {
        const char* program;
        std::vector<std::string> options;
        bool warns;
    } cases[] = {
        {"Vesko_test_toggle", {"--time-limit", "1"}, false},
        {"Vesko_test_full_transmitter", {"--time-limit", "0.2"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        std::vector<std::string> argv = command(c.program);
        if (argv.empty()) GTEST_SKIP() << c.program << " is not built";
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        Child child(argv);
        Child::End end = child.finish();
        EXPECT_EQ(end.status, 3) << end.err;
        EXPECT_NE(end.err.find("time limit"), std::string::npos) << end.err;
#ifndef VESKO_SANITIZE
        EXPECT_LT(end.maxRssKb, 64 * 1024) << "peak resident size in kB";
#endif
        EXPECT_LT(end.errBytes, 4096u) << end.err;
        if (!c.warns) {
            EXPECT_EQ(countLines(end.err, "only counted"), 0u) << end.err;
            continue;
        }
        // The first three are shown, then one line says the rest are
        // counted, and the count comes at the end.
        EXPECT_EQ(countLines(end.err, "UART1: write of TXREG with the transmit buffer full"), 3u) << end.err;
        EXPECT_EQ(countLines(end.err, "are only counted"), 1u) << end.err;
        std::istringstream lines(end.err);
        unsigned long long count = 0;
        for (std::string line; std::getline(lines, line);) {
            if (line.find(" UART1 warnings like ") == std::string::npos || line.find(" in all") == std::string::npos) continue;
            count = std::stoull(line.substr(line.find(": ") + 2));
        }
        EXPECT_GT(count, 1'000'000u) << end.err;
    }
}

// The program prints a line and then computes for as long as the board runs
// (here far longer than the test waits): the line must reach the pipe while
// the program still runs, not when it ends.
TEST_P(RunLimits, LineReachesAPipeWhileTheProgramComputesQuietly) {
    std::vector<std::string> argv = command("Vesko_test_quiet_after_line");
    if (argv.empty()) GTEST_SKIP() << "Vesko_test_quiet_after_line is not built";
    argv.insert(argv.end(), {"--time-limit", "100000"});
    Child child(argv);
    auto start = std::chrono::steady_clock::now();
    std::string got;
    while (got.find('\n') == std::string::npos) {
        pollfd p{child.out, POLLIN, 0};
        auto waited = std::chrono::steady_clock::now() - start;
        int left = 3000 - static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count());
        if (left <= 0 || ::poll(&p, 1, left) <= 0) break;
        char buf[64];
        ssize_t n = ::read(child.out, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_EQ(got, "A\n");
    // Start-up included; the output itself waits at most some milliseconds.
    EXPECT_LT(waited.count(), 1000) << "ms until the line arrived";
    EXPECT_TRUE(child.running()) << "the program must still be computing";
}

// | head -c 10: the reader takes ten bytes of 20000 and closes the pipe,
// made one page small so that the program must write into it again. The run
// goes on to its halt; the serial log and the panel picture are written;
// the status says an output was lost, in one line naming it.
TEST_P(RunLimits, ReaderThatClosesEarlyCostsOnlyTheSerialOutput) {
    std::vector<std::string> argv = command("Vesko_test_long_output");
    if (argv.empty()) GTEST_SKIP() << "Vesko_test_long_output is not built";
    std::string dir = testsupport::scratchDir() + "/closed_" + testsupport::targetName(GetParam());
    ::mkdir(dir.c_str(), 0755);
    std::string log = dir + "/serial.log", png = dir + "/panel.png";
    ::unlink(log.c_str());
    ::unlink(png.c_str());
    argv.insert(argv.end(), {"--time-limit", "60", "--serial-log", log, "--panel", png, "--report"});
    Child child(argv, 4096);
    std::string got;
    while (got.size() < 10) {
        char buf[10];
        ssize_t n = ::read(child.out, buf, 10 - got.size());
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    child.closeOut();
    EXPECT_EQ(got, "0000 abcde");
    Child::End end = child.finish();
    EXPECT_EQ(end.status, 2) << end.err;
    EXPECT_EQ(countLines(end.err, "standard output closed"), 1u) << end.err;
    EXPECT_NE(end.err.find("serial bytes sent: 20000"), std::string::npos) << end.err;
    std::string frames = readFile(log);
    EXPECT_EQ(std::count(frames.begin(), frames.end(), '\n'), 20000) << "every frame is in the serial log";
    EXPECT_EQ(readFile(png).substr(1, 3), "PNG");
}

INSTANTIATE_TEST_SUITE_P(Targets, RunLimits, ::testing::ValuesIn(testsupport::availableTargets()),
                         [](const auto& info) { return testsupport::targetName(info.param); });

}  // namespace
