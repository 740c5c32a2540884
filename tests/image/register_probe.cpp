// Compiled by the image build with the image's flags (image/image.cmake):
// one register access pattern per function, so that the image tests can read
// back what the device backend makes of each.
#include <pic32mx.h>

extern "C" {

void probe_field_write(void) { U1STAbits.UTXEN = 1; }

uint32_t probe_field_read(void) { return U1STAbits.TRMT; }

void probe_set_write(void) { U1STASET = 0x400; }

void probe_cause_update(void) { CP0_SetCause(CP0_GetCause() | (1u << 23)); }

void probe_enable_interrupts(void) { CPU_EnableInterrupts(); }

void probe_idle(void) {
    for (;;) {
        CPU_Spin();
    }
}
}
