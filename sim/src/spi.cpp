/*
 * Simulates an SPI master sending one byte at a time, with nothing driving its input, so each
 * received byte is 0x00. A write of BUF starts an exchange or parks one byte behind the running
 * one; a clock event ends the exchange, hands it to the listeners and starts the parked byte. STAT
 * is not stored but built from shiftActive_, txPending_, rxFull_ and overflow_, and
 * updateInterrupts compares these with their last seen state to raise interrupts.
 */
#include "sim/spi.h"

#include <string>

#include "regs/interrupt_sources.h"
#include "sim/board.h"

namespace sim {

namespace {
namespace con = pic32::map::SPI1::bits::CON;
namespace stat = pic32::map::SPI1::bits::STAT;
constexpr uint32_t kOn = con::ON, kMsten = con::MSTEN;
// Set while the module is off.
constexpr uint32_t kModeBits =
    con::MSTEN | con::CKP | con::SSEN | con::CKE | con::SMP | con::MODE16 | con::MODE32 | con::DISSDO;
constexpr uint32_t kSpirbf = stat::SPIRBF, kSpitbe = stat::SPITBE, kSpirov = stat::SPIROV, kSpibusy = stat::SPIBUSY;

static_assert(sameLayout(pic32::map::SPI1::kRegisters, pic32::map::SPI2::kRegisters));
std::vector<RegisterSpec> spiRegisters(int n) {
    return registerSpecs(n == 1 ? pic32::map::SPI1::kRegisters : pic32::map::SPI2::kRegisters);
}
}  // namespace

Spi::Spi(Board& board, int number, uint32_t physBase)
    : Peripheral(board, "SPI" + std::to_string(number), physBase, spiRegisters(number)), number_(number) {}

void Spi::reset() {
    Peripheral::reset();
    shiftActive_ = false;
    txPending_.reset();
    rxFull_ = false;
    overflow_ = false;
    // With no condition remembered, one that holds at the next updateInterrupts counts as newly
    // risen.
    interruptConditions_ = 0;
}

Cycles Spi::exchangeCycles() const {
    // Eight bits of 2 * (BRG + 1) peripheral clocks each, turned into system cycles: BRG = 1 gives
    // 8 * 2 * 2 = 32 peripheral clocks.
    return 8 * 2 * (static_cast<Cycles>(pic32::map::SPI1::bits::BRG::BRG.get(values_[BRG])) + 1) * kSysPerPbClock;
}

// Changes nothing, unlike read, which marks the receive buffer empty when BUF is read.
uint32_t Spi::peek(size_t index) const {
    switch (index) {
        case STAT: {
            uint32_t v = 0;
            if (rxFull_) v |= kSpirbf;
            if (!txPending_) v |= kSpitbe;
            if (overflow_) v |= kSpirov;
            if (shiftActive_) v |= kSpibusy;
            return v;
        }
        case BUF: return rxBuffer_;
        default: return values_[index];
    }
}

uint32_t Spi::read(size_t index) {
    if (index == BUF) {
        rxFull_ = false;
        return rxBuffer_;
    }
    return peek(index);
}

void Spi::write(size_t index, uint32_t value, uint32_t previous) {
    switch (index) {
        case CON:
            values_[CON] = value;
            if ((previous & kOn) && !(value & kOn)) {
                abort();
            }
            if ((previous & kOn) && (value & kOn) && ((previous ^ value) & kModeBits)) {
                warn("SPI mode or clock bits changed while the module is on");
            }
            // True only on entering the on-and-slave state, so rewriting CON within that state
            // does not repeat the warning.
            if ((value & kOn) && !(value & kMsten) && !(previous & kOn && !(previous & kMsten))) {
                warn("SPI switched on in slave mode, which is not modelled");
            }
            break;
        case STAT:
            // SPIROV is the one status bit software writes (to clear it).
            if (!(value & kSpirov)) {
                overflow_ = false;
            }
            break;
        case BUF: {
            uint8_t byte = static_cast<uint8_t>(value);
            if ((value & ~0xFFu) != 0) {
                warn("write of SPI buffer with bits above the 8-bit mode's byte");
            }
            if (!on()) {
                warn("write of SPI buffer while the module is off: byte dropped");
                return;
            }
            if (!(values_[CON] & kMsten)) {
                warn("write of SPI buffer in slave mode, which is not modelled: byte dropped");
                return;
            }
            // Of three quick writes the first goes straight to the shifter, the second waits in
            // txPending_ and the third is dropped.
            if (!shiftActive_) {
                startExchange(byte);
            } else if (!txPending_) {
                txPending_ = byte;
            } else {
                warn("write of SPI buffer while the transmit buffer is full: byte dropped");
            }
            break;
        }
        case BRG: values_[BRG] = value; break;
    }
    updateInterrupts();
}

void Spi::abort() {
    if (shiftActive_) {
        // Without the cancel, exchangeDone would still run and fill the receive buffer of a module
        // that is off.
        board_.clock.cancel(shiftEvent_);
        warn("SPI switched off during an exchange: exchange cut short");
    }
    shiftActive_ = false;
    txPending_.reset();
    rxFull_ = false;
    overflow_ = false;
}

void Spi::startExchange(uint8_t byte) {
    shiftActive_ = true;
    shiftByte_ = byte;
    shiftStart_ = board_.clock.now();
    shiftEvent_ = board_.clock.schedule(shiftStart_ + exchangeCycles(), [this] { exchangeDone(); });
}

void Spi::exchangeDone() {
    shiftActive_ = false;
    const uint8_t in = 0x00;  // nothing drives SDI
    SpiExchange e{shiftByte_, in, shiftStart_, board_.clock.now(), dataCommandLine ? dataCommandLine() : false};
    if (recording_) log_.push_back(e);
    // On overflow the older unread byte stays in rxBuffer_ and the new one is lost.
    if (rxFull_) {
        overflow_ = true;
    } else {
        rxBuffer_ = in;
        rxFull_ = true;
    }
    for (auto& l : listeners) {
        l(e);
    }
    if (txPending_) {
        uint8_t next = *txPending_;
        // Emptied before updateInterrupts below, which then sees room for another byte and can
        // raise the transmit interrupt.
        txPending_.reset();
        startExchange(next);
    }
    updateInterrupts();
}

namespace {
struct SpiIrqs {
    unsigned error, transmit, receive;
};
SpiIrqs irqsOf(int n) {
    using namespace pic32;
    return n == 1 ? SpiIrqs{IRQ_SPI1E, IRQ_SPI1TX, IRQ_SPI1RX} : SpiIrqs{IRQ_SPI2E, IRQ_SPI2TX, IRQ_SPI2RX};
}
}  // namespace

void Spi::updateInterrupts() {
    // Each flag is raised when its condition becomes true.
    unsigned now = (overflow_ ? 1u : 0u) | (on() && !txPending_ ? 2u : 0u) | (rxFull_ ? 4u : 0u);
    // Switching on with nothing pending takes the conditions from 0 to 2, so transmit is raised at
    // once. A first byte leaves them at 2 and raises nothing; a second fills txPending_ and drops
    // bit 2, which rises again when the first exchange ends.
    unsigned rising = now & ~interruptConditions_;
    interruptConditions_ = now;
    SpiIrqs irq = irqsOf(number_);
    if (rising & 1u) board_.intc.raise(irq.error);
    if (rising & 2u) board_.intc.raise(irq.transmit);
    if (rising & 4u) board_.intc.raise(irq.receive);
}

void Spi::connectInterrupts() {
    SpiIrqs irq = irqsOf(number_);
    auto underWay = [this] { return busy(); };
    for (unsigned source : {irq.error, irq.transmit, irq.receive}) board_.intc.connect(source, nullptr, underWay);
}

}  // namespace sim
