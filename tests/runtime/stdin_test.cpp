// The runtime's standard input. Its scanf engine, compiled for the host, is
// held against the host C library's fscanf: the same bytes and format must
// give the same result, the same fields and leave the same input unread (the
// one byte of look-ahead given back). The engine reads through a read() hook
// that hands over one byte per call. Then a program reads a line with fgets
// and numbers with scanf on both targets, fed on its serial line.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "program_runner.h"
#include "scan.h"

namespace {

struct ScanCase {
    const char* input;
    const char* format;
};

void PrintTo(const ScanCase& c, std::ostream* os) { *os << '"' << c.format << "\" on \"" << c.input << '"'; }

// A table of conversions, widths, white space and failures.
const ScanCase kScanCases[] = {
    {"42", "%d"},
    {"  -17 rest", "%d"},
    {"+8", "%d"},
    {"\t\n\v\f\r 5", "%d"},
    {"123456", "%3d%d"},
    {"-", "%d"},
    {"- 3", "%d"},
    {"+", "%1d"},
    {"-12", "%2d"},
    {"abc", "%d"},
    {"", "%d"},
    {"   ", "%d"},
    {"4294967295", "%u"},
    {"-1", "%u"},
    {"007x", "%u%c"},
    {"ff", "%x"},
    {"0x1F;", "%x%c"},
    {"0XaBc", "%x"},
    {"-0x10", "%x"},
    {"0xg", "%x%c"},
    {"0x", "%2x"},
    {"0x12", "%3x%c"},
    {"deadbeef", "%4x%x"},
    {"word  next", "%s%s"},
    {"truncated", "%4s%s"},
    {"  lead", "%s"},
    {"", "%s"},
    {"ab", "%c%c"},
    {" x", "%c"},
    {" x", " %c"},
    {"abcdef", "%3c%2c"},
    {"a", "%2c"},
    {"12,34", "%d,%d"},
    {"12 ,34", "%d ,%d"},
    {"12;34", "%d,%d"},
    {"7", "%dx"},
    {"", "x%d"},
    {"100%", "%d%%"},
    {"100 %5", "%d%%%d"},
    {"1 2 3", "%d %*d %d"},
    {"skip 9", "%*s%d"},
    {"x1y2", "x%dy%d"},
    {"x1z2", "x%dy%d"},
    {"5 abc", "%d%s"},
    {"a b", "%c %c"},
    {"a\n\nb", "%c%*c%c%c"},
    {"9\n", "%d "},
};

class ScanOracle : public ::testing::TestWithParam<ScanCase> {};

// The input the engine reads, a byte a call.
const char* gInput = "";
size_t gInputLeft = 0;
int readOneByte(int handle, char* buffer, unsigned int len) {
    if (handle != 0 || len == 0 || gInputLeft == 0) return 0;
    *buffer = *gInput++;
    --gInputLeft;
    return 1;
}

struct Outcome {
    int result = 0;
    unsigned char fields[4][16];
    std::string unread;
    Outcome() { std::memset(fields, 0xA5, sizeof fields); }
};

int scanWith(runtime::Input& in, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = runtime::scanFrom(in, format, args);
    va_end(args);
    return n;
}

TEST_P(ScanOracle, ReadsWhatTheHostCLibraryReadsAndLeavesTheSameInput) {
    const ScanCase& c = GetParam();
    Outcome host, ours;

    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::fputs(c.input, f);
    std::rewind(f);
    host.result = std::fscanf(f, c.format, host.fields[0], host.fields[1], host.fields[2], host.fields[3]);
    for (int ch; (ch = std::fgetc(f)) != EOF;) host.unread += static_cast<char>(ch);
    std::fclose(f);

    gInput = c.input;
    gInputLeft = std::strlen(c.input);
    runtime::Input in{readOneByte, 0, -1};
    ours.result = scanWith(in, c.format, ours.fields[0], ours.fields[1], ours.fields[2], ours.fields[3]);
    for (int ch; (ch = runtime::inputGet(in)) >= 0;) ours.unread += static_cast<char>(ch);

    EXPECT_EQ(ours.result, host.result);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(0, std::memcmp(ours.fields[i], host.fields[i], sizeof ours.fields[i])) << "field " << i;
    }
    EXPECT_EQ(ours.unread, host.unread);
}

// "Format_d_d_on_12_34": the format and the input, punctuation and white space as _.
std::string caseName(const ScanCase& c, size_t index) {
    std::string n = std::to_string(index) + "_format";
    auto add = [&n](const char* text) {
        for (const char* p = text; *p; ++p) {
            bool word = std::isalnum(static_cast<unsigned char>(*p));
            if (word) n += *p;
            else if (n.back() != '_') n += '_';
        }
    };
    n += '_';
    add(c.format);
    if (n.back() != '_') n += '_';
    n += "on_";
    add(*c.input ? c.input : "nothing");
    while (n.back() == '_') n.pop_back();
    return n;
}

INSTANTIATE_TEST_SUITE_P(Cases, ScanOracle, ::testing::ValuesIn(kScanCases),
                         [](const auto& info) { return caseName(info.param, info.index); });

// ---- a program reading its serial line --------------------------------------------

class StdinProgram : public ::testing::TestWithParam<testsupport::Target> {};

TEST_P(StdinProgram, ReadsALineWithFgetsAndNumbersWithScanf) {
    const auto target = GetParam();
    std::string file = testsupport::scratchDir() + "/numbers-" + testsupport::targetName(target) + ".txt";
    {
        std::ofstream out(file, std::ios::binary);
        out << "Vesko\r  -12 1f  words\r";  // a terminal's Enter: read() turns it into a line feed
    }
    auto r = testsupport::runProgram("Vesko_test_read_numbers", target, {"--serial-in", file});
    EXPECT_EQ(r.status, 0) << r.errors;
    // Each byte read comes back as echo, before the answer to it.
    EXPECT_EQ(r.serial, "name? Vesko\nhello, Vesko\nnumbers?   -12 1f  words\n"
                        "3 fields: -12 + 0x1f = 19, words, then 10\n");
}

INSTANTIATE_TEST_SUITE_P(Targets, StdinProgram, ::testing::ValuesIn(testsupport::availableTargets()),
                         [](const auto& info) { return testsupport::targetName(info.param); });

}  // namespace
