// Change notification of the PIC32MX320F128H: CNCON, CNEN, CNPUE, over the
// 64-pin part's nineteen CN inputs (CN0–CN18).
//
// Models: CNx is a port pin (pinOf); CNPUE's bit x enables the chip's pull-up
// on that pin whatever CNCON says (the port model puts it in the pin's
// level). With CNCON.ON = 1, an enabled pin (CNEN) whose digital input
// differs from what the last read of its port gave is a mismatch, and a
// mismatch sets CNIF (IRQ 32, vector 26) at that board time: on the pin's
// change, on CNEN or ON being set while a pin already differs. Reading the
// port ends the mismatch (it latches the levels); a CNIF cleared while a
// mismatch holds is set again at once, so a handler reads the port, then
// clears the flag. A pin that changes and changes back before any read ends
// its mismatch, but the flag it set stays until software clears it. A pin in
// analog mode has no digital input: it reads 0 and its changes go unseen.
// The latch of a port never read is 0 (a pin held high by its pull-up
// mismatches until the port is first read).
// Leaves out: stop in idle (SIDL) and freeze in debug (FRZ): stored, and
// setting them is reported; wake from sleep (the board has no sleep mode).
#pragma once

#include <cstdint>

#include "sim/peripheral.h"

namespace sim {

class ChangeNotice : public Peripheral {
public:
    ChangeNotice(Board& board, uint32_t physBase);

    enum Reg : size_t { CNCON, CNEN, CNPUE };

    struct Pin {
        char port;
        int pin;
    };
    static constexpr int kInputs = 19;  // CN0 … CN18 on the 64-pin part
    // The port pin of CNn (n 0 … 18).
    static Pin pinOf(int n);
    // The CN input on a port pin, or -1.
    static int inputOf(char port, int pin);

    void write(size_t index, uint32_t value, uint32_t previous) override;
    void reset() override;

    bool on() const { return (values_[CNCON] >> 15) & 1u; }
    // Whether an enabled input differs from its port's last read (ON or not).
    bool mismatch() const;
    // The ports call it whenever a pin's input or a port's read latch changes.
    void evaluate();

private:
    void applyPullUps();
};

}  // namespace sim
