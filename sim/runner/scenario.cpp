/*
 * Turns a YAML list of steps into a checked table and then plays it against a simulated board,
 * keeping a result for each step. load() reads the text and hands it to parse(), which must
 * succeed before start() binds the board and panel and enters advance(). advance() runs steps
 * until one has to wait. Serial bytes, pin changes and clock events then move it on, with index_
 * naming the current step and cursor_ the board time the script has got to. The run ends on the
 * first failed step, or when the last step's time has come, and calls onEnd_ if one was given.
 */
#include "runner/scenario.h"

#include <yaml-cpp/yaml.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "runner/bounded_read.h"
#include "sim/board.h"
#include "sim/panel.h"
#include "sim/panel_picture.h"

namespace sim {

namespace {

// One row per step name. A new kind needs a row here, a case in parseStep() and one in advance(),
// and a place in advance()'s timed test if it may be handed to the board early.
struct StepName {
    const char* name;
    Scenario::Kind kind;
    bool waits;  // may have a timeout
};
constexpr StepName kStepNames[] = {
    {"wait-serial", Scenario::Kind::WaitSerial, true},   {"write-serial", Scenario::Kind::WriteSerial, false},
    {"set-pin", Scenario::Kind::SetPin, false},          {"release-pin", Scenario::Kind::ReleasePin, false},
    {"set-voltage", Scenario::Kind::SetVoltage, false},  {"wait-pin", Scenario::Kind::WaitPin, true},
    {"expect-serial", Scenario::Kind::ExpectSerial, false}, {"expect-panel", Scenario::Kind::ExpectPanel, false},
    {"delay", Scenario::Kind::Delay, false},
};

// Built from the table, so that the error messages that list the steps keep up with it.
std::string knownSteps() {
    std::string out;
    for (const StepName& s : kStepNames) out += (out.empty() ? "" : ", ") + std::string(s.name);
    return out;
}

// A text for a one-line message, C-style escapes for what does not print.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char ch : text) {
        // char may be signed: without the cast a byte such as 0xE9 would be negative, and would
        // reach snprintf sign-extended.
        const auto c = static_cast<unsigned char>(ch);
        // The named escapes come before the range test, which would otherwise turn a newline into
        // \x0a.
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (c == '"' || c == '\\') out += std::string("\\") + ch;
        else if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

std::string jsonEscaped(const std::string& text) {
    std::string out = "\"";
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

// C escapes in an unquoted text; false for one it does not know.
bool unescape(const std::string& in, std::string& out, std::string& error) {
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '\\') {
            out += in[i];
            continue;
        }
        // Steps onto the character after the backslash. The cases below leave i on the last
        // character they used, and the loop's own increment moves past it.
        if (++i >= in.size()) {
            error = "a text ends in a lone backslash";
            return false;
        }
        switch (in[i]) {
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            // Takes one digit only, not an octal number: \012 gives a zero byte followed by the
            // text 12.
            case '0': out += '\0'; break;
            case 'e': out += '\x1b'; break;
            case '\\': out += '\\'; break;
            case '"': out += '"'; break;
            case 'x': {
                auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
                // Both digits must lie inside the text. In \x41 the x is at 1 and the size is 4,
                // so 3 is still a valid index; in \x4 the size is 3 and the text is refused.
                if (i + 2 >= in.size() + 0 || !hex(in[i + 1]) || !hex(in[i + 2])) {
                    error = "\\x needs two hexadecimal digits";
                    return false;
                }
                out += static_cast<char>(std::strtoul(in.substr(i + 1, 2).c_str(), nullptr, 16));
                i += 2;
                break;
            }
            default:
                error = std::string("unknown escape \\") + in[i] + " (known: \\n \\r \\t \\0 \\e \\\\ \\\" \\xHH)";
                return false;
        }
    }
    return true;
}

// The whole text must be one finite number: trailing characters, inf, nan and overflow are
// refused, and out is then left as it was.
bool parseNumber(const std::string& text, double& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (end == nullptr || *end != '\0' || !std::isfinite(v)) return false;
    out = v;
    return true;
}

// "20ms", "1.5s", "100us": a board-time span.
bool parseDuration(const std::string& text, Cycles& out) {
    // Splits the number from its unit at the first character that cannot belong to a number.
    // "1.5s" splits at 3 into "1.5" and "s"; "20" has no unit and "ms" no number, so both are
    // refused.
    size_t unitAt = text.find_first_not_of("0123456789.+-eE");
    // An exponent's "e" may not be a unit's start; the units have no e.
    if (unitAt == std::string::npos || unitAt == 0) return false;
    const std::string unit = text.substr(unitAt);
    // A scale of 0.0 marks an unknown unit. "20 ms" ends here too, because its unit would be " ms"
    // with the space.
    double scale = unit == "s" ? 1.0 : unit == "ms" ? 1e-3 : unit == "us" ? 1e-6 : 0.0;
    double v = 0;
    // Negative spans are refused, and so are those above a million seconds, before the conversion
    // to cycles. "20ms" gives 20 * 1e-3 = 0.02 s.
    if (scale == 0.0 || !parseNumber(text.substr(0, unitAt), v) || v < 0 || v * scale > 1e6) return false;
    out = cyclesFromSeconds(v * scale);
    return true;
}

std::string secondsText(Cycles c) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g s", secondsFromCycles(c));
    return buf;
}

