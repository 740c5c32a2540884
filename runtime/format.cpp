// Formatted output: conversions d i u o x X c s p f F e E g G and %, the
// flags - + space # 0, width and precision (also `*`), and the length
// modifiers hh h l ll z j t (L reads a long double, printed as a double).
//
// Doubles are printed exactly: the binary value is expanded into decimal
// digits without any rounding on the way and rounded once, at the last digit
// asked for, to nearest with ties to even. The expansion is streamed from the
// most significant digit down, so no precision needs a buffer: the integer
// part is held in base 10000 (309 digits at most, for values up to DBL_MAX)
// and the fraction as a binary number of up to 1088 bits that is multiplied
// by 10^9 for each next nine digits (a subnormal's fraction ends within 1074
// digits; zeros follow without arithmetic). A first pass over the digits
// decides the rounding and the length; the digits are then written from
// what that pass kept (up to 40 of them) or from a second expansion.
//
// Our rules where C leaves room or libraries differ: %c is padded with spaces
// even under the 0 flag, as are %s, %p and inf/nan; a null %s prints
// "(null)", or nothing when the precision is below 6; a null %p prints
// "(nil)", any other pointer is hex with 0x; '+' and ' ' apply to signed and
// floating conversions only; a width or precision is read up to 2^30 - 1
// (larger ones are taken as that; no precision is too large for a double).
// %#g keeps its trailing zeros also when rounding carries into a new digit
// (999.9999 as "%#.3g" is "1.00e+03"; glibc prints "1.e+03"). An unknown
// conversion, and %n (which would make a format write to memory), is copied
// to the output as written.
//
// No 64-bit division is used (it would need a runtime helper on the chip):
// 64-bit values are divided in 16-bit pieces, and the fraction's digits come
// from 32 x 32 -> 64 bit products, which the core does in one instruction.
#include "format.h"

#include <limits.h>
#include <stdint.h>
#include <vesko_runtime.h>

