// The interrupt controller of the PIC32MX320F128H: INTCON, INTSTAT, IPTMR,
// IFS0/1, IEC0/1, IPC0–IPC11, over the chip's table of interrupt sources
// (regs/interrupt_sources.h).
//
// Models: a source's flag (IFSx) is set by its peripheral whatever its enable
// bit and cleared only by software (writes, CLR, INV through the bus; software
// may set flags too). A source whose flag and enable bit are set and whose
// vector's priority is above 0 requests; of those, the highest priority wins,
// then the highest subpriority, then the lowest IRQ (natural order). In
// multi-vector mode (INTCON.MVEC = 1) the request carries the winner's vector,
// in single-vector mode vector 0. The shadow register set goes with requests
// at the shadow-set priority (DEVCFG3.FSRSSEL, given at reset) in multi-vector
// mode, and with every request when INTCON.SS0 = 1 in single-vector mode.
// INTSTAT (read-only) holds the winner's vector number (VEC, whatever the
// mode) and priority (SRIPL), 0 when nothing requests.
// External interrupt pins INT0–INT4 (the 64-pin part's RD0, RD8, RD9, RD10,
// RD11): an edge of the pin's level in the direction INTCON.INTxEP selects
// (0 falling, 1 rising) sets INTxIF at the edge's board time, whether the
// pin is an input or the chip drives it; the other edge does nothing.
// Level sources: a peripheral whose flag follows a condition (a UART's receive
// buffer holding a character, say) registers it, and a flag that software
// clears while its condition holds is set again at once, as on the chip.
// Leaves out: the interrupt proximity timer (INTCON.TPC, IPTMR: stored, and
// setting them is reported), freeze in debug mode (FRZ), an edge that a
// write of INTxEP itself might make (none here), and the peripherals of
// sources the board does not simulate (I2C, PMP, comparators, clock monitor,
// RTCC, flash controller, and input capture and output compare until they
// are modelled): enabling one of those is reported.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "sim/peripheral.h"

namespace sim {

class InterruptController : public Peripheral {
public:
    InterruptController(Board& board, uint32_t physBase);

    // Register indices, from the description: INTCON, INTSTAT, IPTMR, IFS0,
    // IFS1, IEC0, IEC1, IPC0 … IPC11 (in order, so IPC0 + n is IPCn).
    using enum pic32::map::INTC::Reg;

    // A peripheral sets a source's IFS flag (whatever IEC says); only software clears it.
    void raise(unsigned irq);

    struct Request {
        unsigned priority = 0;  // 0: nothing requested
        unsigned subpriority = 0;
        unsigned vector = 0;     // vector 0 in single-vector mode (MVEC = 0)
        unsigned shadowSet = 0;  // 1 when priority == the shadow-set priority (DEVCFG3.FSRSSEL, erased: 7)
    };
    Request request() const { return request_; }
    // Called on every change that may change request(): a flag raised or
    // cleared, an enable bit, a priority field or INTCON written. It is called
    // from inside bus writes and clock events: the listener notes the request
    // and takes it at its next instruction boundary, it does not run the
    // program from within the call.
    std::function<void()> onRequestChanged;
    // From DEVCFG3 at reset (default 7).
    void setShadowSetPriority(unsigned p);
    // Whether a request exists or may come without the program doing
    // anything: a flagged and enabled source of priority above 0, or an
    // enabled source of priority above 0 whose peripheral can still raise its
    // flag (see connect).
    bool canRequest() const;

    // A peripheral's view of one of its sources: `level` (optional) is the
    // condition the flag follows, checked when software clears the flag;
    // `canRaise` (optional) says whether the peripheral can still raise the
    // flag without the program (a running timer, a frame under way).
    void connect(unsigned irq, std::function<bool()> level, std::function<bool()> canRaise);
    // The core timer (IRQ 0) is the core's: it says whether Count will reach
    // Compare with the program doing nothing.
    std::function<bool()> coreTimerCanFire;

    bool flagged(unsigned irq) const;
    bool enabled(unsigned irq) const;
    unsigned priority(unsigned irq) const;
    unsigned subpriority(unsigned irq) const;
    bool multiVector() const { return values_[INTCON] & pic32::map::INTC::bits::INTCON::MVEC; }
    // INTCON.INTxEP: the external interrupt pin n (0 … 4) requests on a rising edge.
    bool externalRisingEdge(unsigned n) const { return (values_[INTCON] >> n) & 1u; }
    // The level of external interrupt pin n (0 … 4) changed to `level` now:
    // the selected edge raises INTnIF.
    void externalPinChanged(unsigned n, bool level);
    // The port pin of INTn on the 64-pin part: RD0, RD8, RD9, RD10, RD11.
    static int externalPinOf(unsigned n) { return n == 0 ? 0 : static_cast<int>(7 + n); }

    uint32_t peek(size_t index) const override;
    void write(size_t index, uint32_t value, uint32_t previous) override;
    void reset() override;

private:
    struct Hooks {
        std::function<bool()> level, canRaise;
    };
    std::array<Hooks, 64> hooks_;
    std::array<bool, 64> hasSource_{};  // IRQs some source of the chip has (looked up once)
    unsigned shadowPriority_ = 7;
    Request request_;
    unsigned winnerVector_ = 0;  // for INTSTAT.VEC

    void changed();
    void evaluate();
};

}  // namespace sim
