// The runtime's formatted output, compiled for the host, against the host C
// library's snprintf: the same format and argument must give the same text
// and the same length. Formats are drawn from a table of conversions, flags,
// widths, precisions and length modifiers; values are random and special.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "firmware_libc.h"

namespace {

// The length is kept apart from the text because it is the function's return value. A formatter
// that writes the right characters but returns the wrong count must still fail.
struct Outcome {
    std::string text;
    int length;
};

// Formats twice: a first call with no buffer yields the length, a second fills a string of exactly
// that size plus the terminator. For "%d" and 42 that is n = 2, a 3-byte buffer, and a final
// resize to 2. A negative result gives an empty text and keeps the negative length.
template <typename... A>
Outcome host(const char* format, A... args) {
    int n = std::snprintf(nullptr, 0, format, args...);
    std::string s(static_cast<size_t>(n > 0 ? n : 0) + 1, '\0');
    std::snprintf(s.data(), s.size(), format, args...);
    s.resize(static_cast<size_t>(n > 0 ? n : 0));
    return {s, n};
}

// Same two passes as host(), but the function under test is also checked against itself: measuring
// and writing must return the same length.
template <typename... A>
Outcome ours(const char* format, A... args) {
    int n = vesko_snprintf(nullptr, 0, format, args...);
    // The filler is not zero, so finding '\0' in the last byte proves that the formatter wrote the
    // terminator itself.
    std::string s(static_cast<size_t>(n > 0 ? n : 0) + 1, '\x7f');
    int again = vesko_snprintf(s.data(), s.size(), format, args...);
    EXPECT_EQ(again, n) << format;
    EXPECT_EQ(s.back(), '\0') << format;
    s.resize(static_cast<size_t>(n > 0 ? n : 0));
    return {s, n};
}

// Collects mismatches and reports the first few with the format and value.
class Comparison {
public:
    // Both formatters receive the same argument types, so each caller has to pass the type its
    // format reads. The value text serves only the failure message.
    template <typename... A>
    void check(const std::string& format, const std::string& valueText, A... args) {
        Outcome want = host(format.c_str(), args...);
        compare(format, valueText, want, ours(format.c_str(), args...));
    }
    void compare(const std::string& format, const std::string& valueText, const Outcome& want, const Outcome& got) {
        ++cases_;
        if (want.text != got.text || want.length != got.length) {
            // The counter goes up for each mismatch while only the first 15 are printed, so a
            // broken conversion does not flood the log and the total stays right.
            if (++failures_ <= 15) {
                ADD_FAILURE() << "format \"" << format << "\" value " << valueText << "\n  host: \""
                              << want.text.substr(0, 200) << "\" (" << want.length << ")\n  ours: \""
                              << got.text.substr(0, 200) << "\" (" << got.length << ")";
            }
        }
    }
    // Runs when the object goes out of scope at the end of the test body, so the total is still
    // charged to that test.
    ~Comparison() {
        EXPECT_EQ(failures_, 0) << "of " << cases_ << " cases";
    }
    int cases() const { return cases_; }

private:
    int cases_ = 0;
    int failures_ = 0;
};

// 17 significant digits identify a finite double, and the raw bits tell apart what decimal text
// may not, such as two different NaNs.
std::string hexBits(double d) {
    uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    char text[64];
    std::snprintf(text, sizeof text, "%.17g (0x%016llx)", d, static_cast<unsigned long long>(b));
    return text;
}

double fromBits(uint64_t b) {
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

// Each allowed flag is taken with a chance of one in four and in the given order, so a result
// never repeats a flag unless the allowed list does.
std::string flagsFrom(std::mt19937_64& rng, const char* allowed) {
    std::string f;
    for (const char* c = allowed; *c; ++c) {
        if (rng() % 4 == 0) f += *c;
    }
    return f;
}

// One in four formats has no width, one in four a width of 0 to 7, the rest 0 to 39. A drawn "0"
// is read by the formatter as the zero flag, not as a width.
std::string widthFrom(std::mt19937_64& rng) {
    switch (rng() % 4) {
        case 0: return "";
        case 1: return std::to_string(rng() % 8);
        default: return std::to_string(rng() % 40);
    }
}

// ---- integers ---------------------------------------------------------------

struct IntLength {
    const char* text;
    int bits;  // width of the argument type
};
constexpr IntLength kIntLengths[] = {{"hh", 8}, {"h", 16}, {"", 32}, {"l", 64}, {"ll", 64},
                                     {"z", 64}, {"j", 64}, {"t", 64}};

// Casts the 64 raw bits to the type the length modifier makes the formatter fetch. A mismatch
// would be undefined behaviour in a variadic call, and the comparison would mean nothing.
void checkInteger(Comparison& c, const std::string& format, const IntLength& len, char conv, uint64_t raw) {
    bool isSigned = conv == 'd' || conv == 'i';
    std::string value = std::to_string(static_cast<long long>(raw)) + " / " + std::to_string(raw);
    std::string l = len.text;
    // Variadic calls promote char and short to int, so hh and h get a full int and the formatter
    // must narrow it: 256 under %hhd has to print 0.
    if (l == "" || l == "h" || l == "hh") {
        if (isSigned) c.check(format, value, static_cast<int>(raw));
        else c.check(format, value, static_cast<unsigned>(raw));
    } else if (l == "l") {
        if (isSigned) c.check(format, value, static_cast<long>(raw));
        else c.check(format, value, static_cast<unsigned long>(raw));
    } else if (l == "ll") {
        if (isSigned) c.check(format, value, static_cast<long long>(raw));
        else c.check(format, value, static_cast<unsigned long long>(raw));
    } else if (l == "z") {
        // C++ has no standard name for the signed counterpart of size_t, so ptrdiff_t stands in
        // here, and size_t does the reverse for t below.
        if (isSigned) c.check(format, value, static_cast<ptrdiff_t>(raw));
        else c.check(format, value, static_cast<size_t>(raw));
    } else if (l == "j") {
        if (isSigned) c.check(format, value, static_cast<intmax_t>(raw));
        else c.check(format, value, static_cast<uintmax_t>(raw));
    } else {
        if (isSigned) c.check(format, value, static_cast<ptrdiff_t>(raw));
        else c.check(format, value, static_cast<size_t>(raw));
    }
}

TEST(Format, IntegersMatchTheHostLibrary) {
    const uint64_t specials[] = {0,
                                 1,
                                 static_cast<uint64_t>(-1),
                                 7,
                                 8,
                                 10,
                                 255,
                                 256,
                                 static_cast<uint64_t>(INT_MAX),
                                 static_cast<uint64_t>(static_cast<int64_t>(INT_MIN)),
                                 static_cast<uint64_t>(UINT_MAX),
                                 static_cast<uint64_t>(LLONG_MAX),
                                 static_cast<uint64_t>(LLONG_MIN),
                                 ULLONG_MAX,
                                 4294967296ull,
                                 9999999999ull,
                                 10000000000000000000ull};
    // A lone "." means precision zero. The random draw below takes an index modulo 7, so its
    // divisor must change along with this list.
    const char* precisions[] = {"", ".", ".0", ".1", ".3", ".12", ".25"};
    // A fixed seed repeats the same draws on each run, so a reported mismatch can be reproduced.
    std::mt19937_64 rng(20261230);
    Comparison c;
    for (char conv : std::string("diouxX")) {
        for (const IntLength& len : kIntLengths) {
            // Every special value under a fixed set of fields.
            for (const char* field : {"", "0", "#", "-8", "+", " ", "08", "#08", "-#12", "+.0", ".0", "#.0", "020.5"}) {
                std::string format = std::string("%") + field + len.text + conv;
                for (uint64_t v : specials) checkInteger(c, format, len, conv, v);
            }
            // Random fields and values.
            for (int i = 0; i < 400; ++i) {
                std::string format = "%" + flagsFrom(rng, "-+ #0") + widthFrom(rng) + precisions[rng() % 7] +
                                     len.text + conv;
                uint64_t v = rng();
                // Plain 64-bit draws are nearly all huge. A random right shift spreads the values
                // over all bit lengths, and the second case negates such a value, so short numbers
                // of both signs occur as well.
                switch (rng() % 3) {
                    case 0: v >>= rng() % 64; break;
                    case 1: v = static_cast<uint64_t>(-static_cast<int64_t>(v >> (rng() % 64))); break;
                    default: break;
                }
                checkInteger(c, format, len, conv, v);
            }
        }
    }
    // Six conversions, eight lengths and 13 * 17 + 400 values each make 29808 cases. The bound
    // catches a loop that has stopped doing its work.
    EXPECT_GT(c.cases(), 20000);
}

// ---- doubles ----------------------------------------------------------------

std::vector<double> specialDoubles() {
    // Each group aims at a rounding or style decision. 0.5 and 2.5 are exact ties that go to the
    // even digit under %.0f, giving 0 and 2. 1.005 is stored slightly below its decimal value, so
    // %.2f gives 1.00. 9.5 and 99.5 carry into a new digit, and 0.0001 and 0.00001 lie on either
    // side of %g's switch to an exponent.
    std::vector<double> v = {0.0, -0.0, 0.5, 1.5, 2.5, 3.5, -0.5, -2.5, 0.125, 0.375, 1e23, 1e22, 5e-324, -5e-324,
                             DBL_MIN, DBL_MAX, -DBL_MAX, DBL_TRUE_MIN * 3, DBL_MIN - DBL_TRUE_MIN, 9.5, 99.5,
                             999.9999, 9.9999999e99, 9.99999e-5, 0.0001, 0.00001, 123456789012345678.0, 1.0,
                             100.0, 1e15, 1e16, 1e17, 0.1, 0.2, 0.3, 1.0 / 3, 2.0 / 3, M_PI, -M_E, 1e-10, 1e300,
                             1e308, 1e-308, 4.35, 0.05, 0.015, 0.025, 1.005, 2.675, 1e21, 1e-5, 65536.0,
                             4503599627370496.5, 9007199254740993.0, static_cast<double>(INFINITY),
                             -static_cast<double>(INFINITY), static_cast<double>(NAN), -static_cast<double>(NAN),
                             -459.670013427734375, 8.33000087738037109375, -18.0, 60.0};
    return v;
}

double randomDouble(std::mt19937_64& rng) {
    switch (rng() % 6) {
        case 0:  // any bit pattern: every exponent, subnormals, inf and nan
            return fromBits(rng());
        case 1:  // subnormal
            // The mask keeps the sign and the 52 mantissa bits and clears the exponent, which
            // makes the value subnormal or zero.
            return fromBits(rng() & 0x800FFFFFFFFFFFFFull);
        case 2:  // a moderate magnitude with a full mantissa
            // Shifting by 11 leaves 53 bits, which a double holds exactly. The exponent added
            // ranges from -90 to 29.
            return std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 120) - 90) *
                   ((rng() & 1) ? -1 : 1);
        case 3:  // dyadic values with short expansions: exact ties occur
            // Dividing by a power of two up to 2048 is exact here, so a value such as 1/8 = 0.125
            // is a true tie at two decimals.
            return static_cast<double>(static_cast<int64_t>(rng() % 2000001) - 1000000) /
                   static_cast<double>(1u << (rng() % 12));
        case 4:  // decimal fractions: near ties
            return static_cast<double>(static_cast<int64_t>(rng() % 20000001) - 10000000) /
                   std::pow(10.0, static_cast<double>(rng() % 9));
        default:  // powers of ten and their neighbours
        {
            double p = std::pow(10.0, static_cast<double>(static_cast<int>(rng() % 600) - 300));
            int step = static_cast<int>(rng() % 3) - 1;
            // Steps to the next double below or above the power, or stays on it. This is where a
            // wrong exponent estimate would show, since 9.99... and 1.00... differ by one decade.
            return std::nextafter(p, step < 0 ? 0.0 : step > 0 ? INFINITY : p);
        }
    }
}

