// vesko-sim as a command: images in both formats, bad input, the report,
// the trace and --no-skip.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "asm_program.h"
#include "iss/image.h"
#include "program_runner.h"

using testsupport::readFile;
using testsupport::runCommand;

namespace {

std::string sim() { return testsupport::simulatorPath(); }
std::string scratch(const std::string& name) { return testsupport::scratchDir() + "/" + name; }

// The temporary stream closes at the end of the statement, so the text is written out before a
// command reads the file; binary mode keeps newlines as they are.
void write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A program that prints "OK\n" on UART1 and halts.
const char* const kHello = R"(
    li $16, 0xBF806000
    li $2, 10
    sw $2, 0x40($16)
    li $2, 0x8000
    sw $2, 0($16)
    li $2, 0x400
    sw $2, 0x10($16)
    li $2, 0x4F
    sw $2, 0x20($16)
    li $2, 0x4B
    sw $2, 0x20($16)
    li $2, 0x0A
    sw $2, 0x20($16)
)";

// Intel HEX of an image: physical addresses, 16-byte data records.
std::string toHex(const iss::Image& image) {
    std::ostringstream o;
    // Writes one record: length, address, type, data and a checksum that brings the sum of all its
    // bytes to zero modulo 256. For the start record below the bytes add up to 0x188, so the
    // checksum is the negative of 0x88, which is 78.
    auto record = [&](uint8_t type, uint16_t address, const std::vector<uint8_t>& data) {
        uint8_t sum = static_cast<uint8_t>(data.size() + (address >> 8) + (address & 0xFF) + type);
        char buf[16];
        std::snprintf(buf, sizeof buf, ":%02X%04X%02X", static_cast<unsigned>(data.size()), address, type);
        o << buf;
        for (uint8_t b : data) {
            std::snprintf(buf, sizeof buf, "%02X", b);
            o << buf;
            sum = static_cast<uint8_t>(sum + b);
        }
        std::snprintf(buf, sizeof buf, "%02X\n", static_cast<uint8_t>(-sum));
        o << buf;
    };
    for (const auto& s : image.segments) {
        for (size_t i = 0; i < s.bytes.size(); i += 16) {
            uint32_t a = s.phys + static_cast<uint32_t>(i);
            // A data record holds only 16 address bits, so each one is preceded by its upper half:
            // for 0x1D000010 a type 04 record carries 1D 00 and the data record says 0010.
            // Repeating it every time spares tracking 64 KB boundaries.
            record(0x04, 0, {static_cast<uint8_t>(a >> 24), static_cast<uint8_t>(a >> 16)});
            size_t n = std::min<size_t>(16, s.bytes.size() - i);
            record(0x00, static_cast<uint16_t>(a), std::vector<uint8_t>(s.bytes.begin() + i, s.bytes.begin() + i + n));
        }
    }
    record(0x05, 0, {0xBF, 0xC0, 0x00, 0x00});
    // Comes out as :00000001FF, the text BadInputIsOneLineAndStatusTwo looks for to cut the end
    // record off.
    record(0x01, 0, {});
    return o.str();
}

class Command : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP in SetUp also keeps the test body from running, so the tests may use sim()
        // without checking it.
        if (sim().empty()) GTEST_SKIP() << "vesko-sim was not built";
    }
};

TEST_F(Command, RunsAnElfAndItsHexAlike) {
    std::string elf = isstest::assemble("cmd_hello", kHello);
    iss::Image image;
    ASSERT_FALSE(iss::readImage(elf, image));
    std::string hex = scratch("cmd_hello.hex");
    write(hex, toHex(image));
    auto a = runCommand({sim(), "run", elf, "--report"});
    auto b = runCommand({sim(), "run", hex, "--report"});
    EXPECT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(a.out, "OK\n");
    EXPECT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(b.out, a.out);
    // The report goes to standard error and the serial bytes to standard output, so both can be
    // compared in full; equal reports mean equal cycle and instruction counts.
    EXPECT_EQ(b.err, a.err) << "the same report";
}

