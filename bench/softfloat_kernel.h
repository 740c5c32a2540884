/* A CPU-bound workload of double arithmetic for timing the instruction-set
 * simulator against qemu-mipsel on the same machine code: built once for the
 * image build and linked into the chip images Vesko_bench_softfloat* and
 * into Linux programs for qemu-mipsel (image/image.cmake). On a core without
 * FPU every operation is a call into the soft-float helpers. */
#ifndef VESKO_BENCH_SOFTFLOAT_KERNEL_H
#define VESKO_BENCH_SOFTFLOAT_KERNEL_H

#ifdef __cplusplus
extern "C" {
#endif

/* Runs `rounds` rounds (about 3200 instructions each, most of them in the
 * three divisions) and returns a checksum of every result's bits. */
unsigned vesko_bench_softfloat(unsigned rounds);

#ifdef __cplusplus
}
#endif

#endif
