// The board's OLED panel: a 128 x 32 monochrome glass behind an
// SSD1306-class controller on 4-wire SPI, modelled byte by byte.
//
// Lines: SPI2's exchanges (the byte at the 8th rising clock edge, with the
// level of the data/command line then, as the SPI model logs it); data/
// command on RF4 (0 command, 1 data); VBAT enable on RF5 and VDD enable on
// RF6 (both active low); reset on RG9 (active low). The board pulls the four
// lines up, so they read high while the chip leaves them undriven: attaching
// the panel adds those pull-ups to ports F and G.
//
// The controller takes bytes only while VDD is on and reset is high. A
// command byte starts a command; the table of parameter counts says how many
// of the following command bytes belong to it. Display memory is 8 pages of
// 128 columns, bit 0 of a byte the top row of its page, kept apart from what
// is shown. Modelled: page addressing (B0-B7, column nibbles 00-0F and
// 10-1F, the column wrapping to its start at the end of a page), 0x22 with
// its two parameter bytes setting the page pointer in page mode (and the
// page range in the other modes), horizontal and vertical addressing
// (20, 21, 22), segment remap (A0/A1, applied as bytes are written),
// COM scan direction (C0/C8, applied to the picture at once), display on/off
// (AE/AF), normal/inverted (A6/A7), entire display on (A4/A5), charge pump
// (8D), contrast (81, stored). VDD switched on or reset held returns the
// controller to its reset state (display off, page mode, column 0, page 0,
// normal remaps, charge pump off, contrast 0x7F); reset keeps the display
// memory, a fresh VDD clears it.
//
// Mounting, as the picture shows it: the glass's 32 rows are driven by COM
// lines 63 (top) down to 32, and its 128 columns by SEG 127 (viewer's left)
// down to 0. With the reset scan, COM k shows memory row k; with C8 it shows
// row 63 - k. So once the driver has sent A1 and C8, memory row r appears at
// the viewer's row r and frame-buffer column c at the viewer's column c:
// the frame buffer's layout, upright. Pixels are lit only while VDD, VBAT and
// the charge pump are on, reset is high and the display is on.
//
// Protocol checker, each a warning with the board time: a reset pulse under
// 3 us; VBAT on while VDD is off (VBAT switched on first, or VDD switched
// off under it); display on less than 100 ms after VBAT on (or VBAT switched
// on under a display already on);
// bytes while unpowered or in reset (once per such stretch); unknown command
// bytes; a command cut short by a data byte; SPI2 clocking the panel can't
// sample (it reads on the rising edge).
//
// Leaves out: reading (the link is write-only), scrolling (setting it up is
// stored, starting it is reported), the display start line, offset,
// multiplex ratio and COM pin wiring (stored; a value other than the reset
// one, or 0x20 for the wiring, is reported), oscillator and pre-charge
// timing, VCOMH, grey levels of contrast, the panel's response time.
//
// On request the model records the link as it decoded it: each command with
// its parameters and what it did, runs of data bytes with the page and
// columns they went to, bytes it ignored, changes of the four lines, and the
// checker's warnings, all in board-time order (the --spi-log file).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/clock.h"

namespace sim {

class Board;
struct SpiExchange;
struct PinChange;

// The panel's four control lines on this board, by port and pin.
struct PanelLine {
    char port;
    int pin;
};
inline constexpr PanelLine kPanelDataCommand{'F', 4};  // RF4: 0 command, 1 data
inline constexpr PanelLine kPanelVbat{'F', 5};         // RF5: VBAT enable, active low
inline constexpr PanelLine kPanelVdd{'F', 6};          // RF6: VDD enable, active low
inline constexpr PanelLine kPanelReset{'G', 9};        // RG9: reset, active low

// One item of the recorded link.
struct PanelLogEntry {
    enum class Kind {
        Lines,    // the four lines' levels when recording started
        Line,     // one of the four lines changed
        Command,  // a command and its parameters; time of the command byte
        Data,     // a run of display data bytes; time of the first
        Ignored,  // a run of bytes the controller did not take
        Warning,  // the protocol checker's
    };
    Kind kind;
    Cycles time;
    bool dataCommand = false;  // the data/command line with the bytes
    std::vector<uint8_t> bytes;
    int page = 0, column = 0;          // Data: the page and column address of the first byte
    int lastPage = 0, lastColumn = 0;  // ... and of the last
    std::string text;  // what the command did; the line change; the warning; why bytes were ignored
};

class Panel {
public:
    static constexpr int kWidth = 128;   // viewer's columns
    static constexpr int kHeight = 32;   // viewer's rows
    static constexpr int kPages = 8;     // of display memory
    static constexpr int kColumns = 128;