TEST_F(Command, ReportCountsInstructionsAndCyclesLikeAProgramExecutable) {
    std::string elf = isstest::assemble("cmd_report", kHello);
    auto r = runCommand({sim(), "run", elf, "--report"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.err);
    // Comparing the whole list of labels, each cut at its colon, fixes the order of the report's
    // lines and fails on an added one, such as the count of exceptions, which must not show in a
    // run without any.
    std::vector<std::string> starts;
    std::string line;
    while (std::getline(lines, line)) starts.push_back(line.substr(0, line.find(':')));
    // One cycle figure: the board time's.
    EXPECT_EQ(starts, (std::vector<std::string>{"board time", "serial bytes sent", "instructions executed", "warnings"}));
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '('), 2) << "cycles, skipped instructions\n" << r.err;
    EXPECT_NE(r.err.find("serial bytes sent: 3\n"), std::string::npos);
    EXPECT_NE(r.err.find("warnings: 0\n"), std::string::npos);
}

TEST_F(Command, NoSkipGivesTheSameReportAndSerialLog) {
    std::string elf = isstest::assemble("cmd_noskip", kHello);
    std::string logA = scratch("noskip_a.log"), logB = scratch("noskip_b.log");
    auto a = runCommand({sim(), "run", elf, "--report", "--serial-log", logA});
    auto b = runCommand({sim(), "run", elf, "--report", "--serial-log", logB, "--no-skip"});
    ASSERT_EQ(a.status, 0);
    ASSERT_EQ(b.status, 0);
    auto withoutSkipCount = [](std::string s) {
        auto p = s.find(" (");
        auto e = s.find(" in skipped waiting loops)");
        return p == std::string::npos || e == std::string::npos ? s : s.erase(p, e - p + 26);
    };
    EXPECT_EQ(withoutSkipCount(a.err), withoutSkipCount(b.err));
    EXPECT_EQ(readFile(logA), readFile(logB));
    // Two empty logs would also be equal, so the comparison needs a log with something in it.
    EXPECT_FALSE(readFile(logA).empty());
}

