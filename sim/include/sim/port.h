// One I/O port (B to G) of the PIC32MX320F128H: TRIS, PORT, LAT, ODC.
//
// Models the level on each pin:
// - the chip drives its latch level while the pin's TRIS bit is 0, except
//   that with its ODC bit set (open drain) a latch of 1 lets the pin float;
// - a pin the chip does not drive takes the level the outside drives on it
//   (drive(); release() lets go), else 1 if a pull-up holds it (the board's
//   own, setPullUps; or the chip's change-notice pull-up, CNPUE), else 0
//   (a floating pin is read as 0);
// - the outside driving a pin against the chip's driver is reported, and the
//   chip's level wins.
// A write of PORT goes to LAT; a read of PORT gives the pin levels as the
// digital input buffers see them: a pin in analog mode (port B under
// AD1PCFG, set through setAnalog) reads 0. A read of PORT also latches what
// it read, for change notification's comparison (lastRead()); a read of LAT
// gives the latch. Every change of a pin's level is reported to listeners
// (the panel model, external interrupt pins) with its time, and logged while
// a recorder (the waveform writer, a test) asks for it.
// Unimplemented pins read 0 and ignore writes.
// Leaves out: input thresholds and slew (levels are logic levels, changes
// instant), the current a contention would draw, peripheral functions that
// take over pins (a UART's TX drives nothing here).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "sim/peripheral.h"

namespace sim {

struct PinChange {
    Cycles time;
    char port;  // 'B' … 'G'
    int pin;
    bool level;
};

class Port : public Peripheral {
public:
    Port(Board& board, char letter, uint32_t physBase, uint32_t implemented);

    // Register indices, from the description (every port has the same four).
    using enum pic32::map::PORTB::Reg;

    char letter() const { return letter_; }
    uint32_t implemented() const { return implemented_; }

    uint32_t read(size_t index) override;
    uint32_t peek(size_t index) const override;
    void write(size_t index, uint32_t value, uint32_t previous) override;
    void reset() override;

    // The level on each pin now.
    uint32_t levels() const;
    bool level(int pin) const { return (levels() >> pin) & 1u; }
    // What a read of PORT gives now: the levels, 0 on analog pins.
    uint32_t inputs() const { return levels() & ~analog_; }
    // What the last read of PORT gave (0 until the first), for change notification.
    uint32_t lastRead() const { return lastRead_; }
    // Whether the chip drives the pin (TRIS bit 0, and not an open-drain 1).
    bool driven(int pin) const { return (chipDriven() >> pin) & 1u; }

    // The outside of the chip. drive() puts a level on the pin now, as a
    // button, a jumper or another chip would; release() lets the pin go (high
    // impedance): it falls back to its pull-up, or 0. Pins that are not
    // implemented are ignored. Board::drivePin schedules these at a board time.
    void drive(int pin, bool level);
    void release(int pin);
    bool externallyDriven(int pin) const { return (externalMask_ >> pin) & 1u; }
    void setExternal(int pin, bool level) { drive(pin, level); }
    // Pull-ups on the board (resistors outside the chip).
    void setPullUps(uint32_t mask);
    uint32_t pullUps() const { return pullUps_; }
    // The chip's own pull-ups, enabled by CNPUE (the change-notice model sets them).
    void setChipPullUps(uint32_t mask);
    // Pins whose digital input is off (AD1PCFG bit 0 on port B; the ADC model sets them).
    void setAnalog(uint32_t mask);
    uint32_t analog() const { return analog_; }

    // Starts (or stops) logging pin changes; the log is empty until then.
    void recordLog(bool on = true) { recording_ = on; }
    const std::vector<PinChange>& changes() const { return changes_; }
    std::vector<std::function<void(const PinChange&)>> listeners;
    // Called after anything that may change inputs() or lastRead(): the
    // change-notice comparison.
    std::function<void()> onInputsChanged;

private:
    char letter_;
    uint32_t implemented_;
    uint32_t pullUps_ = 0;
    uint32_t chipPullUps_ = 0;
    uint32_t analog_ = 0;
    uint32_t external_ = 0;
    uint32_t externalMask_ = 0;
    uint32_t lastLevels_ = 0;
    uint32_t lastRead_ = 0;
    uint32_t contention_ = 0;
    bool recording_ = false;
    std::vector<PinChange> changes_;

    uint32_t chipDriven() const;
    void update();
};

}  // namespace sim
