// A program run as a user runs it from a terminal, for the serial console
// tests: standard input and output on descriptors the test chooses (a
// pseudo-terminal, /dev/null, a file), standard error kept in a file that
// can be waited on (the port the program names), a signal sent while it runs.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "program_runner.h"

namespace serialtest {

// Reads from `fd`, appending to `got`, while `more(got)` holds and 20 s have
// not passed (or until the other end closes). Returns everything read.
template <typename More>
std::string readWhile(int fd, std::string got, More more) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (more(got) && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buf[4096];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

// Reads from `fd` until `text` has arrived after `got`'s start.
inline std::string readUntil(int fd, const std::string& text, std::string got = "") {
    return readWhile(fd, std::move(got), [&](const std::string& g) { return g.find(text) == std::string::npos; });
}

// Reads from `fd` until `size` bytes have arrived.
inline std::string readAtLeast(int fd, size_t size) {
    return readWhile(fd, "", [&](const std::string& g) { return g.size() < size; });
}

class Session {
public:
    // `in` and `out` become the program's standard input and output (-1: /dev/null).
    Session(const std::vector<std::string>& argv, int in = -1, int out = -1) {
        static int counter = 0;
        errPath_ = testsupport::scratchDir() + "/session-" + std::to_string(::getpid()) + "-" +
                   std::to_string(++counter) + ".err";
        pid_ = ::fork();
        if (pid_ == 0) {
            int null = ::open("/dev/null", O_RDWR);
            int err = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::setsid();  // a session of its own, as from another terminal
            testsupport::execInChild(argv, in >= 0 ? in : null, out >= 0 ? out : null, err, {null, err});
        }
    }
    ~Session() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    std::string errText() const { return testsupport::readFile(errPath_); }
    // Waits (20 s at most) for standard error to match `pattern`; its first
    // group, or "".
    std::string waitForError(const std::string& pattern) const {
        std::regex wanted(pattern);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            std::smatch m;
            std::string text = errText();
            if (std::regex_search(text, m, wanted)) return m.size() > 1 ? m[1].str() : m[0].str();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return "";
    }
    void signal(int s) const { ::kill(pid_, s); }
    // The exit status (128 + signal when killed by one), or -1 after 30 s.
    int wait() {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    std::string errPath_;
};

// The command that runs `program` on `target`, or empty if it is not built.
inline std::vector<std::string> command(const std::string& program, testsupport::Target target) {
    std::vector<std::string> argv = testsupport::programCommand(program, target);
    if (::access(argv.front().c_str(), X_OK) != 0 || ::access(argv.back().c_str(), R_OK) != 0) return {};
    return argv;
}

}  // namespace serialtest