TEST_F(Command, TraceShowsEachInstructionWithTheRegistersItWrote) {
    // Both lines assemble to one instruction each, since 0x1234 fits an immediate. With the four
    // of the jump to main they make six, so the limit of 6 ends the trace right after the addiu.
    std::string elf = isstest::assemble("cmd_trace", "    li $2, 0x1234\n    addiu $3, $2, 1\n");
    std::string trace = scratch("trace.txt");
    auto r = runCommand({sim(), "run", elf, "--trace", trace, "--trace-limit", "6"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(readFile(trace));
    std::vector<std::string> all;
    std::string line;
    while (std::getline(lines, line)) all.push_back(line);
    ASSERT_EQ(all.size(), 6u) << "the limit";
    EXPECT_EQ(all[0].substr(0, 33), "bfc00000 <_start+0x0>: 3c019d00  ");
    EXPECT_NE(all[0].find("lui at, 40192"), std::string::npos) << all[0];
    EXPECT_NE(all[0].find("at=9d000000"), std::string::npos) << all[0];
    bool sawAddiu = false;
    for (const auto& l : all) {
        if (l.find("addiu v1, v0, 1") != std::string::npos) {
            sawAddiu = true;
            EXPECT_NE(l.find("v1=00001235"), std::string::npos) << l;
        }
    }
    EXPECT_TRUE(sawAddiu);
    // Unlimited: every instruction up to the halt (the seventh).
    ASSERT_EQ(runCommand({sim(), "run", elf, "--trace", trace}).status, 0);
    std::string text = readFile(trace);
    // The six from above and the branch of the halt loop; the nop in its delay slot adds no line.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7);
}

TEST_F(Command, TraceToStandardOutputNamesRegistersByTheirAbiNamesAndAddressesBySymbol) {
    // lui and ori load $1, then the load at main+8.
    std::string elf = isstest::assemble("cmd_trace_abi", "    li $1, 0xA0000100\n    lw $5, 0($1)\n");
    auto r = runCommand({sim(), "run", elf, "--trace", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::vector<std::string> inMain;
    for (std::string line; std::getline(lines, line);) {
        if (line.find(" <main+") != std::string::npos) inMain.push_back(line);
    }
    ASSERT_GE(inMain.size(), 3u) << r.out;
    // rfind with position 0 can match only at the start of the line, so this tests a prefix. 40960
    // is 0xA000, the upper half of the address that li loads.
    EXPECT_EQ(inMain[0].rfind("9d000000 <main+0x0>: 3c01a000  lui at, 40960", 0), 0u) << inMain[0];
    EXPECT_NE(inMain[1].find("; at=a0000100"), std::string::npos) << inMain[1];
    EXPECT_EQ(inMain[2].rfind("9d000008 <main+0x8>: 8c250000  lw a1, 0(at)", 0), 0u) << inMain[2];
}

TEST_F(Command, FaultEndsTheRunWithAReportAndStatus4) {
    // The second instruction faults; $2 holds what the first one left.
    std::string elf = isstest::assemble("cmd_exception", "    li $2, 0x1234\n    lw $3, 1($0)\n");
    auto r = runCommand({sim(), "run", elf, "--report"});
    // The shared handler stores the fault's registers and halts without an eret, and such a halt
    // ends with status 4, not the 0 of a program that halts normally.
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_NE(r.err.find("warning: "), std::string::npos);
    EXPECT_NE(r.err.find("fault: address error on load or fetch (ExcCode 4) at 0x9D000004, address 0x00000001\n"),
              std::string::npos) << r.err;
    EXPECT_NE(r.err.find("instruction: 8c030001  lw v1, 1(zero)\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("0x00000001\n  in <main+0x4>\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("v0    00001234"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("warnings: 1\n"), std::string::npos);
}

// A table of programs for vesko-sim run; each case needs the simulator.
template <typename Case>
class SimulatorCases : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        if (sim().empty()) GTEST_SKIP() << "vesko-sim was not built";
    }
};

// A program with its own vectors: `vectors` at the general exception vector
// (0xBFC00380, BEV = 1), then main.
std::string withVectors(const std::string& vectors) {
    // The .org 0x380 in this text makes assemble() leave out its own jump, handler and halt loop,
    // so the jump to main stands here and each caller ends its code with its own loop.
    return "    la $1, main\n    jr $1\n    nop\n    .org 0x380\n    " + vectors + "\n    .text\nmain:\n";
}

// A program without exception handlers: the reset code jumps to main, the
// vectors are erased flash unless the case puts something there. main
// prints "OK" and then faults.
struct UnhandledFault {
    const char* name;
    const char* vector;  // the words at 0xBFC00380
    const char* code;    // after the greeting
    // With a syscall whose vector then faults on lw $2, 1($0), this is 8 for the system call and
    // not 4 for the load.
    unsigned excCode;    // of the first fault, the one reported
    // Program flash starts at 0x9D000000, so the prefix fits a fault raised in main. A jump to
    // 0xFFFFFFFC faults on the fetch itself, and the address is then the target and not the jr.
    const char* at = "0x9D";  // where it was raised (the start of the address)
};

// A 4-byte access at 0xFFFFFFFC ends at 2^32, which is 0 in 32-bit arithmetic, so a check on the
// end address alone would accept it. At 0xFFFFFFFD alignment counts first, which gives an address
// error and not a bus error. The two EBase cases clear bit 22 of Status, BEV, since the vector
// stays at 0xBFC00380 while it is set; with EBase 0x9D010000 it moves to 0x9D010180.
const UnhandledFault kUnhandledFaults[] = {
    // The top of the address space (KSEG3, no memory): a bus error, not a
    // wrapped range check that lets RAM answer.
    {"word_load_at_the_top", ".word 0xFFFFFFFF", "li $8, 0xFFFFFFFC\n lw $9, 0($8)", iss::kExcDBE},
    {"half_load_at_the_top", ".word 0xFFFFFFFF", "li $8, 0xFFFFFFFE\n lhu $9, 0($8)", iss::kExcDBE},
    {"byte_load_at_the_top", ".word 0xFFFFFFFF", "li $8, 0xFFFFFFFF\n lb $9, 0($8)", iss::kExcDBE},
    {"word_store_at_the_top", ".word 0xFFFFFFFF", "li $8, 0xFFFFFFFC\n sw $9, 0($8)", iss::kExcDBE},
    {"half_store_at_the_top", ".word 0xFFFFFFFF", "li $8, 0xFFFFFFFE\n sh $9, 0($8)", iss::kExcDBE},
    {"byte_store_at_the_top", ".word 0xFFFFFFFF", "li $8, 0xFFFFFFFF\n sb $9, 0($8)", iss::kExcDBE},
    {"fetch_at_the_top", ".word 0xFFFFFFFF", "li $8, 0xFFFFFFFC\n jr $8\n nop", iss::kExcIBE, "0xFFFFFFFC"},
    {"unaligned_word_below_the_top", ".word 0xFFFFFFFF", "li $8, 0xFFFFFFFD\n lw $9, 0($8)", iss::kExcAdEL},
    // Vectors that cannot run: their first instruction faults again.
    {"vector_faults_again", "lw $2, 1($0)", "syscall", iss::kExcSys},
    {"vector_is_a_coprocessor_1_instruction", ".word 0x44020000", "break", iss::kExcBp},
    // EBase + 0x180 in erased program flash once BEV is clear.
    {"erased_vector_at_ebase", ".word 0xFFFFFFFF",
     "li $8, 0x9D010000\n mtc0 $8, $15, 1\n mfc0 $8, $12\n li $9, ~(1 << 22)\n and $8, $8, $9\n mtc0 $8, $12\n"
     " ehb\n syscall",
     iss::kExcSys},
    // EBase pointing at no memory: the vector's fetch faults.
    {"vector_in_no_memory", ".word 0xFFFFFFFF",
     "li $8, 0x80100000\n mtc0 $8, $15, 1\n mfc0 $8, $12\n li $9, ~(1 << 22)\n and $8, $8, $9\n mtc0 $8, $12\n"
     " ehb\n syscall",
     iss::kExcSys},
};

using UnhandledFaults = SimulatorCases<UnhandledFault>;

TEST_P(UnhandledFaults, EndTheRunAtOnceWithTheFirstFaultAndTheSerialOutput) {
    const UnhandledFault& c = GetParam();
    // kHello comes before the faulting code, so OK must be out despite the fault. If nothing
    // faulted, the closing loop would be a normal halt and the status would not be 4.
    std::string body = withVectors(c.vector) + kHello + "    " + c.code + "\n1:  b 1b\n    nop\n";
    std::string elf = isstest::assemble(std::string("unhandled_") + c.name, body);
    // A core spinning through an erased vector would run to the limit.
    auto r = runCommand({sim(), "run", elf, "--report", "--time-limit", "0.05"});
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_EQ(r.out, "OK\n") << "what the program sent before the fault is all sent";
    std::string first = "(ExcCode " + std::to_string(c.excCode) + ") at " + c.at;
    EXPECT_NE(r.err.find("fault: "), std::string::npos) << r.err;
    // The search starts at the fault line, so a matching text in an earlier warning does not
    // count.
    EXPECT_NE(r.err.find(first, r.err.find("fault: ")), std::string::npos) << "the first fault is reported\n" << r.err;
    EXPECT_NE(r.err.find("cannot execute: the core stops"), std::string::npos) << r.err;
    // One for the fault in main and one for the vector that faults in turn; a higher count would
    // mean that the core went on through it.
    EXPECT_NE(r.err.find("exceptions taken: 2\n"), std::string::npos) << "stopped at the vector's first fault\n"
                                                                         << r.err;
}

void PrintTo(const UnhandledFault& c, std::ostream* os) { *os << c.name; }
// The case names become test names, so they must be unique and made of letters, digits and
// underscores only.
INSTANTIATE_TEST_SUITE_P(Programs, UnhandledFaults, ::testing::ValuesIn(kUnhandledFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// Programs with their own handlers: a system call whose handler steps EPC
// past it, and Timer1 interrupts (BEV = 1, IV = 1: 0xBFC00400) counted until
// the third; then the greeting and the halt.
const std::string kOwnHandlers = std::string(R"(
    la $1, main
    jr $1
    nop
    .org 0x380
    mfc0 $26, $14
    addiu $26, $26, 4
    mtc0 $26, $14
    ehb
    eret
    .org 0x400
    addiu $20, $20, 1
)") + isstest::kClearTimer1Flag +
                                  R"(
    eret
main:
)" + isstest::startTimer1Interrupts(2000) +
                                  R"(
    syscall
    li $21, 3
1:  bne $20, $21, 1b
    nop
)" + isstest::kStopTimer1;

TEST_F(Command, ProgramWhoseHandlersEretRunsToItsHaltWithStatus0) {
    // The system call's handler adds 4 to EPC, or eret would run the same syscall again. Timer1 is
    // off once $20 has reached 3, so the final loop can count as a halt, and the total is 1 + 3 =
    // 4 exceptions.
    std::string body = kOwnHandlers + kHello + "2:  b 2b\n    nop\n";
    std::string elf = isstest::assemble("own_handlers", body);
    auto r = runCommand({sim(), "run", elf, "--report", "--time-limit", "1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "OK\n");
    EXPECT_EQ(r.err.find("fault"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("exceptions taken: 4\n"), std::string::npos) << "the system call and three interrupts\n"
                                                                         << r.err;
}

// An exception reaching a vector the program left without a handler: a halt
// inside it (as the images' __exception_halt), erased flash, a fault in the
// handler before its eret.
struct NoHandler {
    const char* name;
    // With .org 0x3FC and one nop the section ends at 0x400, so the interrupt vector lies just
    // past the programmed bytes, in erased flash.
    const char* vectors;  // from 0x380 on
    const char* code;     // after the greeting, interrupts enabled, BEV = 1
    // Only the start of the address, 0x9D, is given, so a change in code length does not break the
    // case.
    const char* reported;
};
// The interrupt cases never start Timer1: they set priority 3 (12 is 3 << 2) and the enable bit,
// then raise the flag by writing 0x10 to 0xBF881038. In the handler case the load faults while the
// system call is still being handled, and the report must name the system call.
const NoHandler kNoHandlers[] = {
    {"interrupt_into_a_halt", ".org 0x400\n    b .\n    nop\n",
     "li $9, 0xBF8810A0\n li $8, 12\n sw $8, 0($9)\n li $9, 0xBF881068\n li $8, 0x10\n sw $8, 0($9)\n"
     " li $9, 0xBF881038\n sw $8, 0($9)\n nop\n",
     "fault: interrupt (ExcCode 0) at 0x9D"},
    {"interrupt_into_erased_flash", ".org 0x3FC\n    nop\n",
     "li $9, 0xBF8810A0\n li $8, 12\n sw $8, 0($9)\n li $9, 0xBF881068\n li $8, 0x10\n sw $8, 0($9)\n"
     " li $9, 0xBF881038\n sw $8, 0($9)\n nop\n",
     "fault: interrupt (ExcCode 0) at 0x9D"},
    {"fault_in_the_handler_before_eret", "lw $2, 1($0)\n    eret\n", "syscall\n",
     "fault: system call (ExcCode 8) at 0x9D"},
    {"system_call_into_a_halt", "b .\n    nop\n", "syscall\n", "fault: system call (ExcCode 8) at 0x9D"},
};

using NoHandlers = SimulatorCases<NoHandler>;

TEST_P(NoHandlers, EndTheRunWithStatus4AndTheExceptionReported) {
    const NoHandler& c = GetParam();
    // 0x00800000 is Cause.IV, which sends interrupts to 0xBFC00400 instead of 0xBFC00380;
    // 0x00400001 is BEV and IE, with EXL and ERL clear so that interrupts can be taken. Both are
    // set before the greeting and the case's code.
    std::string body = withVectors(c.vectors) +
                       "    li $8, 0x00800000\n    mtc0 $8, $13\n    li $8, 0x00400001\n    mtc0 $8, $12\n    ehb\n" +
                       kHello + c.code + "1:  b 1b\n    nop\n";
    std::string elf = isstest::assemble(std::string("no_handler_") + c.name, body);
    // A core that ran on through an unhandled vector would reach the limit and give status 3, not
    // 4.
    auto r = runCommand({sim(), "run", elf, "--time-limit", "0.05"});
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_EQ(r.out, "OK\n");
    EXPECT_NE(r.err.find(c.reported), std::string::npos) << r.err;
}

void PrintTo(const NoHandler& c, std::ostream* os) { *os << c.name; }
INSTANTIATE_TEST_SUITE_P(Programs, NoHandlers, ::testing::ValuesIn(kNoHandlers),
                         [](const auto& info) { return std::string(info.param.name); });

// A final loop is a halt only while nothing can interrupt it: Timer1 running
// (its first match far beyond the limit) with its interrupt enabled above
// IPL keeps the program running to the time limit; at IPL 7 nothing can be
// taken, and it halts.
TEST_F(Command, FinalLoopRunsToTheTimeLimitWhileTheControllerCanStillInterruptIt) {
    // With period 0xFFFF and prescale 256 the first match comes after 65536 x 256 = 16777216
    // peripheral clocks, while 0.01 s is 800000 cycles at 80 MHz, so no interrupt falls in the
    // run. Only the possibility differs: 0x1C00 in Status is IPL 7, and priority 3 is not above
    // it.
    for (bool masked : {false, true}) {
        std::string body = std::string(
                               "    li $9, 0xBF8810A0\n    li $8, 12\n    sw $8, 0($9)\n"  // T1IP 3
                               "    li $9, 0xBF881068\n    li $8, 0x10\n    sw $8, 0($9)\n"  // T1IE
                               "    li $9, 0xBF800620\n    li $8, 0xFFFF\n    sw $8, 0($9)\n"
                               "    li $9, 0xBF800600\n    li $8, 0x8030\n    sw $8, 0($9)\n") +  // prescale 256
                           (masked ? "    li $8, 0x00401C01\n" : "    li $8, 0x00400001\n") +  // IPL 7 or 0, IE
                           "    mtc0 $8, $12\n    ehb\n";
        std::string elf = isstest::assemble(masked ? "final_loop_masked" : "final_loop_interruptible", body);
        auto r = runCommand({sim(), "run", elf, "--time-limit", "0.01"});
        EXPECT_EQ(r.status, masked ? 0 : 3) << (masked ? "IPL 7: halts" : "Timer1 can interrupt") << "\n" << r.err;
    }
}

TEST_F(Command, LoadAtTheTopOfTheAddressSpaceWithErasedVectorsIsAFault) {
    // Boot flash only: lui/ori $8 = 0xFFFFFFFC, lw $9, 0($8), then b . ;
    // the vector at 0xBFC00380 is erased.
    std::string hex = scratch("top_of_memory.hex");
    write(hex, ":020000041FC01B\n:18000000FFFF083CFCFF08350000098D00000000FFFF001000000000CA\n:00000001FF\n");
    auto r = runCommand({sim(), "run", hex, "--time-limit", "0.05"});
    EXPECT_EQ(r.status, 4) << r.err;
    // lui, ori and lw are the first three words, so the load stands at offset 8 of the boot flash.
    EXPECT_NE(r.err.find("fault: bus error on data access (ExcCode 7) at 0xBFC00008\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("instruction: 8d090000  lw t1, 0(t0)\n"), std::string::npos) << r.err;
}

TEST_F(Command, NeverHaltingImageStopsAtTheTimeLimit) {
    // $2 changes in every round, so this loop is not a halt; the run ends at the limit, with
    // status 3.
    std::string elf = isstest::assemble("cmd_forever", "1:  addiu $2, $2, 1\n    b 1b\n    nop\n");
    auto r = runCommand({sim(), "run", elf, "--time-limit", "0.01"});
    EXPECT_EQ(r.status, 3);
}

// The board time --report gives, in cycles.
uint64_t boardCycles(const std::string& report) {
    // Reads the digits after the five characters of " ms ("; stoull stops at the first character
    // that is not a digit, so the rest of the report is ignored. Without that text the result is
    // 0, and the lower bounds in the tests below fail.
    size_t at = report.find(" ms (");
    return at == std::string::npos ? 0 : std::stoull(report.substr(at + 5));
}

// Prints "OK\n", then counts for ever.
std::string helloForever() { return std::string(kHello) + "1:  addiu $3, $3, 1\n    b 1b\n    nop\n"; }

TEST_F(Command, RunForEndsANeverHaltingImageWithStatus0AtThatBoardTimeKeepingItsOutputs) {
    std::string elf = isstest::assemble("cmd_runfor", helloForever());
    std::string log = scratch("runfor.log"), expected = scratch("runfor_expected.txt");
    write(expected, "OK\n");
    auto r = runCommand({sim(), "run", elf, "--run-for", "0.002", "--report", "--serial-log", log, "--expect-serial",
                         expected});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "OK\n");
    // At the first instruction boundary from 2 ms (160000 cycles at 80 MHz) on.
    EXPECT_GE(boardCycles(r.err), 160000u) << r.err;
    EXPECT_LT(boardCycles(r.err), 160000u + 8) << r.err;
    // Reaching --run-for is a planned end and must not be reported as the time limit.
    EXPECT_EQ(r.err.find("time limit"), std::string::npos) << r.err;
    std::string frames = readFile(log);
    EXPECT_EQ(std::count(frames.begin(), frames.end(), '\n'), 3) << frames;
}

TEST_F(Command, RunForStillChecksTheExpectedOutputAndYieldsToAShorterTimeLimit) {
    std::string elf = isstest::assemble("cmd_runfor_checks", helloForever());
    std::string wrong = scratch("runfor_wrong.txt");
    write(wrong, "KO\n");
    EXPECT_EQ(runCommand({sim(), "run", elf, "--run-for", "0.002", "--expect-serial", wrong}).status, 1);
    // The smaller of the two limits decides: 0.001 s is 80000 cycles, and the status is the time
    // limit's 3.
    auto r = runCommand({sim(), "run", elf, "--run-for", "0.002", "--time-limit", "0.001", "--report"});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_GE(boardCycles(r.err), 80000u) << r.err;
    EXPECT_LT(boardCycles(r.err), 80000u + 8) << r.err;
    // A program that halts first ends as it always does.
    EXPECT_EQ(runCommand({sim(), "run", isstest::assemble("cmd_runfor_halts", kHello), "--run-for", "5"}).status, 0);
}

TEST_F(Command, RunForEndsAHostBuildProgramAtThatBoardTimeWithStatus0) {
    std::string program = testsupport::hostExecutable("Vesko_part0");
    if (program.empty() || !std::ifstream(program)) GTEST_SKIP() << "no host build of Vesko_part0";
    auto whole = runCommand({program});
    ASSERT_EQ(whole.status, 0) << whole.err;
    // Cut short in the middle of its greeting: status 0, board time exactly there, what was sent by then.
    auto r = runCommand({program, "--run-for", "0.0003", "--report"});
    EXPECT_EQ(r.status, 0) << r.err;
    // 0.0003 s is 24000 cycles at 80 MHz; the margin is 100 cycles here, against 8 for the
    // simulator.
    EXPECT_GE(boardCycles(r.err), 24000u) << r.err;
    EXPECT_LT(boardCycles(r.err), 24000u + 100) << r.err;
    EXPECT_LT(r.out.size(), whole.out.size());
    EXPECT_EQ(whole.out.substr(0, r.out.size()), r.out);
}

TEST_F(Command, BadInputIsOneLineAndStatusTwo) {
    std::string elf = isstest::assemble("cmd_bad", kHello);
    iss::Image image;
    ASSERT_FALSE(iss::readImage(elf, image));
    std::string good = toHex(image);
    std::string badSum = good;
    // Replaces the last digit of the first record's checksum by one that surely differs: 0 becomes
    // 1 and any other digit becomes 0.
    badSum[good.find('\n') - 1] = badSum[good.find('\n') - 1] == '0' ? '1' : '0';
    // Cuts from the end record on, so the data stays whole and only the end-of-file record is
    // absent.
    std::string noEnd = good.substr(0, good.rfind(":00000001FF"));
    // Both checksums are right, so that the address is the only thing to refuse.
    std::string outside = ":020000042000DA\n:04000000DEADBEEFC4\n:00000001FF\n";  // at 0x20000000
    write(scratch("bad_sum.hex"), badSum);
    write(scratch("no_end.hex"), noEnd);
    write(scratch("outside.hex"), outside);
    write(scratch("garbage.elf"), "this is not an image\n");
    // 200 bytes keep the whole 52-byte ELF header and drop what it points to further on.
    write(scratch("truncated.elf"), readFile(elf).substr(0, 200));
    struct Case {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"run", scratch("missing.elf")}, "cannot read"},
        {{"run", scratch("bad_sum.hex")}, "checksum"},
        {{"run", scratch("no_end.hex")}, "end-of-file"},
        {{"run", scratch("outside.hex")}, "outside RAM and flash"},
        {{"run", scratch("garbage.elf")}, "neither an ELF file nor an Intel HEX file"},
        {{"run", scratch("truncated.elf")}, "ELF"},
        {{"run"}, "needs an image"},
        {{}, "missing command"},
        {{"start", elf}, "unknown command"},
        {{"run", elf, "--bogus"}, "unknown option"},
        {{"run", elf, "--trace-limit", "x"}, "--trace-limit"},
        {{"run", elf, "--run-for", "0"}, "--run-for"},
        {{"run", elf, "--run-for"}, "--run-for"},
        {{"run", elf, "extra"}, "unexpected argument"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{sim()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto r = runCommand(argv);
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        EXPECT_EQ(r.status, 2) << joined;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << joined << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << joined << ": " << r.err;
        EXPECT_EQ(r.err.rfind("vesko-sim: ", 0), 0u) << r.err;
    }
}

TEST_F(Command, HelpListsTheOptions) {
    // Asked-for help is no error: it goes to standard output with status 0, while bad input gives
    // a line on standard error and status 2.
    auto r = runCommand({sim(), "--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* option : {"--serial-out", "--serial-in", "--time-limit", "--run-for", "--report", "--panel", "--trace",
                               "--trace-limit", "--no-skip"}) {
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    }
}

}  // namespace

namespace {

class ImageFormats : public ::testing::TestWithParam<const char*> {};

TEST_P(ImageFormats, HexAndElfOfAnImageRunAlike) {
    std::string elf = testsupport::imagePath(GetParam());
    // This class has no SetUp of its own, so the test checks for the simulator here; the image may
    // be absent too.
    if (sim().empty() || elf.empty() || !std::ifstream(elf)) GTEST_SKIP() << "no image " << GetParam();
    // Drops the four characters of .elf, so the HEX file is looked for beside the ELF file under
    // the same name.
    std::string hex = elf.substr(0, elf.size() - 4) + ".hex";
    auto a = runCommand({sim(), "run", elf, "--report"});
    auto b = runCommand({sim(), "run", hex, "--report"});
    EXPECT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(a.err, b.err);
}

INSTANTIATE_TEST_SUITE_P(Images, ImageFormats, ::testing::Values("Vesko_part0", "Vesko_part2", "Vesko_part3"));

}  // namespace
