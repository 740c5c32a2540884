// Input capture 1 to 5: ICxCON, ICxBUF.
// Models: the registers; ICM and ON as stored state.
// Leaves out: capturing edges into the buffer and the ICxIF flag (enabling
// the source is reported by the interrupt controller); switching a module
// on is reported.
#include <string>

#include "sim/register_file.h"

namespace sim {

std::vector<RegisterSpec> inputCaptureRegisters(int n) {
    std::string m = "IC" + std::to_string(n);
    return {
        {0x00, m + "CON", 0, 0x0000E3FF, 0x00008000, 0x00000018, true},
        {0x10, m + "BUF", 0, 0xFFFFFFFF, 0, 0xFFFFFFFF, false},
    };
}

}  // namespace sim
