/*
 * Follows the panel's control lines and the bytes sent over SPI2, and keeps the state, memory and
 * picture of the display controller from them. Pin changes arrive in onPin, which tracks supplies,
 * reset and D/C. Bytes arrive in onExchange and go on to takeByte, which drops them, stores them
 * through writeData or gathers them into a command for execute. The picture is never stored: lit
 * works each pixel out from the memory and the controller state when asked. While recording is on,
 * the same steps also append to stream_, which streamText turns into text.
 */
#include "sim/panel.h"

#include <cstdio>

#include "sim/board.h"
#include "sim/panel_commands.h"

namespace sim {

namespace {

bool isLine(const PanelLine& line, char port, int pin) { return line.port == port && line.pin == pin; }
// Multiplying before dividing keeps a clock rate that is no whole number of MHz from being rounded
// down first. An 80 MHz clock would give 240 cycles.
constexpr Cycles kMinResetPulse = 3 * kSysClockHz / 1'000'000;  // 3 us
constexpr Cycles kVbatSettle = kSysClockHz / 10;                // 100 ms

// Meant for single bytes: the buffer has room for five hex digits after the 0x.
std::string hex(unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "0x%02X", v);
    return b;
}
std::string micros(Cycles c) {
    char b[32];
    std::snprintf(b, sizeof b, "%.3f us", microsFromCycles(c));
    return b;
}

}  // namespace

// The order matters: pull-ups first, then the starting levels, then the listeners, so that the
// changes the pull-ups cause are not taken for events on the panel. The listeners keep this, so
// the panel must stay at its address for as long as the board can call them.
Panel::Panel(Board& board) : board_(board) {
    // The board's pull-ups hold the lines high while the chip does not drive
    // them: VDD and VBAT off, reset released.
    for (const PanelLine& line : {kPanelDataCommand, kPanelVbat, kPanelVdd, kPanelReset}) {
        Port& p = board_.port(line.port);
        // setPullUps replaces the whole mask, so the pull-ups already set on the port are carried
        // over.
        p.setPullUps(p.pullUps() | (1u << line.pin));
    }
    auto level = [this](const PanelLine& line) { return board_.port(line.port).level(line.pin); };
    // Both supplies and the reset are active low: a low level means on, or held.
    vddOn_ = !level(kPanelVdd);
    vbatOn_ = !level(kPanelVbat);
    inReset_ = !level(kPanelReset);
    dcLevel_ = level(kPanelDataCommand);
    // The lines' ports: F (D/C, VBAT, VDD) and G (reset).
    for (char port : {kPanelVdd.port, kPanelReset.port}) {
        board_.port(port).listeners.push_back([this, port](const PinChange& c) { onPin(port, c.pin, c.level); });
    }
    board_.spi2.listeners.push_back([this](const SpiExchange& e) { onExchange(e); });
}

// The board gets every warning; the stream gets it only while recording, at the point where it
// arose.
void Panel::warn(const std::string& message) {
    if (recording_) record({PanelLogEntry::Kind::Warning, board_.clock.now(), false, {}, 0, 0, 0, 0, message});
    board_.warn("panel", message);
}

void Panel::record(PanelLogEntry entry) { stream_.push_back(std::move(entry)); }

// The entry carries the current dcLevel_, so onPin updates that before it calls here for a D/C
// change.
void Panel::recordLine(Cycles at, std::string text) {
    if (recording_) record({PanelLogEntry::Kind::Line, at, dcLevel_, {}, 0, 0, 0, 0, std::move(text)});
}

// Switching on logs a snapshot of the four lines first, because later entries tell only of
// changes. Switching on twice adds no second snapshot, and switching off keeps what was logged.
void Panel::recordStream(bool on) {
    if (on && !recording_) {
        std::string lines = std::string("D/C ") + (dcLevel_ ? "high" : "low") + ", VDD " + (vddOn_ ? "on" : "off") +
                            ", VBAT " + (vbatOn_ ? "on" : "off") + ", reset " + (inReset_ ? "held" : "released");
        record({PanelLogEntry::Kind::Lines, board_.clock.now(), dcLevel_, {}, 0, 0, 0, 0, lines});
    }
    recording_ = on;
}

// Also drops a half-received command, so the next command byte starts afresh. The memory is left
// alone: a reset pulse keeps its contents, and only onPin's VDD branch clears it.
void Panel::resetController() {
    c_ = Controller{};
    pendingNeed_ = pendingGot_ = 0;
}