// Thrown by the step helpers with the bare message. parse() catches it and puts the file name and
// the line in front, so no helper needs to know its position.
struct ParseError {
    std::string message;
};

// Refuses lists, maps and also an empty value: "delay:" with nothing after it is a null node, not
// a scalar.
std::string scalar(const YAML::Node& n, const std::string& what) {
    if (!n.IsScalar()) throw ParseError{what + " needs a single value"};
    return n.Scalar();
}

// A pin and a level: {pin: RD8, level: 0} or "RD8 0".
void pinAndLevel(const YAML::Node& n, const std::string& step, Scenario::Step& s) {
    std::string pin, level;
    if (n.IsMap()) {
        for (const auto& kv : n) {
            const std::string key = kv.first.Scalar();
            if (key == "pin") pin = scalar(kv.second, step + "'s pin");
            else if (key == "level") level = scalar(kv.second, step + "'s level");
            else throw ParseError{step + " takes pin and level, not '" + key + "'"};
        }
    } else if (n.IsScalar()) {
        const std::string v = n.Scalar();
        size_t space = v.find(' ');
        pin = v.substr(0, space);
        // Skips a run of spaces, so "RD8   1" gives the level "1". With nothing but spaces after
        // the pin, the level is empty and is refused below.
        if (space != std::string::npos) level = v.substr(v.find_first_not_of(' ', space) == std::string::npos
                                                               ? v.size()
                                                               : v.find_first_not_of(' ', space));
    } else {
        throw ParseError{step + " needs {pin: PIN, level: 0 or 1} or \"PIN LEVEL\""};
    }
    auto p = Board::parsePin(pin);
    if (!p) throw ParseError{step + ": '" + pin + "' is not a pin of the chip (RB0 ... RG9)"};
    if (level != "0" && level != "1") throw ParseError{step + " needs a level of 0 or 1, got '" + level + "'"};
    s.port = p->port;
    s.pin = p->pin;
    // The name is kept beside port and pin because the board's timed calls take the name, while
    // the immediate ones take the port and number.
    s.pinName = pin;
    s.level = level[0] - '0';
}

