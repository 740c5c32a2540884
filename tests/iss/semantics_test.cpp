// Instruction semantics, checked against the host: each instruction runs over
// a grid of operands in one assembled program, which stores its results in
// RAM; the host's own arithmetic gives the expected words.
#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <sstream>

#include "asm_program.h"

using isstest::li;

namespace {

// Values at the edges: zero, the signed limits, the sign bits of a byte and a halfword, and 31 and
// 32 as shift amounts (32 masks to 0). The 17 values give 289 pairs for each instruction.
const uint32_t kOperands[] = {0,          1,          0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 0x12345678, 0xFFFF0000,
                              0x0000FFFF, 31,         32,         0x80000001, 0xDEADBEEF, 5,          0xFFFFFFF9,
                              0x00000080, 0x00008000, 0xFEDCBA98};

int32_t s(uint32_t v) { return static_cast<int32_t>(v); }
// Keeps the low 32 bits, as a register would.
uint32_t u(int64_t v) { return static_cast<uint32_t>(v); }

// One instruction under test: the assembly that runs it, and the host function that gives the
// words it must leave.
struct Case {
    const char* name;
    // Assembly computing the result(s) from $4 = a, $5 = b; results in
    // $6 (and $7), or HI/LO when hiLo.
    std::function<std::string(uint32_t a, uint32_t b)> code;
    // Returns the words in the order the program stores them: one for $6, or two, HI before LO,
    // when hiLo is set. A different number would shift the comparison of each later pair.
    std::function<std::vector<uint32_t>(uint32_t a, uint32_t b)> oracle;
    bool hiLo = false;
    // Pairs it refuses are left out of both the program and the expected words; by default it
    // accepts every pair.
    std::function<bool(uint32_t a, uint32_t b)> valid = [](uint32_t, uint32_t) { return true; };
};

std::string op3(const char* m) { return std::string("    ") + m + " $6, $4, $5\n"; }
std::string op2(const char* m) { return std::string("    ") + m + " $6, $4\n"; }

// The accumulator before madd, maddu, msub and msubu. It depends on both operands, so the start
// value differs from pair to pair, and both the assembly and the oracle take it from here. For a =
// b = 0 it is 0x5A5A5A5AA5A5A5A5.
uint64_t hiLoStart(uint32_t a, uint32_t b) { return (uint64_t{a ^ 0x5A5A5A5A} << 32) | (b ^ 0xA5A5A5A5); }
// Goes through $9, since $4 and $5 hold the operands and $8 the address of the results.
std::string setHiLo(uint32_t a, uint32_t b) {
    uint64_t v = hiLoStart(a, b);
    return li(9, static_cast<uint32_t>(v >> 32)) + "    mthi $9\n" + li(9, static_cast<uint32_t>(v)) + "    mtlo $9\n";
}
// High word first, to match HI being stored before LO.
std::vector<uint32_t> split(uint64_t v) { return {static_cast<uint32_t>(v >> 32), static_cast<uint32_t>(v)}; }

// Builds the table of instructions: register forms first, then immediates, constant shifts and bit
// fields, which turn b into a constant in the assembly text.
std::vector<Case> cases() {
    using V = std::vector<uint32_t>;
    // movn and movz may leave $6 alone, so it is first set to b and the unmoved result is known.
    // The accumulating forms add and subtract as uint64_t, which wraps as HI/LO do. Division gives
    // the remainder (HI) before the quotient (LO), both truncated toward zero: 0xFFFFFFF9 / 5 is
    // -7 / 5, remainder -2 and quotient -1. Its valid function drops zero divisors and, for div,
    // 0x80000000 / -1, which are undefined on the host too.
    std::vector<Case> c = {
        {"addu", [](auto, auto) { return op3("addu"); }, [](uint32_t a, uint32_t b) { return V{a + b}; }},
        {"subu", [](auto, auto) { return op3("subu"); }, [](uint32_t a, uint32_t b) { return V{a - b}; }},
        {"and", [](auto, auto) { return op3("and"); }, [](uint32_t a, uint32_t b) { return V{a & b}; }},
        {"or", [](auto, auto) { return op3("or"); }, [](uint32_t a, uint32_t b) { return V{a | b}; }},
        {"xor", [](auto, auto) { return op3("xor"); }, [](uint32_t a, uint32_t b) { return V{a ^ b}; }},
        {"nor", [](auto, auto) { return op3("nor"); }, [](uint32_t a, uint32_t b) { return V{~(a | b)}; }},
        {"slt", [](auto, auto) { return op3("slt"); }, [](uint32_t a, uint32_t b) { return V{s(a) < s(b) ? 1u : 0u}; }},
        {"sltu", [](auto, auto) { return op3("sltu"); }, [](uint32_t a, uint32_t b) { return V{a < b ? 1u : 0u}; }},
        {"sllv", [](auto, auto) { return op3("sllv"); }, [](uint32_t a, uint32_t b) { return V{a << (b & 31)}; }},
        {"srlv", [](auto, auto) { return op3("srlv"); }, [](uint32_t a, uint32_t b) { return V{a >> (b & 31)}; }},
        {"srav", [](auto, auto) { return op3("srav"); },
         [](uint32_t a, uint32_t b) { return V{static_cast<uint32_t>(s(a) >> (b & 31))}; }},
        {"rotrv", [](auto, auto) { return op3("rotrv"); },
         [](uint32_t a, uint32_t b) { return V{std::rotr(a, static_cast<int>(b & 31))}; }},
        {"mul", [](auto, auto) { return op3("mul"); },
         [](uint32_t a, uint32_t b) { return V{u(int64_t{s(a)} * s(b))}; }},
        {"movn", [](auto, auto) { return "    move $6, $5\n" + op3("movn"); },
         [](uint32_t a, uint32_t b) { return V{b != 0 ? a : b}; }},
        {"movz", [](auto, auto) { return "    move $6, $5\n" + op3("movz"); },
         [](uint32_t a, uint32_t b) { return V{b == 0 ? a : b}; }},
        {"clz", [](auto, auto) { return op2("clz"); },
         [](uint32_t a, uint32_t) { return V{static_cast<uint32_t>(std::countl_zero(a))}; }},
        {"clo", [](auto, auto) { return op2("clo"); },
         [](uint32_t a, uint32_t) { return V{static_cast<uint32_t>(std::countl_one(a))}; }},
        {"seb", [](auto, auto) { return op2("seb"); },
         [](uint32_t a, uint32_t) { return V{static_cast<uint32_t>(static_cast<int8_t>(a))}; }},
        {"seh", [](auto, auto) { return op2("seh"); },
         [](uint32_t a, uint32_t) { return V{static_cast<uint32_t>(static_cast<int16_t>(a))}; }},
        {"wsbh", [](auto, auto) { return op2("wsbh"); },
         [](uint32_t a, uint32_t) { return V{((a & 0x00FF00FF) << 8) | ((a >> 8) & 0x00FF00FF)}; }},
        {"mult", [](auto, auto) { return std::string("    mult $4, $5\n"); },
         [](uint32_t a, uint32_t b) { return split(static_cast<uint64_t>(int64_t{s(a)} * s(b))); }, true},
        {"multu", [](auto, auto) { return std::string("    multu $4, $5\n"); },
         [](uint32_t a, uint32_t b) { return split(uint64_t{a} * b); }, true},
        {"madd", [](uint32_t a, uint32_t b) { return setHiLo(a, b) + "    madd $4, $5\n"; },
         [](uint32_t a, uint32_t b) { return split(hiLoStart(a, b) + static_cast<uint64_t>(int64_t{s(a)} * s(b))); },
         true},
        {"maddu", [](uint32_t a, uint32_t b) { return setHiLo(a, b) + "    maddu $4, $5\n"; },
         [](uint32_t a, uint32_t b) { return split(hiLoStart(a, b) + uint64_t{a} * b); }, true},
        {"msub", [](uint32_t a, uint32_t b) { return setHiLo(a, b) + "    msub $4, $5\n"; },
         [](uint32_t a, uint32_t b) { return split(hiLoStart(a, b) - static_cast<uint64_t>(int64_t{s(a)} * s(b))); },
         true},
        {"msubu", [](uint32_t a, uint32_t b) { return setHiLo(a, b) + "    msubu $4, $5\n"; },
         [](uint32_t a, uint32_t b) { return split(hiLoStart(a, b) - uint64_t{a} * b); }, true},
        {"div", [](auto, auto) { return std::string("    div $zero, $4, $5\n"); },
         [](uint32_t a, uint32_t b) { return V{u(s(a) % s(b)), u(s(a) / s(b))}; }, true,
         [](uint32_t a, uint32_t b) { return b != 0 && !(a == 0x80000000 && b == 0xFFFFFFFF); }},
        {"divu", [](auto, auto) { return std::string("    divu $zero, $4, $5\n"); },
         [](uint32_t a, uint32_t b) { return V{a % b, a / b}; }, true, [](uint32_t, uint32_t b) { return b != 0; }},
    };
    // Immediate forms take b's low 16 bits as the immediate.
    auto imm = [](const char* m, bool isSigned) {
        // The signed forms print the immediate as a signed number, so that 0xFFFF is written as -1
        // and lies within the range the instruction can encode; the others print it as 0 to 65535.
        return [m, isSigned](uint32_t, uint32_t b) {
            std::ostringstream o;
            o << "    " << m << " $6, $4, ";
            if (isSigned) o << static_cast<int16_t>(b & 0xFFFF);
            else o << (b & 0xFFFF);
            o << "\n";
            return o.str();
        };
    };
    // Does on the host what the instruction does to its immediate: 0x8000 becomes 0xFFFF8000.
    auto sx = [](uint32_t b) { return static_cast<uint32_t>(static_cast<int16_t>(b & 0xFFFF)); };
    c.push_back({"addiu", imm("addiu", true), [sx](uint32_t a, uint32_t b) { return V{a + sx(b)}; }});
    c.push_back({"slti", imm("slti", true), [sx](uint32_t a, uint32_t b) { return V{s(a) < s(sx(b)) ? 1u : 0u}; }});
    // The immediate is sign-extended and then compared as unsigned, so with 0xFFFF the limit is
    // 0xFFFFFFFF and a = 5 gives 1.
    c.push_back({"sltiu", imm("sltiu", true), [sx](uint32_t a, uint32_t b) { return V{a < sx(b) ? 1u : 0u}; }});
    c.push_back({"andi", imm("andi", false), [](uint32_t a, uint32_t b) { return V{a & (b & 0xFFFF)}; }});
    c.push_back({"ori", imm("ori", false), [](uint32_t a, uint32_t b) { return V{a | (b & 0xFFFF)}; }});
    c.push_back({"xori", imm("xori", false), [](uint32_t a, uint32_t b) { return V{a ^ (b & 0xFFFF)}; }});
    // Shifts by an immediate and bit fields take their amounts from b.
    auto shift = [](const char* m) {
        // Only five bits encode the amount, so b is masked here just as in the oracles: 32 shifts
        // by 0.
        return [m](uint32_t, uint32_t b) { return std::string("    ") + m + " $6, $4, " + std::to_string(b & 31) + "\n"; };
    };
    c.push_back({"sll", shift("sll"), [](uint32_t a, uint32_t b) { return V{a << (b & 31)}; }});
    c.push_back({"srl", shift("srl"), [](uint32_t a, uint32_t b) { return V{a >> (b & 31)}; }});
    c.push_back({"sra", shift("sra"), [](uint32_t a, uint32_t b) { return V{static_cast<uint32_t>(s(a) >> (b & 31))}; }});
    c.push_back({"rotr", shift("rotr"), [](uint32_t a, uint32_t b) { return V{std::rotr(a, static_cast<int>(b & 31))}; }});
    // Derives a field that always fits the word: the position from the low five bits of b, the
    // size from the bits above the low byte, between 1 and 32 - pos. For b = 0x12345678, pos is 24
    // and size is 0x123456 % 8 + 1 = 7. Assembly and oracle both call it, so they agree on the
    // field.
    auto field = [](uint32_t b, unsigned& pos, unsigned& size) {
        pos = b & 31;
        size = ((b >> 8) % (32 - pos)) + 1;
    };
    c.push_back({"ext",
                 [field](uint32_t, uint32_t b) {
                     unsigned pos, size;
                     field(b, pos, size);
                     return "    ext $6, $4, " + std::to_string(pos) + ", " + std::to_string(size) + "\n";
                 },
                 [field](uint32_t a, uint32_t b) {
                     unsigned pos, size;
                     field(b, pos, size);
                     // Computed in 64 bits because size may be as large as 32, and shifting a
                     // 32-bit one by 32 is undefined.
                     uint64_t mask = (uint64_t{1} << size) - 1;
                     return V{static_cast<uint32_t>((a >> pos) & mask)};
                 }});
    c.push_back({"ins",
                 [field](uint32_t, uint32_t b) {
                     unsigned pos, size;
                     field(b, pos, size);
                     // ins keeps the bits outside the field, so $6 is set to b first and the
                     // oracle merges a into b.
                     return "    move $6, $5\n    ins $6, $4, " + std::to_string(pos) + ", " + std::to_string(size) + "\n";
                 },
                 [field](uint32_t a, uint32_t b) {
                     unsigned pos, size;
                     field(b, pos, size);
                     // For pos 24 and size 7 the mask is 0x7F000000.
                     uint32_t mask = static_cast<uint32_t>(((uint64_t{1} << size) - 1) << pos);
                     return V{(b & ~mask) | ((a << pos) & mask)};
                 }});
    return c;
}

class Semantics : public ::testing::TestWithParam<Case> {};

// Puts all operand pairs of one instruction in a single program, collects the expected words
// alongside, runs the program once and then walks the grid again to compare. Both walks must visit
// the same pairs in the same order, because a result is found only by its position.
TEST_P(Semantics, MatchesTheHostOverAnOperandGrid) {
    const Case& c = GetParam();
    // $8 holds the start of the results for the whole program, so no case's code may change it.
    std::string body = li(8, 0xA0000100);
    std::vector<uint32_t> expected;
    unsigned offset = 0;
    for (uint32_t a : kOperands) {
        for (uint32_t b : kOperands) {
            if (!c.valid(a, b)) continue;
            // The operands are loaded afresh for each pair, so nothing depends on what the
            // previous one left in $4 and $5.
            body += li(4, a) + li(5, b) + c.code(a, b);
            if (c.hiLo) body += "    mfhi $6\n    mflo $7\n";
            // The offset is a signed 16-bit field of sw and must stay below 32768. With two words
            // for each of 289 pairs the results take 2312 bytes; a much larger grid would need $8
            // to move.
            body += "    sw $6, " + std::to_string(offset) + "($8)\n";
            offset += 4;
            if (c.hiLo) {
                body += "    sw $7, " + std::to_string(offset) + "($8)\n";
                offset += 4;
            }
            for (uint32_t v : c.oracle(a, b)) expected.push_back(v);
        }
    }
    isstest::Outcome run = isstest::runSource(std::string("sem_") + c.name, body);
    // Without a normal halt and a run free of exceptions, the stored words would say nothing about
    // the instruction, so both checks end the test.
    ASSERT_EQ(run.stop, iss::Cpu::Stop::Halted);
    ASSERT_EQ(run.cpu().exceptionsTaken, 0u);
    size_t k = 0;
    for (uint32_t a : kOperands) {
        for (uint32_t b : kOperands) {
            if (!c.valid(a, b)) continue;
            // k counts words over the whole grid, not within a pair. The oracle is called here
            // only for its number of words, and refused pairs do not advance k.
            for (size_t n = 0; n < c.oracle(a, b).size(); ++n, ++k) {
                EXPECT_EQ(run.ram(0xA0000100 + 4 * static_cast<uint32_t>(k)), expected[k])
                    << c.name << " a=0x" << std::hex << a << " b=0x" << b << " result " << n;
            }
        }
    }
}

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the raw bytes
// of the parameter.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
// The instruction name becomes part of the test name, so it must be unique in the table and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Alu, Semantics, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
