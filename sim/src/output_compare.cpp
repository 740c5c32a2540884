// Output compare 1 to 5: OCxCON, OCxR, OCxRS.
// Models: the registers.
// Leaves out: compare matches, PWM, the output pin (RD0–RD4) and the OCxIF
// flag (enabling the source is reported by the interrupt controller);
// switching a module on is reported.
#include <string>

#include "sim/register_file.h"

namespace sim {

std::vector<RegisterSpec> outputCompareRegisters(int n) {
    std::string m = "OC" + std::to_string(n);
    return {
        {0x00, m + "CON", 0, 0x0000E03F, 0x00008000, 0x00000010, true},
        {0x10, m + "R", 0, 0xFFFFFFFF, 0, 0, true},
        {0x20, m + "RS", 0, 0xFFFFFFFF, 0, 0, true},
    };
}

}  // namespace sim