// Collects the step and its timeout first and checks them together afterwards, so the two keys may
// stand in either order. Relative picture paths are resolved against dir.
Scenario::Step parseStep(const YAML::Node& item, const std::string& dir) {
    if (!item.IsMap()) throw ParseError{"a step is one 'name: value' entry (steps: " + knownSteps() + ")"};
    const StepName* found = nullptr;
    // Node's assignment writes through to the node it refers to: held in optionals instead.
    std::optional<YAML::Node> value, timeout;
    for (const auto& kv : item) {
        const std::string key = kv.first.IsScalar() ? kv.first.Scalar() : "";
        if (key == "timeout") {
            timeout.emplace(kv.second);
            continue;
        }
        const StepName* name = nullptr;
        for (const StepName& s : kStepNames) {
            if (key == s.name) name = &s;
        }
        if (name == nullptr) throw ParseError{"unknown step '" + key + "' (steps: " + knownSteps() + ")"};
        if (found != nullptr) throw ParseError{"two steps in one entry ('" + std::string(found->name) + "' and '" + key + "')"};
        found = name;
        value.emplace(kv.second);
    }
    if (found == nullptr) throw ParseError{"a timeout without a step"};
    const std::string step = found->name;
    Scenario::Step s{};
    s.kind = found->kind;
    // yaml-cpp counts lines from 0, people from 1.
    s.line = item.Mark().line + 1;
    if (timeout) {
        if (!found->waits) throw ParseError{step + " does not wait: a timeout is for wait-serial and wait-pin"};
        Cycles t = 0;
        if (!parseDuration(scalar(*timeout, "timeout"), t)) {
            throw ParseError{"timeout needs a duration such as 2s, 20ms or 100us, got '" + timeout->Scalar() + "'"};
        }
        // Left unset when there is no timeout key, which beginWait() takes as a wait without a
        // limit.
        s.timeout = t;
    }
    switch (s.kind) {
        case Scenario::Kind::WaitSerial:
        case Scenario::Kind::WriteSerial:
        case Scenario::Kind::ExpectSerial: {
            const std::string raw = scalar((*value), step);
            std::string error;
            // Unquoted: C escapes; quoted: YAML's own (double) or none (single).
            if (value->Tag() == "?") {
                if (!unescape(raw, s.text, error)) throw ParseError{step + ": " + error};
            } else {
                s.text = raw;
            }
            // Catches a quoted empty text, which is a proper scalar and so gets past scalar().
            if (s.text.empty()) throw ParseError{step + " needs a text"};
            s.source = step + ": " + quoted(s.text);
            break;
        }
        case Scenario::Kind::SetPin:
        case Scenario::Kind::WaitPin:
            pinAndLevel((*value), step, s);
            s.source = step + ": " + s.pinName + " " + std::to_string(s.level);
            break;
        case Scenario::Kind::ReleasePin: {
            const std::string pin = scalar((*value), step);
            auto p = Board::parsePin(pin);
            if (!p) throw ParseError{step + ": '" + pin + "' is not a pin of the chip (RB0 ... RG9)"};
            s.port = p->port;
            s.pin = p->pin;
            s.pinName = pin;
            s.source = step + ": " + pin;
            break;
        }
        case Scenario::Kind::SetVoltage: {
            std::string pin, volts;
            if (value->IsMap()) {
                for (const auto& kv : *value) {
                    const std::string key = kv.first.Scalar();
                    if (key == "pin") pin = scalar(kv.second, step + "'s pin");
                    else if (key == "volts") volts = scalar(kv.second, step + "'s volts");
                    else throw ParseError{step + " takes pin and volts, not '" + key + "'"};
                }
            } else if (value->IsScalar()) {
                // The short form, split at the first space: "AN12 3.3" gives the pin "AN12" and
                // the volts "3.3".
                const std::string v = value->Scalar();
                size_t space = v.find(' ');
                pin = v.substr(0, space);
                if (space != std::string::npos) {
                    size_t from = v.find_first_not_of(' ', space);
                    volts = from == std::string::npos ? "" : v.substr(from);
                }
            } else {
                throw ParseError{step + " needs {pin: ANn, volts: V} or \"ANn V\""};
            }
            double channel = -1;
            // Only digits may follow AN, which rules out signs, fractions and exponents. The
            // number is compared as a double before the cast, so a very long one is refused
            // instead of overflowing an int.
            if (pin.size() < 3 || pin.compare(0, 2, "AN") != 0 || pin.find_first_not_of("0123456789", 2) != std::string::npos ||
                !parseNumber(pin.substr(2), channel) || channel > 15) {
                throw ParseError{step + ": '" + pin + "' is not an analog input (AN0 ... AN15)"};
            }
            if (!parseNumber(volts, s.volts) || s.volts < -1 || s.volts > 10) {
                throw ParseError{step + " needs volts from -1 to 10, got '" + volts + "'"};
            }
            s.channel = static_cast<int>(channel);
            s.pinName = pin;
            s.source = step + ": " + pin + " " + volts;
            break;
        }
        case Scenario::Kind::ExpectPanel: {
            const std::string file = scalar((*value), step);
            // From here on text holds the picture's path, which later names it in the comparison.
            // An absolute path, or an empty dir, leaves the file name as written.
            s.text = !file.empty() && file[0] != '/' && !dir.empty() ? dir + "/" + file : file;
            // The picture is read while parsing, so a missing or unreadable one is reported before
            // the board runs rather than in the middle of a run.
            if (auto error = readPanelPng(s.text, s.picture)) throw ParseError{step + ": " + *error};
            s.source = step + ": " + file;
            break;
        }
        case Scenario::Kind::Delay: {
            const std::string d = scalar((*value), step);
            if (!parseDuration(d, s.duration)) {
                throw ParseError{"delay needs a duration such as 20ms, 1.5s or 100us, got '" + d + "'"};
            }
            s.source = step + ": " + d;
            break;
        }
    }
    return s;
}

}  // namespace

