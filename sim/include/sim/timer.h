// Timers 1 to 5 of the PIC32MX320F128H: TxCON, TMRx, PRx, on the internal
// clock (PBCLK = system clock / 4).
//
// Models: Timer1 (type A: prescale 1, 8, 64, 256) and Timer2–5 (type B:
// prescale 1, 2, 4, 8, 16, 32, 64, 256; T32 joins 2+3 and 4+5 into one 32-bit
// timer run by the even timer's TxCON, the odd timer's TMR and PR being the
// upper halves and its flag the pair's). Nothing ticks: TMRx is computed from
// board time when read. The count goes up once every prescale PBCLK periods;
// when it equals PRx the next count takes it to 0 and sets TxIF, so from 0 the
// flag comes (PRx + 1) · prescale PBCLK periods later, at that exact board
// cycle (one clock event per period). A count above PRx (written, or PRx
// lowered) runs on to the top, wraps to 0 without a flag, then matches PRx.
// ON = 0 stops the count, which keeps its value. A write of TMRx gives the
// count a new origin and clears the prescaler, as does switching the timer
// on; writes of PRx and of TxCON that leave it on keep the prescaler's phase.
// Leaves out: gated accumulation (TGATE), the external clock (TCS) and its
// synchronisation (TSYNC), stop in idle (SIDL), freeze in debug (FRZ),
// Timer1's asynchronous write controls (TWDIS, TWIP reads 0); setting any of
// them is reported. Writes of TxCON's mode bits while the timer runs act at
// once.
#pragma once

#include <cstdint>

#include "sim/peripheral.h"

namespace sim {

class Timer : public Peripheral {
public:
    Timer(Board& board, int number, uint32_t physBase);

    // Register indices, from the description (every timer has TxCON, TMRx, PRx).
    using enum pic32::map::TIMER1::Reg;

    int number() const { return number_; }
    // Joins this (even) timer with the odd one above it for T32.
    void pairWith(Timer& upper);

    uint32_t peek(size_t index) const override;
    void write(size_t index, uint32_t value, uint32_t previous) override;
    void reset() override;

    // Whether this timer counts now (on, and not the upper half of a pair).
    bool counting() const { return counting_; }
    // Whether it runs as a 32-bit pair with the timer above it.
    bool pairMode() const;
    // The count now: 16 bits, or the pair's 32 in pair mode.
    uint32_t count() const;
    // Board cycles of one count.
    Cycles countCycles() const;
    // The IRQ its period match raises (the odd timer's in pair mode).
    unsigned irq() const;

private:
    int number_;
    Timer* upper_ = nullptr;  // on 2 and 4: the odd timer of the pair
    Timer* lower_ = nullptr;  // on 3 and 5: the even timer
    bool counting_ = false;
    Cycles origin_ = 0;      // board time of the count `start_` (a count boundary)
    uint64_t start_ = 0;
    Cycles countCycles_ = 4;
    Cycles phase_ = 0;       // prescaler's progress when stopped for a change
    Clock::EventId event_ = 0;

    bool on() const { return values_[CON] & pic32::map::TIMER1::bits::CON::ON; }
    bool upperHalf() const { return lower_ != nullptr && lower_->pairMode(); }
    uint64_t top() const { return pairMode() ? 0xFFFFFFFFull : 0xFFFFull; }
    uint64_t period() const;
    uint64_t storedCount() const;
    void storeCount(uint64_t v);
    uint64_t countAfter(uint64_t counts) const;
    // Stops counting, keeping the count and the prescaler's phase; resume
    // starts again from them under the (new) settings.
    void suspend();
    void resume(bool clearPrescaler);
    void scheduleMatch();
    void matched();
};

}  // namespace sim
