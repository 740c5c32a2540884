// Control flow, exceptions, coprocessor 0 and the core timer, each from a
// small assembled program.
#include <gtest/gtest.h>

#include <cstring>

#include "asm_program.h"

using isstest::li;
using isstest::Outcome;
using isstest::runSource;

namespace {

// Registers a program leaves, by number.
struct RegisterCase {
    // Becomes the gtest parameter name and, after "cf_", the program name, so it must be unique in
    // the table and made of letters, digits or underscores.
    const char* name;
    const char* body;
    // Pairs of register number and value. A register that the list leaves out is not checked.
    std::vector<std::pair<unsigned, uint32_t>> expected;
};

class ControlFlow : public ::testing::TestWithParam<RegisterCase> {};

// A case passes when its program halts without an exception and the listed registers hold their
// values, so the assembly has to leave its whole result in registers.
TEST_P(ControlFlow, LeavesTheExpectedRegisters) {
    const RegisterCase& c = GetParam();
    Outcome run = runSource(std::string("cf_") + c.name, c.body);
    // After any other stop the registers say nothing about the instruction under test, so the test
    // ends here instead of reporting misleading differences.
    ASSERT_EQ(run.stop, iss::Cpu::Stop::Halted);
    EXPECT_EQ(run.exceptions(), 0u);
    for (auto [reg, value] : c.expected) EXPECT_EQ(run.reg(reg), value) << "$" << reg;
}

// Distinct addends show which instructions ran. In the branch cases the delay slot adds 1, the
// fall-through path 10 and the target 100: a taken branch gives 1 + 100 = 101, an untaken one 1 +
// 10 + 100 = 111, and an untaken likely branch, whose slot is annulled, 10 + 100 = 110. The link
// cases subtract the address after the delay slot from the link register, so 0 means a correct
// link wherever the program is loaded. The loop adds 10 down to 1, which makes 55.
const RegisterCase kControlFlow[] = {
    {"TakenBranchRunsItsDelaySlot",
     "li $2, 0\n beq $0, $0, 1f\n addiu $2, $2, 1\n addiu $2, $2, 10\n1: addiu $2, $2, 100\n", {{2, 101}}},
    {"UntakenBranchRunsItsDelaySlot",
     "li $2, 0\n bne $0, $0, 1f\n addiu $2, $2, 1\n addiu $2, $2, 10\n1: addiu $2, $2, 100\n", {{2, 111}}},
    {"UntakenLikelyBranchAnnulsItsDelaySlot",
     "li $2, 0\n li $3, 1\n beql $0, $3, 1f\n addiu $2, $2, 1\n addiu $2, $2, 10\n1: addiu $2, $2, 100\n", {{2, 110}}},
    {"TakenLikelyBranchRunsItsDelaySlot",
     "li $2, 0\n beql $0, $0, 1f\n addiu $2, $2, 1\n addiu $2, $2, 10\n1: addiu $2, $2, 100\n", {{2, 101}}},
    {"BalLinksPastItsDelaySlot", "bal 1f\n nop\n1: la $3, 1b\n subu $4, $31, $3\n", {{4, 0}}},
    {"UntakenBltzalStillLinks", "li $5, 1\n bltzal $5, 2f\n nop\n1: la $3, 1b\n subu $4, $31, $3\n2:\n", {{4, 0}}},
    {"JalrLinksAnyRegisterAndJumps",
     "la $9, 1f\n jalr $7, $9\n li $2, 5\nback: li $2, 6\n1: la $3, back\n subu $4, $7, $3\n", {{2, 5}, {4, 0}}},
    {"JrHbJumps", "la $9, 1f\n jr.hb $9\n li $2, 7\n li $2, 8\n1:\n", {{2, 7}}},
    {"LoopSumsItsCounter",
     "li $2, 0\n li $3, 10\n1: addu $2, $2, $3\n addiu $3, $3, -1\n bnez $3, 1b\n nop\n", {{2, 55}, {3, 0}}},
    {"ZeroRegisterIgnoresWrites", "li $0, 1234\n addiu $0, $0, 5\n lui $0, 0x1234\n move $2, $0\n", {{0, 0}, {2, 0}}},
    {"LoadLinkedStoreConditionalSucceeds",
     "li $8, 0xA0000100\n li $2, 41\n sw $2, 0($8)\n ll $2, 0($8)\n addiu $2, $2, 1\n sc $2, 0($8)\n lw $3, 0($8)\n",
     {{2, 1}, {3, 42}}},
    {"StoreConditionalWithoutLinkFails",
     "li $8, 0xA0000100\n li $2, 41\n sw $2, 0($8)\n li $2, 99\n sc $2, 0($8)\n lw $3, 0($8)\n", {{2, 0}, {3, 41}}},
    {"SyncTakesAnyStypeAndIgnoresItsZeroFields",
     "li $2, 1\n sync 0x10\n sync 31\n .word 0x0021080F\n .word 0x03E0F80F\n addiu $2, $2, 1\n", {{2, 2}}},
    {"ResetState",
     "mfc0 $2, $12\n mfc0 $3, $15, 1\n mfc0 $4, $15, 0\n mfc0 $5, $16, 0\n mfc0 $6, $16, 1\n mfc0 $7, $12, 1\n",
     {{2, 0x00400004}, {3, 0x80000000}, {4, 0x00018765}, {5, 0xA4010582}, {6, 0x80000001}, {7, 0xE0000000}}},
    {"HardwareRegistersInKernelMode", "rdhwr $2, $3\n rdhwr $3, $0\n rdhwr $4, $1\n", {{2, 2}, {3, 0}, {4, 0}}},
    {"DiReturnsStatusAndClearsIE",
     "mfc0 $8, $12\n ori $8, $8, 1\n mtc0 $8, $12\n di $2\n mfc0 $3, $12\n andi $2, $2, 1\n andi $3, $3, 1\n",
     {{2, 1}, {3, 0}}},
    {"CountWritesMoveItsOrigin", "li $8, 1000000\n mtc0 $8, $9\n nop\n mfc0 $2, $9\n subu $2, $2, $8\n sltiu $2, $2, 20\n",
     {{2, 1}}},
};

// gtest finds this function by argument-dependent lookup, so it has to stay in the namespace of
// RegisterCase. A failure then prints the name instead of the raw bytes of the struct.
void PrintTo(const RegisterCase& c, std::ostream* os) { *os << c.name; }
INSTANTIATE_TEST_SUITE_P(Programs, ControlFlow, ::testing::ValuesIn(kControlFlow),
                         [](const auto& info) { return std::string(info.param.name); });

// Programs that raise one exception, caught by the recording handler.
struct ExceptionCase {
    const char* name;
    const char* body;  // the instruction that faults is at label "fault"
    uint32_t excCode;
    // True in the rows that expect an address error, which loads BadVAddr. In the other rows that
    // register is not compared.
    bool badVAddrChecked = false;
    uint32_t badVAddr = 0;
    // The unit number expected in Cause bits 29..28. Rows that expect some other exception leave
    // it 0 and so check that the field is clear.
    uint32_t coprocessor = 0;
};

class Exceptions : public ::testing::TestWithParam<ExceptionCase> {};

TEST_P(Exceptions, AreRecordedPrecisely) {
    const ExceptionCase& c = GetParam();
    // The prologue puts the expected EPC in $20, an uncached RAM address in $8 and the marker 0x77
    // in $2. It refers to the label "fault", so each body must define that label even where it
    // does not mark the faulting address: the two jump cases fault on fetching the target and
    // therefore load $20 again with the target address.
    std::string body = std::string("la $20, fault\n li $8, 0xA0000100\n li $2, 0x77\n") + c.body;
    Outcome run = runSource(std::string("exc_") + c.name, body);
    ASSERT_EQ(run.stop, iss::Cpu::Stop::Halted);
    EXPECT_EQ(run.exceptions(), 1u);
    EXPECT_EQ(run.excCode(), c.excCode);
    EXPECT_EQ(run.epc(), run.reg(20)) << "EPC at the faulting instruction";
    // BD stays clear because no case faults in a delay slot. In the two jump cases the nop in the
    // slot completes first, and the fault comes from the fetch at the target.
    EXPECT_EQ(run.cause() & iss::kCauseBD, 0u);
    // Cause.CE is two bits wide and names the coprocessor that was unusable, for example 1 for the
    // floating-point encodings and 2 for the coprocessor 2 ones.
    EXPECT_EQ((run.cause() >> 28) & 3u, c.coprocessor);
    if (c.badVAddrChecked) EXPECT_EQ(run.badVAddr(), c.badVAddr);
    EXPECT_EQ(run.reg(2), 0x77u) << "a faulting instruction writes no register";
    EXPECT_EQ(run.board->warnings().size(), 1u) << "each exception taken is reported";
}

// Faults are built from their operands: 1($8) is 0xA0000101, which no word access may use, and
// 0x7FFFFFFF + 1 leaves the signed range. Several trap rows first run a trap whose condition is
// false; if it fired, EPC would lie before "fault" and the comparison with $20 would fail. With $3
// = -1 and $4 = 1, tge $3, $4 must pass by while tge $4, $3 traps, and the unsigned forms reverse
// this because -1 is then 0xFFFFFFFF.
const ExceptionCase kExceptions[] = {
    {"LoadWordUnaligned", "fault: lw $2, 1($8)\n", iss::kExcAdEL, true, 0xA0000101},
    {"LoadHalfUnaligned", "fault: lh $2, 3($8)\n", iss::kExcAdEL, true, 0xA0000103},
    {"StoreWordUnaligned", "fault: sw $2, 2($8)\n", iss::kExcAdES, true, 0xA0000102},
    {"StoreHalfUnaligned", "fault: sh $2, 1($8)\n", iss::kExcAdES, true, 0xA0000101},
    {"LoadFromNothing", "li $9, 0xA0100000\n fault: lw $2, 0($9)\n", iss::kExcDBE},
    {"StoreToNothing", "li $9, 0xA0100000\n fault: sw $2, 0($9)\n", iss::kExcDBE},
    {"AddOverflows", "li $3, 0x7FFFFFFF\n li $4, 1\n fault: add $2, $3, $4\n", iss::kExcOv},
    {"AddiOverflows", "li $3, 0x7FFFFFFF\n fault: addi $2, $3, 1\n", iss::kExcOv},
    {"SubOverflows", "li $3, 0x80000000\n li $4, 1\n fault: sub $2, $3, $4\n", iss::kExcOv},
    {"Syscall", "fault: syscall\n", iss::kExcSys},
    {"Break", "fault: break 7\n", iss::kExcBp},
    {"ReservedInstruction", "fault: .word 0x7000003E\n", iss::kExcRI},
    {"TlbInstructionIsReserved", "fault: tlbwi\n", iss::kExcRI},
    {"ReservedHardwareRegister", "fault: .word 0x7C02E83B\n", iss::kExcRI},  // rdhwr $2, $29
    {"Coprocessor1", "fault: .word 0x44020000\n", iss::kExcCpU, false, 0, 1},  // mfc1 $2, $f0
    {"Coprocessor1Load", "fault: .word 0xC5020000\n", iss::kExcCpU, false, 0, 1},  // lwc1 $f2, 0($8)
    {"Coprocessor2", "fault: .word 0x48020000\n", iss::kExcCpU, false, 0, 2},  // mfc2
    {"Coprocessor1Store", "fault: .word 0xE5020004\n", iss::kExcCpU, false, 0, 1},  // swc1 $f2, 4($8)
    {"Coprocessor1DoubleLoad", "fault: .word 0xD5020000\n", iss::kExcCpU, false, 0, 1},  // ldc1
    {"Coprocessor1DoubleStore", "fault: .word 0xF5020000\n", iss::kExcCpU, false, 0, 1},  // sdc1
    {"Coprocessor1Branch", "fault: .word 0x45010004\n", iss::kExcCpU, false, 0, 1},  // bc1t
    {"Coprocessor1Indexed", "fault: .word 0x4C000000\n", iss::kExcCpU, false, 0, 1},  // lwxc1 (COP1X)
    {"Coprocessor1ConditionalMove", "fault: .word 0x00011001\n", iss::kExcCpU, false, 0, 1},  // movf
    {"Coprocessor2Load", "fault: .word 0xC9020000\n", iss::kExcCpU, false, 0, 2},  // lwc2
    {"Coprocessor2Store", "fault: .word 0xE9020000\n", iss::kExcCpU, false, 0, 2},  // swc2
    {"Coprocessor2DoubleLoad", "fault: .word 0xD9020000\n", iss::kExcCpU, false, 0, 2},  // ldc2
    {"Coprocessor2DoubleStore", "fault: .word 0xF9020000\n", iss::kExcCpU, false, 0, 2},  // sdc2
    {"Coprocessor2Operation", "fault: .word 0x4A000001\n", iss::kExcCpU, false, 0, 2},  // cop2
    {"TrapEqual", "li $3, 5\n li $4, 5\n fault: teq $3, $4\n", iss::kExcTr},
    {"TrapNotEqual", "li $3, 5\n li $4, 6\n teq $3, $4\n fault: tne $3, $4\n", iss::kExcTr},
    {"TrapGreaterEqualSigned", "li $3, -1\n li $4, 1\n tge $3, $4\n fault: tge $4, $3\n", iss::kExcTr},
    {"TrapGreaterEqualUnsigned", "li $3, -1\n li $4, 1\n tgeu $4, $3\n fault: tgeu $3, $4\n", iss::kExcTr},
    {"TrapLessThanSigned", "li $3, -1\n li $4, 1\n tlt $4, $3\n fault: tlt $3, $4\n", iss::kExcTr},
    {"TrapLessThanUnsigned", "li $3, -1\n li $4, 1\n tltu $3, $4\n fault: tltu $4, $3\n", iss::kExcTr},
    {"TrapImmediates",
     "li $3, -2\n teqi $3, 2\n tnei $3, -2\n tgei $3, -1\n tgeiu $3, -1\n tlti $3, -2\n tltiu $3, 5\n fault: tlti $3, -1\n",
     iss::kExcTr},
    {"TrapImmediateUnsigned", "li $3, -2\n fault: tgeiu $3, 5\n", iss::kExcTr},
    {"JumpToNothing", "li $9, 0xA0100000\n la $20, 0xA0100000\n jr $9\n nop\n fault:\n", iss::kExcIBE},
    {"JumpUnaligned", "la $20, 0xBFC00002\n li $9, 0xBFC00002\n jr $9\n nop\n fault:\n", iss::kExcAdEL, true, 0xBFC00002},
};

void PrintTo(const ExceptionCase& c, std::ostream* os) { *os << c.name; }
INSTANTIATE_TEST_SUITE_P(Programs, Exceptions, ::testing::ValuesIn(kExceptions),
                         [](const auto& info) { return std::string(info.param.name); });

// The syscall sits in the slot of a taken branch. Restarting at the syscall alone would lose the
// jump, so EPC has to name the branch, four bytes earlier, with Cause.BD set.
TEST(ExceptionState, FaultInADelaySlotPointsEpcAtTheBranch) {
    Outcome run = runSource("exc_delay_slot", "la $20, branch\n branch: beq $0, $0, 1f\n syscall\n nop\n1: nop\n");
    ASSERT_EQ(run.stop, iss::Cpu::Stop::Halted);
    EXPECT_EQ(run.excCode(), iss::kExcSys);
    EXPECT_NE(run.cause() & iss::kCauseBD, 0u);
    EXPECT_EQ(run.epc(), run.reg(20));
}

// bne $0, $0 is never taken, yet the instruction after it is still a delay slot. The load there
// uses 0xA0000101 and must report BD and the address of the branch, just as with a taken one.
TEST(ExceptionState, FaultInAnUntakenBranchDelaySlotToo) {
    Outcome run = runSource("exc_delay_slot_untaken", "li $8, 0xA0000100\n la $20, branch\n branch: bne $0, $0, 1f\n lw $2, 1($8)\n nop\n1: nop\n");
    EXPECT_EQ(run.excCode(), iss::kExcAdEL);
    EXPECT_NE(run.cause() & iss::kCauseBD, 0u);
    EXPECT_EQ(run.epc(), run.reg(20));
}

// Handler that skips the faulting instruction and returns.
const char* const kResumingHandler = R"(
    la $1, main
    jr $1
    nop
    .org 0x380
    mfc0 $26, $14
    addiu $26, $26, 4
    mtc0 $26, $14
    mfc0 $27, $13
    addiu $3, $3, 1
    eret
)";

