#include "sim/run.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "runner/bounded_read.h"
#include "runner/pacing.h"
#include "runner/panel_live.h"
#include "runner/scenario.h"
#include "runner/serial_stream.h"
#include "runner/serial_tcp.h"
#include "sim/panel_picture.h"
#include "sim/stop_signals.h"
#include "sim/vcd.h"
#include "web/web_view.h"

namespace sim {

Run::Run(std::string programName, RunOptions options)
    : programName_(std::move(programName)), options_(std::move(options)) {
    // The panel's picture as it stands when the program stops.
    finishers.push_back([](Run& run) -> std::optional<std::string> {
        if (run.options().panelText) std::fputs(panelText(run.panel()).c_str(), stderr);
        if (run.options().panelPng) return writePanelPng(run.panel(), *run.options().panelPng, run.options().panelScale);
        return std::nullopt;
    });
}

Run::~Run() {
    if (serialLog_ != nullptr) std::fclose(serialLog_);
    if (spiLog_ != nullptr) std::fclose(spiLog_);
}

std::optional<std::string> Run::open() {
    // Every output file writable before the program starts.
    if (auto error = checkOutputPaths(options_)) return error;
    // A reader that goes away early (| head) must not kill the run before
    // its other outputs are written: the write fails with EPIPE instead.
    std::signal(SIGPIPE, SIG_IGN);
    // Ctrl-C and SIGTERM end the run where it next returns to its loop.
    catchStopSignals();
    auto note = [this](const std::string& line) {
        std::fprintf(stderr, "%s: %s\n", programName_.c_str(), line.c_str());
        std::fflush(stderr);
    };
    if (!(options_.serialOut == "-" && (options_.serialPty || options_.serialTcp))) {  // else the client takes it
        if (auto error = serialOut_.open(options_.serialOut)) return error;
    }
    if (options_.serialIn) {
        // Standard input, a FIFO or a terminal is a stream, read as the
        // program receives; a file is read whole now (bounded), so that a
        // read error shows before the run.
        bool stream = true;
        if (*options_.serialIn == "-" || isStreamInput(*options_.serialIn)) {
            serialIn_ = std::make_unique<SerialStream>();
            if (auto error = serialIn_->open(*options_.serialIn)) return error;
            serialIn_->beforeWait = [this] { flushSerialOut(); };  // a prompt shows before the wait for its answer
            serialIn_->note = note;
            liveConsole_ = serialIn_->terminal();
            if (liveConsole_) note("serial console on this terminal (Ctrl-A x ends the run, Ctrl-A h: keys)");
        } else {
            stream = false;
            if (auto error = readFileBounded(*options_.serialIn, kMaxSerialFileBytes, inputBytes_)) return error;
        }
        board_.uart1.setHostSource([this, stream]() -> Uart::HostInput {
            // Only polls while nothing is being sent may be a wait for input.
            if (stream) return serialIn_->next(!board_.uart1.transmitting());
            if (inputPos_ >= inputBytes_.size()) return {Uart::HostInput::End};
            return {Uart::HostInput::Byte, inputBytes_[inputPos_++]};
        });
    }
    if (options_.serialPty) {
        auto pty = std::make_unique<SerialPty>();
        if (auto error = pty->open()) return error;
        port_ = std::move(pty);
    }
    if (options_.serialTcp) {
        auto tcp = std::make_unique<SerialTcp>();
        if (auto error = tcp->open(*options_.serialTcp)) return error;
        port_ = std::move(tcp);
    }
    if (port_) {
        port_->setCrLf(options_.serialCrLf);
        port_->note = note;
        port_->beforeWait = [this] { flushSerialOut(); };
        note("serial port on " + port_->name());
        // The program polls the receiver's status for its transmitter too: only
        // polls while nothing is being sent may be a wait for input.
        board_.uart1.setHostSource([this] { return port_->next(!board_.uart1.transmitting()); });
    }
    if (options_.expectSerial) {
        if (auto error = readFileBounded(*options_.expectSerial, kMaxSerialFileBytes, expectedSerial_)) return error;
    }
    if (options_.expectPanel) {
        if (auto error = readPanelPng(*options_.expectPanel, expectedPanel_)) return error;
    }
    if (options_.scenario) {
        scenario_ = std::make_unique<Scenario>();
        if (auto error = Scenario::load(*options_.scenario, *scenario_)) return error;
        if (scenario_->writesSerial() && (options_.serialIn || options_.serialPty)) {
            return "the scenario writes to UART1, and so does " +
                   std::string(options_.serialIn ? "--serial-in" : "--serial-pty") + ": give one";
        }
        if (scenario_->writesSerial()) {
            // Its bytes come in at their board time (Uart::inject); while some
            // are still to come the line is a live source with nothing yet, so
            // that a program sleeping until it receives is waiting, not halted.
            board_.uart1.setHostSource([this]() -> Uart::HostInput {
                return {scenario_->mayWriteSerial() ? Uart::HostInput::NotYet : Uart::HostInput::End};
            });
        }
    }
    if (options_.panelLive) {
        panelLive_ = std::make_unique<PanelLive>();
        bool drawing = false;
        if (auto error = panelLive_->open(options_.panelLiveTo, options_.panelLiveForce, drawing, note)) return error;
        if (drawing) {
            frameListeners.push_back(
                [this](const Panel& panel, const std::vector<uint8_t>&) { panelLive_->draw(panel, board_.clock.now()); });
        }
    }
    if (options_.webPort) {
        // Typed bytes feed UART1 unless another source does.
        const bool input = !options_.serialIn && !port_ && !(scenario_ && scenario_->writesSerial());
        web_ = std::make_unique<WebView>();
        if (auto error = web_->open(*options_.webPort, input, programName_)) return error;
        note("web view on http://127.0.0.1:" + std::to_string(web_->port()) + "/");
        frameListeners.push_back([this](const Panel&, const std::vector<uint8_t>& picture) { web_->frame(picture); });
        if (input) board_.uart1.setHostSource([this] { return web_->nextInput(); });
    }
    if (options_.spiLog) {
        // Opened now, so that an unwritable file stops the run before it starts.
        spiLog_ = std::fopen(options_.spiLog->c_str(), "w");
        if (spiLog_ == nullptr) return "cannot write " + *options_.spiLog + ": " + std::strerror(errno);
        panel_.recordStream();
    }
    if (options_.serialLog) {
        serialLog_ = std::fopen(options_.serialLog->c_str(), "w");
        if (serialLog_ == nullptr) return "cannot write " + *options_.serialLog + ": " + std::strerror(errno);
    }
    // The outside of the board: pins and voltages from the command line,
    // those of time 0 before the program's first instruction.
    for (const RunOptions::PinDrive& d : options_.pinDrives) {
        const Cycles at = cyclesFromSeconds(d.atSeconds);
        auto pin = Board::parsePin(d.pin);
        if (at == 0 && pin) {
            if (d.level < 0) board_.port(pin->port).release(pin->pin);
            else board_.port(pin->port).drive(pin->pin, d.level == 1);
        } else if (d.level < 0) {
            board_.releasePin(d.pin, at);
        } else {
            board_.drivePin(d.pin, d.level == 1, at);
        }
    }
    for (const RunOptions::VoltageChange& v : options_.voltages) {
        const Cycles at = cyclesFromSeconds(v.atSeconds);
        if (at == 0) board_.adc.setVoltage(v.channel, v.volts);
        else board_.setVoltageAt(v.channel, v.volts, at);
    }
    if (options_.vcd) recordForVcd(board_);
    for (const std::string& text : options_.expectTexts) expectTexts_.emplace_back(text);
    for (const std::string& text : options_.failTexts) failTexts_.emplace_back(text);
    board_.uart1.onTransmit = [this](const SerialFrame& f) {
        // Each byte leaves for the host as its stop bit ends; nothing of it
        // is kept that no option asked for.
        if (port_) port_->send(f.value);
        if (web_) web_->serialByte(f.value);
        serialOut_.put(f.value);
        if (serialLog_ != nullptr) {
            std::fprintf(serialLog_, "%.4f %.4f 0x%02X\n", microsFromCycles(f.start), microsFromCycles(f.end), f.value);
        }
        if (options_.expectSerial && !serialDifference_) {
            uint64_t i = board_.uart1.sentCount() - 1;
            if (i < expectedSerial_.size()) {
                if (expectedSerial_[i] != f.value) serialDifference_ = std::make_pair(i, f.value);
            } else if (i == expectedSerial_.size()) {
                serialExtra_ = f.value;
            }
        }
        for (TextWatch& w : expectTexts_) w.feed(f.value);
        if (scenario_) scenario_->serialByte(f.value);
        for (TextWatch& w : failTexts_) {
            if (w.feed(f.value) && !failTextSeen_) {
                failTextSeen_ = w.text();
                if (onFailText) onFailText();
            }
        }
    };
    board_.onWarning = [this](const Warning& w) { showWarning(w); };
    if (scenario_) {
        // Its first steps now, before the program's first instruction.
        scenario_->start(board_, panel_, [this] {
            if (scenario_->failed()) requestEnd(kExitMismatch);
            else if (!options_.runForSeconds) requestEnd(kExitHalted);
        });
    }
    if (options_.realtime) {
        pacer_ = std::make_unique<RealtimePacer>();
        pacer_->start(board_.clock.now());
    }
    return std::nullopt;
}

void Run::requestEnd(int status) {
    if (endStatus_) return;
    endStatus_ = status;
    if (onLoopPointMoved) onLoopPointMoved();
}

Cycles Run::nextLoopPoint() const {
    if (endStatus_) return 0;
    if (pacer_ || !frameListeners.empty()) return lastLoopPoint_ + kLoopPointCycles;
    return UINT64_MAX;
}

std::optional<int> Run::loopPoint() {
    const Cycles now = board_.clock.now();
    lastLoopPoint_ = now;
    if (endStatus_) return endStatus_;
    if (pacer_) pacer_->pace(now);
    if (!frameListeners.empty()) sendFrame(false);
    if (web_) web_->atLoopPoint(board_);
    return std::nullopt;
}

void Run::sendFrame(bool atEnd) {
    // The picture is looked at once a frame time at most, and handed on when it changed.
    const auto wall = std::chrono::steady_clock::now();
    if (!atEnd && frameSent_ && wall - lastFrameCheck_ < std::chrono::microseconds(1'000'000 / kFramesPerSecond)) {
        return;
    }
    lastFrameCheck_ = wall;
    std::vector<uint8_t> picture = panel_.picture();
    if (frameSent_ && picture == lastFrame_) return;
    lastFrame_ = std::move(picture);
    frameSent_ = true;
    for (auto& listener : frameListeners) listener(panel_, lastFrame_);
}

// A scenario still under way as the run ends. A program that halted cannot
// change anything more: the board runs on (to the time limit) while steps
// handed to it ahead of their time, delays and timeouts may still end the
// scenario, as they do on a target that idles there. Any step still under
// way then fails.
void Run::endScenario(int status, bool ranFor) {
    if (!scenario_ || !scenario_->running()) return;
    const std::optional<Cycles> limit = timeLimit();
    if (status == kExitHalted && limit) {
        while (scenario_->running()) {
            std::optional<Cycles> next = board_.clock.nextEvent();
            if (!next || *next > *limit) break;
            board_.clock.advanceTo(*next);
        }
    }
    if (!scenario_->running()) return;
    if (ranFor) scenario_->failNow("the run ended at --run-for's time");
    else if (status == kExitHalted) scenario_->failNow("the program halted");
    else if (status == kExitTimeLimit) scenario_->failNow("the run's time limit was reached");
}

void Run::showWarning(const Warning& w) {
    if (w.occurrence <= kShownWarningsPerKind) {
        std::fprintf(stderr, "%s\n", formatWarning(w).c_str());
    } else if (w.occurrence == kShownWarningsPerKind + 1) {
        std::fprintf(stderr, "%s: further %s warnings like \"%s\" are only counted\n", programName_.c_str(),
                     w.source.c_str(), warningPattern(w.message).c_str());
    }
}

void Run::summarizeWarnings() {
    const auto& kinds = board_.warningKinds();
    for (const WarningKind& k : kinds) {
        if (options_.report) {
            std::fprintf(stderr, "  %llu x %s: %s\n", static_cast<unsigned long long>(k.count), k.first.source.c_str(),
                         warningPattern(k.first.message).c_str());
        } else if (k.count > kShownWarningsPerKind) {
            std::fprintf(stderr, "%s: %llu %s warnings like \"%s\" in all\n", programName_.c_str(),
                         static_cast<unsigned long long>(k.count), k.first.source.c_str(),
                         warningPattern(k.first.message).c_str());
        }
    }
}

namespace {
// A text for a one-line message: a line end, a tab, a quote and any other
// byte that is not printable ASCII escaped C-style.
std::string quotedText(const std::string& text) {
    std::string out;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += ch;
        }
    }
    return out;
}
}  // namespace

