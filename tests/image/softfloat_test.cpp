// The images' soft-float routines (libgcc's soft-fp with image/support's
// machine description) and 64-bit division helpers, compiled for the host
// under vesko_ names and held against the host's FPU and integer unit: bit
// for bit, on a million operand pairs per operation and on every pair of a
// table of special values. NaN results count as equal when both are NaN;
// the NaN rules of sfp-machine.h have a table of their own.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "program_runner.h"
#include "softfp_ops.h"

extern "C" {
// Each routine is called directly and its result compared with what the host computes, or with a
// fixed rule where the host's answer is undefined or not binding. Operands come from specialValues
// and from OperandSource, which mixes them with random classes; checkBinary, checkToInt and
// checkFromInt run the comparisons and limit the number of reports. The references assume a host
// that rounds to nearest even, keeps subnormals and evaluates float in single precision. Seeds are
// fixed, so a failure can be repeated with the same build. The last test sends packed operands to
// the chip build under qemu and uses hostApply for the expected words.
float vesko___addsf3(float, float);
float vesko___subsf3(float, float);
float vesko___mulsf3(float, float);
float vesko___divsf3(float, float);
double vesko___adddf3(double, double);
double vesko___subdf3(double, double);
double vesko___muldf3(double, double);
double vesko___divdf3(double, double);
int vesko___eqsf2(float, float);
int vesko___nesf2(float, float);
int vesko___ltsf2(float, float);
int vesko___lesf2(float, float);
int vesko___gtsf2(float, float);
int vesko___gesf2(float, float);
int vesko___unordsf2(float, float);
int vesko___eqdf2(double, double);
int vesko___nedf2(double, double);
int vesko___ltdf2(double, double);
int vesko___ledf2(double, double);
int vesko___gtdf2(double, double);
int vesko___gedf2(double, double);
int vesko___unorddf2(double, double);
int32_t vesko___fixsfsi(float);
uint32_t vesko___fixunssfsi(float);
int64_t vesko___fixsfdi(float);
uint64_t vesko___fixunssfdi(float);
int32_t vesko___fixdfsi(double);
uint32_t vesko___fixunsdfsi(double);
int64_t vesko___fixdfdi(double);
uint64_t vesko___fixunsdfdi(double);
float vesko___floatsisf(int32_t);
float vesko___floatunsisf(uint32_t);
float vesko___floatdisf(int64_t);
float vesko___floatundisf(uint64_t);
double vesko___floatsidf(int32_t);
double vesko___floatunsidf(uint32_t);
double vesko___floatdidf(int64_t);
double vesko___floatundidf(uint64_t);
double vesko___extendsfdf2(float);
float vesko___truncdfsf2(double);
uint64_t vesko___udivdi3(uint64_t, uint64_t);
uint64_t vesko___umoddi3(uint64_t, uint64_t);
int64_t vesko___divdi3(int64_t, int64_t);
int64_t vesko___moddi3(int64_t, int64_t);
}