// The count in $3 proves the round trip: main clears it, the handler adds 1, and the instruction
// after the syscall adds 10. Without the handler's step of EPC by 4, eret would return to the same
// syscall again and again.
TEST(ExceptionState, EretReturnsToEpcAndClearsExl) {
    // The handler text has to come first: .org cannot move backwards, so main must follow the code
    // placed at 0x380. The first instructions of the handler text jump over it to main. ERL is
    // cleared before the syscall because eret returns through ErrorEPC while that bit is set.
    std::string body = std::string(kResumingHandler) + R"(
main:
    mfc0 $8, $12
    ins $8, $0, 2, 1      # leave the error level of reset
    mtc0 $8, $12
    ehb
    li $3, 0
    syscall
    addiu $3, $3, 10
    mfc0 $4, $12
1:  b 1b
    nop
)";
    Outcome run = runSource("eret", body);
    ASSERT_EQ(run.stop, iss::Cpu::Stop::Halted);
    // 0 + 1 from the handler + 10 after the return. A value of 1 would mean that execution did not
    // resume behind the syscall.
    EXPECT_EQ(run.reg(3), 11u);
    EXPECT_EQ(run.reg(4) & (iss::kStatusEXL | iss::kStatusERL), 0u);
    // $27 holds the Cause that the handler saved; ExcCode is in bits 6..2.
    EXPECT_EQ((run.reg(27) >> 2) & 31u, iss::kExcSys);
}

