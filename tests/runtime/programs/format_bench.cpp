// Benchmark of formatted output: for each case, the core-timer cycles one
// snprintf call takes and the stack it uses, printed as a table. The
// figures mean something on the chip (run the image with vesko-sim); the
// host build's model charges only register accesses.
#include <pic32mx.h>
#include <stdio.h>

#include "board.h"

// The formats come from a table.
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"

namespace {

constexpr int kRuns = 4;
constexpr unsigned kPainted = 2048;  // bytes of stack painted below the caller
constexpr unsigned kGap = 128;       // left alone: the painting function's own frame
constexpr unsigned char kPaint = 0xA5;

char out[400];

enum class Arg { Int, LongLong, Double };

struct Case {
    const char* name;
    const char* format;
    Arg arg;
    double d;
    long long i;
};

const Case kCases[] = {
    {"%d", "%d", Arg::Int, 0, 12345},
    {"%lld", "%lld", Arg::LongLong, 0, -9223372036854775807ll},
    {"%08.3x", "%08.3x", Arg::Int, 0, 0xBEEF},
    {"%7.1f", "%7.1f", Arg::Double, 300.0, 0},
    {"%04.f", "%04.f", Arg::Double, -17.77777862548828125, 0},
    {"%5f", "%5f", Arg::Double, -459.670013427734375, 0},
    {"%.17g", "%.17g", Arg::Double, 0.1, 0},
    {"%e", "%e", Arg::Double, 1e300, 0},
    {"%f DBL_MAX", "%f", Arg::Double, 1.7976931348623157e308, 0},
    {"%.60e min", "%.60e", Arg::Double, 4.9406564584124654e-324, 0},
};

__attribute__((noinline)) void paint(volatile unsigned char* below) {
    for (unsigned i = 0; i < kPainted; ++i) below[-static_cast<int>(kGap + i)] = kPaint;
}

__attribute__((noinline)) unsigned usedBelow(volatile unsigned char* below) {
    unsigned used = 0;
    for (unsigned i = 0; i < kPainted; ++i) {
        if (below[-static_cast<int>(kGap + i)] != kPaint) used = kGap + i + 1;
    }
    return used;
}

__attribute__((noinline)) int run(const Case& c) {
    switch (c.arg) {
        case Arg::Int: return snprintf(out, sizeof out, c.format, static_cast<int>(c.i));
        case Arg::LongLong: return snprintf(out, sizeof out, c.format, c.i);
        default: return snprintf(out, sizeof out, c.format, c.d);
    }
}

}  // namespace

int main(void) {
    BOARD_Init();
    printf("%-12s %10s %8s %s\n", "case", "cycles", "stack", "text");
    for (const Case& c : kCases) {
        volatile unsigned char marker = 0;
        paint(&marker);
        unsigned start = CP0_GetCount();
        for (int k = 0; k < kRuns; ++k) run(c);
        unsigned cycles = (CP0_GetCount() - start) * 2 / kRuns;  // the core timer counts every second cycle
        unsigned stack = usedBelow(&marker);
        printf("%-12s %10u %8u %.40s\n", c.name, cycles, stack, out);
    }
    for (;;) {
        CPU_Spin();
    }
}