namespace {

// Counts loop rounds, not calls: checkBinary tries each pair in both orders and checkToInt tests
// two values a round, so these make two million calls when nothing fails.
constexpr int kRandomPairs = 1000000;

// Left without a general definition, so using the helpers below with a type other than float or
// double fails to compile.
template <typename F>
struct Bits;
template <>
struct Bits<float> {
    using U = uint32_t;
    // kMant counts the stored fraction bits, without the implied leading one: 1 sign + 8 exponent
    // + 23 fraction bits make 32.
    static constexpr int kMant = 23, kExpBits = 8, kBias = 127;
};
template <>
struct Bits<double> {
    using U = uint64_t;
    static constexpr int kMant = 52, kExpBits = 11, kBias = 1023;
};

// Comparing patterns instead of values tells +0 from -0 and one NaN payload from another, which ==
// can't do.
template <typename F>
typename Bits<F>::U bitsOf(F x) {
    return std::bit_cast<typename Bits<F>::U>(x);
}
template <typename F>
F fromBits(typename Bits<F>::U u) {
    return std::bit_cast<F>(u);
}

// Puts a number together from its three fields. The fraction is masked, so callers may pass a
// whole random word; sign must be 0 or 1 and biasedExp must fit its field, since neither is
// masked. For float, make(0, 127, 1 << 22) gives 0x3F800000 | 0x00400000 = 0x3FC00000, which is
// 1.5.
template <typename F>
F make(int sign, int biasedExp, typename Bits<F>::U mant) {
    using U = typename Bits<F>::U;
    return fromBits<F>((U(sign) << (Bits<F>::kMant + Bits<F>::kExpBits)) | (U(biasedExp) << Bits<F>::kMant) |
                       (mant & ((U(1) << Bits<F>::kMant) - 1)));
}

// Values where the arithmetic changes behaviour: zeros, the subnormal range
// and its edges, one and its neighbours, the largest finite values,
// infinities, quiet and signalling NaNs with payloads.
template <typename F>
std::vector<F> specialValues() {
    using U = typename Bits<F>::U;
    constexpr int M = Bits<F>::kMant;
    // The all-ones exponent, 255 for float and 2047 for double, stands for infinity and NaN; the
    // largest finite numbers use emax - 1.
    constexpr int emax = (1 << Bits<F>::kExpBits) - 1;
    // The top fraction bit marks a NaN as quiet. In an ordinary number the same bit is worth one
    // half, which is why it also serves for 1.5.
    const U quiet = U(1) << (M - 1);
    const U allMant = (U(1) << M) - 1;
    std::vector<F> base = {
        make<F>(0, 0, 0),                            // zero
        make<F>(0, 0, 1),                            // smallest subnormal
        make<F>(0, 0, 2),                            //
        make<F>(0, 0, quiet),                        // a middle subnormal
        make<F>(0, 0, allMant),                      // largest subnormal
        make<F>(0, 1, 0),                            // smallest normal
        make<F>(0, 1, 1),                            //
        make<F>(0, 2, 0),                            //
        make<F>(0, Bits<F>::kBias, 0),               // 1
        make<F>(0, Bits<F>::kBias, 1),               // 1 + ulp
        make<F>(0, Bits<F>::kBias - 1, allMant),     // 1 - ulp/2
        make<F>(0, Bits<F>::kBias, quiet),           // 1.5
        make<F>(0, Bits<F>::kBias + 1, 0),           // 2
        make<F>(0, Bits<F>::kBias - M - 1, 0),       // half an ulp of 1
        make<F>(0, Bits<F>::kBias + 31, 0),          // 2^31
        make<F>(0, Bits<F>::kBias + 31, allMant),    //
        make<F>(0, Bits<F>::kBias + 32, 0),          // 2^32
        make<F>(0, Bits<F>::kBias + 63, 0),          // 2^63
        make<F>(0, Bits<F>::kBias + 64, 0),          // 2^64
        make<F>(0, emax - 1, allMant),               // largest finite
        make<F>(0, emax - 1, 0),                     //
        make<F>(0, emax, 0),                         // infinity
        make<F>(0, emax, quiet),                     // default quiet NaN
        make<F>(0, emax, quiet | 0x15),              // quiet NaN with payload
        make<F>(0, emax, 1),                         // signalling NaN
        make<F>(0, emax, allMant >> 1),              // signalling NaN, full payload
    };
    std::vector<F> all;
    for (F v : base) {
        all.push_back(v);
        // Negating flips the sign bit of the NaNs too. The 26 base values thus become 52, and with
        // the three added below 55, so checkBinary goes through 3025 special pairs.
        all.push_back(-v);
    }
    all.push_back(F(3));
    all.push_back(F(-7));
    // Has no exact binary form, so its fraction bits are filled to the end, unlike the small
    // integers before it.
    all.push_back(F(0.1));
    return all;
}

// Random operands drawn from classes that exercise different paths: any bit
// pattern, operands near one another (alignment, cancellation), mantissas
// with few bits (exact and halfway products and sums), the subnormal range,
// half-ulp addends (ties), and the special values.
template <typename F>
class OperandSource {
public:
    using U = typename Bits<F>::U;
    // The seed fixes the sequence for a given build. Another compiler may draw different operands
    // from it, because make() is often called with two random arguments, whose order of evaluation
    // C++ leaves open.
    explicit OperandSource(uint64_t seed) : rng_(seed), specials_(specialValues<F>()) {}

    // Picks one of six classes by an eighth: a quarter each for raw bit patterns and for moderate
    // exponents, and an eighth for each of the others. Raw patterns alone would seldom bring two
    // operands close enough in size to interact, above all for double.
    F one() {
        constexpr int M = Bits<F>::kMant;
        constexpr int emax = (1 << Bits<F>::kExpBits) - 1;
        int sign = int(rng_() & 1);
        switch (rng_() % 8) {
            case 0:
            case 1:
                // For float the conversion to U keeps the low 32 of the 64 random bits. Infinities
                // and NaNs can come out of this class.
                return fromBits<F>(U(rng_()));
            case 2:
                return specials_[rng_() % specials_.size()];
            case 3:
                // Exponent fields 0, 1 and 2 cover the subnormals and the smallest normal numbers,
                // where results cross from one kind to the other.
                return make<F>(sign, int(rng_() % 3), U(rng_()));
            case 4:
                // Clears all but the top 12 fraction bits. Two such significands have 13 bits each
                // with the implied one, so a product needs at most 26: exact in double, and often
                // exact or halfway in float's 24.
                return make<F>(sign, Bits<F>::kBias - 40 + int(rng_() % 80), U(rng_()) & ~((U(1) << (M - 12)) - 1));
            case 5:
                // The remainder lies in 0 to emax - 2, so the field runs from 1 to emax - 1: all
                // normal exponents, without infinity or NaN.
                return make<F>(sign, 1 + int(rng_() % (emax - 1)), U(rng_()));
            default:
                // Exponents from -30 to 29 keep most results well inside the range, so ordinary
                // rounding is tested rather than overflow.
                return make<F>(sign, Bits<F>::kBias - 30 + int(rng_() % 60), U(rng_()));
        }
    }