// The run's exit status as the end's checks leave it: a failure prints its
// line and gives its status to a run that would have passed (a halted one;
// for the checks of what the program sent, one stopped by its time limit
// too).
struct Run::Verdict {
    const std::string& program;
    int result;
    void fail(const std::string& line, int failStatus, bool afterTimeLimitToo = false) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), line.c_str());
        if (result == kExitHalted || (afterTimeLimitToo && result == kExitTimeLimit)) result = failStatus;
    }
};

int Run::finish(int status) {
    // --run-for's time reached (and not a shorter --time-limit): the end the
    // run asked for, with nothing settled beyond it.
    bool ranFor = status == kExitTimeLimit && options_.runForSeconds &&
                  board_.clock.now() >= cyclesFromSeconds(*options_.runForSeconds);
    if (ranFor) {
        status = kExitHalted;
    } else if (status == kExitHalted) {
        board_.settle();
    }
    endScenario(status, ranFor);
    const int stoppedBy = status >= 128 ? status - 128 : 0;
    closeLiveOutputs(stoppedBy);
    Verdict verdict{programName_, status};
    writeOutputs(verdict);
    checkExpectations(verdict);
    writeLogs(verdict);
    printEnd(status, stoppedBy);
    summarizeWarnings();
    int result = verdict.result;
    if (fault_) {
        std::fprintf(stderr, "%s: fault: %s\n", programName_.c_str(), fault_->c_str());
        if (result != kExitUsage) result = kExitFault;
    }
    if (options_.reportJson) {
        if (auto error = writeJsonReport(result, status, ranFor)) {
            std::fprintf(stderr, "%s: %s\n", programName_.c_str(), error->c_str());
            if (result == kExitHalted) result = kExitUsage;
        }
    }
    std::fflush(stderr);
    return result;
}

