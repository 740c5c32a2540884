// A program started in the background, as a user starts the simulator in one
// terminal and a client (a debugger, a serial terminal) in another: its
// standard error is read until it names what it opened.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

class BackgroundProcess {
public:
    BackgroundProcess() = default;
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;
    // Kills the process if it still runs.
    ~BackgroundProcess();

    // Starts argv (standard output to /dev/null) and reads its standard
    // error up to the first line matching `pattern` (ECMAScript); returns
    // the pattern's first group, or "" if the process ended before.
    std::string start(const std::vector<std::string>& argv, const std::string& pattern);
    // Waits for the process to end; returns its exit status (128 + signal
    // when killed). The rest of standard error is in errText afterwards.
    int wait();

    std::string errText;  // standard error so far

private:
    pid_t pid_ = -1;
    int errFd_ = -1;
};

}  // namespace testsupport