    // Returns two operands that are related about half of the time. When a relation can't be built
    // for the first value, the second is drawn independently as in the default case.
    std::pair<F, F> pair() {
        F a = one();
        constexpr int M = Bits<F>::kMant;
        constexpr int emax = (1 << Bits<F>::kExpBits) - 1;
        U ua = bitsOf(a);
        int ea = int((ua >> M) & emax);
        switch (rng_() % 4) {
            case 0: {  // exponent within a mantissa's width of a's
                // The offset runs from -(M + 3) to M + 2, for float from -26 to 25. This reaches
                // just past the point where the smaller operand affects the sum only through
                // rounding.
                int eb = ea + int(rng_() % (2 * M + 6)) - (M + 3);
                if (eb < 0) eb = 0;
                // Stops below emax so that the second operand stays finite; the clamp at 0 above
                // lets it be subnormal.
                if (eb > emax - 1) eb = emax - 1;
                return {a, make<F>(int(rng_() & 1), eb, U(rng_()))};
            }
            case 1: {  // half an ulp of a, or an odd multiple of a quarter ulp
                // One ulp of a is 2^M times smaller than its leading bit, so M + 1 places down is
                // half an ulp and M + 2 a quarter. For a = 1.0f, ea is 127 and eb 103 gives 2^-24,
                // exactly half of the ulp 2^-23.
                int eb = ea - M - 1 - int(rng_() % 2);
                // Zero, subnormals, infinity and NaN have no such half-ulp partner, and for small
                // a the partner would itself be subnormal; these leave the switch for an
                // independent draw.
                if (ea == 0 || ea == emax || eb < 1) break;
                // Either a plain power of two, or random values in the top two fraction bits
                // alone, so the significand is 1, 1.25, 1.5 or 1.75.
                U mant = (rng_() & 1) ? 0 : (U(rng_()) & ~((U(1) << (M - 2)) - 1));
                return {a, make<F>(int(rng_() & 1), eb, mant)};
            }
            default:
                break;
        }
        return {a, one()};
    }

