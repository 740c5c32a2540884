/* The soft-float workload as a chip image: main runs it and returns its
 * checksum, which the start-up code leaves in $v0 when it halts
 * (vesko-sim-bench prints it). */
#include "softfloat_kernel.h"

volatile unsigned vesko_bench_checksum;

int main(void) {
    unsigned sum = vesko_bench_softfloat(VESKO_BENCH_SOFTFLOAT_ROUNDS);
    vesko_bench_checksum = sum;
    return (int)sum;
}
