// Interrupt controller: INTCON, INTSTAT, IPTMR, IFS0/1, IEC0/1, IPC0–IPC12.
// Models: the registers, with MVEC (multi-vector mode) as stored state.
// Leaves out: interrupt requests and their delivery, priorities, the proximity
// timer and external-interrupt edges; enabling any source (an IEC bit) is
// reported, since no source is simulated as raising a request.
#include "sim/register_file.h"

namespace sim {

std::vector<RegisterSpec> interruptControllerRegisters() {
    std::vector<RegisterSpec> r = {
        {0x00, "INTCON", 0, 0x0000571F, 0x0000471F, 0, true},
        {0x10, "INTSTAT", 0, 0x0000073F, 0, 0x0000073F, false},
        {0x20, "IPTMR", 0, 0xFFFFFFFF, 0xFFFFFFFF, 0, true},
        {0x30, "IFS0", 0, 0xFFFFFFFF, 0, 0, true},
        {0x40, "IFS1", 0, 0xFFFFFFFF, 0, 0, true},
        {0x60, "IEC0", 0, 0xFFFFFFFF, 0xFFFFFFFF, 0, true},
        {0x70, "IEC1", 0, 0xFFFFFFFF, 0xFFFFFFFF, 0, true},
    };
    static const char* const kIpc[] = {"IPC0", "IPC1", "IPC2", "IPC3", "IPC4",  "IPC5", "IPC6",
                                       "IPC7", "IPC8", "IPC9", "IPC10", "IPC11", "IPC12"};
    for (uint32_t i = 0; i < 13; ++i) {
        r.push_back({0x90 + 0x10 * i, kIpc[i], 0, 0x1F1F1F1F, 0, 0, true});
    }
    return r;
}

}  // namespace sim