    // Shares the generator with callers that need extra random numbers. Each draw moves the
    // sequence on and so changes the operands that follow.
    std::mt19937_64& rng() { return rng_; }

private:
    std::mt19937_64 rng_;
    std::vector<F> specials_;
};

// Zeros of opposite sign count as different here, so a routine that loses the sign of a zero
// result is caught.
template <typename F>
bool sameValue(F got, F want) {
    if (std::isnan(got) && std::isnan(want)) return true;
    return bitsOf(got) == bitsOf(want);
}

template <typename F>
std::string show(F x) {
    char text[64];
    // Prints the raw bits next to the %a form, because the text shows neither a NaN's payload nor
    // whether it signals, and widening a float to double can quiet it.
    std::snprintf(text, sizeof text, "%a (0x%llx)", double(x), static_cast<unsigned long long>(bitsOf(x)));
    return text;
}

// Checks op against ref on every pair of special values and on kRandomPairs
// random pairs; stops at the first few mismatches.
template <typename F, typename R, typename Op, typename Ref, typename Same>
void checkBinary(const char* name, Op op, Ref ref, Same same, uint64_t seed) {
    int failures = 0;
    auto check = [&](F a, F b) {
        R got = op(a, b), want = ref(a, b);
        // The counter moves on mismatches alone, and the first five are printed. The unary plus in
        // the message turns a bool result into an int and leaves floating-point values as they
        // are.
        if (!same(got, want) && ++failures <= 5) {
            ADD_FAILURE() << name << "(" << show(a) << ", " << show(b) << ") = " << +got << ", host gives " << +want;
        }
    };
    auto specials = specialValues<F>();
    // Runs to the end even after five mismatches. The random loop below then doesn't start, since
    // its condition already fails.
    for (F a : specials)
        for (F b : specials) check(a, b);
    OperandSource<F> source(seed);
    for (int i = 0; i < kRandomPairs && failures < 5; ++i) {
        auto [a, b] = source.pair();
        check(a, b);
        // The reversed order is a different calculation for subtraction, division and the ordered
        // comparisons. For addition and multiplication it tests the paths that depend on which
        // operand is larger.
        check(b, a);
    }
}

template <typename F>
void checkArithmetic(F (*add)(F, F), F (*sub)(F, F), F (*mul)(F, F), F (*div)(F, F), uint64_t seed) {
    // The host's own operator is the reference. Each operation takes the next seed, so the four
    // see different random pairs; the callers' base seeds lie far enough apart not to overlap.
    checkBinary<F, F>("add", add, [](F a, F b) { return a + b; }, sameValue<F>, seed);
    checkBinary<F, F>("sub", sub, [](F a, F b) { return a - b; }, sameValue<F>, seed + 1);
    checkBinary<F, F>("mul", mul, [](F a, F b) { return a * b; }, sameValue<F>, seed + 2);
    checkBinary<F, F>("div", div, [](F a, F b) { return a / b; }, sameValue<F>, seed + 3);
}

TEST(SoftFloat, SingleArithmeticMatchesTheHost) {
    checkArithmetic<float>(vesko___addsf3, vesko___subsf3, vesko___mulsf3, vesko___divsf3, 11);
}

TEST(SoftFloat, DoubleArithmeticMatchesTheHost) {
    checkArithmetic<double>(vesko___adddf3, vesko___subdf3, vesko___muldf3, vesko___divdf3, 21);
}

// Each comparison helper's result, read the way the compiler reads it, must
// give the host's predicate.
template <typename F>
void checkComparisons(int (*eq)(F, F), int (*ne)(F, F), int (*lt)(F, F), int (*le)(F, F), int (*gt)(F, F),
                      int (*ge)(F, F), int (*unord)(F, F), uint64_t seed) {
    // The wrappers below reduce a helper's int to the predicate, so only its relation to zero is
    // tested here. hostApply compares the raw ints.
    auto eqBool = [](bool g, bool w) { return g == w; };
    checkBinary<F, bool>("eq", [&](F a, F b) { return eq(a, b) == 0; }, [](F a, F b) { return a == b; }, eqBool,
                         seed);
    checkBinary<F, bool>("ne", [&](F a, F b) { return ne(a, b) != 0; }, [](F a, F b) { return a != b; }, eqBool,
                         seed + 1);
    checkBinary<F, bool>("lt", [&](F a, F b) { return lt(a, b) < 0; }, [](F a, F b) { return a < b; }, eqBool,
                         seed + 2);
    // The host's <= is false for a NaN operand, so le has to return a positive number there;
    // returning 0 or less would read as true.
    checkBinary<F, bool>("le", [&](F a, F b) { return le(a, b) <= 0; }, [](F a, F b) { return a <= b; }, eqBool,
                         seed + 3);
    checkBinary<F, bool>("gt", [&](F a, F b) { return gt(a, b) > 0; }, [](F a, F b) { return a > b; }, eqBool,
                         seed + 4);
    // The opposite of le: with a NaN operand ge must return a negative number to make the
    // predicate false. One shared result for unordered operands could therefore not serve both
    // helpers.
    checkBinary<F, bool>("ge", [&](F a, F b) { return ge(a, b) >= 0; }, [](F a, F b) { return a >= b; }, eqBool,
                         seed + 5);
    checkBinary<F, bool>("unord", [&](F a, F b) { return unord(a, b) != 0; },
                         [](F a, F b) { return std::isunordered(a, b); }, eqBool, seed + 6);
}

TEST(SoftFloat, SingleComparisonsMatchTheHost) {
    checkComparisons<float>(vesko___eqsf2, vesko___nesf2, vesko___ltsf2, vesko___lesf2, vesko___gtsf2,
                            vesko___gesf2, vesko___unordsf2, 31);
}

TEST(SoftFloat, DoubleComparisonsMatchTheHost) {
    checkComparisons<double>(vesko___eqdf2, vesko___nedf2, vesko___ltdf2, vesko___ledf2, vesko___gtdf2,
                             vesko___gedf2, vesko___unorddf2, 41);
}

// Conversion to an integer: the host converts every value in range; out of
// range (C leaves it undefined) the rule of sfp-machine.h applies: the
// bound on the value's side, a NaN's side being its sign bit, and 0 for
// negative values into unsigned types.
template <typename I, typename F>
I expectedToInt(F x) {
    constexpr I lo = std::numeric_limits<I>::min(), hi = std::numeric_limits<I>::max();
    // Comes first because comparisons with a NaN are false, and it would otherwise reach the cast.
    // For unsigned types lo is 0, so a negative NaN gives 0.
    if (std::isnan(x)) return std::signbit(x) ? lo : hi;
    // Truncates before the range check, so -0.5 into an unsigned type becomes -0, which is not
    // below 0, and converts to 0 as a value in range.
    F t = std::trunc(x);
    // F(lo) is exact, being 0 or a negative power of two. A value equal to it fits: -2^31 converts
    // to int32_t without saturating.
    if (t < F(lo)) return lo;
    // F(hi) rounds up to 2^bits (or 2^(bits-1)): every value below it fits.
    if (t >= std::ldexp(F(1), std::numeric_limits<I>::digits)) return hi;
    // The cast is defined because both bounds have been dealt with. For example, 3e9 into int32_t
    // has already returned 2147483647, since it is above 2^31.
    return static_cast<I>(t);
}

template <typename F, typename I>
void checkToInt(const char* name, I (*op)(F), uint64_t seed) {
    int failures = 0;
    auto check = [&](F x) {
        // The reference is a rule written in this file, not the host's cast, which is undefined
        // outside the target's range.
        I got = op(x), want = expectedToInt<I>(x);
        if (got != want && ++failures <= 5) {
            ADD_FAILURE() << name << "(" << show(x) << ") = " << +got << ", expected " << +want;
        }
    };
    for (F x : specialValues<F>()) check(x);
    OperandSource<F> source(seed);
    for (int i = 0; i < kRandomPairs && failures < 5; ++i) {
        check(source.one());
        // Values near the integer range's edges and small integers with fractions.
        int bits = int(source.rng()() % 66);
        // Makes (1 + k/1024) * 2^bits with k below 1024 and bits from 0 to 65, so values fall on
        // both sides of 2^31, 2^32, 2^63 and 2^64. Below bits = 10 a fraction can remain: k = 256
        // and bits = 1 give 2.5, which must become 2. Odd rounds use the negative value.
        check(std::ldexp(F(1) + F(source.rng()() % 1024) / F(1024), bits) * ((i & 1) ? F(-1) : F(1)));
    }
}

TEST(SoftFloat, ConversionsToIntegersTruncateAndSaturate) {
    checkToInt<float, int32_t>("fixsfsi", vesko___fixsfsi, 51);
    checkToInt<float, uint32_t>("fixunssfsi", vesko___fixunssfsi, 52);
    checkToInt<float, int64_t>("fixsfdi", vesko___fixsfdi, 53);
    checkToInt<float, uint64_t>("fixunssfdi", vesko___fixunssfdi, 54);
    checkToInt<double, int32_t>("fixdfsi", vesko___fixdfsi, 55);
    checkToInt<double, uint32_t>("fixunsdfsi", vesko___fixunsdfsi, 56);
    checkToInt<double, int64_t>("fixdfdi", vesko___fixdfdi, 57);
    checkToInt<double, uint64_t>("fixunsdfdi", vesko___fixunsdfdi, 58);
}

// Integers of every bit length, both signs, and the bounds.
template <typename I>
I randomInteger(std::mt19937_64& rng) {
    // numeric_limits leaves the sign bit out of digits, so adding is_signed gives the full width:
    // 31 + 1 = 32 for int32_t.
    constexpr int digits = std::numeric_limits<I>::digits + std::numeric_limits<I>::is_signed;
    // Draws the bit length first, so short numbers come up as often as long ones; uniform values
    // would nearly all be close to full width.
    int len = int(rng() % (digits + 1));
    // Length 0 is treated separately because shifting a 64-bit value by 64 is undefined. Otherwise
    // the top len bits move down and give a value below 2^len.
    uint64_t v = len == 0 ? 0 : rng() >> (64 - len);
    if (rng() % 16 == 0) v |= 1;  // odd values: ties in the rounding
    // A signed result is negative when len is the full width and its top bit is set; shorter
    // lengths give values of zero or more.
    return static_cast<I>(v);
}

template <typename F, typename I>
void checkFromInt(const char* name, F (*op)(I), uint64_t seed) {
    int failures = 0;
    auto check = [&](I v) {
        // The host's conversion rounds by its current mode, nearest even by default, which is the
        // rule expected of the helpers.
        F got = op(v), want = static_cast<F>(v);
        if (!sameValue(got, want) && ++failures <= 5) {
            ADD_FAILURE() << name << "(" << +v << ") = " << show(got) << ", host gives " << show(want);
        }
    };
    // 16777217 is 2^24 + 1, halfway between two floats, and has to round to the even 16777216;
    // 9007199254740993 is 2^53 + 1 and does the same for double. In a 32-bit type the latter wraps
    // to 1, and -1 becomes the maximum of an unsigned type.
    for (I v : {I(0), I(1), I(-1), std::numeric_limits<I>::min(), std::numeric_limits<I>::max(), I(16777217),
                I(9007199254740993ull)})
        check(v);
    std::mt19937_64 rng(seed);
    for (int i = 0; i < kRandomPairs && failures < 5; ++i) check(randomInteger<I>(rng));
}

TEST(SoftFloat, ConversionsFromIntegersRoundToNearestEven) {
    checkFromInt<float, int32_t>("floatsisf", vesko___floatsisf, 61);
    checkFromInt<float, uint32_t>("floatunsisf", vesko___floatunsisf, 62);
    checkFromInt<float, int64_t>("floatdisf", vesko___floatdisf, 63);
    checkFromInt<float, uint64_t>("floatundisf", vesko___floatundisf, 64);
    checkFromInt<double, int32_t>("floatsidf", vesko___floatsidf, 65);
    checkFromInt<double, uint32_t>("floatunsidf", vesko___floatunsidf, 66);
    checkFromInt<double, int64_t>("floatdidf", vesko___floatdidf, 67);
    checkFromInt<double, uint64_t>("floatundidf", vesko___floatundidf, 68);
}

TEST(SoftFloat, ConversionsBetweenSingleAndDoubleMatchTheHost) {
    int failures = 0;
    // Every float has an exact double, so widening involves no rounding; what can go wrong is the
    // handling of subnormals, infinities and signs.
    for (float x : specialValues<float>()) EXPECT_TRUE(sameValue(vesko___extendsfdf2(x), double(x))) << show(x);
    for (double x : specialValues<double>()) EXPECT_TRUE(sameValue(vesko___truncdfsf2(x), float(x))) << show(x);
    OperandSource<float> singles(71);
    OperandSource<double> doubles(72);
    for (int i = 0; i < kRandomPairs && failures < 5; ++i) {
        float f = singles.one();
        // Both directions share one counter, so five mismatches in total end the loop.
        if (!sameValue(vesko___extendsfdf2(f), double(f)) && ++failures <= 5) ADD_FAILURE() << "extend " << show(f);
        // Doubles around the single range: overflow, subnormal results, ties.
        double d = doubles.one();
        // Zero and non-finite values have no exponent to replace, so they are tested as drawn.
        if (i & 1 && std::isfinite(d) && d != 0) {
            int e;
            // frexp leaves a magnitude in [0.5, 1), and the old exponent is dropped for one from
            // -160 to 139. Single precision overflows at 2^128 and its smallest subnormal is
            // 2^-149, so results range from infinity down to zero.
            d = std::ldexp(std::frexp(d, &e), int(doubles.rng()() % 300) - 160);
        }
        if (!sameValue(vesko___truncdfsf2(d), float(d)) && ++failures <= 5) ADD_FAILURE() << "trunc " << show(d);
    }
}

// NaN results, where the host's choice is not ours to copy: one NaN operand
// passes through quieted with its payload, of two the first wins, and an
// invalid operation gives the positive default NaN.
TEST(SoftFloat, NanResultsFollowOurRules) {
    // Both carry the payload 0x15 and differ only in the quiet bit, 0x00400000. Quieting snan must
    // therefore give exactly the pattern of qnan.
    const float qnan = fromBits<float>(0x7FC00015u), snan = fromBits<float>(0x7F800015u);
    const float negq = fromBits<float>(0xFFC00033u);
    const float inf = std::numeric_limits<float>::infinity();
    // Holds patterns because sameValue accepts any NaN for any other. Subtraction must not flip
    // the sign of a NaN operand, hence 0xFFC00033 for 1 - -qnan. Narrowing drops the low 29
    // fraction bits without rounding: 0x150000000 >> 29 is 10.5, cut to 0x0A.
    struct Case {
        const char* what;
        float result;
        uint32_t bits;
    } cases[] = {
        {"qnan + 1", vesko___addsf3(qnan, 1.0f), 0x7FC00015u},
        {"1 + qnan", vesko___addsf3(1.0f, qnan), 0x7FC00015u},
        {"snan * 2", vesko___mulsf3(snan, 2.0f), 0x7FC00015u},
        {"1 - -qnan", vesko___subsf3(1.0f, negq), 0xFFC00033u},
        {"qnan / -qnan", vesko___divsf3(qnan, negq), 0x7FC00015u},
        {"-qnan + snan", vesko___addsf3(negq, snan), 0xFFC00033u},
        {"inf - inf", vesko___subsf3(inf, inf), 0x7FC00000u},
        {"0 * inf", vesko___mulsf3(0.0f, inf), 0x7FC00000u},
        {"0 / 0", vesko___divsf3(0.0f, -0.0f), 0x7FC00000u},
        {"inf / inf", vesko___divsf3(-inf, inf), 0x7FC00000u},
        {"trunc(double qnan)", vesko___truncdfsf2(fromBits<double>(0x7FF8000150000000ull)), 0x7FC0000Au},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bitsOf(c.result), c.bits) << c.what;
    }
    EXPECT_EQ(bitsOf(vesko___subdf3(std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity())),
              0x7FF8000000000000ull);
    // Widening moves the payload up by 29 bits, 0x15 << 29 = 0x2A0000000, and sets the quiet bit
    // of the double.
    EXPECT_EQ(bitsOf(vesko___extendsfdf2(snan)), 0x7FF80002A0000000ull);
}