std::string precisionFrom(std::mt19937_64& rng) {
    static const char* common[] = {"", ".", ".0", ".1", ".2", ".3", ".4", ".5", ".6", ".8", ".10", ".12",
                                   ".15", ".16", ".17", ".18", ".20", ".25", ".40"};
    static const char* huge[] = {".100", ".330", ".767", ".800", ".1080", ".1200"};
    // Long precisions are drawn about once in 40 times, enough to exercise long digit strings
    // without filling the run with them.
    if (rng() % 40 == 0) return huge[rng() % 6];
    return common[rng() % (sizeof common / sizeof common[0])];
}

// The host's result for one double. %#g is derived from the host's %e and
// %f by the rule of %g (style e unless the exponent X of the value rounded
// to P digits has P > X >= -4; then style f with P - 1 - X digits): glibc
// itself drops the kept zeros when the rounding carries into a new digit
// (it prints "%#.3g" of 999.9999 as "1.e+03", not "1.00e+03").
Outcome hostDouble(const std::string& format, double v) {
    char conv = format.back();
    size_t dot = format.find('.');
    // Formats other than %g or %G with the # flag go straight to the host.
    if ((conv != 'g' && conv != 'G') || format.find('#') == std::string::npos) return host(format.c_str(), v);
    int p = 6;
    size_t fieldEnd = format.size() - 1;
    // Steps back over an l modifier, so that without a precision the copied fields hold only flags
    // and width.
    if (format[fieldEnd - 1] == 'l') --fieldEnd;
    // atoi stops at the conversion letter and returns 0 for a bare ".". The next line turns that
    // into 1, as %g requires.
    if (dot != std::string::npos) p = std::atoi(format.c_str() + dot + 1);
    if (p == 0) p = 1;
    std::string fields = format.substr(0, dot != std::string::npos ? dot : fieldEnd);
    // Lets the host round to P significant digits and reads the exponent afterwards, so a carry is
    // already included: 999.9999 with P = 3 gives 1.00e+03 and X = 3, not 2.
    std::string e = host("%.*e", p - 1, v).text;
    size_t ePos = e.find('e');
    // "inf" and "nan" contain no 'e'. X is then 0 and style f is chosen, which prints them like %g
    // does, with the case of the letter preserved.
    int x = ePos != std::string::npos ? std::atoi(e.c_str() + ePos + 1) : 0;
    std::string derived;
    if (p > x && x >= -4) {
        // For 0.0009999 and P = 3 the exponent is -3, so f gets 3 - 1 + 3 = 5 digits: 0.00100. The
        // # flag is still in the fields and keeps the point when no digits follow it.
        derived = fields + "." + std::to_string(p - 1 - x) + (conv == 'G' ? 'F' : 'f');
    } else {
        derived = fields + "." + std::to_string(p - 1) + (conv == 'G' ? 'E' : 'e');
    }
    return host(derived.c_str(), v);
}

