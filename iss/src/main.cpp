// vesko-sim: runs a program image (ELF or Intel HEX) on the instruction-set
// simulator, on the same board model and with the same command line as the
// program executables, plus an instruction trace and loop skipping control.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "iss/debug_target.h"
#include "iss/image.h"
#include "iss/machine.h"
#include "sim/run.h"

namespace {

const char* const kName = "vesko-sim";

constexpr uint8_t kPowerUpRam = 0xA5;

std::string usage() {
    return std::string("usage: ") + kName +
           " run IMAGE [options]\n"
           "Runs a program image (ELF or Intel HEX) on the PIC32MX320F128H simulator, from reset.\n\n" +
           sim::runOptionsHelp(sim::kImage) + sim::exitStatusHelp(sim::kImage);
}

int fail(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", kName, message.c_str());
    return sim::kExitUsage;
}

// The image's symbols, read when a trace or a fault report first needs
// them; a symbol table that cannot be read is said once, on a line.
const std::vector<iss::ImageSymbol>& symbolsOf(const iss::Image& image) {
    static bool told = false;
    const std::vector<iss::ImageSymbol>& symbols = image.symbols();
    if (auto error = image.symbolError(); error && !told) {
        told = true;
        std::fprintf(stderr, "%s: %s (no function names)\n", kName, error->c_str());
    }
    return symbols;
}

}  // namespace