// What shows the run as it goes (the pacing, frames, the live panel, the web
// view, the serial line) ends with it.
void Run::closeLiveOutputs(int stoppedBy) {
    if (pacer_) pacer_->pace(board_.clock.now());  // the last stretch too
    if (!frameListeners.empty()) sendFrame(true);
    if (panelLive_) panelLive_->close();
    if (web_) web_->close(board_);
    serialOut_.close();
    // What the program sent is lost when the terminal closes: give a
    // client the chance to read it (or to come for it). Stopped from
    // outside, only a client already there is waited for, briefly.
    if (port_) port_->drain(stoppedBy ? 0.5 : 2.0, stoppedBy == 0);
    if (options_.serialPty && !stoppedBy && port_) {
        // The terminal program stays connected to the halted board until its
        // user leaves it (or Ctrl-C): closing the terminal under it is an error there.
        port_->holdWhileConnected([] { return stopSignal() != 0; });
    }
    if (serialIn_) serialIn_->restore();
}

// The serial output's fate, and the files written as the run ends.
void Run::writeOutputs(Verdict& verdict) {
    if (serialOut_.readerClosed()) {
        verdict.fail(options_.serialOut == "-"
                         ? "standard output closed: the serial output was cut short"
                         : "cannot write the serial output to " + options_.serialOut + ": its reader closed it",
                     kExitUsage);
    } else if (serialOut_.failed()) {
        verdict.fail("cannot write the serial output to " + options_.serialOut, kExitUsage);
    }
    if (serialLog_ != nullptr) {
        bool ok = std::ferror(serialLog_) == 0;
        ok = std::fclose(serialLog_) == 0 && ok;
        serialLog_ = nullptr;
        if (!ok) verdict.fail("cannot write " + *options_.serialLog, kExitUsage);
    }
    if (options_.registers) {
        if (auto error = writeRegisters()) verdict.fail(*error, kExitUsage);
    }
    if (options_.vcd) {
        if (auto error = writeVcd(board_, *options_.vcd)) verdict.fail(*error, kExitUsage);
    }
}

