#include "sim/run.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "runner/bounded_read.h"
#include "sim/panel_picture.h"
#include "sim/vcd.h"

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
    if (ownSerialIn_ && serialIn_ != nullptr) std::fclose(serialIn_);
    if (spiLog_ != nullptr) std::fclose(spiLog_);
}

std::optional<std::string> Run::open() {
    // A reader that goes away early (| head) must not kill the run before
    // its other outputs are written: the write fails with EPIPE instead.
    std::signal(SIGPIPE, SIG_IGN);
    if (!(options_.serialOut == "-" && options_.serialPty)) {  // else the terminal takes the output
        if (auto error = serialOut_.open(options_.serialOut)) return error;
    }
    if (options_.serialIn) {
        // Standard input, a FIFO or a terminal is a stream, read as the
        // program receives; a file is read whole now (bounded), so that a
        // read error shows before the run.
        bool stream = true;
        if (*options_.serialIn == "-") {
            serialIn_ = stdin;
        } else if (isStreamInput(*options_.serialIn)) {
            serialIn_ = std::fopen(options_.serialIn->c_str(), "rb");
            if (serialIn_ == nullptr) {
                return "cannot read " + *options_.serialIn + ": " + std::strerror(errno);
            }
            ownSerialIn_ = true;
        } else {
            stream = false;
            if (auto error = readFileBounded(*options_.serialIn, kMaxSerialFileBytes, inputBytes_)) return error;
        }
        board_.uart1.setHostSource([this, stream]() -> Uart::HostInput {
            if (stream) {
                flushSerialOut();  // a prompt shows before the wait for its answer
                int c = std::fgetc(serialIn_);
                if (c == EOF) return {Uart::HostInput::End};
                return {Uart::HostInput::Byte, static_cast<uint8_t>(c)};
            }
            if (inputPos_ >= inputBytes_.size()) return {Uart::HostInput::End};
            return {Uart::HostInput::Byte, inputBytes_[inputPos_++]};
        });
    }
    if (options_.serialPty) {
        pty_ = std::make_unique<SerialPty>();
        if (auto error = pty_->open()) return error;
        std::fprintf(stderr, "%s: serial port on %s\n", programName_.c_str(), pty_->path().c_str());
        std::fflush(stderr);
        // The program polls the receiver's status for its transmitter too: only
        // polls while nothing is being sent may be a wait for input.
        board_.uart1.setHostSource([this] { return pty_->next(!board_.uart1.transmitting()); });
    }
    if (options_.expectSerial) {
        if (auto error = readFileBounded(*options_.expectSerial, kMaxSerialFileBytes, expectedSerial_)) return error;
    }
    if (options_.expectPanel) {
        if (auto error = readPanelPng(*options_.expectPanel, expectedPanel_)) return error;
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
    board_.uart1.onTransmit = [this](const SerialFrame& f) {
        // Each byte leaves for the host as its stop bit ends; nothing of it
        // is kept that no option asked for.
        if (pty_) pty_->send(f.value);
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
    };
    board_.onWarning = [this](const Warning& w) { showWarning(w); };
    return std::nullopt;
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
    serialOut_.close();
    // What the program sent is lost when the terminal closes: give a
    // client the chance to read it.
    if (pty_) pty_->drain(2.0);
    int result = status;
    if (serialOut_.readerClosed()) {
        if (options_.serialOut == "-") {
            std::fprintf(stderr, "%s: standard output closed: the serial output was cut short\n", programName_.c_str());
        } else {
            std::fprintf(stderr, "%s: cannot write the serial output to %s: its reader closed it\n",
                         programName_.c_str(), options_.serialOut.c_str());
        }
        if (result == kExitHalted) result = kExitUsage;
    } else if (serialOut_.failed()) {
        std::fprintf(stderr, "%s: cannot write the serial output to %s\n", programName_.c_str(),
                     options_.serialOut.c_str());
        if (result == kExitHalted) result = kExitUsage;
    }
    if (serialLog_ != nullptr) {
        bool ok = std::ferror(serialLog_) == 0;
        ok = std::fclose(serialLog_) == 0 && ok;
        serialLog_ = nullptr;
        if (!ok) {
            std::fprintf(stderr, "%s: cannot write %s\n", programName_.c_str(), options_.serialLog->c_str());
            if (result == kExitHalted) result = kExitUsage;
        }
    }
    if (options_.registers) {
        if (auto error = writeRegisters()) {
            std::fprintf(stderr, "%s: %s\n", programName_.c_str(), error->c_str());
            if (result == kExitHalted) result = kExitUsage;
        }
    }
    if (options_.vcd) {
        if (auto error = writeVcd(board_, *options_.vcd)) {
            std::fprintf(stderr, "%s: %s\n", programName_.c_str(), error->c_str());
            if (result == kExitHalted) result = kExitUsage;
        }
    }
    if (options_.expectSerial) {
        if (auto difference = compareSerial()) {
            std::fprintf(stderr, "%s: %s\n", programName_.c_str(), difference->c_str());
            if (result == kExitHalted) result = kExitMismatch;
        }
    }
    if (options_.expectPanel) {
        if (auto difference = comparePanelPictures(expectedPanel_, panel_.picture(), *options_.expectPanel)) {
            std::fprintf(stderr, "%s: %s\n", programName_.c_str(), difference->c_str());
            if (result == kExitHalted) result = kExitMismatch;
        }
    }
    if (spiLog_ != nullptr) {
        const std::string text = panel_.streamText();
        bool ok = std::fwrite(text.data(), 1, text.size(), spiLog_) == text.size();
        ok = std::fclose(spiLog_) == 0 && ok;
        spiLog_ = nullptr;
        if (!ok) {
            std::fprintf(stderr, "%s: cannot write %s\n", programName_.c_str(), options_.spiLog->c_str());
            if (result == kExitHalted) result = kExitUsage;
        }
    }
    for (auto& f : finishers) {
        if (auto error = f(*this)) {
            std::fprintf(stderr, "%s: %s\n", programName_.c_str(), error->c_str());
            if (result == kExitHalted) result = kExitUsage;
        }
    }
    if (status == kExitTimeLimit) {
        std::fprintf(stderr, "%s: time limit of %g s board time reached, program stopped\n", programName_.c_str(),
                     options_.timeLimitSeconds);
    }
    if (options_.report) {
        Cycles now = board_.clock.now();
        std::fprintf(stderr, "board time: %.6f ms (%llu cycles)\n", secondsFromCycles(now) * 1e3,
                     static_cast<unsigned long long>(now));
        std::fprintf(stderr, "serial bytes sent: %llu\n", static_cast<unsigned long long>(board_.uart1.sentCount()));
        for (auto& r : reporters) {
            std::fprintf(stderr, "%s\n", r(*this).c_str());
        }
        std::fprintf(stderr, "warnings: %llu\n", static_cast<unsigned long long>(board_.warningCount()));
    }
    summarizeWarnings();
    std::fflush(stderr);
    return result;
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