TEST(Format, GlibcDropsKeptZerosOfAlternateGAfterACarry) {
    // The oracle's own check: glibc's result here is not C's, ours is.
    EXPECT_EQ(hostDouble("%#.3g", 999.9999).text, "1.00e+03");
    // Rounded to two digits, 9.96 becomes 1.0e+01. X = 1 is below P = 2, so style f with 0 digits
    // prints "10." in a field of 8.
    EXPECT_EQ(hostDouble("%#8.2G", 9.96).text, "     10.");
    EXPECT_EQ(hostDouble("%#.3g", 0.0009999).text, "0.00100");
    EXPECT_EQ(ours("%#.3g", 999.9999).text, "1.00e+03");
}

TEST(Format, DoublesMatchTheHostLibrary) {
    std::mt19937_64 rng(770);
    Comparison c;
    const char* conversions = "fFeEgG";
    // The special values bypass the random draw, so each of them meets each conversion and field.
    // The NaNs and infinities get zero flags and precisions here too.
    for (double v : specialDoubles()) {
        for (const char* conv = conversions; *conv; ++conv) {
            for (const char* field :
                 {"", ".0", ".1", ".2", ".3", ".17", ".30", ".340", ".1100", "#", "#.0", "+", " ", "012", "-12",
                  "+015.3", "#.3", "-#10.0", "0.0", "l"}) {
                std::string format = std::string("%") + field + *conv;
                c.compare(format, hexBits(v), hostDouble(format, v), ours(format.c_str(), v));
            }
        }
    }
    for (int i = 0; i < 30000; ++i) {
        std::string format = "%" + flagsFrom(rng, "-+ #0") + widthFrom(rng) + precisionFrom(rng) +
                             (rng() % 10 == 0 ? "l" : "") + conversions[rng() % 6];
        double v = randomDouble(rng);
        c.compare(format, hexBits(v), hostDouble(format, v), ours(format.c_str(), v));
    }
    // 62 values, 6 conversions and 20 fields make 7440 cases, and the random loop adds 30000.
    EXPECT_GT(c.cases(), 35000);
}