// --expect-serial, --expect-panel, --expect-text, --fail-text and the scenario.
void Run::checkExpectations(Verdict& verdict) {
    if (options_.expectSerial) {
        if (auto difference = compareSerial()) verdict.fail(*difference, kExitMismatch);
    }
    if (options_.expectPanel) {
        if (auto difference = comparePanelPictures(expectedPanel_, panel_.picture(), *options_.expectPanel)) {
            verdict.fail(*difference, kExitMismatch);
        }
    }
    for (const TextWatch& w : expectTexts_) {
        if (!w.seen()) {
            verdict.fail("the serial output never contained \"" + quotedText(w.text()) + "\" (--expect-text)",
                         kExitMismatch);
        }
    }
    if (failTextSeen_) {
        char at[32];
        std::snprintf(at, sizeof at, "%.6f", secondsFromCycles(board_.clock.now()));
        verdict.fail("the serial output contained \"" + quotedText(*failTextSeen_) + "\" (--fail-text) at " + at +
                         " s board time",
                     kExitMismatch, true);
    }
    if (scenario_ && scenario_->failed()) verdict.fail(scenario_->failureLine(), kExitMismatch, true);
}

// The panel's log, and what the tools hooked to the run write.
void Run::writeLogs(Verdict& verdict) {
    if (spiLog_ != nullptr) {
        const std::string text = panel_.streamText();
        bool ok = std::fwrite(text.data(), 1, text.size(), spiLog_) == text.size();
        ok = std::fclose(spiLog_) == 0 && ok;
        spiLog_ = nullptr;
        if (!ok) verdict.fail("cannot write " + *options_.spiLog, kExitUsage);
    }
    for (auto& f : finishers) {
        if (auto error = f(*this)) verdict.fail(*error, kExitUsage);
    }
}

