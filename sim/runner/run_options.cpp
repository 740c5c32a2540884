/*
 * Turns the command line into a RunOptions and builds the help, exit status and version texts. One
 * static table drives both parsing and help: a row holds an option's name, its value's name, its
 * help text, the programs that have it and a setter. parseRunOptions finds the row and calls the
 * setter, and runOptionsHelp prints the same rows, so a new row shows up in both. A setter judges
 * one value by itself and returns false for a bad one; clashes between options are looked for once
 * all arguments are read. The output path check is a separate step, which Run::open takes before
 * it opens anything.
 */
#include "sim/run_options.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "runner/serial_tcp.h"
#include "sim/board.h"

namespace sim {

namespace {
// Accepts the text only if strtod consumes all of it: "2.5" and "1e3" pass, "2.5s" stops at the
// 's' and fails. `out` is written only on success.
bool parseNumber(const std::string& text, double& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    // strtod reports a range error through errno and never clears it, so a value left by an
    // earlier call would look like a failure here.
    errno = 0;
    double v = std::strtod(text.c_str(), &end);
    // strtod also reads "inf" and "nan" without an error; isfinite turns them away, so the range
    // tests of the callers only ever see ordinary numbers.
    if (errno != 0 || end == nullptr || *end != '\0' || !std::isfinite(v)) return false;
    out = v;
    return true;
}


// Setters for the common kinds of value.
auto path(std::string RunOptions::*field) {
    // The member pointer is captured by value, so the setter stays valid in the table after this
    // call has returned. Any text is taken; whether a file can be opened is found out later.
    return [field](RunOptions& o, const std::string& v) {
        o.*field = v;
        return true;
    };
}
auto optionalPath(std::optional<std::string> RunOptions::*field) {
    return [field](RunOptions& o, const std::string& v) {
        // Giving the option is what fills the optional: Run tests these fields for a value to
        // decide whether a feature is on.
        o.*field = v;
        return true;
    };
}
auto flag(bool RunOptions::*field) {
    // The value is ignored, since the parser refuses one for a row without a value name. A flag
    // can only be switched on; giving it twice changes nothing.
    return [field](RunOptions& o, const std::string&) {
        o.*field = true;
        return true;
    };
}
// More than 0 and at most 1e6 seconds. `out` already holds the number when the range test fails,
// so callers parse into a local and copy it to the options only on success.
bool seconds(const std::string& v, double& out) { return parseNumber(v, out) && out > 0 && out <= 1e6; }
bool wholeNumber(const std::string& v, uint64_t& out) {
    // strtoull skips leading spaces and takes a sign, and "-1" would wrap round to the largest
    // value; asking for a digit first rules these out.
    if (v.empty() || v[0] < '0' || v[0] > '9') return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long n = std::strtoull(v.c_str(), &end, 10);
    if (errno != 0 || *end != '\0') return false;
    out = n;
    return true;
}

// "NAME=VALUE" or "NAME=VALUE@SECONDS" (from 0 s when no time is given).
bool splitAssignment(const std::string& v, std::string& name, std::string& value, double& at) {
    size_t eq = v.find('='), atSign = v.find('@');
    if (eq == std::string::npos || eq == 0) return false;
    name = v.substr(0, eq);
    value = v.substr(eq + 1, atSign == std::string::npos ? std::string::npos : atSign - eq - 1);
    at = 0;
    // An '@' in front of the '=' fails here too: the text after it still contains the '=', which
    // is no part of a number.
    if (atSign != std::string::npos && !(parseNumber(v.substr(atSign + 1), at) && at >= 0 && at <= 1e6)) return false;
    return !value.empty();
}
// Reads one --pin value into a drive of its own and appends it only when every part is good, so a
// refused value leaves the list as it was. Repeats add up, in the order given.
bool pinDrive(RunOptions& o, const std::string& v) {
    RunOptions::PinDrive d;
    std::string level;
    // The pin name is checked while parsing, so that a pin the board does not know is a usage
    // error and not a surprise during the run.
    if (!splitAssignment(v, d.pin, level, d.atSeconds) || !Board::parsePin(d.pin)) return false;
    if (level == "0" || level == "1") {
        d.level = level[0] - '0';
    } else if (level == "z" || level == "Z") {
        // Run::open takes a negative level as letting the pin go, and otherwise drives it high for
        // 1 and low for 0.
        d.level = -1;
    } else {
        return false;
    }
    o.pinDrives.push_back(d);
    return true;
}
bool voltage(RunOptions& o, const std::string& v) {
    RunOptions::VoltageChange c;
    std::string name, volts;
    double channel = 0;
    // Three characters are the least that can name a channel: "AN" and one digit.
    if (!splitAssignment(v, name, volts, c.atSeconds) || name.size() < 3 || name.compare(0, 2, "AN") != 0) return false;
    // parseNumber alone would let "AN1e1" through as channel 10 and "AN5.0" as channel 5; the
    // search for anything but digits after "AN" refuses such spellings. "AN05" is still channel 5.
    if (!parseNumber(name.substr(2), channel) || channel < 0 || channel > 15 || channel != std::floor(channel) ||
        name.find_first_not_of("0123456789", 2) != std::string::npos)
        return false;
    // The range is wider than the converter's 0 V to 3.3 V, so inputs somewhat beyond its ends can
    // be tried as well.
    if (!parseNumber(volts, c.volts) || c.volts < -1 || c.volts > 10) return false;
    c.channel = static_cast<int>(channel);
    o.voltages.push_back(c);
    return true;
}

// Built on the first call and kept until the process ends, so references and pointers to its rows
// stay valid. The order of the rows is the order of the help text. A row with nullptr as its value
// name is a flag; kEvery or kImage says which programs know the option.
const std::vector<OptionSpec>& table() {
    static const std::vector<OptionSpec> options = {
        {"--serial-out", "FILE", "write what UART1 sends to FILE (default: standard output)", kEvery,
         path(&RunOptions::serialOut), "a file name"},
        {"--serial-in", "FILE",
         "feed FILE to UART1's receiver at the line rate ('-': standard input;\n"
         "a FIFO or a terminal is read as the program receives, a terminal in\n"
         "raw mode: Ctrl-A x ends the run, Ctrl-A Ctrl-A sends Ctrl-A; default:\nnothing arrives)",
         kEvery, optionalPath(&RunOptions::serialIn), "a file name or '-'"},
        {"--serial-pty", nullptr, "put UART1 on a pseudo-terminal (its path is printed on standard error)", kEvery,
         flag(&RunOptions::serialPty)},
        {"--serial-tcp", "[HOST:]PORT",
         "put UART1 on a TCP port, raw bytes, one client at a time (127.0.0.1 unless\n"
         "HOST is given; port 0 picks one; the address is printed on standard error)",
         kEvery,
         [](RunOptions& o, const std::string& v) {
             // Only the form of the address is judged here; the port itself is opened in
             // Run::open, where a failure stops the run before it starts.
             if (!SerialTcp::validAddress(v)) return false;
             o.serialTcp = v;
             return true;
         },
         "PORT or HOST:PORT"},
        {"--serial-crlf", nullptr,
         "send each bare line feed as CR LF to the pseudo-terminal or TCP client\n"
         "(not to --serial-out or the logs)",
         kEvery, flag(&RunOptions::serialCrLf)},
        {"--time-limit", "SECONDS",
         "stop after this much board time, status 3 (default 10; none with\n--serial-pty, --serial-tcp or a terminal "
         "on --serial-in)",
         kEvery,
         [](RunOptions& o, const std::string& v) {
             double s = 0;
             if (!seconds(v, s)) return false;
             o.timeLimitSeconds = s;
             // Kept apart from the number, so that a limit the user asked for can be told from the
             // default even when both are 10.
             o.timeLimitGiven = true;
             return true;
         },
         "a positive number of seconds"},
        {"--run-for", "SECONDS",
         "end the run with status 0 after this much board time, writing every\n"
         "output as at a halt (programs that run forever; --time-limit, if\n"
         "given and shorter, still ends it first with status 3)",
         kEvery,
         [](RunOptions& o, const std::string& v) {
             double s = 0;
             if (!seconds(v, s)) return false;
             o.runForSeconds = s;
             return true;
         },
         "a positive number of seconds"},
        {"--serial-log", "FILE", "write every UART1 frame sent as 'start_us end_us 0xHH' lines", kEvery,
         optionalPath(&RunOptions::serialLog), "a file name"},
        {"--report", nullptr, "print board time and bytes sent on standard error at the end", kEvery,
         flag(&RunOptions::report)},
        {"--report-json", "FILE",
         "write the outcome (status, reason, board time, cycles, instructions,\n"
         "serial bytes, warnings, the fault if any) to FILE as a JSON object",
         kEvery, optionalPath(&RunOptions::reportJson), "a file name"},
        {"--panel", "FILE.png", "write the panel picture when the program halts", kEvery,
         optionalPath(&RunOptions::panelPng), "a file name"},
        {"--panel-scale", "N", "pixels per panel pixel in the PNG (default 4)", kEvery,
         [](RunOptions& o, const std::string& v) {
             double s = 0;
             // The number is parsed as a double, so "4.0" is taken as 4, while 2.5 differs from
             // its floor and is refused. The range test comes before the cast to int.
             if (!parseNumber(v, s) || s < 1 || s > 64 || s != std::floor(s)) return false;
             o.panelScale = static_cast<int>(s);
             return true;
         },
         "a whole number from 1 to 64"},
        {"--panel-text", nullptr, "print the panel picture on standard error", kEvery, flag(&RunOptions::panelText)},
        {"--registers", "FILE", "write every peripheral register and Status/Cause when the run ends", kEvery,
         optionalPath(&RunOptions::registers), "a file name"},
        {"--vcd", "FILE", "write the serial, SPI and panel lines as a waveform (Value Change Dump)", kEvery,
         optionalPath(&RunOptions::vcd), "a file name"},
        {"--expect-serial", "FILE", "succeed only if the serial output equals FILE; else show the first difference",
         kEvery, optionalPath(&RunOptions::expectSerial), "a file name"},
        {"--expect-text", "TEXT",
         "succeed only if the serial output contains TEXT by the end (may be\ngiven more than once)", kEvery,
         [](RunOptions& o, const std::string& v) {
             // Each use adds a text, and Run::open gives every one its own watch, so all of them
             // have to appear for the run to succeed.
             o.expectTexts.push_back(v);
             return true;
         },
         "a text"},
        {"--fail-text", "TEXT",
         "end the run at once with status 1 when TEXT appears in the serial\noutput (may be given more than once)",
         kEvery,
         [](RunOptions& o, const std::string& v) {
             // Any one of these texts is enough to fail the run, and the first to be seen is the
             // one reported.
             o.failTexts.push_back(v);
             return true;
         },
         "a text"},
        {"--spi-log", "FILE",
         "write the panel link as the controller decoded it: commands by name,\n"
         "data runs with page and columns, line changes and warnings, timed",
         kEvery, optionalPath(&RunOptions::spiLog), "a file name"},
        {"--expect-panel", "FILE.png",
         "succeed only if the final panel picture matches FILE.png (as --panel\n"
         "writes it at any scale, or any 128x32 PNG: brighter than half is lit);\n"
         "else show the first differing pixel and both pictures",
         kEvery, optionalPath(&RunOptions::expectPanel), "a PNG file name"},
        {"--pin", "PIN=LEVEL[@SECONDS]",
         "drive a port pin from outside: 0, 1, or z (let go: its pull-up,\n"
         "or 0), from that board time on (default 0); repeat for more\n"
         "changes (--pin RD6=0@0.5 --pin RD6=z@0.7 presses a button on RD6)",
         kEvery, pinDrive, "PIN=0, 1 or z, optionally @SECONDS (RB0 ... RG9, pins of the chip)"},
        {"--voltage", "ANn=VOLTS[@SECONDS]",
         "put VOLTS on analog input ANn (0 to 15) from that board time on\n"
         "(default 0; the ADC converts against 0 V and 3.3 V); repeatable",
         kEvery, voltage, "ANn=VOLTS, optionally @SECONDS (n from 0 to 15)"},
        {"--scenario", "FILE.yaml",
         "run the steps of FILE.yaml against the program: wait for serial\n"
         "text or pin levels, write serial text, drive pins and voltages,\n"
         "check the serial output and the panel (README: Scenarios); the run\n"
         "ends as the last step passes (status 0; with --run-for at its time)\n"
         "or a step fails (status 1)",
         kEvery, optionalPath(&RunOptions::scenario), "a file name"},
        {"--realtime", nullptr, "run board time at the pace of wall-clock time (idle waits sleep)", kEvery,
         flag(&RunOptions::realtime)},
        {"--panel-live", nullptr,
         "redraw the panel in place on standard error's terminal as it\nchanges (at most 30 times a second)",
         kEvery, flag(&RunOptions::panelLive)},
        {"--panel-live-to", "TTY", "the same on another terminal (e.g. /dev/pts/3)", kEvery,
         [](RunOptions& o, const std::string& v) {
             // Naming the terminal also switches the live panel on: Run::open looks at panelLiveTo
             // only when panelLive is set.
             o.panelLive = true;
             o.panelLiveTo = v;
             return true;
         },
         "a terminal's path"},
        {"--panel-live-force", nullptr, "draw the live panel even where it is not a terminal (a file, a pipe)",
         kEvery, [](RunOptions& o, const std::string&) {
             o.panelLive = true;
             o.panelLiveForce = true;
             return true;
         }},
        {"--web", "PORT",
         "serve a live view of the board on http://127.0.0.1:PORT/ (0: any free\n"
         "port; the address is printed on standard error): the panel, the serial\n"
         "console, the pins and the analog inputs, driven from the browser",
         kEvery,
         [](RunOptions& o, const std::string& v) {
             char* end = nullptr;
             long port = std::strtol(v.c_str(), &end, 10);
             // For an empty text strtol returns 0 with `end` at the terminator, which would pass
             // as port 0; hence the test for empty. A number too large for long comes back as the
             // largest long and fails the range test.
             if (v.empty() || *end != '\0' || port < 0 || port > 65535) return false;
             o.webPort = static_cast<int>(port);
             return true;
         },
         "a port number"},
        // The image simulator's own.
        {"--trace", "FILE",
         "write each instruction executed (address, word, disassembly,\n"
         "registers written) to FILE ('-': standard output)",
         kImage, optionalPath(&RunOptions::trace), "a file name"},
        {"--trace-limit", "N", "stop tracing after N instructions (default: no limit)", kImage,
         [](RunOptions& o, const std::string& v) { return wholeNumber(v, o.traceLimit); },
         "a number of instructions"},
        {"--no-skip", nullptr,
         "execute waiting loops instruction by instruction instead of\njumping over them (same results, slower)",
         kImage, flag(&RunOptions::noSkip)},
        {"--engine", "translate|interpret",
         "how the core runs the program: translated to host code (the\n"
         "default where the host has the translator) or interpreted; both\n"
         "give the same results to the cycle",
         kImage,
         [](RunOptions& o, const std::string& v) {
             // Kept as text once it is known to be one of the two words, so later code can compare
             // it without meeting a third.
             if (v != "translate" && v != "interpret") return false;
             o.engine = v;
             return true;
         },
         "'translate' or 'interpret'"},
        {"--gdb", "PORT",
         "serve a debugger (gdb-multiarch: target remote :PORT) on\n"
         "127.0.0.1:PORT while the program runs (0: any free port)",
         kImage,
         [](RunOptions& o, const std::string& v) {
             char* end = nullptr;
             long port = std::strtol(v.c_str(), &end, 10);
             if (*end != '\0' || port < 0 || port > 65535) return false;
             // Port 0 is a real request for any free port, so "no debugger" is a negative gdbPort,
             // as the --gdb-wait check in parseRunOptions relies on.
             o.gdbPort = static_cast<int>(port);
             return true;
         },
         "a port number"},
        {"--gdb-wait", nullptr, "hold the core at reset until the debugger continues it", kImage,
         flag(&RunOptions::gdbWait)},
        // QEMU's spellings of the two.
        {"-s", nullptr, "the same as --gdb 1234", kImage,
         [](RunOptions& o, const std::string&) {
             o.gdbPort = 1234;
             return true;
         }},
        {"-S", nullptr, "the same as --gdb-wait", kImage, flag(&RunOptions::gdbWait)},
    };
    return options;
}

// Column at which the help text starts on every line; option heads are padded up to it.
constexpr size_t kHelpColumn = 24;

// Appends one option's entry: the head, then the help with each of its lines indented to the same
// column. Lengths are measured from `start`, because `out` already holds the entries before this
// one.
void appendHelp(std::string& out, const char* head, const char* help) {
    // Straight into `out`, a line of the help at a time: --help is a whole
    // run, and building its text a character at a time was a tenth of it.
    const size_t start = out.size();
    out += "  ";
    out += head;
    // At least two spaces must part head and help. "--serial-out FILE" makes 19 characters with
    // its indent and gets 5 spaces; "--serial-tcp [HOST:]PORT" makes 26, so its help starts on the
    // next line.
    if (out.size() - start + 2 <= kHelpColumn) {
        out.append(kHelpColumn - (out.size() - start), ' ');
    } else {
        out += '\n';
        out.append(kHelpColumn, ' ');
    }
    for (const char* p = help; *p != '\0';) {
        const char* end = std::strchr(p, '\n');
        if (end == nullptr) {
            out += p;
            break;
        }
        // The + 1 copies the line feed along with the line, and the indent for the next line
        // follows at once. The last line has no line feed and leaves through the break above.
        out.append(p, static_cast<size_t>(end - p) + 1);
        out.append(kHelpColumn, ' ');
        p = end + 1;
    }
    out += '\n';
}
}  // namespace

// The span only views the static table, so it may be kept for as long as the program runs.
std::span<const OptionSpec> runOptionTable() { return table(); }

// Tells whether a path can be opened for writing, without changing what is there. Returns the
// message to show, or nothing when it can.
std::optional<std::string> checkWritable(const std::string& path) {
    struct stat st {};
    // Regular files and paths that do not exist go on to the trial open below; anything else is
    // judged by its permissions alone.
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        // A device or a FIFO: opening it may wait for a reader or do more.
        if (S_ISDIR(st.st_mode)) return "cannot write " + path + ": " + std::strerror(EISDIR);
        if (::access(path.c_str(), W_OK) != 0) return "cannot write " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    // A file that is not there yet is created and removed again, so that
    // nothing is left of a run that does not start.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // O_EXCL lets the open succeed only if this call made the file, which is how a new file is
    // told from one that was there before.
    bool created = fd >= 0;
    // Opened without O_TRUNC: an existing file keeps its contents if the run is refused for some
    // other reason.
    if (fd < 0 && errno == EEXIST) fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return "cannot write " + path + ": " + std::strerror(errno);
    ::close(fd);
    // Only a file made just now is removed; without the condition the user's existing output would
    // be deleted.
    if (created) ::unlink(path.c_str());
    return std::nullopt;
}

// Tries every output file in turn and returns the first error. An option that writes a new file
// needs its field in this list, or a bad path shows only when the file is written.
std::optional<std::string> checkOutputPaths(const RunOptions& o) {
    // "-" stands for standard output and is left out, since as a path it would be tried as a file
    // of that name. An option not given is an empty optional and is skipped by the loop.
    const std::optional<std::string> outputs[] = {
        o.serialOut == "-" ? std::nullopt : std::optional<std::string>(o.serialOut),
        o.serialLog, o.panelPng, o.registers, o.vcd, o.spiLog, o.reportJson,
        o.trace == "-" ? std::nullopt : o.trace,
    };
    for (const auto& path : outputs) {
        if (!path) continue;
        if (auto error = checkWritable(*path)) return error;
    }
    return std::nullopt;
}

std::string runOptionsHelp(Program program) {
    std::string out;
    for (const OptionSpec& o : table()) {
        // `programs` is a set of bits, so a row is shown if it shares a bit with the program
        // asking; parseRunOptions uses the same test.
        if ((o.programs & program) == 0) continue;
        std::string head = o.name;
        if (o.value != nullptr) head += std::string(" ") + o.value;
        appendHelp(out, head.c_str(), o.help);
    }
    // These two are not in the table, because parseRunOptions handles them before it looks for a
    // row; their help is added by hand.
    appendHelp(out, "--version", "show the version and the source revision it was built from");
    appendHelp(out, "--help", "show this text");
    return out;
}

// Composes the text as one long line whose wording depends on the program, then wraps it. The
// numbers are written out here, so they have to be kept in step with the statuses Run returns.
std::string exitStatusHelp(Program program) {
    std::string text =
        std::string("Exit status: 0 halted (or --run-for's time reached), 1 an --expect check failed or a --fail-text "
                    "text appeared, 2 bad usage or an output that could not be written, 3 time limit reached, 4 the "
                    "program faulted (") +
        (program == kImage ? "an exception reached a vector without a handler"
                           : "an interrupt without a handler, or a bad memory access") +
        ": report on standard error), " + (program == kImage ? "5 killed by the debugger (--gdb), " : "") +
        "128+N stopped by signal N (130 Ctrl-C, 143 SIGTERM, 129 the terminal closed).";
    // Wrapped at word boundaries, as the option lines are.
    std::string out = "\n";
    // Taken after the leading line feed, so that line lengths count from 0.
    size_t lineStart = out.size();
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find(' ', pos);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(pos, end - pos);
        // The 1 is the space before the word: after 90 characters a word of 5 makes 96 and stays,
        // one of 6 makes 97 and starts a new line. The first test keeps a word longer than a whole
        // line from leaving an empty line before it.
        if (out.size() > lineStart && out.size() - lineStart + 1 + word.size() > 96) {
            out += '\n';
            lineStart = out.size();
        } else if (out.size() > lineStart) {
            out += ' ';
        }
        out += word;
        // Steps over the space. After the last word, where `end` is the text's size, this puts pos
        // past the end and the loop stops.
        pos = end + 1;
    }
    return out + "\n";
}