TEST(Format, LongDoubleArgumentsPrintAsDoubles) {
    Comparison c;
    for (double v : {0.1, -2.5, 1e300, 5e-324}) {
        for (const char* format : {"%Lf", "%.20Le", "%LG", "%12.3Lf"}) {
            // Widening a double to long double is exact, so the host prints the same value that
            // remains after narrowing back to double. Values that need more than a double's
            // precision would not compare this way.
            c.compare(format, hexBits(v), host(format, static_cast<long double>(v)),
                      ours(format, static_cast<long double>(v)));
        }
    }
}

// The fields of Vesko_part2's tables, value by value.
TEST(Format, TableFieldsOfTheTemperatureProgram) {
    Comparison c;
    for (int f = 0; f <= 300; f += 20) {
        float fahr = static_cast<float>(f);
        // The float cast rounds before printing, so the value compared is the rounded one. For 0
        // the result is about -17.78, which "%04.f" prints as -018: no decimals, zeros after the
        // sign.
        float celsius = static_cast<float>((static_cast<double>(fahr) - 32.0) * (5.0 / 9.0));
        c.check("%7.1f %04.f\n", "row", static_cast<double>(fahr), static_cast<double>(celsius));
        float k = static_cast<float>(((static_cast<double>(fahr) - 273.15) * 1.8) + 32.0);
        c.check("%-03.3f %5f\n", "row", static_cast<double>(fahr), static_cast<double>(k));
    }
}

