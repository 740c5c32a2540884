/*
 * Simulates a UART with a four-byte FIFO in each direction, each frame ending in a clock event.
 * Sent bytes go from TXREG through txFifo_ or directly to the shifter, and shiftDone reports each
 * one and starts the next. Received bytes come from inject or from a host source that pullHost
 * asks whenever there is room, and both end in frameArrived. Interrupts follow the present state
 * of the FIFOs and of overrun_, so code that changes these ends by calling updateInterrupts or
 * leaves that to its caller.
 */
#include "sim/uart.h"

#include "regs/interrupt_sources.h"
#include "sim/board.h"

namespace sim {

namespace {
namespace mode = pic32::map::UART1::bits::MODE;
namespace sta = pic32::map::UART1::bits::STA;
constexpr uint32_t kOn = mode::ON;
constexpr uint32_t kUrxda = sta::URXDA, kOerr = sta::OERR, kRidle = sta::RIDLE, kTrmt = sta::TRMT, kUtxbf = sta::UTXBF;
constexpr size_t kTxDepth = 4, kRxDepth = 4;

struct UartIrqs {
    unsigned error, receive, transmit;
};
UartIrqs irqsOf(int n) {
    using namespace pic32;
    return n == 1 ? UartIrqs{IRQ_U1E, IRQ_U1RX, IRQ_U1TX} : UartIrqs{IRQ_U2E, IRQ_U2RX, IRQ_U2TX};
}

static_assert(sameLayout(pic32::map::UART1::kRegisters, pic32::map::UART2::kRegisters));
std::vector<RegisterSpec> uartRegisters(int n) {
    return registerSpecs(n == 1 ? pic32::map::UART1::kRegisters : pic32::map::UART2::kRegisters);
}
}  // namespace

Uart::Uart(Board& board, int number, uint32_t physBase)
    : Peripheral(board, "UART" + std::to_string(number), physBase, uartRegisters(number)), number_(number) {}

void Uart::reset() {
    Peripheral::reset();
    txFifo_.clear();
    rxFifo_.clear();
    shiftActive_ = false;
    overrun_ = false;
}

Cycles Uart::bitCycles() const {
    // A bit lasts 16 * (BRG + 1) peripheral clocks, turned into system cycles: BRG = 25 gives 16 *
    // 26 = 416 peripheral clocks.
    return 16 * (static_cast<Cycles>(pic32::map::UART1::bits::BRG::BRG.get(values_[BRG])) + 1) * kSysPerPbClock;
}

uint32_t Uart::peek(size_t index) const {
    if (index == STA) {
        // The stored value supplies only the control bits; the five status bits are worked out
        // afresh from the FIFOs, the shifter and the frames under way.
        uint32_t v = values_[STA] & ~(kUrxda | kOerr | kRidle | kTrmt | kUtxbf);
        if (!rxFifo_.empty()) v |= kUrxda;
        if (overrun_) v |= kOerr;
        if (rxPending_ == 0) v |= kRidle;
        if (!shiftActive_ && txFifo_.empty()) v |= kTrmt;
        if (txFifo_.size() >= kTxDepth) v |= kUtxbf;
        return v;
    }
    if (index == RXREG) {
        return rxFifo_.empty() ? 0 : rxFifo_.front();
    }
    if (index == TXREG) {
        return 0;
    }
    return values_[index];
}

uint32_t Uart::read(size_t index) {
    if (index == STA) {
        // Asked before the status is built, so a host byte that starts now already shows as a busy
        // receiver (RIDLE clear) in this same read.
        pullHost();
    }
    if (index == RXREG) {
        if (rxFifo_.empty()) {
            return 0;
        }
        uint8_t b = rxFifo_.front();
        rxFifo_.pop_front();
        // The pop must come first: with a full FIFO readAsksHost refuses, and the host's next byte
        // would not start.
        pullHost();
        return b;
    }
    return peek(index);
}

void Uart::write(size_t index, uint32_t value, uint32_t previous) {
    switch (index) {
        case MODE: {
            values_[MODE] = value;
            if ((previous & kOn) && !(value & kOn)) {
                clearBuffers();
            }
            pullHost();
            break;
        }
        case STA: {
            // OERR is the one status bit software changes: writing 0 empties
            // the receive FIFO and lets reception resume.
            values_[STA] = value & ~(kUrxda | kOerr | kRidle | kTrmt | kUtxbf);
            // The overrun is cleared before pullHost, which asks for nothing while it stands.
            if (overrun_ && !(value & kOerr)) {
                overrun_ = false;
                rxFifo_.clear();
            }
            pullHost();
            break;
        }
        case TXREG: {
            uint8_t byte = static_cast<uint8_t>(value);
            if (!on()) {
                warn("write of TXREG while the UART is off: byte dropped");
                return;
            }
            // The byte in the shifter is not counted, so five bytes can be under way: one shifting
            // and four waiting.
            if (txFifo_.size() >= kTxDepth) {
                warn("write of TXREG with the transmit buffer full (UTXBF): byte dropped");
                return;
            }
            if (!shiftActive_ && txEnabled()) {
                startShift(byte);
            } else {
                // Also taken when the module is on but its transmitter is not enabled; the bytes
                // then wait for the check after the switch.
                txFifo_.push_back(byte);
            }
            break;
        }
        case RXREG: break;
        case BRG: values_[BRG] = value; break;
    }
    // The transmitter may have just been enabled with bytes waiting.
    if (!shiftActive_ && txEnabled() && !txFifo_.empty()) {
        uint8_t b = txFifo_.front();
        txFifo_.pop_front();
        startShift(b);
    }
    updateInterrupts();
}

// Frames on their way in are not cancelled: their events still run frameArrived, which keeps
// rxPending_ and hostFrameActive_ in step.
void Uart::clearBuffers() {
    txFifo_.clear();
    rxFifo_.clear();
    overrun_ = false;
    if (shiftActive_) {
        board_.clock.cancel(shiftEvent_);
        shiftActive_ = false;
        warn("UART switched off while a byte was being sent: frame cut short");
    }
}

void Uart::startShift(uint8_t byte) {
    shiftActive_ = true;
    shiftByte_ = byte;
    shiftStart_ = board_.clock.now();
    shiftEvent_ = board_.clock.schedule(shiftStart_ + frameCycles(), [this] { shiftDone(); });
}

void Uart::shiftDone() {
    shiftActive_ = false;
    SerialFrame f{shiftByte_, shiftStart_, board_.clock.now()};
    ++sentCount_;
    if (recording_) txLog_.push_back(f);
    if (onTransmit) {
        onTransmit(f);
    }
    // Runs after onTransmit, so the callback sees the finished frame before the next one begins.
    if (txEnabled() && !txFifo_.empty()) {
        uint8_t b = txFifo_.front();
        txFifo_.pop_front();
        startShift(b);
    }
    updateInterrupts();
}

void Uart::inject(uint8_t byte, Cycles start) {
    ++rxPending_;
    // The frame time is fixed here, so a later change of BRG does not move this byte's arrival.
    Cycles end = start + frameCycles();
    board_.clock.schedule(end, [this, byte, start] { frameArrived(byte, start, false); });
}

void Uart::setHostSource(std::function<HostInput()> next) {
    hostSource_ = std::move(next);
    // An empty function counts as an ended source, which keeps pullHost from calling it.
    hostDone_ = !hostSource_;
    pullHost();
}

bool Uart::readAsksHost() const {
    // Only one host frame is on the line at a time, and none starts while the FIFO is full. With
    // three bytes waiting a fourth may start; after it lands the host waits until RXREG is read.
    return !hostDone_ && !hostFrameActive_ && rxEnabled() && !overrun_ && rxFifo_.size() < kRxDepth;
}

void Uart::pullHost() {
    if (!readAsksHost()) {
        return;
    }
    HostInput in = hostSource_();
    if (in.kind == HostInput::End) {
        hostDone_ = true;
        return;
    }
    if (in.kind == HostInput::NotYet) {
        // A live source (a terminal) is asked again a frame time later, as
        // the line would bring its next byte: a program sleeping until its
        // receive interrupt gets what is typed too. A polling program also
        // asks at each read of the status.
        if (!hostRetry_) {
            hostRetry_ = true;
            board_.clock.schedule(board_.clock.now() + frameCycles(), [this] {
                hostRetry_ = false;
                pullHost();
            });
        }
        return;
    }
    hostFrameActive_ = true;
    ++rxPending_;
    Cycles start = board_.clock.now();
    uint8_t byte = in.byte;
    board_.clock.schedule(start + frameCycles(), [this, byte, start] { frameArrived(byte, start, true); });
}

void Uart::frameArrived(uint8_t byte, Cycles start, bool fromHost) {
    --rxPending_;
    if (fromHost) {
        // Must be cleared before pullHost below, or the host could not start its next byte.
        hostFrameActive_ = false;
    }
    if (recording_) rxLog_.push_back(SerialFrame{byte, start, board_.clock.now()});
    if (!rxEnabled()) {
        warn("byte arrived on RX while the receiver is off: lost");
    } else if (overrun_) {
        // reception is stopped until OERR is cleared
    } else if (rxFifo_.size() >= kRxDepth) {
        // The byte that finds four waiting is lost, and the four stay readable.
        overrun_ = true;
    } else {
        rxFifo_.push_back(byte);
    }
    pullHost();
    updateInterrupts();
}

bool Uart::rxCondition() const {
    // Bytes that must wait for each URXISEL setting: two bytes satisfy settings 0 and 1 but not 2
    // or 3.
    static constexpr size_t kNeeded[4] = {1, 2, 3, 3};
    return on() && rxFifo_.size() >= kNeeded[sta::URXISEL.get(values_[STA])];
}

bool Uart::txCondition() const {
    if (!txEnabled()) return false;
    // Setting 0 asks for room in the FIFO, 1 for the last byte to have left the shifter, and the
    // others for an empty FIFO even while a byte is still shifting.
    switch (sta::UTXISEL.get(values_[STA])) {
        case 0: return txFifo_.size() < kTxDepth;
        case 1: return !shiftActive_ && txFifo_.empty();
        default: return txFifo_.empty();
    }
}

// Raises on state, not on change, unlike the SPI: a condition that still holds is raised again at
// each call.
void Uart::updateInterrupts() {
    UartIrqs irq = irqsOf(number_);
    if (overrun_) board_.intc.raise(irq.error);
    if (rxCondition()) board_.intc.raise(irq.receive);
    if (txCondition()) board_.intc.raise(irq.transmit);
}

void Uart::connectInterrupts() {
    UartIrqs irq = irqsOf(number_);
    board_.intc.connect(irq.error, [this] { return overrun_; }, [this] { return moreInput(); });
    board_.intc.connect(irq.receive, [this] { return rxCondition(); }, [this] { return moreInput(); });
    board_.intc.connect(irq.transmit, [this] { return txCondition(); },
                        [this] { return txEnabled() && transmitting(); });
}

}  // namespace sim