// Returns an error message, or nullopt on success. The directory part of path becomes the base for
// picture files: "a/b.yaml" gives "a", and a bare file name gives an empty base.
std::optional<std::string> Scenario::load(const std::string& path, Scenario& out) {
    std::vector<uint8_t> bytes;
    if (auto error = readFileBounded(path, kMaxScenarioBytes, bytes)) return error;
    const size_t slash = path.rfind('/');
    return parse(std::string(bytes.begin(), bytes.end()), path, slash == std::string::npos ? "" : path.substr(0, slash),
                 out);
}

std::optional<std::string> Scenario::parse(const std::string& text, const std::string& name, const std::string& dir,
                                           Scenario& out) {
    YAML::Node root;
    try {
        root = YAML::Load(text);
    } catch (const YAML::Exception& e) {
        return name + ":" + std::to_string(e.mark.line + 1) + ": not valid YAML: " + e.msg;
    }
    YAML::Node list;
    list.reset(root);  // (assignment would write into the node referred to)
    if (root.IsMap()) {
        // Detaches list from the root map. If no steps key follows, it stays a null node and is
        // refused below as having no steps.
        list.reset(YAML::Node());
        for (const auto& kv : root) {
            const std::string key = kv.first.IsScalar() ? kv.first.Scalar() : "";
            if (key == "steps") list.reset(kv.second);
            else if (key != "name" && key != "description") {
                return name + ":" + std::to_string(kv.first.Mark().line + 1) + ": unknown key '" + key +
                       "' (a scenario has steps:, and may have name: and description:)";
            }
        }
    }
    if (!list.IsSequence() || list.size() == 0) {
        return name + ": no steps (a list of steps, or steps: with one; steps: " + knownSteps() + ")";
    }
    // From here an error leaves out partly filled: it may be started only after nullopt was
    // returned.
    out.steps_.clear();
    for (const YAML::Node& item : list) {
        try {
            out.steps_.push_back(parseStep(item, dir));
        } catch (const ParseError& e) {
            return name + ":" + std::to_string(item.Mark().line + 1) + ": " + e.message;
        } catch (const YAML::Exception& e) {
            return name + ":" + std::to_string(item.Mark().line + 1) + ": " + e.msg;
        }
    }
    out.results_.assign(out.steps_.size(), Result{});
    out.expectWatches_.clear();
    // Maps a step's index to its place in expectWatches_. The 0 given to other kinds means
    // nothing, and advance() reads an entry only for an expect-serial step.
    out.expectWatchOf_.assign(out.steps_.size(), 0);
    for (size_t i = 0; i < out.steps_.size(); ++i) {
        if (out.steps_[i].kind != Kind::ExpectSerial) continue;
        // With expect-serial at steps 1 and 3, counted from 0, the entries become 0 and 1.
        out.expectWatchOf_[i] = out.expectWatches_.size();
        out.expectWatches_.emplace_back(out.steps_[i].text);
    }
    return std::nullopt;
}

// Looks at the whole script whatever its progress, while mayWriteSerial() counts only steps not
// yet passed.
bool Scenario::writesSerial() const {
    for (const Step& s : steps_) {
        if (s.kind == Kind::WriteSerial) return true;
    }
    return false;
}

bool Scenario::mayWriteSerial() const {
    if (finished()) return false;
    for (size_t i = index_; i < steps_.size(); ++i) {
        if (steps_[i].kind == Kind::WriteSerial) return true;
    }
    return false;
}

// Call it once, after a successful parse. The port listeners and clock events hold this pointer,
// so the scenario must stay at its address for as long as the board can call them.
void Scenario::start(Board& board, Panel& panel, std::function<void()> onEnd) {
    board_ = &board;
    panel_ = &panel;
    onEnd_ = std::move(onEnd);
    started_ = true;
    // Script time begins at the board's present time, so a first delay counts from here and not
    // from zero.
    cursor_ = board.clock.now();
    for (auto& port : board.ports) {
        port->listeners.push_back([this](const PinChange& c) { pinChanged(c.port, c.pin, c.level, c.time); });
    }
    // May already finish or fail the script and call onEnd_ before start() returns, which is why
    // all the members are set first.
    advance();
}

