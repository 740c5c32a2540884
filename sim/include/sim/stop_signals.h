// Ending a run from outside: Ctrl-C (SIGINT), SIGTERM and a closed terminal
// (SIGHUP) only record the signal; the run sees it where it returns to its
// loop and ends there as at a time limit, writing every output, with the
// shell's status for the signal (128 + its number: 130, 143, 129). A second
// such signal while the first is being handled ends the process at once,
// the terminal restored first.
#pragma once

#include <csignal>

namespace sim {

// Installs the handlers (once; later calls do nothing).
void catchStopSignals();
// The signal that asked the run to end, or 0. The flag itself, for code
// that checks it on a hot path.
extern volatile std::sig_atomic_t stopSignalNumber;
inline int stopSignal() { return stopSignalNumber; }
// Asks for the end as `signal` would (the console's quit key).
void requestStop(int signal);
inline int exitStatusForSignal(int signal) { return 128 + signal; }

// A terminal whose settings the run changed: restored at exit, on a stop
// signal's forced end and on a fatal signal (a crash), from the handler
// (tcsetattr is safe there). Only one terminal is tracked.
void restoreTerminalAtExit(int fd, const void* savedTermios);
void restoreTerminal();

}  // namespace sim
