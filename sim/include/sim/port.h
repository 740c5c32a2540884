// One I/O port (B to G) of the PIC32MX320F128H: TRIS, PORT, LAT, ODC.
//
// Models: a pin drives its latch level only while its TRIS bit is 0; as an
// input it reads what the board puts on it (an external pull-up, or a level a
// test drives), else 0. A write of PORT goes to LAT; a read of PORT gives the
// pin levels, a read of LAT the latch. Every change of a pin's level is
// reported to listeners (the panel model) with its time, and logged while a
// recorder (the waveform writer, a test) asks for it.
// Unimplemented pins read 0 and ignore writes.
// Leaves out: open-drain outputs (ODC is stored only), analog mode, change
// notification, peripheral functions that take over pins.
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

    enum Reg : size_t { TRIS, PORT, LAT, ODC };

    char letter() const { return letter_; }
    uint32_t implemented() const { return implemented_; }

    uint32_t peek(size_t index) const override;
    void write(size_t index, uint32_t value, uint32_t previous) override;
    void reset() override;

    // The level on each pin now.
    uint32_t levels() const;
    bool level(int pin) const { return (levels() >> pin) & 1u; }
    // Whether the chip drives the pin (TRIS bit 0).
    bool driven(int pin) const { return ((values_[TRIS] >> pin) & 1u) == 0 && ((implemented_ >> pin) & 1u); }
    // What the board outside the chip puts on pins the chip does not drive.
    void setPullUps(uint32_t mask);
    uint32_t pullUps() const { return pullUps_; }
    void setExternal(int pin, bool level);

    // Starts (or stops) logging pin changes; the log is empty until then.
    void recordLog(bool on = true) { recording_ = on; }
    const std::vector<PinChange>& changes() const { return changes_; }
    std::vector<std::function<void(const PinChange&)>> listeners;

private:
    char letter_;
    uint32_t implemented_;
    uint32_t pullUps_ = 0;
    uint32_t external_ = 0;
    uint32_t externalMask_ = 0;
    uint32_t lastLevels_ = 0;
    bool recording_ = false;
    std::vector<PinChange> changes_;

    void update();
};

}  // namespace sim
