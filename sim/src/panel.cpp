#include "sim/panel.h"

#include <cstdio>

#include "sim/board.h"

namespace sim {

namespace {

constexpr int kDataCommandPin = 4;  // RF4
constexpr int kVbatPin = 5;         // RF5, low = on
constexpr int kVddPin = 6;          // RF6, low = on
constexpr int kResetPin = 9;        // RG9, low = held
constexpr Cycles kMinResetPulse = 3 * kSysClockHz / 1'000'000;  // 3 us
constexpr Cycles kVbatSettle = kSysClockHz / 10;                // 100 ms

// Parameter bytes after each command byte; -1 for a byte that is no command.
constexpr std::array<int8_t, 256> parameterCounts() {
    std::array<int8_t, 256> t{};
    for (auto& n : t) n = -1;
    for (int c = 0x00; c <= 0x1F; ++c) t[c] = 0;  // column start, low and high nibble
    t[0x20] = 1;                                   // addressing mode
    t[0x21] = 2;                                   // column range
    t[0x22] = 2;                                   // page range
    t[0x26] = t[0x27] = 6;                         // horizontal scroll set-up
    t[0x29] = t[0x2A] = 5;                         // vertical and horizontal scroll set-up
    t[0x2E] = t[0x2F] = 0;                         // scroll off / on
    for (int c = 0x40; c <= 0x7F; ++c) t[c] = 0;  // display start line
    t[0x81] = 1;                                   // contrast
    t[0x8D] = 1;                                   // charge pump
    t[0xA0] = t[0xA1] = 0;                         // segment remap
    t[0xA3] = 2;                                   // vertical scroll area
    t[0xA4] = t[0xA5] = 0;                         // entire display on
    t[0xA6] = t[0xA7] = 0;                         // normal / inverted
    t[0xA8] = 1;                                   // multiplex ratio
    t[0xAE] = t[0xAF] = 0;                         // display off / on
    for (int c = 0xB0; c <= 0xB7; ++c) t[c] = 0;  // page (page mode)
    t[0xC0] = t[0xC8] = 0;                         // COM scan direction
    t[0xD3] = 1;                                   // display offset
    t[0xD5] = 1;                                   // oscillator and clock divide
    t[0xD9] = 1;                                   // pre-charge period
    t[0xDA] = 1;                                   // COM pin configuration
    t[0xDB] = 1;                                   // VCOMH level
    t[0xE3] = 0;                                   // no operation
    return t;
}
constexpr std::array<int8_t, 256> kParameterCounts = parameterCounts();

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

Panel::Panel(Board& board) : board_(board) {
    // The board's pull-ups hold the lines high while the chip does not drive
    // them: VDD and VBAT off, reset released.
    Port& f = board_.port('F');
    Port& g = board_.port('G');
    f.setPullUps(f.pullUps() | (1u << kDataCommandPin) | (1u << kVbatPin) | (1u << kVddPin));
    g.setPullUps(g.pullUps() | (1u << kResetPin));
    vddOn_ = !f.level(kVddPin);
    vbatOn_ = !f.level(kVbatPin);
    inReset_ = !g.level(kResetPin);
    f.listeners.push_back([this](const PinChange& c) { onPin('F', c.pin, c.level); });
    g.listeners.push_back([this](const PinChange& c) { onPin('G', c.pin, c.level); });
    board_.spi2.listeners.push_back([this](const SpiExchange& e) { onExchange(e); });
}

void Panel::warn(const std::string& message) { board_.warn("panel", message); }

void Panel::resetController() {
    c_ = Controller{};
    pendingNeed_ = pendingGot_ = 0;
}

void Panel::onPin(char port, int pin, bool level) {
    Cycles now = board_.clock.now();
    if (port == 'F' && pin == kVddPin) {
        bool on = !level;
        if (on == vddOn_) return;
        vddOn_ = on;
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
    } else if (port == 'F' && pin == kVbatPin) {
        bool on = !level;
        if (on == vbatOn_) return;
        vbatOn_ = on;
        if (on) {
            vbatOnAt_ = now;
            if (!vddOn_) {
                warn("VBAT switched on while VDD is off");
            } else if (c_.displayOn && !inReset_) {
                warn("VBAT switched on while the display is on (it needs 100 ms of VBAT before display on)");
            }
        }
    } else if (port == 'G' && pin == kResetPin) {
        bool held = !level;
        if (held == inReset_) return;
        inReset_ = held;
        ignoredReported_ = false;
        if (held) {
            resetFallAt_ = now;
            if (vddOn_) resetController();
        } else if (vddOn_) {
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
        if (!spiModeReported_) {
            warn("SPI2 changes its data on the rising clock edge, where the panel samples it (CKP = CKE)");
            spiModeReported_ = true;
        }
    } else {
        spiModeReported_ = false;
    }
    takeByte(e.out, e.dataCommand);
}

void Panel::takeByte(uint8_t value, bool data) {
    if (!vddOn_ || inReset_) {
        if (!ignoredReported_) {
            warn(std::string(data ? "data" : "command") + " byte " + hex(value) + " while the controller is " +
                 (!vddOn_ ? "unpowered (VDD off)" : "held in reset") + ": ignored");
            ignoredReported_ = true;
        }
        return;
    }
    if (data) {
        if (commandPending()) {
            warn("command " + hex(pending_) + " cut short by a data byte after " + std::to_string(pendingGot_) +
                 " of its " + std::to_string(pendingNeed_) + " parameter bytes");
            pendingNeed_ = pendingGot_ = 0;
        }
        writeData(value);
        return;
    }
    if (commandPending()) {
        params_[static_cast<size_t>(pendingGot_++)] = value;
        if (!commandPending()) execute();
        return;
    }
    int n = kParameterCounts[value];
    if (n < 0) {
        warn("unknown command byte " + hex(value) + ": ignored");
        return;
    }
    pending_ = value;
    pendingNeed_ = n;
    pendingGot_ = 0;
    if (n == 0) execute();
}

void Panel::execute() {
    const uint8_t cmd = pending_;
    const uint8_t p0 = params_[0], p1 = params_[1];
    pendingNeed_ = pendingGot_ = 0;
    Controller& c = c_;
    if (cmd <= 0x0F) {
        c.columnStartNibbles = (c.columnStartNibbles & 0xF0) | cmd;
        c.column = c.columnStartNibbles;
    } else if (cmd <= 0x1F) {
        if (cmd > 0x17) warn("column high nibble " + hex(cmd) + " points past column 127");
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
                    c.addressing = static_cast<Addressing>(p0 & 3);
                }
                break;
            case 0x21:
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
                if ((p0 & ~0x04) != 0x10) warn("charge pump setting " + hex(p0) + " is neither 0x10 nor 0x14");
                c.chargePump = (p0 & 0x04) != 0;
                break;
            case 0xA0: case 0xA1: c.segmentRemap = cmd == 0xA1; break;
            case 0xA4: case 0xA5: c.entireOn = cmd == 0xA5; break;
            case 0xA6: case 0xA7: c.inverted = cmd == 0xA7; break;
            case 0xA8:
                c.multiplex = p0 & 0x3F;
                if (c.multiplex != 63) warn("multiplex ratio " + std::to_string(c.multiplex + 1) + " is not modelled");
                break;
            case 0xAE: c.displayOn = false; break;
            case 0xAF:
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
}

void Panel::writeData(uint8_t value) {
    Controller& c = c_;
    int ramColumn = c.segmentRemap ? kColumns - 1 - c.column : c.column;
    memory_[static_cast<size_t>(c.page * kColumns + ramColumn)] = value;
    switch (c.addressing) {
        case Addressing::Page:
            if (++c.column > kColumns - 1) c.column = c.columnStartNibbles;
            break;
        case Addressing::Horizontal:
            if (++c.column > c.columnEnd) {
                c.column = c.columnStart;
                if (++c.page > c.pageEnd) c.page = c.pageStart;
            }
            break;
        case Addressing::Vertical:
            if (++c.page > c.pageEnd) {
                c.page = c.pageStart;
                if (++c.column > c.columnEnd) c.column = c.columnStart;
            }
            break;
    }
}

bool Panel::shining() const { return vddOn_ && vbatOn_ && !inReset_ && c_.chargePump && c_.displayOn; }

bool Panel::lit(int x, int y) const {
    if (x < 0 || x >= kWidth || y < 0 || y >= kHeight || !shining()) return false;
    int seg = kColumns - 1 - x;  // SEG 127 at the viewer's left
    int com = 63 - y;            // COM 63 on the top row
    int row = c_.comReversed ? 63 - com : com;
    bool on = c_.entireOn || ((memory_[static_cast<size_t>((row / 8) * kColumns + seg)] >> (row % 8)) & 1u);
    return on != c_.inverted;
}

std::vector<uint8_t> Panel::picture() const {
    std::vector<uint8_t> p(static_cast<size_t>(kWidth * kHeight));
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) p[static_cast<size_t>(y * kWidth + x)] = lit(x, y) ? 1 : 0;
    return p;
}

}  // namespace sim
