// Output compare 1 to 5: OCxCON, OCxR, OCxRS.
// Models: the registers.
// Leaves out: compare matches, PWM, the output pin (RD0–RD4) and the OCxIF
// flag (enabling the source is reported by the interrupt controller);
// switching a module on is reported.
#include "sim/register_file.h"

namespace sim {

std::vector<RegisterSpec> outputCompareRegisters(int n) {
    using namespace pic32::map;
    switch (n) {
        case 1: return registerSpecs(OC1::kRegisters);
        case 2: return registerSpecs(OC2::kRegisters);
        case 3: return registerSpecs(OC3::kRegisters);
        case 4: return registerSpecs(OC4::kRegisters);
        default: return registerSpecs(OC5::kRegisters);
    }
}

}  // namespace sim
