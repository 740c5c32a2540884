// Compiled by the image build with the image's flags: every float, double
// and 64-bit operation C++ offers, so that the image tests can list the
// helper functions clang calls for them on this core and check that the
// image's runtime defines each one.
#include <stdint.h>

extern "C" {

float probe_f_arith(float a, float b) { return (a + b) * (a - b) / b; }
double probe_d_arith(double a, double b) { return (a + b) * (a - b) / b; }
int probe_f_compare(float a, float b) {
    return (a == b) + 2 * (a != b) + 4 * (a < b) + 8 * (a <= b) + 16 * (a > b) + 32 * (a >= b) +
           64 * __builtin_isunordered(a, b);
}
int probe_d_compare(double a, double b) {
    return (a == b) + 2 * (a != b) + 4 * (a < b) + 8 * (a <= b) + 16 * (a > b) + 32 * (a >= b) +
           64 * __builtin_isunordered(a, b);
}
int64_t probe_to_int(float f, double d, int32_t* i32, uint32_t* u32, uint64_t* u64) {
    *i32 = int32_t(f) + int32_t(d);
    *u32 = uint32_t(f) + uint32_t(d);
    *u64 = uint64_t(f) + uint64_t(d);
    return int64_t(f) + int64_t(d);
}
double probe_from_int(int32_t i, uint32_t u, int64_t l, uint64_t ul, float* f) {
    *f = float(i) + float(u) + float(l) + float(ul);
    return double(i) + double(u) + double(l) + double(ul);
}
double probe_widen(float f) { return f; }
float probe_narrow(double d) { return float(d); }
uint64_t probe_udiv(uint64_t a, uint64_t b) { return a / b + a % b; }
int64_t probe_sdiv(int64_t a, int64_t b) { return a / b + a % b; }
int64_t probe_mul_shift(int64_t a, int64_t b, int s) { return (a * b) << s | ((uint64_t)a >> s) | (a >> s); }
}