// 64-bit division against the host's, for dividends and divisors of every
// bit length (one- and two-word divisors, quotients of one word and of two).
TEST(Int64Division, MatchesTheHost) {
    std::mt19937_64 rng(81);
    int failures = 0;
    auto checkPair = [&](uint64_t n, uint64_t d) {
        // Division by zero is undefined on the host, so there is nothing to compare with; the next
        // test covers it with constants.
        if (d == 0) return;
        if (vesko___udivdi3(n, d) != n / d || vesko___umoddi3(n, d) != n % d) {
            if (++failures <= 5) ADD_FAILURE() << "unsigned " << n << " / " << d;
        }
        // The same bits are read again as signed numbers, so operands with the top bit set also
        // test negative dividends and divisors.
        int64_t sn = static_cast<int64_t>(n), sd = static_cast<int64_t>(d);
        // The quotient 2^63 doesn't fit in int64_t; the host's division would be undefined and
        // traps on some processors.
        if (sn == std::numeric_limits<int64_t>::min() && sd == -1) return;
        if (vesko___divdi3(sn, sd) != sn / sd || vesko___moddi3(sn, sd) != sn % sd) {
            if (++failures <= 5) ADD_FAILURE() << "signed " << sn << " / " << sd;
        }
    };
    // The values around 2^32 change the number of 32-bit words in the operand, and those around
    // 2^63 change the sign in the signed reading. All 100 combinations are tried.
    const uint64_t edges[] = {1, 2, 3, 0xFFFFFFFFull, 0x100000000ull, 0x100000001ull, 0x7FFFFFFFFFFFFFFFull,
                              0x8000000000000000ull, 0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFF00000000ull};
    for (uint64_t n : edges)
        for (uint64_t d : edges) checkPair(n, d);
    for (int i = 0; i < kRandomPairs && failures < 5; ++i) {
        checkPair(randomInteger<uint64_t>(rng), randomInteger<uint64_t>(rng));
    }
}

