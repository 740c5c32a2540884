// A scripted gdb-multiarch session against an image on the simulator, as a
// user debugs: break at OledUpdate in Vesko_part3, read the frame buffer,
// step, and continue to the halt.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>

#include "program_runner.h"

namespace {

bool haveFile(const std::string& p) { return !p.empty() && ::access(p.c_str(), R_OK) == 0; }

// Starts the simulator with a debugger port and returns its pid and the
// port it printed.
struct Simulator {
    pid_t pid = -1;
    int port = 0;
    int errFd = -1;
    std::string errText;

    bool start(const std::vector<std::string>& args) {
        int err[2];
        if (::pipe(err) != 0) return false;
        pid = ::fork();
        if (pid == 0) {
            ::dup2(err[1], 2);
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::close(err[0]);
            ::close(err[1]);
            std::vector<char*> argv;
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(err[1]);
        errFd = err[0];
        // Read standard error until the listening line shows up.
        std::regex listening("listening on 127\\.0\\.0\\.1:([0-9]+)");
        char c;
        std::string line;
        while (::read(errFd, &c, 1) == 1) {
            errText += c;
            if (c != '\n') {
                line += c;
                continue;
            }
            std::smatch m;
            if (std::regex_search(line, m, listening)) {
                port = std::stoi(m[1]);
                return true;
            }
            line.clear();
        }
        return false;
    }
    int wait() {
        char buf[512];
        ssize_t n;
        while ((n = ::read(errFd, buf, sizeof buf)) > 0) errText.append(buf, static_cast<size_t>(n));
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    ~Simulator() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (errFd >= 0) ::close(errFd);
    }
};

TEST(GdbSession, BreakReadStepAndContinueToTheHalt) {
    const std::string gdb = "/usr/bin/gdb-multiarch";
    const std::string image = testsupport::imagePath("Vesko_part3");
    if (!haveFile(gdb) || !haveFile(image) || !haveFile(testsupport::simulatorPath())) {
        GTEST_SKIP() << "needs gdb-multiarch, the images and the simulator";
    }
    Simulator sim;
    ASSERT_TRUE(sim.start({testsupport::simulatorPath(), "run", image, "--gdb", "0", "--gdb-wait"})) << sim.errText;
    // "break OledUpdate", not "break *OledUpdate": gdb sign-extends the
    // core's KSEG addresses but not a function's value taken as an address,
    // so a breakpoint placed by "*function" never matches the stop.
    auto r = testsupport::runCommand({gdb, "-nx", "-batch", "-ex", "set architecture mips:isa32r2", "-ex",
                                      "set confirm off", "-ex", "file " + image, "-ex",
                                      "target remote 127.0.0.1:" + std::to_string(sim.port), "-ex",
                                      "break OledUpdate", "-ex", "continue", "-ex", "x/6xb (char*)&rgbOledBmp", "-ex",
                                      "stepi", "-ex", "delete", "-ex", "continue"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // Stopped at the breakpoint, in OledUpdate. The panel set-up's own call
    // is inlined into OledInit, so the first stop is main's call, after the
    // greeting has been drawn.
    std::smatch hit;
    ASSERT_TRUE(std::regex_search(r.out, hit, std::regex("Breakpoint 1(\\.[0-9]+)?, 0x([0-9a-f]+) in OledUpdate")))
        << r.out << r.err;
    // The frame buffer holds the first glyph, 'H', by then.
    EXPECT_NE(r.out.find("0x7f\t0x08\t0x08\t0x08\t0x7f\t0x00"), std::string::npos) << r.out;
    // One step moves on: past the prologue, OledUpdate's next instruction
    // may be its tail call, which a step takes together with its delay slot.
    std::smatch stepped;
    std::string after = hit.suffix();
    ASSERT_TRUE(std::regex_search(after, stepped, std::regex("\\n0x([0-9a-f]+) in "))) << r.out;
    EXPECT_NE(stepped[1].str(), hit[2].str()) << r.out;
    // Continue runs to the program's halt, which ends the run.
    EXPECT_NE(r.out.find("exited normally"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(sim.wait(), 0) << sim.errText;
}

}  // namespace
