/* The soft-float workload as a freestanding Linux mipsel program for
 * qemu-mipsel: runs it, writes the checksum in hex on standard output and
 * exits with status 0. System calls only (o32: number in $v0). */
#include "softfloat_kernel.h"
#include "linux_o32_syscall.h"

void __start(void) __asm__("__start");
void __start(void) {
    unsigned sum = vesko_bench_softfloat(VESKO_BENCH_SOFTFLOAT_ROUNDS);
    static char line[] = "checksum 0x00000000\n";
    for (int i = 0; i < 8; ++i) line[11 + i] = "0123456789abcdef"[(sum >> (28 - 4 * i)) & 15u];
    linux_syscall3(kLinuxWrite, 1, (long)line, sizeof line - 1);
    linux_syscall3(kLinuxExit, 0, 0, 0);
    for (;;) {
    }
}
