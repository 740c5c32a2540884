/* An integer workload for timing the instruction-set simulator against
 * qemu-mipsel on the same machine code, beside the soft-float one: a sieve
 * of Eratosthenes over a byte buffer, then a table-driven CRC32 over that
 * buffer, every round. Built once for the image build and linked into the
 * chip images Vesko_bench_integer* and into Linux programs for qemu-mipsel
 * (image/image.cmake). Its buffers (5 KB) fit the chip's 16 KB of RAM. */
#ifndef VESKO_BENCH_INTEGER_KERNEL_H
#define VESKO_BENCH_INTEGER_KERNEL_H

#ifdef __cplusplus
extern "C" {
#endif

/* Runs `rounds` rounds and returns the CRC32 chained through every round's
 * sieve, its prime count and the round number. */
unsigned vesko_bench_integer(unsigned rounds);

#ifdef __cplusplus
}
#endif

#endif
