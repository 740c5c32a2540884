#include "sim/run_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace sim {

namespace {
bool parseNumber(const std::string& text, double& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(text.c_str(), &end);
    if (errno != 0 || end == nullptr || *end != '\0' || !std::isfinite(v)) return false;
    out = v;
    return true;
}
}  // namespace

std::string runOptionsHelp() {
    return "  --serial-out FILE     write what UART1 sends to FILE (default: standard output)\n"
           "  --serial-in FILE      feed FILE to UART1's receiver at the line rate ('-': standard input;\n"
           "                        a FIFO or a terminal is read as the program receives; default:\n"
           "                        nothing arrives)\n"
           "  --serial-pty          put UART1 on a pseudo-terminal (its path is printed on standard error)\n"
           "  --time-limit SECONDS  stop after this much board time, status 3 (default 10; none with\n"
           "                        --serial-pty)\n"
"  --run-for SECONDS     end the run with status 0 after this much board time, writing every\n"
           "                        output as at a halt (programs that run forever; --time-limit, if\n"
           "                        given and shorter, still ends it first with status 3)\n"
           "  --serial-log FILE     write every UART1 frame sent as 'start_us end_us 0xHH' lines\n"
           "  --report              print board time and bytes sent on standard error at the end\n"
           "  --panel FILE.png      write the panel picture when the program halts\n"
           "  --panel-scale N       pixels per panel pixel in the PNG (default 4)\n"
           "  --panel-text          print the panel picture on standard error\n"
           "  --registers FILE      write every peripheral register and Status/Cause when the run ends\n"
           "  --vcd FILE            write the serial, SPI and panel lines as a waveform (Value Change Dump)\n"
           "  --expect-serial FILE  succeed only if the serial output equals FILE; else show the first difference\n"
           "  --spi-log FILE        write the panel link as the controller decoded it: commands by name,\n"
           "                        data runs with page and columns, line changes and warnings, timed\n"
           "  --expect-panel FILE.png\n"
           "                        succeed only if the final panel picture matches FILE.png (as --panel\n"
           "                        writes it at any scale, or any 128x32 PNG: brighter than half is lit);\n"
           "                        else show the first differing pixel and both pictures\n"
           "  --help                show this text\n";
}

ParseResult parseRunOptions(int argc, char** argv, RunOptions& options, bool allowPositional) {
    ParseResult r;
    auto fail = [&](std::string message) {
        r.kind = ParseResult::Error;
        r.error = std::move(message);
        return r;
    };
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool hasInline = false;
        if (arg.rfind("--", 0) == 0) {
            auto eq = arg.find('=');
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                hasInline = true;
            }
        }
        auto needValue = [&](std::string& out) -> bool {
            if (hasInline) {
                out = value;
                return true;
            }
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        if (arg == "--help" || arg == "-h") {
            r.kind = ParseResult::Help;
            return r;
        } else if (arg == "--serial-out") {
            if (!needValue(options.serialOut)) return fail("--serial-out needs a file name");
        } else if (arg == "--serial-in") {
            std::string v;
            if (!needValue(v)) return fail("--serial-in needs a file name or '-'");
            options.serialIn = v;
        } else if (arg == "--time-limit") {
            std::string v;
            double s = 0;
            if (!needValue(v) || !parseNumber(v, s) || s <= 0 || s > 1e6)
                return fail("--time-limit needs a positive number of seconds, got '" + v + "'");
            options.timeLimitSeconds = s;
            options.timeLimitGiven = true;
        } else if (arg == "--run-for") {
            std::string v;
            double s = 0;
            if (!needValue(v) || !parseNumber(v, s) || s <= 0 || s > 1e6)
                return fail("--run-for needs a positive number of seconds, got '" + v + "'");
            options.runForSeconds = s;
        } else if (arg == "--serial-log") {
            std::string v;
            if (!needValue(v) || v.empty()) return fail("--serial-log needs a file name");
            options.serialLog = v;
        } else if (arg == "--serial-pty") {
            options.serialPty = true;
        } else if (arg == "--registers") {
            std::string v;
            if (!needValue(v) || v.empty()) return fail("--registers needs a file name");
            options.registers = v;
        } else if (arg == "--vcd") {
            std::string v;
            if (!needValue(v) || v.empty()) return fail("--vcd needs a file name");
            options.vcd = v;
        } else if (arg == "--expect-serial") {
            std::string v;
            if (!needValue(v) || v.empty()) return fail("--expect-serial needs a file name");
            options.expectSerial = v;
        } else if (arg == "--spi-log") {
            std::string v;
            if (!needValue(v) || v.empty()) return fail("--spi-log needs a file name");
            options.spiLog = v;
        } else if (arg == "--expect-panel") {
            std::string v;
            if (!needValue(v) || v.empty()) return fail("--expect-panel needs a PNG file name");
            options.expectPanel = v;
        } else if (arg == "--report") {
            options.report = true;
        } else if (arg == "--panel") {
            std::string v;
            if (!needValue(v) || v.empty()) return fail("--panel needs a file name");
            options.panelPng = v;
        } else if (arg == "--panel-scale") {
            std::string v;
            double s = 0;
            if (!needValue(v) || !parseNumber(v, s) || s < 1 || s > 64 || s != std::floor(s))
                return fail("--panel-scale needs a whole number from 1 to 64, got '" + v + "'");
            options.panelScale = static_cast<int>(s);
        } else if (arg == "--panel-text") {
            options.panelText = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return fail("unknown option '" + arg + "' (try --help)");
        } else if (allowPositional) {
            r.rest.push_back(arg);
        } else {
            return fail("unexpected argument '" + arg + "' (try --help)");
        }
    }
    if (options.serialPty && options.serialIn) {
        return fail("--serial-pty and --serial-in both feed UART1; give one");
    }
    return r;
}

}  // namespace sim
