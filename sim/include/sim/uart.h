// UART1/UART2 of the PIC32MX320F128H, at the line.
//
// Models: UxMODE.ON; UxBRG with BRGH = 0 (bit time 16·(BRG+1) PBCLK); 8N1
// frames of 10 bit times; the transmitter (UTXEN, a 4-byte buffer ahead of
// the shift register, UTXBF, TRMT); the receiver (URXEN, a 4-byte FIFO,
// URXDA, RIDLE, OERR: on overrun reception stops, waiting bytes stay
// readable, and clearing OERR empties the FIFO).
// Lines: UxTX (every frame handed to the host when its stop bit ends, and
// counted), UxRX (bytes injected at a time, or pulled from a host source
// whenever the receiver can take one, never overrunning). On request both
// lines' frames are logged with their start and end times.
// Interrupts: the flags follow conditions (the chip sets them again while
// the condition holds after software clears them), raised at the board time
// of the event that makes the condition true: receive (UxRXIF) by URXISEL
// (00 a character waits, 01 two of four, 10 three of four; 11 as 10), transmit
// (UxTXIF, transmitter enabled) by UTXISEL (00 a buffer place is free, 01 all
// sent (TRMT), 10 the buffer is empty; 11 as 10), error (UxEIF) on overrun.
// Leaves out: parity and 9-bit modes, two stop bits, BRGH = 1, flow control,
// IrDA, wake-up, auto-baud, loopback, address detect, framing and parity
// errors (every received frame is well formed).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "sim/peripheral.h"

namespace sim {

struct SerialFrame {
    uint8_t value;
    Cycles start;  // start bit begins
    Cycles end;    // stop bit ends
};

class Uart : public Peripheral {
public:
    Uart(Board& board, int number, uint32_t physBase);

    // Register indices, from the description (UART2's layout is UART1's).
    using enum pic32::map::UART1::Reg;

    uint32_t read(size_t index) override;
    uint32_t peek(size_t index) const override;
    void write(size_t index, uint32_t value, uint32_t previous) override;
    void reset() override;

    Cycles bitCycles() const;
    Cycles frameCycles() const { return 10 * bitCycles(); }

    // Starts (or stops) logging the frames of both lines; the log is empty
    // until then.
    void recordLog(bool on = true) { recording_ = on; }
    // Frames sent on UxTX while logging, complete ones only.
    const std::vector<SerialFrame>& transmitted() const { return txLog_; }
    // Frames that arrived on UxRX while logging (stored, or lost to an overrun).
    const std::vector<SerialFrame>& received() const { return rxLog_; }
    // Frames sent on UxTX in all, logged or not.
    uint64_t sentCount() const { return sentCount_; }
    // Called for each transmitted byte at the end of its stop bit.
    std::function<void(const SerialFrame&)> onTransmit;

    // A frame whose start bit begins at `start` arrives on UxRX.
    void inject(uint8_t byte, Cycles start);
    // Host input. Bytes are pulled one at a time, at the line rate, while
    // the receiver is on and has room, so host input is never overrun. A
    // source with nothing yet (a live terminal) is asked again whenever the
    // program reads the UART's status or receive register, and a frame time
    // later (while the receiver is on and has room).
    struct HostInput {
        enum Kind { Byte, NotYet, End } kind;
        uint8_t byte = 0;
    };
    void setHostSource(std::function<HostInput()> next);

    // Whether a read of STA (or RXREG) now asks the host source for a byte:
    // the receiver has room and the source is not done nor sending one. For a
    // source that answers at once this holds only until the first read; a
    // live source with nothing yet keeps it.
    bool readAsksHost() const;

    bool transmitting() const { return shiftActive_ || !txFifo_.empty(); }
    bool receiving() const { return rxPending_ > 0; }

    // Registers the error, receive and transmit sources with the board's
    // interrupt controller (the board does it once).
    void connectInterrupts();

private:
    int number_;
    bool recording_ = false;
    std::vector<SerialFrame> txLog_, rxLog_;
    uint64_t sentCount_ = 0;
    std::deque<uint8_t> txFifo_;
    bool shiftActive_ = false;
    uint8_t shiftByte_ = 0;
    Cycles shiftStart_ = 0;
    Clock::EventId shiftEvent_ = 0;
    std::deque<uint8_t> rxFifo_;
    bool overrun_ = false;
    int rxPending_ = 0;  // frames under way on UxRX
    uint64_t rxGeneration_ = 0;
    std::function<HostInput()> hostSource_;
    bool hostDone_ = true;
    bool hostFrameActive_ = false;
    bool hostRetry_ = false;  // a live source is asked again at a scheduled time

    bool on() const { return values_[MODE] & pic32::map::UART1::bits::MODE::ON; }
    bool txEnabled() const { return on() && (values_[STA] & pic32::map::UART1::bits::STA::UTXEN); }
    bool rxEnabled() const { return on() && (values_[STA] & pic32::map::UART1::bits::STA::URXEN); }
    void startShift(uint8_t byte);
    void shiftDone();
    void frameArrived(uint8_t byte, Cycles start, bool fromHost);
    void pullHost();
    void clearBuffers();
    bool rxCondition() const;
    bool txCondition() const;
    bool moreInput() const { return rxEnabled() && (rxPending_ > 0 || !hostDone_); }
    void updateInterrupts();
};

}  // namespace sim