#ifndef VESKO_VERSION
// Used only when the build does not define the macro itself. A definition has to be a C string, as
// versionText appends it to a std::string.
#define VESKO_VERSION "unknown"
#endif
#ifndef VESKO_GIT_DESCRIBE
#define VESKO_GIT_DESCRIBE ""
#endif

std::string versionText(const std::string& programName) {
    std::string text = programName + " (vesko) " + VESKO_VERSION;
    if (std::strlen(VESKO_GIT_DESCRIBE) > 0) text += std::string(", source ") + VESKO_GIT_DESCRIBE;
    return text + "\n";
}

// Options are stored as they are read, so after an error, --help or --version `options` may be
// partly filled in. For an option that holds one value, the last use wins.
ParseResult parseRunOptions(int argc, char** argv, RunOptions& options, Program program) {
    ParseResult r;
    // Captures `r` by reference and returns a copy of it, so every error can leave the function in
    // one statement.
    auto fail = [&](std::string message) {
        r.kind = ParseResult::Error;
        r.error = std::move(message);
        return r;
    };
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        // Tells "--vcd=" from "--vcd": the first has a value, though an empty one, and must not
        // take the next argument for it.
        bool hasInline = false;
        if (arg.rfind("--", 0) == 0) {
            auto eq = arg.find('=');
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                hasInline = true;
            }
        }
        // Returns at once, with nothing after it looked at; an error in an earlier argument has
        // already been returned by then.
        if (arg == "--help" || arg == "-h") {
            r.kind = ParseResult::Help;
            return r;
        }
        if (arg == "--version") {
            r.kind = ParseResult::Version;
            return r;
        }
        const OptionSpec* spec = nullptr;
        for (const OptionSpec& o : table()) {
            // An option of another program is not matched, so it is reported as unknown instead of
            // being accepted and ignored.
            if (arg == o.name && (o.programs & program) != 0) spec = &o;
        }
        if (spec == nullptr) {
            // A lone "-" has size 1 and counts as a plain argument, not as an option.
            if (arg.size() > 1 && arg[0] == '-') return fail("unknown option '" + arg + "' (try --help)");
            if (program != kImage) return fail("unexpected argument '" + arg + "' (try --help)");
            // Plain arguments are collected in order for the caller, for the image simulator only;
            // options may stand before or after them.
            r.rest.push_back(arg);
            continue;
        }
        const std::string needs = arg + " needs " + (spec->needs != nullptr ? spec->needs : "no value");
        if (spec->value == nullptr) {
            if (hasInline) return fail(arg + " takes no value, got '" + value + "'");
        } else if (!hasInline) {
            if (i + 1 >= argc) return fail(needs);
            // The next argument is taken whatever it looks like, which is what lets "--serial-in
            // -" name standard input. Moving `i` on keeps it from being read again as an option.
            value = argv[++i];
        }
        // Tested before the setter runs, so a setter meets an empty value only if its row has
        // acceptsEmpty.
        if (spec->value != nullptr && value.empty() && !spec->acceptsEmpty) return fail(needs);
        if (!spec->set(options, value)) return fail(spec->showsGot ? needs + ", got '" + value + "'" : needs);
    }
    // The clashes are checked after the loop, so the order of the options does not matter. A
    // scenario that writes to UART1 is checked in Run::open instead, as that is known only once
    // its file is loaded.
    if (options.serialPty && options.serialIn) {
        return fail("--serial-pty and --serial-in both feed UART1; give one");
    }
    if (options.serialTcp && (options.serialPty || options.serialIn)) {
        // --serial-pty together with --serial-in has been refused above, so just one of the two is
        // set here and the message names the right one.
        return fail(std::string("--serial-tcp and ") + (options.serialPty ? "--serial-pty" : "--serial-in") +
                    " both feed UART1; give one");
    }
    // -s and -S pass through the same fields, so "-S" without "-s" or --gdb ends here as well.
    if (options.gdbWait && options.gdbPort < 0) return fail("--gdb-wait needs --gdb PORT");
    return r;
}

}  // namespace sim