namespace runtime {

namespace {

constexpr int kMaxField = (1 << 30) - 1;

constexpr uint32_t kPow10[10] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

void putRepeated(FormatSink& sink, char c, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        sinkPut(sink, c);
    }
}

// ---- exact decimal expansion of a finite double ---------------------------

constexpr int kIntLimbs = 78;   // base-10000 limbs: 312 digits >= 309 of DBL_MAX
constexpr int kFracLimbs = 34;  // 32-bit limbs: 1088 bits >= 1074 of the smallest subnormal
// One store for both parts, to keep the stack small: the integer limbs are
// packed two to a word (low half first) from word 0; a value with a fraction
// has an integer part below 2^53 (4 limbs, words 0-1) and keeps the fraction
// from word 2.
constexpr int kFracBase = 2;
constexpr int kWords = kIntLimbs / 2 > kFracBase + kFracLimbs ? kIntLimbs / 2 : kFracBase + kFracLimbs;

struct Decimal {
    uint32_t words[kWords];
    int intWords;   // words of integer limbs in use; a top half beyond the number is 0
    int intDigits;  // decimal digits of the integer part (0 if it is 0)
    int fracCount;  // fraction limbs: value = fraction / 2^(32 * fracCount)
    int fracLow;    // fraction limbs 0 .. fracLow-1 are zero
    bool isZero;
    int pos;          // position (power of ten) of the next digit
    uint32_t chunk;   // fraction digits produced but not yet handed out
    int chunkLeft;    // how many of chunk's low digits are left
};

// Integer limb i (least significant first), 0 to 9999.
uint32_t intLimb(const Decimal& d, int i) { return (d.words[i >> 1] >> ((i & 1) * 16)) & 0xFFFFu; }

uint32_t* fracLimbs(Decimal& d) { return d.words + kFracBase; }

// One limb times 2^shift plus the carry in: the new limb, and the carry out.
inline uint32_t limbStep(uint32_t limb, unsigned shift, uint32_t& carry) {
    uint32_t x = (limb << shift) + carry;
    carry = x / 10000u;
    return x - carry * 10000u;
}

// integer = integer * 2^shift + add, shift <= 18, add < 2^16: limbs below
// 10^4 < 2^14 keep every step within 32 bits.
void intsShiftAdd(Decimal& d, unsigned shift, uint32_t add) {
    uint32_t carry = add;
    for (int w = 0; w < d.intWords; ++w) {
        uint32_t word = d.words[w];
        uint32_t low = limbStep(word & 0xFFFFu, shift, carry);
        uint32_t high = limbStep(word >> 16, shift, carry);
        d.words[w] = low | (high << 16);
    }
    while (carry != 0 && d.intWords < kWords) {
        uint32_t low = carry % 10000u;
        carry /= 10000u;
        uint32_t high = carry % 10000u;
        carry /= 10000u;
        d.words[d.intWords++] = low | (high << 16);
    }
}

// Number of trailing zero bits of m != 0.
int trailingZeros(uint64_t m) {
    uint32_t low = static_cast<uint32_t>(m);
    int n = 0;
    if (low == 0) {
        low = static_cast<uint32_t>(m >> 32);
        n = 32;
    }
    // low & -low isolates the lowest set bit; its position from the top
    // comes from the core's count-leading-zeros.
    return n + 31 - __builtin_clz(low & (0u - low));
}

// Sets up the expansion of |value| for a double whose bits are `bits`
// (finite), positioned at the units digit.
void decimalInit(Decimal& d, uint64_t bits) {
    uint32_t biased = static_cast<uint32_t>(bits >> 52) & 0x7FFu;
    uint64_t m = bits & ((static_cast<uint64_t>(1) << 52) - 1);
    int e;
    if (biased == 0) {
        e = -1074;
    } else {
        m |= static_cast<uint64_t>(1) << 52;
        e = static_cast<int>(biased) - 1075;
    }
    d.intWords = 0;
    d.intDigits = 0;
    d.fracCount = 0;
    d.fracLow = 0;
    d.pos = 0;
    d.chunk = 0;
    d.chunkLeft = 0;
    d.isZero = m == 0;
    if (d.isZero) {
        return;
    }
    int tz = trailingZeros(m);  // fewer fraction bits to carry along
    m >>= tz;
    e += tz;

    uint64_t whole = 0;
    if (e >= 0) {
        whole = m;
    } else if (-e < 53) {
        whole = m >> -e;
    }
    // whole (< 2^53) into base 10000: its high word, then two 16-bit steps.
    uint32_t high = static_cast<uint32_t>(whole >> 32);
    uint32_t low = static_cast<uint32_t>(whole);
    intsShiftAdd(d, 0, high);
    intsShiftAdd(d, 16, low >> 16);
    intsShiftAdd(d, 16, low & 0xFFFFu);
    if (e > 0) {
        int left = e;
        while (left >= 18) {
            intsShiftAdd(d, 18, 0);
            left -= 18;
        }
        if (left > 0) {
            intsShiftAdd(d, static_cast<unsigned>(left), 0);
        }
    }
    if (d.intWords > 0) {
        int topLimb = 2 * d.intWords - 1;
        if (intLimb(d, topLimb) == 0) --topLimb;
        uint32_t top = intLimb(d, topLimb);
        int digits = 1;
        while (digits < 4 && top >= kPow10[digits]) {
            ++digits;
        }
        d.intDigits = 4 * topLimb + digits;
    }

    if (e < 0) {
        int s = -e;  // fraction bits
        uint64_t f = s >= 64 ? m : (m & ((static_cast<uint64_t>(1) << s) - 1));
        d.fracCount = (s + 31) / 32;
        uint32_t* frac = fracLimbs(d);
        for (int i = 0; i < d.fracCount; ++i) {
            frac[i] = 0;
        }
        unsigned shift = static_cast<unsigned>(32 * d.fracCount - s);  // 0..31
        uint64_t lowPart = f << shift;
        uint32_t topPart = shift == 0 ? 0u : static_cast<uint32_t>(f >> (64 - shift));
        frac[0] = static_cast<uint32_t>(lowPart);
        if (d.fracCount > 1) frac[1] = static_cast<uint32_t>(lowPart >> 32);
        if (d.fracCount > 2) frac[2] = topPart;
        while (d.fracLow < d.fracCount && frac[d.fracLow] == 0) {
            ++d.fracLow;
        }
    }
}

// Multiplies the fraction by 10^9 and returns the integer part that moves
// out of it: the next nine fraction digits.
uint32_t fracNextNine(Decimal& d) {
    uint32_t* frac = fracLimbs(d);
    uint32_t carry = 0;
    for (int i = d.fracLow; i < d.fracCount; ++i) {
        uint64_t t = static_cast<uint64_t>(frac[i]) * 1000000000u + carry;
        frac[i] = static_cast<uint32_t>(t);
        carry = static_cast<uint32_t>(t >> 32);
    }
    while (d.fracLow < d.fracCount && frac[d.fracLow] == 0) {
        ++d.fracLow;
    }
    return carry;
}

// The digit at d.pos, without moving on.
int decimalPeek(Decimal& d) {
    int p = d.pos;
    if (p >= 0) {
        if (p >= d.intDigits) {
            return 0;
        }
        return static_cast<int>(intLimb(d, p >> 2) / kPow10[p & 3] % 10u);
    }
    if (d.chunkLeft == 0) {
        d.chunk = fracNextNine(d);
        d.chunkLeft = 9;
    }
    return static_cast<int>(d.chunk / kPow10[d.chunkLeft - 1] % 10u);
}

int decimalNext(Decimal& d) {
    int digit = decimalPeek(d);
    if (d.pos < 0) {
        --d.chunkLeft;
    }
    --d.pos;
    return digit;
}

// Whether any digit from d.pos down is non-zero.
bool decimalRestNonZero(const Decimal& d) {
    int p = d.pos;
    if (p >= 0) {
        int top = p < d.intDigits ? p : d.intDigits - 1;  // the integer's digits from p down
        if (top >= 0) {
            if (intLimb(d, top >> 2) % kPow10[(top & 3) + 1] != 0) {
                return true;
            }
            for (int i = (top >> 2) - 1; i >= 0; --i) {
                if (intLimb(d, i) != 0) return true;
            }
        }
    } else if (d.chunkLeft > 0 && d.chunk % kPow10[d.chunkLeft] != 0) {
        return true;
    }
    return d.fracLow < d.fracCount;
}

// Moves to integer position `target` (>= 0) before any fraction digit has
// been produced: integer digits are reached directly.
void decimalSeek(Decimal& d, int target) { d.pos = target; }

// Position of the first non-zero digit (0 for zero); leaves d there.
int decimalSeekFirst(Decimal& d) {
    if (d.isZero) {
        d.pos = 0;
        return 0;
    }
    if (d.intDigits > 0) {
        d.pos = d.intDigits - 1;
        return d.pos;
    }
    d.pos = -1;
    while (decimalPeek(d) == 0) {
        decimalNext(d);
    }
    return d.pos;
}

// What rounding the digits from `hi` down to `lo` does.
struct Rounding {
    bool up;        // the kept digits are incremented at lo
    bool carryOut;  // ... and every one of them was 9: the result is 10^(hi+1)
    int lastNon9;   // lowest position in hi..lo holding a digit other than 9
    int lastNonZero;  // lowest position holding a non-zero digit after rounding (hi+1 if none)
};

// The digits from hi down as the rounding pass saw them, when they are few
// enough to keep: then writing them needs no second expansion.
constexpr int kKeptDigits = 40;
struct KeptDigits {
    bool valid;
    uint8_t digit[kKeptDigits];
};

// d is positioned at hi; `kept` receives the digits if they fit.
Rounding decimalRound(Decimal& d, int hi, int lo, KeptDigits* kept) {
    Rounding r{false, false, hi + 1, hi + 1};
    int lastNonZero = hi + 1;
    bool odd = false;
    bool keep = kept != nullptr && hi - lo < kKeptDigits;
    if (kept != nullptr) kept->valid = keep;
    for (int p = hi; p >= lo; --p) {
        int digit = decimalNext(d);
        if (keep) kept->digit[hi - p] = static_cast<uint8_t>(digit);
        if (digit != 9) r.lastNon9 = p;
        if (digit != 0) lastNonZero = p;
        odd = (digit & 1) != 0;
    }
    int next = decimalNext(d);
    bool sticky = decimalRestNonZero(d);
    r.up = next > 5 || (next == 5 && (sticky || odd));
    if (r.up) {
        r.carryOut = r.lastNon9 == hi + 1;
        r.lastNonZero = r.lastNon9;
    } else {
        r.lastNonZero = lastNonZero;
    }
    return r;
}

// ---- one % directive --------------------------------------------------------

struct Spec {
    bool left, plus, space, alt, zero;
    int width;
    int precision;  // -1: none
    char length;    // 0, 'H' (hh), 'h', 'l', 'L' (ll), 'z', 'j', 't', 'D' (long double)
    char conv;
};

void padLeft(FormatSink& sink, const Spec& s, size_t len) {
    if (!s.left && static_cast<size_t>(s.width) > len) putRepeated(sink, ' ', s.width - len);
}
void padRight(FormatSink& sink, const Spec& s, size_t len) {
    if (s.left && static_cast<size_t>(s.width) > len) putRepeated(sink, ' ', s.width - len);
}

// A field of text that is padded with spaces only.
void putText(FormatSink& sink, const Spec& s, const char* text, size_t len) {
    padLeft(sink, s, len);
    for (size_t i = 0; i < len; ++i) sinkPut(sink, text[i]);
    padRight(sink, s, len);
}

// Sign, prefix, zero fill and body of a numeric field whose body is `len`
// characters; `body` writes them.
struct NumberLayout {
    char sign;           // 0 for none
    const char* prefix;  // "0x" etc. or ""
    size_t prefixLen;
    size_t zeros;  // zeros between the prefix and the body (precision)
    size_t len;    // body length
};

size_t layoutWidth(const NumberLayout& l) { return (l.sign ? 1 : 0) + l.prefixLen + l.zeros + l.len; }

void beginNumber(FormatSink& sink, const Spec& s, const NumberLayout& l, bool zeroFill) {
    size_t w = layoutWidth(l);
    size_t fill = static_cast<size_t>(s.width) > w ? s.width - w : 0;
    if (!s.left && !zeroFill) putRepeated(sink, ' ', fill);
    if (l.sign) sinkPut(sink, l.sign);
    for (size_t i = 0; i < l.prefixLen; ++i) sinkPut(sink, l.prefix[i]);
    if (!s.left && zeroFill) putRepeated(sink, '0', fill);
    putRepeated(sink, '0', l.zeros);
}

void endNumber(FormatSink& sink, const Spec& s, const NumberLayout& l) { padRight(sink, s, layoutWidth(l)); }

// ---- integers ---------------------------------------------------------------

// v = v / divisor, returns the remainder; divisor < 2^16. Done in 16-bit
// pieces so that only 32-bit divisions are needed.
uint32_t divSmall(uint64_t& v, uint32_t divisor) {
    uint32_t hi = static_cast<uint32_t>(v >> 32);
    uint32_t lo = static_cast<uint32_t>(v);
    uint32_t x = hi >> 16;
    uint32_t q3 = x / divisor;
    uint32_t r = x % divisor;
    x = (r << 16) | (hi & 0xFFFFu);
    uint32_t q2 = x / divisor;
    r = x % divisor;
    x = (r << 16) | (lo >> 16);
    uint32_t q1 = x / divisor;
    r = x % divisor;
    x = (r << 16) | (lo & 0xFFFFu);
    uint32_t q0 = x / divisor;
    r = x % divisor;
    v = (static_cast<uint64_t>((q3 << 16) | q2) << 32) | ((q1 << 16) | q0);
    return r;
}

void formatInteger(FormatSink& sink, const Spec& s, uint64_t magnitude, bool negative) {
    char digits[24];  // least significant first; 22 octal digits at most
    size_t n = 0;
    const char* hexDigits = s.conv == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    bool isPointer = s.conv == 'p';
    if (s.conv == 'o') {
        for (uint64_t v = magnitude; v != 0; v >>= 3) digits[n++] = static_cast<char>('0' + (v & 7u));
    } else if (s.conv == 'x' || s.conv == 'X' || isPointer) {
        for (uint64_t v = magnitude; v != 0; v >>= 4) digits[n++] = hexDigits[v & 15u];
    } else {
        uint64_t v = magnitude;
        while ((v >> 32) != 0) digits[n++] = static_cast<char>('0' + divSmall(v, 10));
        for (uint32_t w = static_cast<uint32_t>(v); w != 0; w /= 10) digits[n++] = static_cast<char>('0' + w % 10);
    }
    int precision = s.precision;
    if (precision < 0) precision = 1;
    NumberLayout l{0, "", 0, 0, n};
    if (static_cast<size_t>(precision) > n) l.zeros = precision - n;
    if (s.conv == 'd' || s.conv == 'i') {
        l.sign = negative ? '-' : s.plus ? '+' : s.space ? ' ' : 0;
    }
    if (s.alt && s.conv == 'o' && l.zeros == 0 && (n == 0 || digits[n - 1] != '0')) {
        l.zeros = 1;
    }
    if ((s.alt && magnitude != 0 && (s.conv == 'x' || s.conv == 'X')) || isPointer) {
        l.prefix = s.conv == 'X' ? "0X" : "0x";
        l.prefixLen = 2;
    }
    bool zeroFill = s.zero && !s.left && s.precision < 0;
    beginNumber(sink, s, l, zeroFill);
    while (n > 0) sinkPut(sink, digits[--n]);
    endNumber(sink, s, l);
}

// ---- doubles ----------------------------------------------------------------

size_t decimalLength(int value) {
    size_t n = 1;
    for (int v = value; v >= 10; v /= 10) ++n;
    return n;
}

// Writes the digits from hi down to lo of a rounded expansion, with the
// decimal point before position `pointBefore` (none if it is not reached).
// The digits come from `kept` if it holds them, else from d, positioned at hi.
void putDigits(FormatSink& sink, Decimal& d, const KeptDigits& kept, const Rounding& r, int hi, int lo,
               int pointBefore) {
    if (r.carryOut) {
        sinkPut(sink, '1');
    }
    for (int p = hi; p >= lo; --p) {
        if (p == pointBefore) sinkPut(sink, '.');
        int digit = 0;
        if (!r.carryOut) {
            digit = kept.valid ? kept.digit[hi - p] : decimalNext(d);
            if (r.up && p == r.lastNon9) ++digit;
            if (r.up && p < r.lastNon9) digit = 0;
        }
        sinkPut(sink, static_cast<char>('0' + digit));
    }
}

// Fixed notation ("%f"), `precision` fraction digits; with `trim` (%g
// without #) trailing fraction zeros and a bare point are left out.
__attribute__((noinline)) void formatFixed(FormatSink& sink, const Spec& s, char sign, uint64_t bits, int precision, bool trim) {
    Decimal d;
    decimalInit(d, bits);
    int hi = d.intDigits > 0 ? d.intDigits - 1 : 0;
    int lo = -precision;
    decimalSeek(d, hi);
    KeptDigits kept;
    Rounding r = decimalRound(d, hi, lo, &kept);
    if (trim) {
        int keep = r.lastNonZero < 0 ? r.lastNonZero : 0;
        if (keep > lo) lo = keep;
    }
    size_t intLen = static_cast<size_t>(hi) + 1 + (r.carryOut ? 1 : 0);
    size_t fracLen = static_cast<size_t>(-lo);
    bool point = fracLen > 0 || (s.alt);
    NumberLayout l{sign, "", 0, 0, intLen + (point ? 1 : 0) + fracLen};
    beginNumber(sink, s, l, s.zero && !s.left);
    if (!kept.valid) {
        decimalInit(d, bits);
        decimalSeek(d, hi);
    }
    putDigits(sink, d, kept, r, hi, lo, -1);
    if (point && fracLen == 0) sinkPut(sink, '.');
    endNumber(sink, s, l);
}

// Exponential notation ("%e"): one digit, the point, `precision` digits,
// then e±XX.
__attribute__((noinline)) void formatExponent(FormatSink& sink, const Spec& s, char sign, uint64_t bits, int precision, bool trim) {
    Decimal d;
    decimalInit(d, bits);
    int x = decimalSeekFirst(d);
    int lo = x - precision;
    KeptDigits kept;
    Rounding r = decimalRound(d, x, lo, &kept);
    int exponent = r.carryOut ? x + 1 : x;
    if (trim) {
        int keep = r.carryOut ? x : r.lastNonZero;
        if (d.isZero) keep = x;
        if (keep > lo) lo = keep;
    }
    size_t fracLen = static_cast<size_t>(x - lo);
    bool point = fracLen > 0 || s.alt;
    int absExp = exponent < 0 ? -exponent : exponent;
    size_t expLen = absExp < 10 ? 2 : decimalLength(absExp);
    NumberLayout l{sign, "", 0, 0, 1 + (point ? 1 : 0) + fracLen + 2 + expLen};
    beginNumber(sink, s, l, s.zero && !s.left);
    if (!kept.valid) {
        decimalInit(d, bits);
        decimalSeekFirst(d);
    }
    if (r.carryOut) {
        // 9.99... rounded up: 1.00...e(x+1); the digit slots stay as many.
        sinkPut(sink, '1');
        if (point) sinkPut(sink, '.');
        putRepeated(sink, '0', fracLen);
    } else {
        putDigits(sink, d, kept, r, x, lo, x - 1);
        if (point && fracLen == 0) sinkPut(sink, '.');
    }
    bool upper = s.conv == 'E' || s.conv == 'G';
    sinkPut(sink, upper ? 'E' : 'e');
    sinkPut(sink, exponent < 0 ? '-' : '+');
    char expDigits[8];
    size_t n = 0;
    for (int v = absExp; v != 0; v /= 10) expDigits[n++] = static_cast<char>('0' + v % 10);
    while (n < 2) expDigits[n++] = '0';
    while (n > 0) sinkPut(sink, expDigits[--n]);
    endNumber(sink, s, l);
}

// The decimal exponent of the value rounded to p significant digits (0 for
// zero). Kept out of line so that its expansion is off the stack before
// the value is written.
__attribute__((noinline)) int roundedExponent(uint64_t bits, int p) {
    Decimal d;
    decimalInit(d, bits);
    int x = decimalSeekFirst(d);
    if (!d.isZero && decimalRound(d, x, x - p + 1, nullptr).carryOut) ++x;
    return x;
}

void formatDouble(FormatSink& sink, const Spec& s, uint64_t bits) {
    bool negative = (bits >> 63) != 0;
    char sign = negative ? '-' : s.plus ? '+' : s.space ? ' ' : 0;
    bool upper = s.conv == 'F' || s.conv == 'E' || s.conv == 'G';
    uint32_t biased = static_cast<uint32_t>(bits >> 52) & 0x7FFu;
    if (biased == 0x7FFu) {
        bool nan = (bits & ((static_cast<uint64_t>(1) << 52) - 1)) != 0;
        const char* text = nan ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
        NumberLayout l{sign, "", 0, 0, 3};
        beginNumber(sink, s, l, false);
        for (int i = 0; i < 3; ++i) sinkPut(sink, text[i]);
        endNumber(sink, s, l);
        return;
    }
    int precision = s.precision < 0 ? 6 : s.precision;
    uint64_t magnitude = bits & ~(static_cast<uint64_t>(1) << 63);
    switch (s.conv) {
        case 'f':
        case 'F':
            formatFixed(sink, s, sign, magnitude, precision, false);
            return;
        case 'e':
        case 'E':
            formatExponent(sink, s, sign, magnitude, precision, false);
            return;
        default: {  // g, G
            int p = precision == 0 ? 1 : precision;
            int x = roundedExponent(magnitude, p);
            if (x < p && x >= -4) {
                formatFixed(sink, s, sign, magnitude, p - 1 - x, !s.alt);
            } else {
                formatExponent(sink, s, sign, magnitude, p - 1, !s.alt);
            }
            return;
        }
    }
}

// ---- the format string --------------------------------------------------------

int readNumber(const char*& f) {
    int n = 0;
    while (*f >= '0' && *f <= '9') {
        if (n < kMaxField) {
            n = n * 10 + (*f - '0');
            if (n > kMaxField) n = kMaxField;
        }
        ++f;
    }
    return n;
}

struct ArgList {
    va_list ap;
};

int64_t readSigned(ArgList& a, char length) {
    switch (length) {
        case 'H': return static_cast<signed char>(va_arg(a.ap, int));
        case 'h': return static_cast<short>(va_arg(a.ap, int));
        case 'l': return va_arg(a.ap, long);
        case 'L': return va_arg(a.ap, long long);
        case 'z': return static_cast<__PTRDIFF_TYPE__>(va_arg(a.ap, __SIZE_TYPE__));
        case 'j': return va_arg(a.ap, __INTMAX_TYPE__);
        case 't': return va_arg(a.ap, __PTRDIFF_TYPE__);
        default: return va_arg(a.ap, int);
    }
}

uint64_t readUnsigned(ArgList& a, char length) {
    switch (length) {
        case 'H': return static_cast<unsigned char>(va_arg(a.ap, unsigned int));
        case 'h': return static_cast<unsigned short>(va_arg(a.ap, unsigned int));
        case 'l': return va_arg(a.ap, unsigned long);
        case 'L': return va_arg(a.ap, unsigned long long);
        case 'z': return va_arg(a.ap, __SIZE_TYPE__);
        case 'j': return va_arg(a.ap, __UINTMAX_TYPE__);
        case 't': return static_cast<__SIZE_TYPE__>(va_arg(a.ap, __PTRDIFF_TYPE__));
        default: return va_arg(a.ap, unsigned int);
    }
}

uint64_t readDoubleBits(ArgList& a, char length) {
    double v;
#if __SIZEOF_LONG_DOUBLE__ != __SIZEOF_DOUBLE__
    // Only where long double is wider than double (the host build).
    if (length == 'D') {
        v = static_cast<double>(va_arg(a.ap, long double));
    } else {
        v = va_arg(a.ap, double);
    }
#else
    (void)length;
    v = va_arg(a.ap, double);
#endif
    return __builtin_bit_cast(uint64_t, v);
}

// The flags, width, precision and length of a conversion, read from just
// past its '%' up to its conversion character (`f` is left on it: '\0' for a
// lone '%' at the end).
void readSpec(const char*& f, ArgList& a, Spec& s) {
    s.precision = -1;
    for (;; ++f) {
        if (*f == '-') s.left = true;
        else if (*f == '+') s.plus = true;
        else if (*f == ' ') s.space = true;
        else if (*f == '#') s.alt = true;
        else if (*f == '0') s.zero = true;
        else break;
    }
    if (*f == '*') {
        ++f;
        int w = va_arg(a.ap, int);
        if (w < 0) {
            s.left = true;
            w = w == INT_MIN ? kMaxField : -w;
        }
        s.width = w > kMaxField ? kMaxField : w;
    } else {
        s.width = readNumber(f);
    }
    if (*f == '.') {
        ++f;
        if (*f == '*') {
            ++f;
            int p = va_arg(a.ap, int);
            s.precision = p < 0 ? -1 : (p > kMaxField ? kMaxField : p);
        } else {
            s.precision = readNumber(f);
        }
    }
    switch (*f) {
        case 'h':
            ++f;
            s.length = 'h';
            if (*f == 'h') {
                ++f;
                s.length = 'H';
            }
            break;
        case 'l':
            ++f;
            s.length = 'l';
            if (*f == 'l') {
                ++f;
                s.length = 'L';
            }
            break;
        case 'z':
        case 'j':
        case 't':
            s.length = *f++;
            break;
        case 'L':
            ++f;
            s.length = 'D';
            break;
        default:
            break;
    }
    s.conv = *f;
}

// The argument of conversion `s`, written as it says; where its character is
// no conversion of ours, the conversion's text (`text` up to `end`) as it
// stands, with nothing read.
void formatArgument(FormatSink& sink, const Spec& s, ArgList& a, const char* text, const char* end) {
    switch (s.conv) {
        case 'd':
        case 'i': {
            int64_t v = readSigned(a, s.length);
            bool negative = v < 0;
            uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
            formatInteger(sink, s, magnitude, negative);
            break;
        }
        case 'u':
        case 'o':
        case 'x':
        case 'X':
            formatInteger(sink, s, readUnsigned(a, s.length), false);
            break;
        case 'p': {
            const void* p = va_arg(a.ap, const void*);
            if (p == nullptr) {
                putText(sink, s, "(nil)", 5);
            } else {
                formatInteger(sink, s, reinterpret_cast<__UINTPTR_TYPE__>(p), false);
            }
            break;
        }
        case 'c': {
            char c = static_cast<char>(va_arg(a.ap, int));
            putText(sink, s, &c, 1);  // spaces even under the 0 flag
            break;
        }
        case 's': {
            const char* text = va_arg(a.ap, const char*);
            if (text == nullptr) {
                text = (s.precision < 0 || s.precision >= 6) ? "(null)" : "";
            }
            size_t len = 0;
            while ((s.precision < 0 || len < static_cast<size_t>(s.precision)) && text[len] != '\0') ++len;
            putText(sink, s, text, len);
            break;
        }
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
            formatDouble(sink, s, readDoubleBits(a, s.length));
            break;
        case '%':
            sinkPut(sink, '%');
            break;
        default:
            while (text < end) sinkPut(sink, *text++);
            break;
    }
}

}  // namespace

void sinkFlush(FormatSink& sink) {
    if (sink.toStdout && sink.used > 0) {
        write(1, sink.buffer, static_cast<unsigned int>(sink.used));
        sink.used = 0;
    }
}

void sinkPut(FormatSink& sink, char c) {
    if (sink.used == sink.capacity) {
        sinkFlush(sink);
    }
    if (sink.used < sink.capacity) {
        sink.buffer[sink.used++] = c;
    }
    ++sink.total;
}

int formatTo(FormatSink& sink, const char* format, va_list args) {
    ArgList a;
    va_copy(a.ap, args);
    const char* f = format;
    while (*f != '\0') {
        if (*f != '%') {
            sinkPut(sink, *f++);
            continue;
        }
        const char* start = f++;
        Spec s = {};  // filled field by field: no template copied from flash
        readSpec(f, a, s);
        if (s.conv == '\0') {
            // A lone '%' at the end: written as it stands.
            while (start < f) sinkPut(sink, *start++);
            break;
        }
        ++f;
        formatArgument(sink, s, a, start, f);
    }
    va_end(a.ap);
    return sink.total > static_cast<size_t>(INT_MAX) ? -1 : static_cast<int>(sink.total);
}

}  // namespace runtime