// The syscall between ll and sc makes the handler run and return by eret, which drops the link.
// The sc must then fail and overwrite the 5 in $2 with 0. No other store touches the word, so a
// link that survived would give 1.
TEST(ExceptionState, EretClearsTheLink) {
    std::string body = std::string(kResumingHandler) + R"(
main:
    mfc0 $8, $12
    ins $8, $0, 2, 1
    mtc0 $8, $12
    li $8, 0xA0000100
    ll $2, 0($8)
    syscall
    li $2, 5
    sc $2, 0($8)
1:  b 1b
    nop
)";
    Outcome run = runSource("eret_ll", body);
    EXPECT_EQ(run.reg(2), 0u);
}

// Both possible vectors hold a small loop that leaves its own offset in $5, so the register tells
// which one was taken. Offset 0x380 is the vector while BEV is set; with BEV clear it is EBase +
// 0x180.
TEST(ExceptionState, EbaseMovesTheVectorsOnceBevIsClear) {
    // main writes 0xBFC01000 to EBase while BEV is still set, then clears BEV (bit 22) and ERL
    // (bit 2) together. The syscall must go to 0xBFC01000 + 0x180 = 0xBFC01180, which is the code
    // at .org 0x1180.
    std::string body = R"(
    la $1, main
    jr $1
    nop
    .org 0x380
    li $5, 0x380
1:  b 1b
    nop
    .org 0x1180
    li $5, 0x1180
    mfc0 $6, $13
1:  b 1b
    nop
main:
    li $8, 0xBFC01000
    mtc0 $8, $15, 1
    mfc0 $8, $12
    li $9, ~((1 << 22) | (1 << 2))
    and $8, $8, $9
    mtc0 $8, $12
    ehb
    syscall
)";
    Outcome run = runSource("ebase", body);
    EXPECT_EQ(run.reg(5), 0x1180u);
    EXPECT_EQ((run.reg(6) >> 2) & 31u, iss::kExcSys);
}

