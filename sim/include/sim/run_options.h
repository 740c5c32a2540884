// The command line shared by every program executable (and the image
// simulator): where the serial line goes and comes from, how long the board
// may run, and what is reported when it stops. One table of options serves
// both: parsing, --help and the error messages come from it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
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
    std::optional<std::string> serialTcp;  // UART1 on a TCP port: PORT or HOST:PORT
    bool serialCrLf = false;               // bare LF as CR LF to the pseudo-terminal or TCP client
    bool report = false;
    std::optional<std::string> reportJson;  // the outcome and the report's figures as JSON
    std::optional<std::string> serialLog;  // timed log of UART1 frames
    std::optional<std::string> panelPng;
    int panelScale = 4;
    bool panelText = false;
    std::optional<std::string> vcd;           // waveforms
    std::optional<std::string> registers;     // register state when the run ends
    std::optional<std::string> expectSerial;  // the serial output must equal this file
    std::optional<std::string> spiLog;        // decoded panel link, with line changes and warnings
    std::optional<std::string> expectPanel;   // the final panel picture must match this PNG

    // The outside of the board (--pin, --voltage), in the order given, each
    // from its board time on: a pin driven to 0 or 1 or let go, ANn's voltage.
    struct PinDrive {
        std::string pin;  // "RD6"
        int level;        // 0 or 1; -1: released (high impedance)
        double atSeconds;
    };
    struct VoltageChange {
        int channel;  // n of ANn
        double volts;
        double atSeconds;
    };
    std::vector<PinDrive> pinDrives;
    std::vector<VoltageChange> voltages;
    std::vector<std::string> expectTexts;     // the serial output must contain each
    std::vector<std::string> failTexts;       // the run fails as soon as the serial output contains one
    std::optional<std::string> scenario;      // a YAML file of steps (runner/scenario.h)
    bool realtime = false;                    // board time at wall-clock pace
    bool panelLive = false;                   // the panel redrawn on a terminal as it changes
    std::optional<std::string> panelLiveTo;   // ... on this terminal instead of standard error
    bool panelLiveForce = false;              // ... even when it is not a terminal
    std::optional<int> webPort;               // the browser view on 127.0.0.1 (0: any free port)

    // The image simulator's own (options marked kImage).
    std::optional<std::string> trace;  // "-" is standard output
    uint64_t traceLimit = UINT64_MAX;
    bool noSkip = false;
    std::optional<std::string> engine;  // "translate" or "interpret"; default: translate where available
    int gdbPort = -1;  // none
    bool gdbWait = false;
};

// Which executables take an option.
enum Program : unsigned {
    kHostProgram = 1,  // the program executables (firmware on the board model)
    kImage = 2,        // vesko-sim run IMAGE
    kEvery = kHostProgram | kImage,
};

// One command-line option. `value` names its argument in --help ("FILE",
// "SECONDS"), none for a flag. `needs` finishes the message for a missing or
// refused value: "--vcd needs a file name", "--run-for needs a positive number
// of seconds, got 'x'". Without `acceptsEmpty` an empty value is refused.
// `set` stores the value; false refuses it. `help` is its --help text,
// one string, '\n' where a line of it ends.
struct OptionSpec {
    const char* name;
    const char* value;  // nullptr: a flag
    const char* help;
    unsigned programs;
    std::function<bool(RunOptions&, const std::string&)> set;
    const char* needs = nullptr;
    bool acceptsEmpty = false;
    bool showsGot = true;  // a refused value is quoted in the message
};

// Every option, in --help's order (--help and --version, which the parser
// answers itself, are not in it).
std::span<const OptionSpec> runOptionTable();

// Exit statuses of a run.
inline constexpr int kExitHalted = 0;
inline constexpr int kExitMismatch = 1;  // an --expect-… check failed
inline constexpr int kExitUsage = 2;
inline constexpr int kExitTimeLimit = 3;
inline constexpr int kExitFault = 4;  // the image raised an exception it has no handler for

struct ParseResult {
    enum Kind { Run, Help, Version, Error } kind = Run;
    std::string error;             // one line, for Error
    std::vector<std::string> rest;  // positional arguments
};

// Parses argv[1..] for `program` (the image simulator takes positional
// arguments: its command and image).
ParseResult parseRunOptions(int argc, char** argv, RunOptions& options, Program program = kHostProgram);
// Whether `path` can be written ("cannot write PATH: reason" if not), and
// the same for every output file the options name: checked before the run
// starts, so that no run is lost to an output it cannot write at its end.
std::optional<std::string> checkWritable(const std::string& path);
std::optional<std::string> checkOutputPaths(const RunOptions& options);

// The option lines of --help for `program`.
std::string runOptionsHelp(Program program = kHostProgram);
// --help's list of exit statuses.
std::string exitStatusHelp(Program program);
// --version's line: the project's version and the source revision built.
std::string versionText(const std::string& programName);

}  // namespace sim
