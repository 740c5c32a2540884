/* The soft-float workload as a freestanding Linux mipsel program for
 * qemu-mipsel: runs it, writes the checksum in hex on standard output and
 * exits with status 0. System calls only (o32: number in $v0). */
#include "softfloat_kernel.h"

static long sys3(long number, long a0, long a1, long a2) {
    register long v0 __asm__("$2") = number;
    register long r4 __asm__("$4") = a0;
    register long r5 __asm__("$5") = a1;
    register long r6 __asm__("$6") = a2;
    register long r7 __asm__("$7");
    __asm__ volatile("syscall"
                     : "+r"(v0), "=r"(r7)
                     : "r"(r4), "r"(r5), "r"(r6)
                     : "$1", "$3", "$8", "$9", "$10", "$11", "$12", "$13", "$14", "$15", "$24", "$25", "hi", "lo",
                       "memory");
    return r7 ? -v0 : v0;
}

enum { kSysExit = 4001, kSysWrite = 4004 };

void __start(void) __asm__("__start");
void __start(void) {
    unsigned sum = vesko_bench_softfloat(VESKO_BENCH_SOFTFLOAT_ROUNDS);
    static char line[] = "checksum 0x00000000\n";
    for (int i = 0; i < 8; ++i) line[11 + i] = "0123456789abcdef"[(sum >> (28 - 4 * i)) & 15u];
    sys3(kSysWrite, 1, (long)line, sizeof line - 1);
    sys3(kSysExit, 0, 0, 0);
    for (;;) {
    }
}