// Unaligned words through LWL/LWR and SWL/SWR, against the host's memcpy.
TEST(UnalignedAccess, LwlLwrAndSwlSwrMoveAnyUnalignedWord) {
    uint8_t pattern[16];
    // Gives 16 different bytes, 0x10, 0x21, 0x32 and so on up to 0xFE and then 0x0F, where the
    // cast drops the carry. A byte loaded from the wrong place therefore always shows.
    for (int i = 0; i < 16; ++i) pattern[i] = static_cast<uint8_t>(0x10 + 0x11 * i);
    std::string body = li(8, 0xA0000100) + li(9, 0xA0000200);
    for (int i = 0; i < 16; i += 4) {
        uint32_t w;
        // The words are formed in host byte order and stored by sw on the little-endian target, so
        // the bytes in RAM match the pattern on a little-endian host.
        std::memcpy(&w, pattern + i, 4);
        body += li(2, w) + "    sw $2, " + std::to_string(i) + "($8)\n";
    }
    // Loads at offsets 0..4 into $10..$14; stores of 0x01020304 at offsets 1..3
    // of three cleared 8-byte areas at 0x200, 0x210, 0x220.
    for (int k = 0; k <= 4; ++k) {
        // lwr at k and lwl at k + 3 together load one word. For k = 1, lwr takes bytes 1..3 and
        // lwl byte 4, giving 0x54433221. At offsets 0 and 4 the word is aligned and each
        // instruction alone loads all of it. The 0xCC filling shows up wherever a byte was not
        // loaded.
        body += li(10 + k, 0xCCCCCCCC) + "    lwr $" + std::to_string(10 + k) + ", " + std::to_string(k) + "($8)\n" +
                "    lwl $" + std::to_string(10 + k) + ", " + std::to_string(k + 3) + "($8)\n";
    }
    body += li(4, 0x01020304);
    for (int k = 1; k <= 3; ++k) {
        int area = 16 * (k - 1);
        // Both words are cleared first, since the check below also compares the bytes around the
        // stored word and expects them to be 0.
        body += "    sw $0, " + std::to_string(area) + "($9)\n    sw $0, " + std::to_string(area + 4) + "($9)\n";
        // For k = 1, swr writes 04 03 02 to bytes 1..3 and swl writes 01 to byte 4, so the area
        // reads back as 0x02030400 and 0x00000001.
        body += "    swr $4, " + std::to_string(area + k) + "($9)\n    swl $4, " + std::to_string(area + k + 3) + "($9)\n";
    }
    // A lone LWL and LWR keep the bytes they do not load.
    body += li(20, 0xAABBCCDD) + "    lwl $20, 1($8)\n" + li(21, 0xAABBCCDD) + "    lwr $21, 1($8)\n";
    Outcome run = runSource("unaligned", body);
    ASSERT_EQ(run.stop, iss::Cpu::Stop::Halted);
    EXPECT_EQ(run.exceptions(), 0u);
    for (int k = 0; k <= 4; ++k) {
        uint32_t w;
        std::memcpy(&w, pattern + k, 4);
        EXPECT_EQ(run.reg(10 + k), w) << "offset " << k;
    }
    // Builds the same 8-byte area on the host with a plain memcpy at offset k and compares both
    // words, which also catches a store that spills over its neighbours.
    for (int k = 1; k <= 3; ++k) {
        uint8_t area[8] = {};
        uint32_t v = 0x01020304;
        std::memcpy(area + k, &v, 4);
        uint32_t lo, hi;
        std::memcpy(&lo, area, 4);
        std::memcpy(&hi, area + 4, 4);
        uint32_t base = 0xA0000200 + 16 * (k - 1);
        EXPECT_EQ(run.ram(base), lo) << "offset " << k;
        EXPECT_EQ(run.ram(base + 4), hi) << "offset " << k;
    }
    // Little-endian: LWL at byte 1 fills the top two bytes from bytes 0..1.
    EXPECT_EQ(run.reg(20), (uint32_t{pattern[1]} << 24) | (uint32_t{pattern[0]} << 16) | 0xCCDDu);
    // LWR at byte 1 fills the low three bytes from bytes 1..3.
    EXPECT_EQ(run.reg(21), 0xAA000000u | (uint32_t{pattern[3]} << 16) | (uint32_t{pattern[2]} << 8) | pattern[1]);
}

