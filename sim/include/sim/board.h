// The PIC32MX320F128H board as the firmware sees it: the clock, the bus, and
// every peripheral model, wired to their data-sheet addresses. The panel on
// SPI2 and ports F/G is attached by its own model (sim/panel.h).
//
// The world outside the chip acts through a few calls, now or at a board
// time (what a scenario of button presses and voltages is made of):
//   board.port('D').drive(6, false);          // RD6 held low from now on
//   board.port('D').release(6);               // let go: its pull-up, or 0
//   board.drivePin("RD6", false, cyclesFromSeconds(0.5));  // the same at 0.5 s
//   board.releasePin("RD6", cyclesFromSeconds(0.6));
//   board.adc.setVoltage(2, 1.65);            // AN2 (RB2) at 1.65 V from now on
//   board.setVoltageAt(2, 3.0, cyclesFromSeconds(1.0));
// Pins are named as in the data sheet, "RB0" … "RG9" (parsePin); a time
// already past acts at the next advance of the clock. Everything the chip
// does in answer (a change-notice or external-interrupt flag, the level a
// program reads, a conversion's result) happens at that exact board time.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "sim/adc.h"
#include "sim/bus.h"
#include "sim/change_notice.h"
#include "sim/clock.h"
#include "sim/interrupt_controller.h"
#include "sim/port.h"
#include "sim/prefetch_cache.h"
#include "sim/register_file.h"
#include "sim/spi.h"
#include "sim/timer.h"
#include "sim/uart.h"

namespace sim {

struct Warning {
    Cycles time;
    std::string source;
    std::string message;
    uint64_t occurrence = 1;  // among the warnings of its kind so far: 1 for the first
};
std::string formatWarning(const Warning& w);

// Warnings of one kind: the same source and the same message but for the
// numbers in it (addresses, values, times), e.g. every "write of 0x# to #"
// from the bus. A loop that warns on every iteration makes one kind.
struct WarningKind {
    Warning first;
    uint64_t count = 0;
};
// A message with each number in it (decimal, or hexadecimal after 0x, not
// part of a name such as U1TXREG) replaced by '#': the kind's key.
std::string warningPattern(const std::string& message);

// Coprocessor-0 state seen by firmware built against the model backend. The
// instruction-set simulator keeps its own, complete coprocessor 0.
// Status carries IE and IPL (bits 15:10), which the host build's interrupt
// delivery reads and raises (sim/host/host_interrupts.h).
struct HostCore {
    uint32_t status = 0x00400000;  // BEV set, as the start-up code leaves it
    uint32_t cause = 0;
    uint32_t compare = 0;           // the core timer raises IRQ 0 when Count reaches it
    uint64_t compareEvent = 0;      // its scheduled match (a Clock event)
};

class Board {
public:
    Board();
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    Clock clock;
    Bus bus;
    Uart uart1, uart2;
    Spi spi1, spi2;
    InterruptController intc;
    PrefetchCache pcache;
    std::array<std::unique_ptr<Timer>, 5> timers;
    std::array<std::unique_ptr<RegisterFile>, 5> inputCaptures, outputCompares;
    std::array<std::unique_ptr<RegisterFile>, 2> i2c;
    std::array<std::unique_ptr<Port>, 6> ports;  // B … G
    ChangeNotice cn;
    Adc adc;
    HostCore core;

    Port& port(char letter) { return *ports[static_cast<size_t>(letter - 'B')]; }

    // A port pin by its data-sheet name ("RD8": port D, pin 8); nothing for a
    // name that is not an implemented pin of the 64-pin part.
    struct PinName {
        char port;
        int pin;
    };
    static std::optional<PinName> parsePin(const std::string& name);
    // The outside drives `pin` to `level` (drivePin) or lets it go
    // (releasePin) at board time `at`; throws std::invalid_argument for a
    // name parsePin does not know.
    void drivePin(const std::string& pin, bool level, Cycles at);
    void releasePin(const std::string& pin, Cycles at);
    // ANn's voltage becomes `volts` at board time `at` (adc.setVoltage now).
    void setVoltageAt(int channel, double volts, Cycles at);
    // Pin changes and voltages scheduled from outside and not yet applied:
    // while there are some, change notice and external interrupts may still
    // request without the program doing anything.
    uint64_t pendingOutsideChanges() const { return pendingOutside_; }
    // Core timer: half the system clock, wrapping at 2^32.
    uint32_t coreTimer() const { return static_cast<uint32_t>(clock.now() / kSysPerCoreTick); }

    // Reads and writes the program's view of a register by its data-sheet
    // name (tests); throws for an unknown name.
    uint32_t peek(const std::string& registerName) const;
    Peripheral* peripheralOf(const std::string& registerName) const;
    const std::vector<Peripheral*>& peripherals() const { return all_; }

    // Warnings are counted by kind; only the first kKeptWarnings of a run are
    // kept (tests read them), and at most kWarningKinds kinds are told apart
    // (later new kinds are counted as the last one), so a program that warns
    // without end costs no memory.
    static constexpr size_t kKeptWarnings = 1000;
    static constexpr size_t kWarningKinds = 256;
    void warn(const std::string& source, const std::string& message);
    const std::vector<Warning>& warnings() const { return warnings_; }
    uint64_t warningCount() const { return warningCount_; }
    // In the order of their first warning.
    const std::vector<WarningKind>& warningKinds() const { return kinds_; }
    // Called for every warning (its occurrence says how many of its kind came before).
    std::function<void(const Warning&)> onWarning;

    // Starts (or stops) keeping the logs of the serial lines, SPI exchanges
    // and pin changes (tests that read them; the waveform writer asks for
    // those it draws). Without it the board keeps none.
    void recordLogs(bool on = true);

    // Whether the serial lines and SPI are idle (nothing under way).
    bool idle() const;
    // Runs scheduled events until the serial lines and SPI are idle.
    void settle();

private:
    uint64_t pendingOutside_ = 0;
    std::vector<Warning> warnings_;
    uint64_t warningCount_ = 0;
    std::vector<WarningKind> kinds_;
    std::unordered_map<std::string, size_t> kindIndex_;  // source, '\n', pattern
    size_t lastKind_ = 0;
    std::string lastSource_, lastMessage_;
    std::vector<Peripheral*> all_;
};

}  // namespace sim
