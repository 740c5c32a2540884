// Random integer instruction sequences, run on the simulator and on
// qemu-mipsel (a second, independent MIPS32r2 implementation) as a Linux
// program: the registers they leave must agree. Skipped without qemu.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "asm_program.h"
#include "program_runner.h"

using isstest::li;

namespace {

constexpr unsigned kFirst = 2, kLast = 15;  // the registers the sequences work on

std::string randomSequence(std::mt19937& rng, int length) {
    auto reg = [&] { return "$" + std::to_string(kFirst + rng() % (kLast - kFirst + 1)); };
    auto imm16 = [&] { return std::to_string(static_cast<int16_t>(rng())); };
    auto uimm16 = [&] { return std::to_string(rng() & 0xFFFF); };
    auto sa = [&] { return std::to_string(rng() % 32); };
    static const char* const kThree[] = {"addu", "subu", "and", "or", "xor", "nor", "slt", "sltu", "sllv",
                                         "srlv", "srav", "rotrv", "mul", "movn", "movz"};
    static const char* const kTwo[] = {"clz", "clo", "seb", "seh", "wsbh"};
    static const char* const kHiLo[] = {"mult", "multu", "madd", "maddu", "msub", "msubu"};
    static const char* const kShift[] = {"sll", "srl", "sra", "rotr"};
    static const char* const kImmS[] = {"addiu", "slti", "sltiu"};
    static const char* const kImmU[] = {"andi", "ori", "xori"};
    std::ostringstream o;
    for (int i = 0; i < length; ++i) {
        switch (rng() % 10) {
            case 0: case 1: case 2: o << "    " << kThree[rng() % std::size(kThree)] << " " << reg() << ", " << reg() << ", " << reg() << "\n"; break;
            case 3: o << "    " << kTwo[rng() % std::size(kTwo)] << " " << reg() << ", " << reg() << "\n"; break;
            case 4: o << "    " << kHiLo[rng() % std::size(kHiLo)] << " " << reg() << ", " << reg() << "\n"; break;
            case 5: o << "    " << kShift[rng() % std::size(kShift)] << " " << reg() << ", " << reg() << ", " << sa() << "\n"; break;
            case 6:
                if (rng() % 2) o << "    " << kImmS[rng() % std::size(kImmS)] << " " << reg() << ", " << reg() << ", " << imm16() << "\n";
                else o << "    " << kImmU[rng() % std::size(kImmU)] << " " << reg() << ", " << reg() << ", " << uimm16() << "\n";
                break;
            case 7: {
                unsigned pos = rng() % 32, size = 1 + rng() % (32 - pos);
                o << "    " << (rng() % 2 ? "ext " : "ins ") << reg() << ", " << reg() << ", " << pos << ", " << size << "\n";
                break;
            }
            case 8:
                // A divisor that is positive and not zero (the result is defined).
                o << "    andi $1, " << reg() << ", 0x7FFF\n    ori $1, $1, 1\n    " << (rng() % 2 ? "div" : "divu")
                  << " $zero, " << reg() << ", $1\n";
                break;
            case 9: o << "    " << (rng() % 2 ? "mfhi " : "mflo ") << reg() << "\n"; break;
        }
    }
    // Store the registers and HI/LO at $16.
    for (unsigned r = kFirst; r <= kLast; ++r) o << "    sw $" << r << ", " << 4 * (r - kFirst) << "($16)\n";
    o << "    mfhi $1\n    sw $1, " << 4 * (kLast - kFirst + 1) << "($16)\n";
    o << "    mflo $1\n    sw $1, " << 4 * (kLast - kFirst + 2) << "($16)\n";
    return o.str();
}

constexpr unsigned kWords = kLast - kFirst + 3;

std::vector<uint32_t> underQemu(const std::string& name, const std::string& code) {
    std::string dir = testsupport::scratchDir();
    std::string src = dir + "/" + name + ".S", obj = dir + "/" + name + ".o", elf = dir + "/" + name + ".linux";
    std::ofstream(src) << "    .set noreorder\n    .set noat\n    .text\n    .globl __start\n__start:\n"
                       << "    la $16, buf\n"
                       << code << "    li $2, 4004\n    li $4, 1\n    move $5, $16\n    li $6, " << 4 * kWords
                       << "\n    syscall\n    li $2, 4001\n    li $4, 0\n    syscall\n    .data\nbuf: .space 128\n";
    auto mc = testsupport::runCommand({isstest::toolPath("llvm-mc"), "-triple=mipsel-linux-gnu", "-mcpu=mips32r2",
                                       "-filetype=obj", src, "-o", obj});
    EXPECT_EQ(mc.status, 0) << mc.err;
    auto ld = testsupport::runCommand({isstest::toolPath("ld.lld"), "-static", "-e", "__start", obj, "-o", elf});
    EXPECT_EQ(ld.status, 0) << ld.err;
    auto q = testsupport::runCommand({isstest::toolPath("qemu-mipsel"), "-cpu", "4KEm", elf});
    EXPECT_EQ(q.status, 0) << q.err;
    std::vector<uint32_t> words;
    for (size_t i = 0; i + 4 <= q.out.size(); i += 4) {
        words.push_back(uint32_t{static_cast<uint8_t>(q.out[i])} | (uint32_t{static_cast<uint8_t>(q.out[i + 1])} << 8) |
                        (uint32_t{static_cast<uint8_t>(q.out[i + 2])} << 16) |
                        (uint32_t{static_cast<uint8_t>(q.out[i + 3])} << 24));
    }
    return words;
}

TEST(QemuDifferential, RandomIntegerSequencesLeaveTheSameRegisters) {
    if (isstest::toolPath("qemu-mipsel").empty()) GTEST_SKIP() << "qemu-mipsel is not installed";
    std::mt19937 rng(4242);
    for (int program = 0; program < 12; ++program) {
        std::string init;
        for (unsigned r = kFirst; r <= kLast; ++r) init += li(r, static_cast<uint32_t>(rng()));
        init += li(1, static_cast<uint32_t>(rng())) + "    mthi $1\n" + li(1, static_cast<uint32_t>(rng())) + "    mtlo $1\n";
        std::string code = init + randomSequence(rng, 150);
        std::string name = "qemu_diff_" + std::to_string(program);
        std::vector<uint32_t> theirs = underQemu(name, code);
        ASSERT_EQ(theirs.size(), kWords) << name;
        isstest::Outcome ours = isstest::runSource(name, "    li $16, 0xA0000100\n" + code);
        ASSERT_EQ(ours.stop, iss::Cpu::Stop::Halted) << name;
        ASSERT_EQ(ours.cpu().exceptionsTaken, 0u) << name;
        for (unsigned i = 0; i < kWords; ++i) {
            EXPECT_EQ(ours.ram(0xA0000100 + 4 * i), theirs[i])
                << name << (i < kLast - kFirst + 1 ? " $" + std::to_string(kFirst + i) : i == kWords - 2 ? " hi" : " lo")
                << "\n" << code;
        }
    }
}

}  // namespace