// The helpers' rule for a zero divisor (C leaves it undefined): an all-ones
// quotient and the dividend as remainder.
TEST(Int64Division, ZeroDivisorGivesAllOnesAndTheDividend) {
    EXPECT_EQ(vesko___udivdi3(12345, 0), ~0ull);
    EXPECT_EQ(vesko___umoddi3(12345, 0), 12345u);
    // The signed remainder keeps the sign of the dividend, as it does for ordinary divisors in
    // C++.
    EXPECT_EQ(vesko___moddi3(-12345, 0), -12345);
}

// The same routines as compiled for the chip (tests/image/softfp_probe.c,
// linked with the image build's library) run under qemu-mipsel on an M4K-like
// core without FPU, against this host build: every result bit for bit, NaN
// payloads included, since both run the same source.
uint64_t hostApply(unsigned op, uint64_t a, uint64_t b) {
    // Operands travel as 64-bit words; a float takes the low half and the upper half is ignored.
    // of32 returns its result the same way, with zeros above.
    auto f32 = [](uint64_t v) { return fromBits<float>(uint32_t(v)); };
    auto f64 = [](uint64_t v) { return fromBits<double>(v); };
    auto of32 = [](float f) { return uint64_t(bitsOf(f)); };
    auto of64 = [](double d) { return bitsOf(d); };
    // Sign-extends a signed result to the full word, so an int of -1 becomes 0xFFFFFFFFFFFFFFFF.
    // The unsigned 32-bit conversions return directly and are zero-extended instead. The chip side
    // has to widen in the same way for the words to match.
    auto sx = [](long long v) { return uint64_t(v); };
    switch (op) {
        case OP_ADDSF: return of32(vesko___addsf3(f32(a), f32(b)));
        case OP_SUBSF: return of32(vesko___subsf3(f32(a), f32(b)));
        case OP_MULSF: return of32(vesko___mulsf3(f32(a), f32(b)));
        case OP_DIVSF: return of32(vesko___divsf3(f32(a), f32(b)));
        case OP_ADDDF: return of64(vesko___adddf3(f64(a), f64(b)));
        case OP_SUBDF: return of64(vesko___subdf3(f64(a), f64(b)));
        case OP_MULDF: return of64(vesko___muldf3(f64(a), f64(b)));
        case OP_DIVDF: return of64(vesko___divdf3(f64(a), f64(b)));
        // Returns the helper's int itself, so the two builds must agree on the exact number and
        // not just on its sign.
        case OP_EQSF: return sx(vesko___eqsf2(f32(a), f32(b)));
        case OP_LTSF: return sx(vesko___ltsf2(f32(a), f32(b)));
        case OP_LESF: return sx(vesko___lesf2(f32(a), f32(b)));
        case OP_GTSF: return sx(vesko___gtsf2(f32(a), f32(b)));
        case OP_GESF: return sx(vesko___gesf2(f32(a), f32(b)));
        case OP_UNORDSF: return sx(vesko___unordsf2(f32(a), f32(b)));
        case OP_EQDF: return sx(vesko___eqdf2(f64(a), f64(b)));
        case OP_LTDF: return sx(vesko___ltdf2(f64(a), f64(b)));
        case OP_LEDF: return sx(vesko___ledf2(f64(a), f64(b)));
        case OP_GTDF: return sx(vesko___gtdf2(f64(a), f64(b)));
        case OP_GEDF: return sx(vesko___gedf2(f64(a), f64(b)));
        case OP_UNORDDF: return sx(vesko___unorddf2(f64(a), f64(b)));
        case OP_FIXSFSI: return sx(vesko___fixsfsi(f32(a)));
        case OP_FIXUNSSFSI: return vesko___fixunssfsi(f32(a));
        case OP_FIXSFDI: return sx(vesko___fixsfdi(f32(a)));
        case OP_FIXUNSSFDI: return vesko___fixunssfdi(f32(a));
        case OP_FIXDFSI: return sx(vesko___fixdfsi(f64(a)));
        case OP_FIXUNSDFSI: return vesko___fixunsdfsi(f64(a));
        case OP_FIXDFDI: return sx(vesko___fixdfdi(f64(a)));
        case OP_FIXUNSDFDI: return vesko___fixunsdfdi(f64(a));
        // Operations with one operand ignore b, and the 32-bit sources use the low half of a.
        case OP_FLOATSISF: return of32(vesko___floatsisf(int32_t(a)));
        case OP_FLOATUNSISF: return of32(vesko___floatunsisf(uint32_t(a)));
        case OP_FLOATDISF: return of32(vesko___floatdisf(int64_t(a)));
        case OP_FLOATUNDISF: return of32(vesko___floatundisf(a));
        case OP_FLOATSIDF: return of64(vesko___floatsidf(int32_t(a)));
        case OP_FLOATUNSIDF: return of64(vesko___floatunsidf(uint32_t(a)));
        case OP_FLOATDIDF: return of64(vesko___floatdidf(int64_t(a)));
        case OP_FLOATUNDIDF: return of64(vesko___floatundidf(a));
        case OP_EXTENDSFDF: return of64(vesko___extendsfdf2(f32(a)));
        case OP_TRUNCDFSF: return of32(vesko___truncdfsf2(f64(a)));
        case OP_UDIVDI: return vesko___udivdi3(a, b);
        case OP_UMODDI: return vesko___umoddi3(a, b);
        case OP_DIVDI: return uint64_t(vesko___divdi3(int64_t(a), int64_t(b)));
        case OP_MODDI: return uint64_t(vesko___moddi3(int64_t(a), int64_t(b)));
    }
    // Reached for an operation without a case above, so a new one needs its own line here before
    // the comparison means anything.
    return 0;
}