// ---- characters, strings, pointers, the format string itself ----------------

TEST(Format, CharactersStringsAndPointersMatchTheHostLibrary) {
    std::mt19937_64 rng(5499);
    Comparison c;
    const char* strings[] = {"", "a", "Hello World", "0123456789abcdefghij", "tab\there"};
    for (int i = 0; i < 3000; ++i) {
        std::string fields = flagsFrom(rng, "-") + widthFrom(rng);
        // Half of the formats carry a precision from 0 to 13, which cuts the longer strings short
        // and leaves the short ones whole.
        std::string precision = rng() % 2 ? "" : "." + std::to_string(rng() % 14);
        const char* s = strings[rng() % 5];
        c.check("%" + fields + precision + "s", s, s);
        // Codes run from 1 to 255, so bytes above 127 are covered as well.
        int ch = static_cast<int>(rng() % 255) + 1;
        c.check("%" + fields + "c", std::to_string(ch), ch);
        // The address is made up and only printed, never dereferenced. The random shift varies its
        // number of digits.
        void* p = reinterpret_cast<void*>(static_cast<uintptr_t>(rng() >> (rng() % 64)));
        c.check("%" + flagsFrom(rng, "-0") + widthFrom(rng) + "p", "pointer", p);
    }
    // C does not define %s with a null pointer, so glibc's behaviour is the reference. It prints
    // "(null)" only if the precision leaves room for all six characters, which is why .6 and .5
    // are both tried.
    for (const char* format : {"%s", "%10s", "%-10s|", "%.6s", "%.8s", "%.5s", "%.0s"}) {
        c.check(format, "null", static_cast<const char*>(nullptr));
    }
    for (const char* format : {"%p", "%10p", "%-10p|"}) {
        c.check(format, "null", static_cast<void*>(nullptr));
    }
    c.check("100%% sure, %d%%", "", 5);
    // A negative width taken from an argument means left-justified: -6 with 9 prints the digit
    // followed by five spaces.
    c.check("%*d|%-*d|%*d", "", 5, 42, 4, 7, -6, 9);
    // A negative precision argument counts as absent, so 2.5 prints with the default six decimals.
    // The next line tries the same rule on %d and %s.
    c.check("%.*f|%.*f|%*.*e", "", 3, 1.0005, -1, 2.5, -12, 2, 31.25);
    c.check("%.*d|%.*s", "", -3, 12, -1, "text");
    c.check("%c%c%c", "", 'a', 0x80 | 'b', 'c');
}