// The core timer: Count == Compare raises the controller's CT request
// (priority 1 here), taken once enabled.
const char* const kTimerProgram = R"(
    la $1, main
    jr $1
    nop
    .org 0x380
    mfc0 $10, $13          # Cause
    mfc0 $11, $14          # EPC
    mfc0 $12, $9           # Count
    li $5, 0x380
1:  b 1b
    nop
    .org 0x400
    mfc0 $10, $13
    mfc0 $11, $14
    mfc0 $12, $9
    li $5, 0x400
1:  b 1b
    nop
main:
    mtc0 $0, $9            # Count = 0
    li $13, 5000
    mtc0 $13, $11          # Compare
    mtc0 $4, $13           # Cause.IV from $4
    mfc0 $8, $12
    li $9, ~(1 << 2)
    and $8, $8, $9         # ERL off
    or $8, $8, $6          # IE from $6
    li $9, 0xBF881090      # IPC0: CTIP = 1
    li $10, 4
    sw $10, 0($9)
    li $9, 0xBF881068      # IEC0SET: CTIE
    li $10, 1
    sw $10, 0($9)
    mtc0 $8, $12
    la $20, wait
wait:
    b wait
    nop
)";

TEST(CoreTimer, CompareMatchInterruptsAtTheRightTime) {
    for (bool iv : {false, true}) {
        // The two li lines choose the variant: $4 becomes Cause.IV and $6 is merged into Status as
        // the IE bit. They run before the jump to main, and main reads both registers.
        std::string body = li(4, iv ? iss::kCauseIV : 0) + li(6, 1) + kTimerProgram;
        Outcome run = runSource(iv ? "timer_iv" : "timer", body);
        ASSERT_EQ(run.stop, iss::Cpu::Stop::Halted);
        // With Cause.IV set interrupts use their own vector at 0x400; otherwise they share 0x380
        // with the other exceptions. The handler at each place leaves its offset in $5.
        EXPECT_EQ(run.reg(5), iv ? 0x400u : 0x380u);
        EXPECT_EQ((run.reg(10) >> 2) & 31u, iss::kExcInt);
        EXPECT_NE(run.reg(10) & iss::kCauseTI, 0u);
        EXPECT_EQ((run.reg(10) >> 10) & 63u, 1u) << "Cause.RIPL: the core timer's priority";
        // This holds whether the interrupt arrives at the branch or at its delay slot, because EPC
        // names the branch in both cases.
        EXPECT_EQ(run.reg(11), run.reg(20)) << "EPC at the waiting loop";
        // Taken within a few instructions of the match (Count 5000 = cycle 10000).
        EXPECT_GE(run.reg(12), 5000u);
        // The handler reads Count after saving Cause and EPC, so the value lies slightly past
        // 5000. The margin of 40 counts is 80 cycles at two cycles a count.
        EXPECT_LT(run.reg(12), 5000u + 40);
    }
}

