/* A Linux system call of the o32 ABI, for the freestanding mipsel programs
 * that run under qemu-mipsel beside the images (the soft-float checks and
 * the benchmark): number in $v0, arguments in $a0-$a2; $a3 non-zero on
 * return means $v0 holds an error number. */
#pragma once

enum { kLinuxRead = 4003, kLinuxWrite = 4004, kLinuxExit = 4001 };

static inline long linux_syscall3(long number, long a0, long a1, long a2) {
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
