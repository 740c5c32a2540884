#include "sim/spi.h"

#include <string>

#include "regs/interrupt_sources.h"
#include "sim/board.h"

namespace sim {

namespace {
constexpr uint32_t kOn = 1u << 15, kMsten = 1u << 5;
// MSTEN, CKP, SSEN, CKE, SMP, MODE16, MODE32, DISSDO: set while the module is off.
constexpr uint32_t kModeBits = 0x1FE0;
constexpr uint32_t kSpirbf = 1u << 0, kSpitbe = 1u << 3, kSpirov = 1u << 6, kSpibusy = 1u << 11;

std::vector<RegisterSpec> spiRegisters(int n) {
    std::string m = "SPI" + std::to_string(n);
    // CON: FRMEN 31, FRMSYNC 30, FRMPOL 29, SPIFE 17, ON 15, FRZ 14, SIDL 13,
    // DISSDO 12, MODE32 11, MODE16 10, SMP 9, CKE 8, SSEN 7, CKP 6, MSTEN 5.
    return {
        {0x00, m + "CON", 0, 0xE002FFE0, 0xE0027C80, 0, true},
        {0x10, m + "STAT", kSpitbe, 0x00000849, 0, kSpirbf | kSpitbe | kSpibusy, true},
        {0x20, m + "BUF", 0, 0xFFFFFFFF, 0, 0, false},
        {0x30, m + "BRG", 0, 0x000001FF, 0, 0, true},
    };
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
    interruptConditions_ = 0;
}

Cycles Spi::exchangeCycles() const {
    return 8 * 2 * (static_cast<Cycles>(values_[BRG] & 0x1FF) + 1) * kSysPerPbClock;
}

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