// Each branch returns early when the level is the one already known, so a repeated level neither
// logs, warns nor restarts a time measurement.
void Panel::onPin(char port, int pin, bool level) {
    Cycles now = board_.clock.now();
    if (isLine(kPanelDataCommand, port, pin)) {
        if (level == dcLevel_) return;
        dcLevel_ = level;
        recordLine(now, level ? "D/C high (RF4): data follows" : "D/C low (RF4): commands follow");
    } else if (isLine(kPanelVdd, port, pin)) {
        bool on = !level;
        if (on == vddOn_) return;
        vddOn_ = on;
        recordLine(now, on ? "VDD on (RF6 low)" : "VDD off (RF6 high)");
        // A change of supply or reset allows one new warning about ignored bytes in takeByte.
        ignoredReported_ = false;
        if (on) {
            // A fresh supply: the controller starts in its reset state, with
            // its memory cleared (on the glass it would hold noise).
            vddOnAt_ = now;
            resetController();
            memory_.fill(0);
        } else if (vbatOn_) {
            warn("VDD switched off while VBAT is on (VBAT must go off first)");
        }
    } else if (isLine(kPanelVbat, port, pin)) {
        bool on = !level;
        if (on == vbatOn_) return;
        vbatOn_ = on;
        recordLine(now, on ? "VBAT on (RF5 low)" : "VBAT off (RF5 high)");
        if (on) {
            vbatOnAt_ = now;
            if (!vddOn_) {
                warn("VBAT switched on while VDD is off");
            } else if (c_.displayOn && !inReset_) {
                warn("VBAT switched on while the display is on (it needs 100 ms of VBAT before display on)");
            }
        }
    } else if (isLine(kPanelReset, port, pin)) {
        bool held = !level;
        if (held == inReset_) return;
        inReset_ = held;
        recordLine(now, held ? "reset held (RG9 low)" : "reset released (RG9 high)");
        ignoredReported_ = false;
        if (held) {
            resetFallAt_ = now;
            // Without VDD there is nothing to reset; switching VDD on resets the controller
            // anyway.
            if (vddOn_) resetController();
        } else if (vddOn_) {
            // The pulse counts from the later of reset going low and VDD coming on. With reset low
            // at 100 us, VDD on at 500 us and release at 502 us, the pulse is 2 us long and gives
            // the warning.
            Cycles from = resetFallAt_ > vddOnAt_ ? resetFallAt_ : vddOnAt_;
            if (now - from < kMinResetPulse) {
                warn("reset pulse of " + micros(now - from) + " with VDD on, shorter than 3 us");
            }
        }
    }
}

void Panel::onExchange(const SpiExchange& e) {
    // The controller samples on the rising clock edge: the data must change
    // on the falling one, which is CKP != CKE on the PIC32.
    uint32_t con = board_.spi2.peek(Spi::CON);
    bool ckp = (con >> 6) & 1u, cke = (con >> 8) & 1u;
    if (ckp == cke) {
        // One warning for each stretch of bytes in the wrong mode; a byte sent in a right mode
        // arms it again. The byte is taken in either case.
        if (!spiModeReported_) {
            warn("SPI2 changes its data on the rising clock edge, where the panel samples it (CKP = CKE)");
            spiModeReported_ = true;
        }
    } else {
        spiModeReported_ = false;
    }
    takeByte(e.out, e.dataCommand, e.end);
}