void Scenario::serialByte(uint8_t byte) {
    // Each expect-serial text is matched from the start of the output, even before its step is
    // reached, because that step asks about everything sent so far.
    for (TextWatch& w : expectWatches_) w.feed(byte);
    // waiting_ is tested first: it is set only while index_ names a wait step, so it also guards
    // the access to steps_ once the script has run past its end.
    if (!waiting_ || steps_[index_].kind != Kind::WaitSerial || !waitWatch_->feed(byte)) return;
    waiting_ = false;
    // The step may have had no timeout; the id is then one left from earlier or the initial one.
    board_->clock.cancel(timeoutEvent_);
    const Cycles now = board_->clock.now();
    pass(now);
    resumeAt(now);  // the next steps as a clock event of this board time, outside the UART's own work
}

// Called by the port listeners for each change on any pin, and drops all but the one being waited
// for. The step passes at the time the change carries.
void Scenario::pinChanged(char port, int pin, bool level, Cycles at) {
    if (!waiting_) return;
    const Step& s = steps_[index_];
    if (s.kind != Kind::WaitPin || s.port != port || s.pin != pin || static_cast<int>(level) != s.level) return;
    waiting_ = false;
    board_->clock.cancel(timeoutEvent_);
    pass(at);
    // Goes on through a clock event, as serialByte() does, so that the next steps do not drive
    // pins from inside the port's notification.
    resumeAt(at);
}

// Callers bring cursor_ to the same time before or by this call, so scheduledAt() can report
// cursor_ as the time of the pending event.
void Scenario::resumeAt(Cycles at) {
    resumeScheduled_ = true;
    resumeEvent_ = board_->clock.schedule(at, [this] { advance(); });
}

std::optional<Cycles> Scenario::scheduledAt() const {
    if (resumeScheduled_) return cursor_;
    return std::nullopt;
}

// The time may lie ahead of the clock: a 20 ms delay begun at 0 passes at once with the time 20
// ms. failNow() relies on these times to take such results back.
void Scenario::pass(Cycles at) {
    results_[index_] = {Outcome::Passed, at, ""};
    ++index_;
    cursor_ = at;
}

void Scenario::fail(Cycles at, const std::string& reason) {
    // The first failure stays: a later call changes nothing and does not call onEnd_ again.
    if (failed_ || index_ >= steps_.size()) return;
    results_[index_] = {Outcome::Failed, at, reason};
    failed_ = index_;
    waiting_ = false;
    board_->clock.cancel(timeoutEvent_);
    // A pending resume must go as well, or advance() would be called again after the end.
    if (resumeScheduled_) board_->clock.cancel(resumeEvent_);
    resumeScheduled_ = false;
    if (onEnd_) onEnd_();
}

void Scenario::beginWait() {
    waiting_ = true;
    const Step& s = steps_[index_];
    if (!s.timeout) return;
    const Cycles timeout = *s.timeout;
    // The limit counts from when the wait begins, not from the start of the script.
    timeoutEvent_ = board_->clock.schedule(board_->clock.now() + timeout, [this, timeout] {
        fail(board_->clock.now(), "timed out after " + secondsText(timeout));
    });
}

