// SPI1/SPI2 of the PIC32MX320F128H in standard (non-enhanced) buffer mode.
//
// Models: SPIxCON (ON, MSTEN, CKP, CKE, SMP as stored state), SPIxBRG, and in
// master mode the 8-bit exchange: a write of SPIxBUF while the shift register
// is idle starts an exchange at once (SPITBE stays 1), one written while it is
// busy waits in the transmit buffer (SPITBE = 0) until the shift register
// takes it; an exchange lasts 8 periods of SCK = PBCLK / (2·(BRG+1)); at its
// end the byte shifted in goes to the receive buffer (SPIRBF = 1) unless that
// is still full, which sets SPIROV and drops the byte. Reading SPIxBUF clears
// SPIRBF. SPIBUSY is 1 while a byte is on the wire.
// Lines: SCK, SDO (byte out, MSB first), SDI. Nothing drives SDI on the
// panel link, whose panel is write-only, so every byte shifted in is 0x00.
// Every exchange goes to the listeners with its start and end time and the
// level of the data/command line (RF4) at its 8th rising clock edge, the end;
// on request exchanges are also logged.
// Changing the mode or clock bits while the module is on is reported (the
// chip wants them set while it is off).
// Interrupts: each flag is raised at the board time its condition becomes
// true (a flag software clears stays clear until the condition comes again):
// receive (SPIxRXIF) when SPIRBF sets, transmit (SPIxTXIF) when SPITBE sets
// with the module on (or the module goes on), error (SPIxEIF) when SPIROV sets.
// Leaves out: slave mode, 16/32-bit modes, framed mode, slave select,
// enhanced buffers; setting any of these is reported.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "sim/peripheral.h"

namespace sim {

struct SpiExchange {
    uint8_t out;
    uint8_t in;
    Cycles start;
    Cycles end;
    bool dataCommand;  // RF4 at the end: 0 command, 1 data
};

class Spi : public Peripheral {
public:
    Spi(Board& board, int number, uint32_t physBase);

    // Register indices, from the description (SPI2's layout is SPI1's).
    using enum pic32::map::SPI1::Reg;

    uint32_t read(size_t index) override;
    uint32_t peek(size_t index) const override;
    void write(size_t index, uint32_t value, uint32_t previous) override;
    void reset() override;

    Cycles exchangeCycles() const;
    bool busy() const { return shiftActive_ || txPending_.has_value(); }

    // Starts (or stops) logging exchanges; the log is empty until then.
    void recordLog(bool on = true) { recording_ = on; }
    const std::vector<SpiExchange>& exchanges() const { return log_; }
    // Called at the end of each exchange (the panel model listens here).
    std::vector<std::function<void(const SpiExchange&)>> listeners;
    // Samples the data/command line for the log; unset means 0.
    std::function<bool()> dataCommandLine;

    // Registers the error, transmit and receive sources with the board's
    // interrupt controller (the board does it once).
    void connectInterrupts();

private:
    int number_;
    bool shiftActive_ = false;
    uint8_t shiftByte_ = 0;
    Cycles shiftStart_ = 0;
    Clock::EventId shiftEvent_ = 0;
    std::optional<uint8_t> txPending_;
    uint8_t rxBuffer_ = 0;
    bool rxFull_ = false;
    bool overflow_ = false;
    bool recording_ = false;
    std::vector<SpiExchange> log_;

    bool on() const { return values_[CON] & pic32::map::SPI1::bits::CON::ON; }
    void startExchange(uint8_t byte);
    void exchangeDone();
    void abort();
    unsigned interruptConditions_ = 0;  // error, transmit, receive: as last seen
    void updateInterrupts();
};

}  // namespace sim
