/* The line both builds of a benchmark kernel print its checksum on, the
 * image on UART1 and the Linux program on standard output:
 * "checksum 0x%08x\n". */
#ifndef VESKO_BENCH_CHECKSUM_LINE_H
#define VESKO_BENCH_CHECKSUM_LINE_H

enum { kVeskoBenchChecksumLine = 20 };

/* Writes the line for `sum` into `line` (kVeskoBenchChecksumLine bytes, no
 * terminating zero). */
static inline void vesko_bench_checksum_line(char* line, unsigned sum) {
    const char* text = "checksum 0x";
    for (int i = 0; i < 11; ++i) line[i] = text[i];
    for (int i = 0; i < 8; ++i) line[11 + i] = "0123456789abcdef"[(sum >> (28 - 4 * i)) & 15u];
    line[19] = '\n';
}

#endif
