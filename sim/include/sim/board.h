// The PIC32MX320F128H board as the firmware sees it: the clock, the bus, and
// every peripheral model, wired to their data-sheet addresses. The panel on
// SPI2 and ports F/G is attached by its own model (sim/panel.h).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/bus.h"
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
};
std::string formatWarning(const Warning& w);

// Coprocessor-0 state seen by firmware built against the model backend. The
// instruction-set simulator keeps its own, complete coprocessor 0.
struct HostCore {
    uint32_t status = 0x00400000;  // BEV set, as the start-up code leaves it
    uint32_t cause = 0;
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
    HostCore core;

    Port& port(char letter) { return *ports[static_cast<size_t>(letter - 'B')]; }
    // Core timer: half the system clock, wrapping at 2^32.
    uint32_t coreTimer() const { return static_cast<uint32_t>(clock.now() / kSysPerCoreTick); }

    // Reads and writes the program's view of a register by its data-sheet
    // name (tests); throws for an unknown name.
    uint32_t peek(const std::string& registerName) const;
    Peripheral* peripheralOf(const std::string& registerName) const;
    const std::vector<Peripheral*>& peripherals() const { return all_; }

    void warn(const std::string& source, const std::string& message);
    const std::vector<Warning>& warnings() const { return warnings_; }
    std::function<void(const Warning&)> onWarning;

    // Whether the serial lines and SPI are idle (nothing under way).
    bool idle() const;
    // Runs scheduled events until the serial lines and SPI are idle.
    void settle();

private:
    std::vector<Warning> warnings_;
    std::vector<Peripheral*> all_;
};

}  // namespace sim