// The level of D/C that came with the byte decides its path, not the current dcLevel_. A byte is
// either ignored, written to memory, added to a waiting command or taken as the start of a new
// one.
void Panel::takeByte(uint8_t value, bool data, Cycles at) {
    using Kind = PanelLogEntry::Kind;
    if (!vddOn_ || inReset_) {
        const char* state = !vddOn_ ? "unpowered (VDD off)" : "held in reset";
        // Only the first ignored byte is warned about, until onPin sees VDD or reset change. The
        // log below still gets them all.
        if (!ignoredReported_) {
            warn(std::string(data ? "data" : "command") + " byte " + hex(value) + " while the controller is " +
                 state + ": ignored");
            ignoredReported_ = true;
        }
        // Neighbouring ignored bytes with the same D/C level and reason share one entry, stamped
        // with the time of the first. Any other entry in between ends the run.
        if (recording_) {
            if (!stream_.empty() && stream_.back().kind == Kind::Ignored && stream_.back().dataCommand == data &&
                stream_.back().text == state) {
                stream_.back().bytes.push_back(value);
            } else {
                record({Kind::Ignored, at, data, {value}, 0, 0, 0, 0, state});
            }
        }
        return;
    }
    if (data) {
        // A data byte in the middle of a command cancels the command but is itself still stored
        // below. For example, 0x21 with one of its two parameters leaves the column range as it
        // was.
        if (commandPending()) {
            if (recording_) {
                std::vector<uint8_t> bytes{pending_};
                bytes.insert(bytes.end(), params_.begin(), params_.begin() + pendingGot_);
                // Stamped with the time of the command byte, as execute does, not with that of the
                // data byte that cut it short.
                record({Kind::Command, pendingAt_, false, bytes, 0, 0, 0, 0,
                        describePanelCommand(pending_, params_.data(), pendingGot_) + " (cut short: not done)"});
            }
            warn("command " + hex(pending_) + " cut short by a data byte after " + std::to_string(pendingGot_) +
                 " of its " + std::to_string(pendingNeed_) + " parameter bytes");
            pendingNeed_ = pendingGot_ = 0;
        }
        if (recording_) {
            // The start address is noted before the first byte moves the pointers. A warning or
            // line change ends the run, so the next data byte opens a new entry with its own
            // address and time.
            if (stream_.empty() || stream_.back().kind != Kind::Data) {
                record({Kind::Data, at, true, {}, c_.page, c_.column, c_.page, c_.column, ""});
            }
            PanelLogEntry& run = stream_.back();
            run.bytes.push_back(value);
            // This must come before writeData, which advances the pointers: the entry holds the
            // address of the last byte written, not of the next one.
            run.lastPage = c_.page;
            run.lastColumn = c_.column;
        }
        writeData(value);
        return;
    }
    // While parameters are due, the value of a byte does not matter: 0xAF after 0x81 is a contrast
    // of 0xAF, not display on. params_ must have room for the longest command in kPanelCommands,
    // as the index is not checked here.
    if (commandPending()) {
        params_[static_cast<size_t>(pendingGot_++)] = value;
        if (!commandPending()) execute();
        return;
    }
    // A negative count marks a byte that is no command. It changes nothing in the controller, and
    // the next byte is read as a new command.
    int n = kPanelCommands[value].parameters;
    if (n < 0) {
        if (recording_) record({Kind::Command, at, false, {value}, 0, 0, 0, 0, "unknown command: ignored"});
        warn("unknown command byte " + hex(value) + ": ignored");
        return;
    }
    pending_ = value;
    pendingAt_ = at;
    pendingNeed_ = n;
    pendingGot_ = 0;
    // A command without parameters runs at once; the others run from the branch above when their
    // last parameter arrives.
    if (n == 0) execute();
}

