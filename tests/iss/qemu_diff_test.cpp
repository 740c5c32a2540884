// Random integer instruction sequences, run on the simulator and on
// qemu-mipsel (a second, independent MIPS32r2 implementation) as a Linux
// program: the registers they leave must agree. Skipped without qemu.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "asm_program.h"
#include "program_runner.h"
#include "qemu_sequences.h"

namespace {

using isstest::kSequenceFirst;
using isstest::kSequenceLast;
using isstest::kSequenceWords;

// Wraps the code in a freestanding Linux program, builds it with llvm-mc and ld.lld, and returns
// the words it writes to standard output. The code stores its results through $16, which points at
// buf; the tail then makes the o32 system calls write (4004) of 4 * 16 = 64 bytes to descriptor 1
// and exit (4001) with status 0. A failed tool is only recorded by EXPECT, so the caller must
// check the size of the result.
std::vector<uint32_t> underQemu(const std::string& name, const std::string& code) {
    std::string dir = testsupport::scratchDir();
    std::string src = dir + "/" + name + ".S", obj = dir + "/" + name + ".o", elf = dir + "/" + name + ".linux";
    std::ofstream(src) << "    .set noreorder\n    .set noat\n    .text\n    .globl __start\n__start:\n"
                       << "    la $16, buf\n"
                       << code << "    li $2, 4004\n    li $4, 1\n    move $5, $16\n    li $6, " << 4 * kSequenceWords
                       << "\n    syscall\n    li $2, 4001\n    li $4, 0\n    syscall\n    .data\nbuf: .space 128\n";
    auto mc = testsupport::runCommand({isstest::toolPath("llvm-mc"), "-triple=mipsel-linux-gnu", "-mcpu=mips32r2",
                                       "-filetype=obj", src, "-o", obj});
    EXPECT_EQ(mc.status, 0) << mc.err;
    auto ld = testsupport::runCommand({isstest::toolPath("ld.lld"), "-static", "-e", "__start", obj, "-o", elf});
    EXPECT_EQ(ld.status, 0) << ld.err;
    auto q = testsupport::runCommand({isstest::toolPath("qemu-mipsel"), "-cpu", "4KEm", elf});
    EXPECT_EQ(q.status, 0) << q.err;
    std::vector<uint32_t> words;
    // The target is little-endian: bytes 78 56 34 12 become 0x12345678. The cast to uint8_t keeps
    // a byte above 0x7F from sign-extending over the others, and a trailing partial word is
    // dropped.
    for (size_t i = 0; i + 4 <= q.out.size(); i += 4) {
        words.push_back(uint32_t{static_cast<uint8_t>(q.out[i])} | (uint32_t{static_cast<uint8_t>(q.out[i + 1])} << 8) |
                        (uint32_t{static_cast<uint8_t>(q.out[i + 2])} << 16) |
                        (uint32_t{static_cast<uint8_t>(q.out[i + 3])} << 24));
    }
    return words;
}

TEST(QemuDifferential, RandomIntegerSequencesLeaveTheSameRegisters) {
    if (isstest::toolPath("qemu-mipsel").empty()) GTEST_SKIP() << "qemu-mipsel is not installed";
    for (const isstest::Sequence& sequence : isstest::qemuSequences()) {
        const std::string& code = sequence.code;
        const std::string& name = sequence.name;
        std::vector<uint32_t> theirs = underQemu(name, code);
        // This has to stop the test, because the loop below indexes theirs up to kSequenceWords.
        ASSERT_EQ(theirs.size(), kSequenceWords) << name;
        // The same code runs here, with only $16 differing: it points into simulated RAM instead
        // of at buf.
        isstest::Outcome ours = isstest::runSource(name, "    li $16, 0xA0000100\n" + code);
        ASSERT_EQ(ours.stop, iss::Cpu::Stop::Halted) << name;
        ASSERT_EQ(ours.cpu().exceptionsTaken, 0u) << name;
        for (unsigned i = 0; i < kSequenceWords; ++i) {
            // Words 0 to 13 are $2 to $15, word 14 is HI and word 15 is LO, in the order the
            // sequence stores them.
            EXPECT_EQ(ours.ram(0xA0000100 + 4 * i), theirs[i])
                << name << (i < kSequenceLast - kSequenceFirst + 1 ? " $" + std::to_string(kSequenceFirst + i) : i == kSequenceWords - 2 ? " hi" : " lo")
                << "\n" << code;
        }
    }
}

}  // namespace