int main(int argc, char** argv) {
    sim::RunOptions options;
    sim::ParseResult parsed = sim::parseRunOptions(argc, argv, options, sim::kImage);
    if (parsed.kind == sim::ParseResult::Help) {
        std::printf("%s", usage().c_str());
        return 0;
    }
    if (parsed.kind == sim::ParseResult::Version) {
        std::printf("%s", sim::versionText(kName).c_str());
        return 0;
    }
    if (parsed.kind == sim::ParseResult::Error) return fail(parsed.error);
    if (parsed.rest.empty()) return fail("missing command (try --help)");
    if (parsed.rest[0] != "run") return fail("unknown command '" + parsed.rest[0] + "' (try --help)");
    if (parsed.rest.size() < 2) return fail("run needs an image file (try --help)");
    if (parsed.rest.size() > 2) return fail("unexpected argument '" + parsed.rest[2] + "' (try --help)");

    iss::Image image;
    if (auto error = iss::readImage(parsed.rest[1], image)) return fail(*error);

    sim::Run run(kName, options);
    if (auto error = run.open()) return fail(*error);
    iss::Machine machine(run.board());
    // RAM holds no known value at power-up: a pattern, not zeros, so that a
    // program relying on RAM it did not set up shows it.
    std::fill(machine.ram.begin(), machine.ram.end(), kPowerUpRam);
    if (auto error = machine.load(image)) return fail(parsed.rest[1] + ": " + *error);

    FILE* traceOut = nullptr;
    const std::string traceFile = options.trace.value_or("");
    if (options.trace) {
        traceOut = traceFile == "-" ? stdout : std::fopen(traceFile.c_str(), "w");
        if (traceOut == nullptr) return fail("cannot write " + traceFile + ": " + std::strerror(errno));
        // Each line's address with the symbol holding it: "9d000104 <OledDrawChar+0x1c>: ...".
        const std::vector<iss::ImageSymbol>& symbols = symbolsOf(image);
        machine.cpu.trace = [traceOut, &symbols](const std::string& line) {
            std::string where;
            if (!symbols.empty() && line.size() > 9 && line[8] == ':') {
                where = iss::symbolize(symbols, static_cast<uint32_t>(std::strtoul(line.substr(0, 8).c_str(), nullptr, 16)));
            }
            if (where.empty()) {
                std::fprintf(traceOut, "%s\n", line.c_str());
            } else {
                std::fprintf(traceOut, "%.8s %s%s\n", line.c_str(), where.c_str(), line.c_str() + 8);
            }
        };
        machine.cpu.traceLimit = options.traceLimit;
    }
    machine.cpu.skipLoops = !options.noSkip;
    if (options.engine == "interpret") machine.cpu.engine = iss::Engine::Interpret;
    run.coreStatusCause = [&machine] { return std::make_pair(machine.cpu.cp0.status, machine.cpu.cp0.cause); };
    // The board time's line gives the cycles: the core's count is the same clock.
    run.reporters.push_back([&machine](sim::Run&) {
        return "instructions executed: " + std::to_string(machine.cpu.instructions) + " (" +
               std::to_string(machine.cpu.skippedInstructions) + " of them in skipped waiting loops), " +
               "exceptions taken: " + std::to_string(machine.cpu.exceptionsTaken);
    });
    run.reportFigures = [&machine] {
        return std::vector<std::pair<std::string, uint64_t>>{
            {"instructions", machine.cpu.instructions},
            {"skipped_instructions", machine.cpu.skippedInstructions},
            {"exceptions_taken", machine.cpu.exceptionsTaken},
            {"translated_blocks", machine.cpu.translatedBlocks},
            {"translations", machine.cpu.translationsMade},
            {"translated_code_bytes", machine.cpu.translatedCodeBytes()},
        };
    };

    uint64_t limit = run.timeLimit().value_or(UINT64_MAX);
    iss::Cpu::Stop stop;
    // Pacing, frames and a scenario's end, between slices.
    std::optional<int> ended;
    auto loopPoint = [&run, &ended] { return (ended = run.loopPoint()).has_value(); };
    bool killed = false;
    if (options.gdbPort >= 0) {
        // While a debugger is attached only a limit asked for ends the run.
        uint64_t attachedLimit = options.timeLimitGiven || options.runForSeconds ? limit : UINT64_MAX;
        iss::DebuggerRun d =
            iss::runUnderDebugger(machine, limit, attachedLimit, options.gdbPort, options.gdbWait, kName);
        if (d.end == iss::DebuggerRun::End::Failed) return sim::kExitUsage;
        stop = d.stop;
        killed = d.end == iss::DebuggerRun::End::Killed;
    } else if (!options.failTexts.empty() || run.hasScenario()) {
        // In slices, each ending where the serial line may have finished a
        // --fail-text text: the run ends within a slice of it.
        constexpr uint64_t kSlice = 8'000;  // 0.1 ms of board time, about a byte time
        do {
            stop = machine.cpu.run(std::min(limit, machine.cpu.cycles + kSlice));
        } while (stop != iss::Cpu::Stop::Halted && machine.cpu.cycles < limit && !run.failTextSeen() &&
                 !sim::Run::stopStatus() && !loopPoint());
    } else {
        // In slices of 1 ms of board time: Ctrl-C and SIGTERM end the run
        // at the end of the slice they come in.
        constexpr uint64_t kStopSlice = 80'000;
        do {
            stop = machine.cpu.run(std::min(limit, machine.cpu.cycles + kStopSlice));
        } while (stop != iss::Cpu::Stop::Halted && machine.cpu.cycles < limit && !sim::Run::stopStatus() &&
                 !loopPoint());
    }
    // An exception the program had no handler for (the core halted inside
    // it, or it faulted again before its eret): a fault in the program.
    if (const auto& fault = machine.cpu.firstFault; fault && !killed) {
        // The function it happened in, on a line of its own after the first.
        std::string report = iss::faultReport(*fault);
        if (std::string where = iss::symbolize(symbolsOf(image), fault->pc); !where.empty()) {
            report.insert(std::min(report.find('\n'), report.size()), "\n  in " + where);
        }
        run.setFault(report);
    }
    int status = run.finish(sim::Run::stopStatus() != 0     ? sim::Run::stopStatus()
                            : killed                         ? iss::kExitKilled
                            : ended                          ? *ended
                            : run.failTextSeen()             ? sim::kExitMismatch
                            : stop == iss::Cpu::Stop::Halted ? sim::kExitHalted
                                                             : sim::kExitTimeLimit);
    if (traceOut != nullptr && traceOut != stdout && std::fclose(traceOut) != 0) {
        std::fprintf(stderr, "%s: cannot write %s\n", kName, traceFile.c_str());
        if (status == sim::kExitHalted) status = sim::kExitUsage;
    }
    return status;
}