// Compare still matches, but with $6 = 0 IE stays clear, so nothing can ever leave the waiting
// loop. The run has to recognise this and stop instead of spinning to its limit.
TEST(CoreTimer, DisabledInterruptMakesTheLoopAHalt) {
    std::string body = li(4, 0) + li(6, 0) + kTimerProgram;
    Outcome run = runSource("timer_disabled", body, 100'000'000);
    ASSERT_EQ(run.stop, iss::Cpu::Stop::Halted);
    EXPECT_EQ(run.reg(5), 0u) << "no interrupt was taken";
    // The match would come at about cycle 10000, so a smaller count shows that the run did not
    // even wait for it.
    EXPECT_LT(run.cpu().cycles, 10'000u) << "halted at once, not at the time limit";
}

// User mode through the fixed mapping: kuseg at physical 0x40000000.
TEST(UserMode, KernelSegmentsAndCoprocessor0AreOffLimits) {
    struct Case {
        const char* name;
        // Stored by the kernel part at physical 0x40000000, which is user address 0. It is given
        // as an encoded word because it is written as data, not assembled in place.
        uint32_t word;  // the user program's first instruction
        uint32_t excCode;
        // 0 means that BadVAddr is not compared.
        uint32_t badVAddr;
    } cases[] = {
        {"load from KSEG0", 0x8D020000 /* lw $2, 0($8) */, iss::kExcAdEL, 0x80000000},
        {"store to KSEG1", 0xAD220000 /* sw $2, 0($9) */, iss::kExcAdES, 0xA0000000},
        {"mfc0", 0x40026000 /* mfc0 $2, $12 */, iss::kExcCpU, 0},
        {"rdhwr CC without HWREna", 0x7C02103B /* rdhwr $2, $2 */, iss::kExcRI, 0},
    };
    for (const Case& c : cases) {
        // The handler saves Cause, EPC, BadVAddr and Status in $10 to $13; the second operand of
        // mfc0 is a coprocessor register, so mfc0 $13, $12 reads Status, not the $12 just written.
        // main sets UM together with EXL, which keeps it in kernel mode until eret clears EXL and
        // enters user mode at address 0. $8 and $9 are loaded before that, as the user instruction
        // addresses memory through them.
        std::string body = R"(
    la $1, main
    jr $1
    nop
    .org 0x380
    mfc0 $10, $13
    mfc0 $11, $14
    mfc0 $12, $8
    mfc0 $13, $12
1:  b 1b
    nop
main:
    li $3, 0x40000000      # user memory, reachable 1:1 while ERL is set
)" + li(4, c.word) + R"(
    sw $4, 0($3)
    li $4, 0x1000FFFF      # b . ; the user program's second word
    sw $4, 4($3)
    sw $0, 8($3)
    mtc0 $0, $14           # EPC = user address 0
    mfc0 $8, $12
    li $9, ~(1 << 2)
    and $8, $8, $9
    ori $8, $8, (1 << 4) | (1 << 1)  # UM, EXL
    mtc0 $8, $12
    li $8, 0x80000000
    li $9, 0xA0000000
    eret
)";
        std::string elf = isstest::assemble("user_mode", body);
        sim::Board board;
        iss::Machine m(board);
        std::vector<uint8_t> user(4096, 0);
        // Gives the machine memory where the fixed mapping places user addresses, so the program
        // can write the two user words there and later fetch them from address 0.
        m.addMemory(0x40000000, user, true);
        iss::Image image;
        ASSERT_FALSE(iss::readImage(elf, image));
        ASSERT_FALSE(m.load(image));
        ASSERT_EQ(m.cpu.run(1'000'000), iss::Cpu::Stop::Halted) << c.name;
        EXPECT_EQ((m.cpu.r[10] >> 2) & 31u, c.excCode) << c.name;
        EXPECT_EQ(m.cpu.r[11], 0u) << c.name << ": EPC at the user instruction";
        if (c.badVAddr) EXPECT_EQ(m.cpu.r[12], c.badVAddr) << c.name;
        // The handler itself runs in kernel mode because EXL is set, but UM keeps its value, which
        // shows that the exception came from user mode.
        EXPECT_NE(m.cpu.r[13] & iss::kStatusUM, 0u) << c.name;
    }
}

}  // namespace

namespace {

TEST(PeripheralWindow, UnmodelledRegisterIsReportedNotABusError) {
    // CHEACC exists on the chip; the board model implements only CHECON of
    // the prefetch cache module.
    Outcome run = runSource("unmodelled_register", "li $9, 0xBF884010\n lw $2, 0($9)\n sw $2, 0($9)\n");
    ASSERT_EQ(run.stop, iss::Cpu::Stop::Halted);
    EXPECT_EQ(run.exceptions(), 0u);
    // One warning for the load and one for the store. The count is asserted because the next line
    // indexes the list.
    ASSERT_EQ(run.board->warnings().size(), 2u);
    EXPECT_NE(run.board->warnings()[0].message.find("nothing implements"), std::string::npos);
}

}  // namespace
