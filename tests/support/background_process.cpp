/*
 * Forks a child whose standard error comes back through a pipe and gathers in errText. start()
 * comes first and reads up to the wanted line; wait() takes the rest and reaps the child, and the
 * destructor kills one not yet reaped.
 */
#include "background_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>

#include "program_runner.h"

namespace testsupport {

BackgroundProcess::~BackgroundProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (errFd_ >= 0) ::close(errFd_);
}

std::string BackgroundProcess::start(const std::vector<std::string>& args, const std::string& pattern) {
    int err[2];
    if (::pipe(err) != 0) return "";
    pid_ = ::fork();
    if (pid_ == 0) {
        int null = ::open("/dev/null", O_RDWR);
        execInChild(args, 0, null, err[1], {err[0], err[1], null});
    }
    ::close(err[1]);
    // With the parent's write end closed above, read returns 0 once the child ends.
    errFd_ = err[0];
    std::regex wanted(pattern);
    char c;
    std::string line;
    while (::read(errFd_, &c, 1) == 1) {
        errText += c;
        if (c != '\n') {
            line += c;
            continue;
        }
        std::smatch m;
        if (std::regex_search(line, m, wanted)) return m.size() > 1 ? m[1].str() : m[0].str();
        line.clear();
    }
    return "";
}

int BackgroundProcess::wait() {
    if (pid_ <= 0) return -1;
    char buf[512];
    // Drained first, since a child blocked on a full pipe would never exit.
    ssize_t n;
    while ((n = ::read(errFd_, buf, sizeof buf)) > 0) errText.append(buf, static_cast<size_t>(n));
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // Marks the child as reaped, so the destructor cannot signal a reused pid.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace testsupport
