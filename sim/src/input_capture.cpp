// Input capture 1 to 5: ICxCON, ICxBUF.
// Models: the registers; ICM and ON as stored state.
// Leaves out: capturing edges into the buffer and the ICxIF flag (enabling
// the source is reported by the interrupt controller); switching a module
// on is reported.
#include "sim/register_file.h"

namespace sim {

std::vector<RegisterSpec> inputCaptureRegisters(int n) {
    using namespace pic32::map;
    switch (n) {
        case 1: return registerSpecs(IC1::kRegisters);
        case 2: return registerSpecs(IC2::kRegisters);
        case 3: return registerSpecs(IC3::kRegisters);
        case 4: return registerSpecs(IC4::kRegisters);
        default: return registerSpecs(IC5::kRegisters);
    }
}

}  // namespace sim