// Runs the command in pending_ with the parameters in params_. The caller makes sure that all of
// them have arrived.
void Panel::execute() {
    const uint8_t cmd = pending_;
    // For a command with fewer parameters these hold leftovers of an earlier one, so a branch may
    // read only as many as its command takes.
    const uint8_t p0 = params_[0], p1 = params_[1];
    const int count = pendingNeed_;
    pendingNeed_ = pendingGot_ = 0;
    // Logged before it runs, so that the warnings it gives follow it; what
    // it did to the address pointers is added once it has run.
    size_t entry = stream_.size();
    if (recording_) {
        std::vector<uint8_t> bytes{cmd};
        bytes.insert(bytes.end(), params_.begin(), params_.begin() + count);
        record({PanelLogEntry::Kind::Command, pendingAt_, false, bytes, 0, 0, 0, 0,
                describePanelCommand(cmd, params_.data(), count)});
    }
    Controller& c = c_;
    // The two nibble commands build one start column, and each moves the pointer at once. After
    // 0x05 and then 0x12 the column is 0x25, or 37.
    if (cmd <= 0x0F) {
        c.columnStartNibbles = (c.columnStartNibbles & 0xF0) | cmd;
        c.column = c.columnStartNibbles;
    } else if (cmd <= 0x1F) {
        if (cmd > 0x17) warn("column high nibble " + hex(cmd) + " points past column 127");
        // The mask keeps the column within 0 to 127: with a low nibble of 5, 0x1A gives 0xA5,
        // which becomes 0x25.
        c.columnStartNibbles = (((cmd & 0x0F) << 4) | (c.columnStartNibbles & 0x0F)) & 0x7F;
        c.column = c.columnStartNibbles;
    } else if (cmd >= 0x40 && cmd <= 0x7F) {
        c.startLine = cmd & 0x3F;
        if (c.startLine != 0) warn("display start line " + std::to_string(c.startLine) + " is not modelled");
    } else if (cmd >= 0xB0 && cmd <= 0xB7) {
        c.page = cmd & 7;
    } else {
        switch (cmd) {
            case 0x20:
                if ((p0 & 3) == 3) {
                    warn("addressing mode " + hex(p0) + " is invalid: ignored");
                } else {
                    // The cast needs Addressing to number its modes as the kModes table in
                    // describePanelCommand does: 0 horizontal, 1 vertical, 2 page.
                    c.addressing = static_cast<Addressing>(p0 & 3);
                }
                break;
            case 0x21:
                // The order of the two ends is not checked. With an end below the start, writeData
                // finds the pointer past the end after each byte and returns it to the start.
                c.columnStart = p0 & 0x7F;
                c.columnEnd = p1 & 0x7F;
                c.column = c.columnStart;
                break;
            case 0x22:
                // In page mode the page pointer; in the others the range too.
                c.pageStart = p0 & 7;
                c.pageEnd = p1 & 7;
                c.page = c.pageStart;
                break;
            case 0x26: case 0x27: case 0x29: case 0x2A: case 0xA3: case 0x2E: break;  // scroll set-up
            case 0x2F: warn("scrolling started, which is not modelled: the picture stays still"); break;
            case 0x81: c.contrast = p0; break;
            case 0x8D:
                // Only bit 2 switches the pump. Another value gives a warning but still takes
                // effect: 0x95 has bit 2 set and turns the pump on.
                if ((p0 & ~0x04) != 0x10) warn("charge pump setting " + hex(p0) + " is neither 0x10 nor 0x14");
                c.chargePump = (p0 & 0x04) != 0;
                break;
            case 0xA0: case 0xA1: c.segmentRemap = cmd == 0xA1; break;
            case 0xA4: case 0xA5: c.entireOn = cmd == 0xA5; break;
            case 0xA6: case 0xA7: c.inverted = cmd == 0xA7; break;
            case 0xA8:
                c.multiplex = p0 & 0x3F;
                // The register holds the ratio less one, so 63 stands for 64 rows and 0x1F is
                // reported as 32.
                if (c.multiplex != 63) warn("multiplex ratio " + std::to_string(c.multiplex + 1) + " is not modelled");
                break;
            case 0xAE: c.displayOn = false; break;
            case 0xAF:
                // Nothing is said here when VBAT is off; onPin warns instead if VBAT then comes on
                // with the display already on.
                if (vbatOn_ && board_.clock.now() - vbatOnAt_ < kVbatSettle) {
                    warn("display on " + micros(board_.clock.now() - vbatOnAt_) +
                         " after VBAT on, less than 100 ms");
                }
                c.displayOn = true;
                break;
            case 0xC0: case 0xC8: c.comReversed = cmd == 0xC8; break;
            case 0xD3:
                c.offset = p0 & 0x3F;
                if (c.offset != 0) warn("display offset " + std::to_string(c.offset) + " is not modelled");
                break;
            case 0xD5: c.clockDivide = p0; break;
            case 0xD9: c.precharge = p0; break;
            case 0xDA:
                c.comPins = p0;
                if (p0 != 0x20 && p0 != 0x12) warn("COM pin configuration " + hex(p0) + " does not match the glass's wiring");
                break;
            case 0xDB: c.vcomh = p0; break;
            case 0xE3: break;
            default: break;
        }
    }
    // These are the commands that set the page or column above. One added there must be added here
    // too, or the log will not show where the pointers went.
    bool movesPointer = cmd <= 0x1F || cmd == 0x21 || cmd == 0x22 || (cmd >= 0xB0 && cmd <= 0xB7);
    if (recording_ && movesPointer) {
        stream_[entry].text += "; now page " + std::to_string(c.page) + ", column " + std::to_string(c.column);
    }
}

