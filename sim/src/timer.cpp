// Timers 1 to 5: TxCON, TMRx, PRx.
// Models: the registers and their reset values.
// Leaves out: counting, gating, prescalers, 32-bit pairs and period matches;
// switching a timer on (ON) is reported.
#include <string>

#include "sim/register_file.h"

namespace sim {

std::vector<RegisterSpec> timerRegisters(int number) {
    // Timer 1 is a type A timer, 2 to 5 are type B.
    static const char* const kCon[] = {"T1CON", "T2CON", "T3CON", "T4CON", "T5CON"};
    static const char* const kTmr[] = {"TMR1", "TMR2", "TMR3", "TMR4", "TMR5"};
    static const char* const kPr[] = {"PR1", "PR2", "PR3", "PR4", "PR5"};
    uint32_t conImplemented = number == 1 ? 0x0000F8B6 : 0x0000E0FA;
    uint32_t conReadOnly = number == 1 ? 0x00000800 : 0;
    int i = number - 1;
    return {
        {0x00, kCon[i], 0, conImplemented, 0x00008000, conReadOnly, true},
        {0x10, kTmr[i], 0, 0x0000FFFF, 0, 0, true},
        {0x20, kPr[i], 0x0000FFFF, 0x0000FFFF, 0, 0, true},
    };
}

}  // namespace sim
