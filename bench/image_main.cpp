// A benchmark kernel as a chip image (image/image.cmake builds one per
// kernel and size): main runs VESKO_BENCH_KERNEL for VESKO_BENCH_ROUNDS
// rounds, writes the checksum line on UART1 (the Linux build writes the same
// line on standard output) and returns the checksum, which the start-up code
// leaves in $v0 when it halts (vesko-sim-bench prints it).
#include <vesko_runtime.h>

#include "board.h"
#include "checksum_line.h"
#include "integer_kernel.h"
#include "softfloat_kernel.h"

volatile unsigned vesko_bench_checksum;

int main(void) {
    unsigned sum = VESKO_BENCH_KERNEL(VESKO_BENCH_ROUNDS);
    vesko_bench_checksum = sum;
    SERIAL_Init();
    char line[kVeskoBenchChecksumLine];
    vesko_bench_checksum_line(line, sum);
    write(1, line, sizeof line);
    return static_cast<int>(sum);
}
