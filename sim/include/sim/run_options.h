// The command line shared by every program executable (and the image
// simulator): where the serial line goes and comes from, how long the board
// may run, and what is reported when it stops.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sim {

struct RunOptions {
    std::string serialOut = "-";         // "-" is standard output
    std::optional<std::string> serialIn;  // "-" is standard input; none: nothing arrives
    double timeLimitSeconds = 10.0;       // of board time
    bool timeLimitGiven = false;
    std::optional<double> runForSeconds;  // the run ends there, status 0 (programs that never halt)
    bool serialPty = false;               // UART1 on a pseudo-terminal
    bool report = false;
    std::optional<std::string> serialLog;  // timed log of UART1 frames
    std::optional<std::string> panelPng;
    int panelScale = 4;
    bool panelText = false;
    std::optional<std::string> vcd;           // waveforms
    std::optional<std::string> registers;     // register state when the run ends
    std::optional<std::string> expectSerial;  // the serial output must equal this file
    std::optional<std::string> spiLog;        // decoded panel link, with line changes and warnings
    std::optional<std::string> expectPanel;   // the final panel picture must match this PNG
};

// Exit statuses of a run.
inline constexpr int kExitHalted = 0;
inline constexpr int kExitMismatch = 1;  // an --expect-… check failed
inline constexpr int kExitUsage = 2;
inline constexpr int kExitTimeLimit = 3;
inline constexpr int kExitFault = 4;  // the image raised an exception it has no handler for

struct ParseResult {
    enum Kind { Run, Help, Error } kind = Run;
    std::string error;             // one line, for Error
    std::vector<std::string> rest;  // positional arguments
};

// Parses argv[1..]; `allowPositional` for commands that take an image.
ParseResult parseRunOptions(int argc, char** argv, RunOptions& options, bool allowPositional = false);
std::string runOptionsHelp();

}  // namespace sim