void Panel::writeData(uint8_t value) {
    Controller& c = c_;
    // The remap acts when a byte is written, so changing it leaves stored bytes where they are and
    // affects only later ones. With 128 columns, column 5 goes to 122.
    int ramColumn = c.segmentRemap ? kColumns - 1 - c.column : c.column;
    memory_[static_cast<size_t>(c.page * kColumns + ramColumn)] = value;
    switch (c.addressing) {
        case Addressing::Page:
            // In page mode the column returns to the start set by the nibble commands, not to that
            // of 0x21, and the page stays.
            if (++c.column > kColumns - 1) c.column = c.columnStartNibbles;
            break;
        case Addressing::Horizontal:
            // With columns 0..127 and pages 0..3, 512 bytes fill the window and bring both
            // pointers back to its start.
            if (++c.column > c.columnEnd) {
                c.column = c.columnStart;
                if (++c.page > c.pageEnd) c.page = c.pageStart;
            }
            break;
        case Addressing::Vertical:
            // The same window as in horizontal mode, but the page runs first and the column moves
            // on after the last page.
            if (++c.page > c.pageEnd) {
                c.page = c.pageStart;
                if (++c.column > c.columnEnd) c.column = c.columnStart;
            }
            break;
    }
}

// A pixel needs both supplies, reset released, the charge pump and display on; missing one of them
// makes the whole picture dark.
bool Panel::shining() const { return vddOn_ && vbatOn_ && !inReset_ && c_.chargePump && c_.displayOn; }

// Traces a pixel back to its memory bit. With 128 columns, the top left pixel is SEG 127 and COM
// 63: with COM reversed that is row 0, bit 0 of page 0, and otherwise row 63, bit 7 of page 7.
// Points outside the glass are dark.
bool Panel::lit(int x, int y) const {
    if (x < 0 || x >= kWidth || y < 0 || y >= kHeight || !shining()) return false;
    int seg = kColumns - 1 - x;  // SEG 127 at the viewer's left
    int com = 63 - y;            // COM 63 on the top row
    int row = c_.comReversed ? 63 - com : com;
    bool on = c_.entireOn || ((memory_[static_cast<size_t>((row / 8) * kColumns + seg)] >> (row % 8)) & 1u);
    // Inversion comes last, so it also applies to entireOn: both together give a dark panel.
    return on != c_.inverted;
}

// One byte for each pixel, 1 for lit, row by row from the top left.
std::vector<uint8_t> Panel::picture() const {
    std::vector<uint8_t> p(static_cast<size_t>(kWidth * kHeight));
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) p[static_cast<size_t>(y * kWidth + x)] = lit(x, y) ? 1 : 0;
    return p;
}

// Works from its arguments alone, so takeByte can also use it for a command that was cut short;
// count is the number of parameters that did arrive.
std::string describePanelCommand(uint8_t command, const uint8_t* params, int count) {
    const PanelCommand& info = kPanelCommands[command];
    std::string name = info.name;
    if (info.parameters < 0) return name;
    // A missing parameter reads as -1, so params is not read past count. The test for cut-short
    // commands returns before such a value could be printed.
    auto p = [&](int i) -> int { return i < count ? params[i] : -1; };
    auto n = [](int v) { return std::to_string(v); };
    const int p0 = p(0), p1 = p(1);
    if (command <= 0x1F) return name + ": " + n(command & 0x0F);
    if (command >= 0x40 && command <= 0x7F) return name + " " + n(command & 0x3F);
    if (command >= 0xB0 && command <= 0xB7) return name + " " + n(command & 7);
    if (count < info.parameters) {
        // Cut short: the bytes it got, raw.
        std::string s = name;
        for (int i = 0; i < count; ++i) s += (i == 0 ? ": " : " ") + hex(params[i]);
        return s;
    }
    switch (command) {
        case 0x20: {
            static const char* const kModes[] = {"horizontal", "vertical", "page", "invalid"};
            return name + ": " + hex(p0) + " (" + kModes[p0 & 3] + ")";
        }
        case 0x21: return name + " " + n(p0 & 0x7F) + ".." + n(p1 & 0x7F);
        case 0x22: return name + " " + n(p0 & 7) + ".." + n(p1 & 7);
        case 0x81: return name + ": " + hex(p0);
        case 0x8D: return name + ": " + hex(p0) + ((p0 & 0x04) ? " (on)" : " (off)");
        case 0xA8: return name + ": " + n((p0 & 0x3F) + 1) + " rows";
        case 0xD3: return name + ": " + n(p0 & 0x3F) + " rows";
        // For example, 0x80 reads as divide by 1, oscillator setting 8.
        case 0xD5:
            return name + ": " + hex(p0) + " (divide by " + n((p0 & 0x0F) + 1) + ", oscillator setting " +
                   n(p0 >> 4) + ")";
        case 0xD9: {
            auto clocks = [&](int k) { return n(k) + (k == 1 ? " clock" : " clocks"); };
            return name + ": " + hex(p0) + " (phase 1: " + clocks(p0 & 0x0F) + ", phase 2: " + clocks(p0 >> 4) + ")";
        }
        case 0xDA:
            return name + ": " + hex(p0) + " (" + ((p0 & 0x10) ? "alternative" : "sequential") + " COM pins, " +
                   ((p0 & 0x20) ? "left/right remap on" : "no left/right remap") + ")";
        case 0xDB: return name + ": " + hex(p0);
        // The first parameter is the top row and the second a number of rows: 0 and 64 give rows
        // 0..63.
        case 0xA3: return name + ": rows " + n(p0 & 0x3F) + ".." + n((p0 & 0x3F) + (p1 & 0x7F) - 1);
        default: break;
    }
    // Scroll set-ups: the parameters as they came.
    for (int i = 0; i < count; ++i) name += (i == 0 ? ": " : " ") + hex(params[i]);
    return name;
}

