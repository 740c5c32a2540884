// INT_SetHandler: the handler goes to the backend (the images' RAM table, or
// the board model), then the priority into the vector's IPC field, so that a
// source already flagged and enabled finds its handler when it is taken.
#include <pic32mx.h>
#include <regs/interrupt_sources.h>
#include <vesko_interrupt.h>

void INT_SetHandler(unsigned int vector, unsigned int priority, unsigned int subpriority, INT_Handler handler) {
    const pic32::InterruptSource* source = pic32::vectorSource(vector);
    if (source == nullptr || priority < 1 || priority > 7 || subpriority > 3 || handler == nullptr) {
        return;
    }
    regs::backend::installHandler(vector, handler);
    // Priority (3 bits) at `shift`, subpriority (2 bits) just below it.
    const unsigned low = source->shift - 2u;
    const uint32_t ipc = pic32::ipcAddress(source->ipc);
    regs::backend::write32(ipc + 0x4, 0x1Fu << low);                                   // IPCnCLR
    regs::backend::write32(ipc + 0x8, ((priority << 2) | subpriority) << low);         // IPCnSET
}