    enum class Addressing { Horizontal = 0, Vertical = 1, Page = 2 };

    // Attaches to the board's SPI2 and ports F and G.
    explicit Panel(Board& board);
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    // Display memory, page * 128 + column.
    const std::array<uint8_t, kPages * kColumns>& memory() const { return memory_; }

    bool vddOn() const { return vddOn_; }
    bool vbatOn() const { return vbatOn_; }
    bool inReset() const { return inReset_; }
    bool displayOn() const { return c_.displayOn; }
    bool inverted() const { return c_.inverted; }
    bool entireDisplayOn() const { return c_.entireOn; }
    bool chargePump() const { return c_.chargePump; }
    bool segmentRemap() const { return c_.segmentRemap; }
    bool comScanReversed() const { return c_.comReversed; }
    uint8_t contrast() const { return c_.contrast; }
    Addressing addressing() const { return c_.addressing; }
    int page() const { return c_.page; }
    int column() const { return c_.column; }
    // Whether a command still waits for parameter bytes.
    bool commandPending() const { return pendingNeed_ > pendingGot_; }

    // Whether the glass shows anything: powered, pump on, display on.
    bool shining() const;
    // The pixel the viewer sees at column x, row y (0, 0 at the top left).
    bool lit(int x, int y) const;
    // The whole picture, row by row, 1 for a lit pixel.
    std::vector<uint8_t> picture() const;

    // Starts (or stops) recording the decoded link; it starts with the
    // lines' levels at that time.
    void recordStream(bool on = true);
    const std::vector<PanelLogEntry>& stream() const { return stream_; }
    // The recording as text, one item a line, data bytes 16 to a line.
    std::string streamText() const;

private:
    struct Controller {
        bool displayOn = false, inverted = false, entireOn = false, chargePump = false;
        bool segmentRemap = false, comReversed = false;
        uint8_t contrast = 0x7F;
        Addressing addressing = Addressing::Page;
        int page = 0, column = 0;
        int columnStartNibbles = 0;  // page mode: where a page's writes start and wrap to
        int columnStart = 0, columnEnd = 127, pageStart = 0, pageEnd = 7;
        uint8_t startLine = 0, offset = 0, multiplex = 63, comPins = 0x12;
        uint8_t clockDivide = 0x80, precharge = 0x22, vcomh = 0x20;
    };

    Board& board_;
    std::array<uint8_t, kPages * kColumns> memory_{};
    Controller c_;
    bool vddOn_ = false, vbatOn_ = false, inReset_ = false;
    Cycles vddOnAt_ = 0, vbatOnAt_ = 0, resetFallAt_ = 0;
    bool ignoredReported_ = false;
    bool spiModeReported_ = false;
    uint8_t pending_ = 0;
    std::array<uint8_t, 6> params_{};
    int pendingNeed_ = 0, pendingGot_ = 0;
    Cycles pendingAt_ = 0;
    bool dcLevel_ = true;
    bool recording_ = false;
    std::vector<PanelLogEntry> stream_;

    void onExchange(const SpiExchange& e);
    void onPin(char port, int pin, bool level);
    void takeByte(uint8_t value, bool data, Cycles at);
    void record(PanelLogEntry entry);
    void recordLine(Cycles at, std::string text);
    void execute();
    void writeData(uint8_t value);
    void resetController();
    void warn(const std::string& message);
};

}  // namespace sim