std::string Panel::streamText() const {
    using Kind = PanelLogEntry::Kind;
    constexpr int kBytesPerLine = 16;
    std::string out =
        "# panel link as the controller took it: board time (us), data/command line (dc=0 command, dc=1 data),\n"
        "# bytes in hex and what the controller did with them; line changes and warnings in between\n";
    // Shared by the helpers below; each copies its text into a string before the buffer is used
    // again.
    char buf[64];
    auto stamp = [&](Cycles t) {
        std::snprintf(buf, sizeof buf, "%14.4f  ", microsFromCycles(t));
        return std::string(buf);
    };
    // The 16 is the width of a time stamp: 14 for the number and two spaces.
    const std::string indent(16 + 12, ' ');
    auto hexRun = [&](const std::vector<uint8_t>& bytes) {
        std::string s;
        for (size_t i = 0; i < bytes.size(); ++i) {
            // Starts a new indented line at every sixteenth byte, so 17 bytes take two lines.
            if (i % kBytesPerLine == 0) s += (i == 0 ? "" : "\n") + indent;
            else s += ' ';
            std::snprintf(buf, sizeof buf, "%02X", bytes[i]);
            s += buf;
        }
        return s + "\n";
    };
    for (const PanelLogEntry& e : stream_) {
        std::string dc = e.dataCommand ? "dc=1  " : "dc=0  ";
        switch (e.kind) {
            case Kind::Lines: out += stamp(e.time) + "      lines   " + e.text + "\n"; break;
            case Kind::Line: out += stamp(e.time) + "      line    " + e.text + "\n"; break;
            case Kind::Warning: out += stamp(e.time) + "      ! warning: " + e.text + "\n"; break;
            case Kind::Command: {
                std::string bytes;
                for (uint8_t b : e.bytes) {
                    std::snprintf(buf, sizeof buf, "%s%02X", bytes.empty() ? "" : " ", b);
                    bytes += buf;
                }
                // Pads short commands so that their texts line up. Seven bytes fill the 20
                // characters exactly; longer ones are not cut.
                if (bytes.size() < 20) bytes.resize(20, ' ');
                out += stamp(e.time) + dc + "cmd     " + bytes + "  " + e.text + "\n";
                break;
            }
            case Kind::Data: {
                std::string where;
                int span = e.lastColumn - e.column + 1;
                // The short form holds only if the run stayed on one page without wrapping. In
                // page mode, 130 bytes from column 0 end in column 1 of the same page: the span is
                // 2, not 130, so both ends are given instead.
                if (e.page == e.lastPage && span == static_cast<int>(e.bytes.size())) {
                    where = "page " + std::to_string(e.page) + ", columns " + std::to_string(e.column) + ".." +
                            std::to_string(e.lastColumn);
                } else {
                    where = "page " + std::to_string(e.page) + " column " + std::to_string(e.column) +
                            " to page " + std::to_string(e.lastPage) + " column " + std::to_string(e.lastColumn);
                }
                out += stamp(e.time) + dc + "data    " + std::to_string(e.bytes.size()) +
                       (e.bytes.size() == 1 ? " byte to " : " bytes to ") + where +
                       "\n" + hexRun(e.bytes);
                break;
            }
            case Kind::Ignored:
                out += stamp(e.time) + dc + "ignored " + std::to_string(e.bytes.size()) +
                       (e.bytes.size() == 1 ? " byte" : " bytes") + ", the controller being " + e.text + "\n" +
                       hexRun(e.bytes);
                break;
        }
    }
    return out;
}

}  // namespace sim