TEST(SoftFloat, ChipBuildMatchesTheHostBuildUnderQemu) {
#if defined(VESKO_QEMU_MIPSEL) && defined(VESKO_SOFTFP_PROBE)
    if (!std::ifstream(VESKO_SOFTFP_PROBE)) GTEST_SKIP() << VESKO_SOFTFP_PROBE << " not built";
    constexpr int kPerOp = 50000;
    // The layout in which operands go to the probe: 24 bytes, with pad filling the gap before the
    // 64-bit fields so that no unset bytes are sent. The raw copy works because qemu-mipsel runs
    // little-endian code, which assumes a little-endian host.
    struct Record {
        uint32_t op, pad;
        uint64_t a, b;
    };
    std::vector<Record> records;
    OperandSource<float> singles(91);
    OperandSource<double> doubles(92);
    std::mt19937_64 rng(93);
    for (unsigned op = 0; op < OP_COUNT; ++op) {
        // Sorts operations by their position in the enumeration, so the order in softfp_ops.h
        // matters. What is neither single nor integer gets double operands, and whatever stands
        // from OP_UDIVDI onwards counts as integer.
        bool single = (op <= OP_DIVSF) || (op >= OP_EQSF && op <= OP_UNORDSF) ||
                      (op >= OP_FIXSFSI && op <= OP_FIXUNSSFDI) || op == OP_EXTENDSFDF;
        bool integer = (op >= OP_FLOATSISF && op <= OP_FLOATUNDIDF) || op >= OP_UDIVDI;
        for (int i = 0; i < kPerOp; ++i) {
            Record r{op, 0, 0, 0};
            if (integer) {
                r.a = randomInteger<uint64_t>(rng);
                // Setting the lowest bit makes each divisor odd and so never zero. The conversions
                // from integers share this code and don't use b.
                r.b = randomInteger<uint64_t>(rng) | 1;  // no zero divisor
                if (op == OP_DIVDI || op == OP_MODDI) {
                    // Replaces the one signed pair whose quotient overflows, because hostApply
                    // would run it through the host build as well.
                    if (r.a == 0x8000000000000000ull && r.b == ~0ull) r.b = 3;
                }
            } else if (single) {
                auto [a, b] = singles.pair();
                r.a = bitsOf(a);
                r.b = bitsOf(b);
            } else {
                auto [a, b] = doubles.pair();
                r.a = bitsOf(a);
                r.b = bitsOf(b);
            }
            records.push_back(r);
        }
    }
    // The length is passed explicitly because the records contain zero bytes, at which a plain C
    // string would end.
    std::string input(reinterpret_cast<const char*>(records.data()), records.size() * sizeof(Record));
    auto result = testsupport::runCommand({VESKO_QEMU_MIPSEL, "-cpu", "4KEm", VESKO_SOFTFP_PROBE}, input);
    ASSERT_EQ(result.status, 0) << result.err;
    // Expects one 8-byte result per record. It must stop the test on a mismatch, since the loop
    // below reads at offsets worked out from the number of records.
    ASSERT_EQ(result.out.size(), records.size() * 8);
    int failures = 0;
    for (size_t i = 0; i < records.size() && failures < 10; ++i) {
        uint64_t chip;
        // Copies the bytes because the text buffer need not be aligned for a 64-bit read. Results
        // are matched to records by position alone.
        std::memcpy(&chip, result.out.data() + i * 8, 8);
        uint64_t host = hostApply(records[i].op, records[i].a, records[i].b);
        // Compares whole words, so a different NaN payload counts as a mismatch here, unlike in
        // the tests that use sameValue.
        if (chip != host) {
            ++failures;
            ADD_FAILURE() << "operation " << records[i].op << " on " << std::hex << records[i].a << ", "
                          << records[i].b << ": chip " << chip << ", host " << host;
        }
    }
#else
    GTEST_SKIP() << "qemu-mipsel not found (Debian package qemu-user) or no image build";
#endif
}

}  // namespace
