/* A benchmark kernel as a freestanding Linux mipsel program for qemu-mipsel
 * (image/image.cmake builds one per kernel and size, from the same kernel
 * library as the images): runs VESKO_BENCH_KERNEL for VESKO_BENCH_ROUNDS
 * rounds, writes the checksum line on standard output and exits with status
 * 0. System calls only (o32: number in $v0). */
#include "checksum_line.h"
#include "integer_kernel.h"
#include "linux_o32_syscall.h"
#include "softfloat_kernel.h"

void __start(void) __asm__("__start");
void __start(void) {
    unsigned sum = VESKO_BENCH_KERNEL(VESKO_BENCH_ROUNDS);
    static char line[kVeskoBenchChecksumLine];
    vesko_bench_checksum_line(line, sum);
    linux_syscall3(kLinuxWrite, 1, (long)line, sizeof line);
    linux_syscall3(kLinuxExit, 0, 0, 0);
    for (;;) {
    }
}