// %c pads with spaces under the 0 flag: the rule the temperature tables'
// headers rely on.
TEST(Format, CharacterFieldsAreSpaceFilledUnderTheZeroFlag) {
    // Expected texts are written out instead of taken from the host, because C leaves the 0 flag
    // undefined for %c.
    const struct {
        const char* format;
        int c;
        const char* want;
    } cases[] = {
        {"%05c", 'F', "    F"}, {"%06c", 'K', "     K"}, {"%-05c|", 'C', "C    |"}, {"%01c", 'x', "x"}, {"%0c", 'x', "x"},
    };
    for (const auto& tc : cases) {
        char out[32];
        EXPECT_EQ(vesko_snprintf(out, sizeof out, tc.format, tc.c), static_cast<int>(std::strlen(tc.want)));
        EXPECT_STREQ(out, tc.want) << tc.format;
    }
}

TEST(Format, SnprintfTruncatesReturnsTheFullLengthAndTerminates) {
    const char* format = "%s=%08.3f";
    const char* name = "value";
    double v = -3.14159;
    // The full text is "value=-003.142", 14 characters, so the loop tries sizes 0 to 16: no
    // buffer, each point of truncation, the exact fit of 15 and one byte to spare.
    Outcome full = host(format, name, v);
    for (size_t size = 0; size <= full.text.size() + 2; ++size) {
        char want[64], got[64];
        // Both buffers start with the same filler and are compared over all 64 bytes. That checks
        // the text, the terminator and the untouched rest at once: size 5 must leave "valu", a
        // zero and then only '#'.
        std::memset(want, '#', sizeof want);
        std::memset(got, '#', sizeof got);
        // Size 0 goes with a null pointer, where nothing may be written but the full length must
        // still be returned.
        int wn = std::snprintf(size ? want : nullptr, size, format, name, v);
        int gn = vesko_snprintf(size ? got : nullptr, size, format, name, v);
        EXPECT_EQ(gn, wn) << "size " << size;
        EXPECT_EQ(std::memcmp(got, want, sizeof got), 0) << "size " << size << ": bytes past the text are touched";
    }
    char out[64];
    EXPECT_EQ(vesko_sprintf(out, "%d-%s", -12, "ab"), 6);
    EXPECT_STREQ(out, "-12-ab");
}

}  // namespace
