/*
 * Records the first stop signal in a flag for the run to notice, and ends the process on a second
 * one. Terminal settings given to restoreTerminalAtExit() are put back at normal exit, and before
 * a fatal signal or second stop signal ends the process.
 */
#include "sim/stop_signals.h"

#include <termios.h>
#include <unistd.h>

#include <cstdlib>

namespace sim {

volatile std::sig_atomic_t stopSignalNumber = 0;

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

bool installed = false;
volatile std::sig_atomic_t terminalSaved = 0;
int terminalFd = -1;
termios savedTerminal{};

// Raising the signal again under its default action lets the parent see a death by that signal. It
// is blocked inside its own handler, so it takes effect once the handler returns.
void endNow(int signal) {
    restoreTerminal();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void onStopSignal(int signal) {
    if (stopSignalNumber != 0) {
        endNow(signal);
        return;
    }
    stopSignalNumber = signal;
}

void onFatalSignal(int signal) { endNow(signal); }

void install(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocking wait returns with EINTR and sees the flag
    sigaction(signal, &action, nullptr);
}

}  // namespace

void catchStopSignals() {
    if (installed) return;
    installed = true;
    for (int s : kStopSignals) install(s, onStopSignal);
}

void requestStop(int signal) {
    if (stopSignalNumber == 0) stopSignalNumber = signal;
}

void restoreTerminal() {
    if (terminalSaved) {
        // Cleared first, so a later call, from exit or a handler, does nothing.
        terminalSaved = 0;
        ::tcsetattr(terminalFd, TCSAFLUSH, &savedTerminal);
    }
}

void restoreTerminalAtExit(int fd, const void* saved) {
    static bool registered = false;
    terminalFd = fd;
    savedTerminal = *static_cast<const termios*>(saved);
    terminalSaved = 1;
    if (!registered) {
        registered = true;
        std::atexit(restoreTerminal);
        for (int s : kFatalSignals) {
            struct sigaction action {};
            action.sa_handler = onFatalSignal;
            sigemptyset(&action.sa_mask);
            // The default action is back as the handler starts, so the same fault inside it cannot
            // enter it again.
            action.sa_flags = SA_RESETHAND;
            sigaction(s, &action, nullptr);
        }
    }
}

}  // namespace sim