// Entered from start() and afterwards only from the clock event of resumeAt(). It runs as many
// steps as it can at the present board time and returns when one must wait.
void Scenario::advance() {
    resumeScheduled_ = false;
    Board& b = *board_;
    while (index_ < steps_.size() && !failed_) {
        const Step& s = steps_[index_];
        const Cycles now = b.clock.now();
        // With delay 20ms, set-pin, wait-pin begun at time 0, the delay moves cursor_ to 20 ms,
        // set-pin is handed over at once for 20 ms, and wait-pin, not being timed, makes the loop
        // resume at 20 ms.
        const bool timed = s.kind == Kind::Delay || s.kind == Kind::SetPin || s.kind == Kind::ReleasePin ||
                           s.kind == Kind::SetVoltage || s.kind == Kind::WriteSerial;
        // Actions after a delay go to the board at their board time at once
        // (so that a program waiting for them sees them coming); checks and
        // waits start at theirs.
        if (!timed && cursor_ > now) {
            resumeAt(cursor_);
            return;
        }
        // cursor_ can lie behind the clock, and no action may be placed in the past.
        const Cycles at = std::max(cursor_, now);
        switch (s.kind) {
            case Kind::Delay:
                pass(at + s.duration);
                break;
            case Kind::SetPin:
                if (at == now) b.port(s.port).drive(s.pin, s.level == 1);
                else b.drivePin(s.pinName, s.level == 1, at);
                pass(at);
                break;
            case Kind::ReleasePin:
                if (at == now) b.port(s.port).release(s.pin);
                else b.releasePin(s.pinName, at);
                pass(at);
                break;
            case Kind::SetVoltage:
                if (at == now) b.adc.setVoltage(s.channel, s.volts);
                else b.setVoltageAt(s.channel, s.volts, at);
                pass(at);
                break;
            case Kind::WriteSerial: {
                const Cycles frame = b.uart1.frameCycles();
                // serialFree_ is the end of the last frame queued. A second write at the same time
                // therefore follows the first instead of overlapping it: three bytes from t start
                // at t, t + frame and t + 2 frames, and the next write at t + 3 frames.
                Cycles start = std::max(at, serialFree_);
                for (char c : s.text) {
                    b.uart1.inject(static_cast<uint8_t>(c), start);
                    start += frame;
                }
                serialFree_ = start;
                // Passes at the time the step was reached, not when its last byte has been sent,
                // so later steps may run while the text is still arriving.
                pass(at);
                break;
            }
            case Kind::ExpectSerial:
                if (expectWatches_[expectWatchOf_[index_]].seen()) pass(now);
                else fail(now, "the serial output so far does not contain it");
                break;
            case Kind::ExpectPanel:
                if (auto difference = comparePanelPictures(s.picture, panel_->picture(), s.text)) {
                    // Keeps the first line only, so that the failure stays a one-line message.
                    fail(now, difference->substr(0, difference->find('\n')));
                } else {
                    pass(now);
                }
                break;
            case Kind::WaitSerial:
                // A new watch for each wait: only bytes arriving from now on count, unlike
                // expect-serial, which also accepts earlier output.
                waitWatch_ = std::make_unique<TextWatch>(s.text);
                beginWait();
                return;
            case Kind::WaitPin:
                // Listeners report changes only, so a pin already at the level would never end the
                // wait.
                if (b.port(s.port).level(s.pin) == (s.level == 1)) {
                    pass(now);
                    break;
                }
                beginWait();
                return;
        }
    }
    if (failed_) return;
    // The last step passes when its time has come (the end of a final delay).
    if (cursor_ > b.clock.now()) {
        resumeAt(cursor_);
        return;
    }
    // Set before the callback, so that code called from it finds the script ended.
    done_ = true;
    if (onEnd_) onEnd_();
}

// Ends a running script from outside, blaming the step that board time has really reached rather
// than index_, which may have run ahead.
void Scenario::failNow(const std::string& reason) {
    if (!started_ || finished()) return;
    const Cycles now = board_->clock.now();
    // Steps handed to the board ahead of their time, not yet come, were not reached.
    size_t k = 0;
    while (k < steps_.size() && results_[k].outcome == Outcome::Passed && results_[k].time <= now) ++k;
    for (size_t i = k; i < steps_.size(); ++i) results_[i] = Result{};
    index_ = k;
    fail(now, reason);
}

// Empty unless a step has failed. Steps are counted from 1 here and in resultsJson().
std::string Scenario::failureLine() const {
    if (!failed_) return "";
    const Result& r = results_[*failed_];
    char time[32];
    std::snprintf(time, sizeof time, "%.6f", secondsFromCycles(r.time));
    return "scenario step " + std::to_string(*failed_ + 1) + " (" + steps_[*failed_].source + ", line " +
           std::to_string(steps_[*failed_].line) + ") failed at " + time + " s board time: " + r.reason;
}

// One object per step, in script order. A step not reached has no time, and only a failed one has
// a reason; a passed step may show a time still ahead of the clock if this is called in mid-run.
std::string Scenario::resultsJson() const {
    std::string out = "[";
    for (size_t i = 0; i < steps_.size(); ++i) {
        const Result& r = results_[i];
        out += i == 0 ? "\n" : ",\n";
        out += "    {\"step\": " + std::to_string(i + 1) + ", \"source\": " + jsonEscaped(steps_[i].source) +
               ", \"result\": ";
        out += r.outcome == Outcome::Passed ? "\"passed\"" : r.outcome == Outcome::Failed ? "\"failed\"" : "\"not reached\"";
        if (r.outcome != Outcome::NotReached) {
            char time[32];
            std::snprintf(time, sizeof time, "%.9f", secondsFromCycles(r.time));
            out += std::string(", \"board_time_s\": ") + time;
        }
        if (r.outcome == Outcome::Failed) out += ", \"reason\": " + jsonEscaped(r.reason);
        out += "}";
    }
    return out + (steps_.empty() ? "]" : "\n  ]");
}

}  // namespace sim