// How the run ended, and --report's figures.
void Run::printEnd(int status, int stoppedBy) {
    if (status == kExitTimeLimit) {
        std::fprintf(stderr, "%s: time limit of %g s board time reached, program stopped\n", programName_.c_str(),
                     options_.timeLimitSeconds);
    }
    if (stoppedBy) {
        const char* name = stoppedBy == SIGINT    ? "SIGINT"
                           : stoppedBy == SIGTERM ? "SIGTERM"
                           : stoppedBy == SIGHUP  ? "SIGHUP"
                                                  : "a signal";
        std::fprintf(stderr, "%s: stopped by %s at %.6f s board time\n", programName_.c_str(), name,
                     secondsFromCycles(board_.clock.now()));
    }
    if (!options_.report) return;
    Cycles now = board_.clock.now();
    std::fprintf(stderr, "board time: %.6f ms (%llu cycles)\n", secondsFromCycles(now) * 1e3,
                 static_cast<unsigned long long>(now));
    std::fprintf(stderr, "serial bytes sent: %llu\n", static_cast<unsigned long long>(board_.uart1.sentCount()));
    for (auto& r : reporters) {
        std::fprintf(stderr, "%s\n", r(*this).c_str());
    }
    std::fprintf(stderr, "warnings: %llu\n", static_cast<unsigned long long>(board_.warningCount()));
    if (scenario_) {
        size_t passed = 0;
        for (const Scenario::Result& r : scenario_->results()) passed += r.outcome == Scenario::Outcome::Passed;
        std::fprintf(stderr, "scenario: %zu of %zu steps passed\n", passed, scenario_->steps().size());
    }
    if (pacer_) {
        std::fprintf(stderr, "realtime: %.6f s board time in %.6f s wall time (largest lag %.3f ms)\n",
                     secondsFromCycles(board_.clock.now()), pacer_->wallSeconds(), pacer_->largestLag() * 1e3);
    }
    if (panelLive_) {
        std::fprintf(stderr, "panel redraws: %llu\n", static_cast<unsigned long long>(panelLive_->redraws()));
    }
}

namespace {
// A JSON string: quotes, backslashes and control characters escaped; bytes
// that are not UTF-8 as \u00XX (the serial line carries any byte).
std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        char buf[8];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // A well-formed UTF-8 sequence is kept, anything else escaped.
            size_t n = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
            bool ok = n > 0 && i + n <= text.size();
            for (size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
            if (ok) {
                out.append(text, i, n);
                i += n - 1;
            } else {
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            }
        }
    }
    return out + "\"";
}

const char* outcomeReason(int status, int requested, bool ranFor, bool failText, bool fault) {
    if (status >= 128) return "signal";
    switch (status) {
        case kExitHalted: return ranFor ? "run-for" : "halted";
        case kExitMismatch: return failText ? "fail-text" : "expect";
        case kExitUsage: return "output";
        case kExitTimeLimit: return "time-limit";
        case kExitFault: return fault || requested == kExitFault ? "fault" : "unknown";
        case 5: return "killed";  // by the debugger
        default: return "unknown";
    }
}
}  // namespace

std::optional<std::string> Run::writeJsonReport(int status, int requested, bool ranFor) const {
    const Cycles now = board_.clock.now();
    std::string j = "{\n";
    auto field = [&j](const std::string& name, const std::string& value) {
        if (j.size() > 2) j += ",\n";
        j += "  " + jsonString(name) + ": " + value;
    };
    auto number = [](uint64_t v) { return std::to_string(v); };
    field("program", jsonString(programName_));
    field("status", std::to_string(status));
    field("reason", jsonString(status == kExitMismatch && scenario_ && scenario_->failed()
                                   ? "scenario"
                                   : outcomeReason(status, requested, ranFor, failTextSeen_.has_value(),
                                                   fault_.has_value())));
    if (status >= 128) field("signal", std::to_string(status - 128));
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.9f", secondsFromCycles(now));
    field("board_time_s", seconds);
    field("cycles", number(now));
    if (reportFigures) {
        for (const auto& [name, value] : reportFigures()) field(name, number(value));
    }
    field("serial_bytes", number(board_.uart1.sentCount()));
    field("warnings", number(board_.warningCount()));
    std::string kinds = "[";
    for (const WarningKind& k : board_.warningKinds()) {
        if (kinds.size() > 1) kinds += ",";
        kinds += "\n    {\"source\": " + jsonString(k.first.source) + ", \"message\": " +
                 jsonString(warningPattern(k.first.message)) + ", \"count\": " + number(k.count) + "}";
    }
    field("warning_kinds", kinds.size() > 1 ? kinds + "\n  ]" : "[]");
    std::string expected = "[";
    for (const TextWatch& w : expectTexts_) {
        if (expected.size() > 1) expected += ", ";
        expected += "{\"text\": " + jsonString(w.text()) + ", \"seen\": " + (w.seen() ? "true" : "false") + "}";
    }
    field("expect_text", expected + "]");
    field("fail_text", failTextSeen_ ? jsonString(*failTextSeen_) : "null");
    field("fault", fault_ ? jsonString(*fault_) : "null");
    if (scenario_) field("scenario", scenario_->resultsJson());
    j += "\n}\n";
    FILE* f = std::fopen(options_.reportJson->c_str(), "w");
    if (f == nullptr) return "cannot write " + *options_.reportJson + ": " + std::strerror(errno);
    bool ok = std::fwrite(j.data(), 1, j.size(), f) == j.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok) return "cannot write " + *options_.reportJson;
    return std::nullopt;
}

int Run::stopStatus() {
    int signal = stopSignal();
    return signal != 0 ? exitStatusForSignal(signal) : 0;
}

namespace {
std::string describeByte(int b) {
    char buf[32];
    if (b >= 0x20 && b < 0x7F) {
        std::snprintf(buf, sizeof buf, "0x%02X '%c'", b, b);
    } else {
        std::snprintf(buf, sizeof buf, "0x%02X", b);
    }
    return buf;
}
}  // namespace

std::optional<std::string> Run::writeRegisters() const {
    FILE* f = std::fopen(options_.registers->c_str(), "w");
    if (f == nullptr) return "cannot write " + *options_.registers + ": " + std::strerror(errno);
    auto [status, cause] =
        coreStatusCause ? coreStatusCause() : std::make_pair(board_.core.status, board_.core.cause);
    std::fprintf(f, "Status 0x%08X\nCause 0x%08X\n", status, cause);
    for (const Peripheral* p : board_.peripherals()) {
        auto regs = p->registers();
        for (size_t i = 0; i < regs.size(); ++i) {
            std::fprintf(f, "%s 0x%08X\n", regs[i].name.c_str(), p->peek(i));
        }
    }
    if (std::fclose(f) != 0) return "cannot write " + *options_.registers;
    return std::nullopt;
}

std::optional<std::string> Run::compareSerial() const {
    const uint64_t sent = board_.uart1.sentCount();
    if (serialDifference_) {
        auto [i, got] = *serialDifference_;
        return "serial output differs from " + *options_.expectSerial + " at byte " + std::to_string(i) +
               ": expected " + describeByte(expectedSerial_[i]) + ", got " + describeByte(got);
    }
    if (sent < expectedSerial_.size()) {
        return "serial output ended after " + std::to_string(sent) + " bytes; " + *options_.expectSerial + " has " +
               std::to_string(expectedSerial_.size()) + " (next expected " + describeByte(expectedSerial_[sent]) + ")";
    }
    if (sent > expectedSerial_.size()) {
        return "serial output has " + std::to_string(sent - expectedSerial_.size()) + " bytes more than " +
               *options_.expectSerial + ", from byte " + std::to_string(expectedSerial_.size()) + " (" +
               describeByte(*serialExtra_) + ")";
    }
    return std::nullopt;
}

}  // namespace sim
