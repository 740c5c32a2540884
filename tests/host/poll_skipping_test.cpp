// Poll skipping in the host build: reads of a status register that cannot
// change before the board's next event are not made, and nothing else may
// change. In process: loops of one to several reads (of one register or two)
// end at the same board time and in the same place as without skipping, also
// with a timer interrupt taken while they poll. As processes: every program
// of the build produces the same serial bytes, serial and SPI logs, waveforms,
// report and exit status with skipping as with VESKO_HOST_NO_SKIP=1.
#include <gtest/gtest.h>

#include <pic32mx.h>
#include <regs/interrupt_sources.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../../runtime/include/vesko_interrupt.h"  // not the folder: its C library headers are the firmware's
#include "host_interrupts.h"
#include "program_runner.h"
#include "sim/board.h"
#include "sim/host_session.h"

namespace {

constexpr uint32_t kTrmt = 1u << 8;
constexpr uint32_t kT1Bit = 1u << 4;  // IFS0/IEC0: Timer1

// Sends one byte on UART1 (BRG `brg`), then polls TRMT in a loop whose pass
// reads U1STA `reads` times, each read a call of its own, as firmware that
// reads the register in several places (and with `spiToo` SPI2STAT as well).
// Read `tested` of the pass (from 0; -1: every read) ends the loop when it
// sees the line idle; the others read and go on. Returns the read that did.
int sendAndPoll(uint32_t brg, int reads, int tested, bool spiToo) {
    U1BRG = brg;
    U1MODE = 0x8000;
    U1STASET = 0x400;
    U1TXREG = 'x';
    auto ends = [tested](int read, uint32_t sta) { return (tested < 0 || tested == read) && (sta & kTrmt); };
    for (;;) {
        if (ends(0, U1STA)) return 0;
        if (reads >= 2 && ends(1, U1STA)) return 1;
        if (reads >= 3 && ends(2, U1STA)) return 2;
        if (reads >= 4 && ends(3, U1STA)) return 3;
        if (reads >= 5 && ends(4, U1STA)) return 4;
        if (spiToo) (void)static_cast<uint32_t>(SPI2STAT);
    }
}

struct PollRun {
    int endedAt = -1;      // the read of the pass that saw TRMT
    sim::Cycles end = 0;   // board time then
    uint64_t skipped = 0;  // reads skipped
    std::vector<sim::Cycles> interrupts;  // board times Timer1's handler ran
    std::string serial;
};

std::vector<sim::Cycles>* interruptTimes = nullptr;
sim::Board* interruptBoard = nullptr;

void onTimer1() {
    interruptTimes->push_back(interruptBoard->clock.now());
    IFS0CLR = kT1Bit;
}

PollRun poll(bool skipping, uint32_t brg, int reads, int tested, bool spiToo, bool timer) {
    sim::Board board;
    sim::host::ScopedBoard attached{board};
    sim::host::clearHandlers();
    sim::host::setPollSkipping(skipping);
    PollRun run;
    interruptTimes = &run.interrupts;
    interruptBoard = &board;
    if (timer) {
        INTCONSET = 0x1000;  // multi-vector mode
        INT_SetHandler(pic32::VECTOR_TIMER_1, 3, 0, onTimer1);
        PR1 = 999;  // 1000 PBCLK: 4000 board cycles, not a multiple of a frame
        IEC0SET = kT1Bit;
        T1CON = 0x8000;
        CPU_EnableInterrupts();
    }
    const uint64_t before = sim::host::skippedPollReads();
    run.endedAt = sendAndPoll(brg, reads, tested, spiToo);
    run.end = board.clock.now();
    run.skipped = sim::host::skippedPollReads() - before;
    for (const sim::SerialFrame& f : board.uart1.transmitted()) run.serial += static_cast<char>(f.value);
    sim::host::clearHandlers();
    sim::host::setPollSkipping(true);
    return run;
}

TEST(PollSkipping, APollLoopEndsAtTheSameBoardTimeAndReadAsWithoutSkipping) {
    const struct {
        const char* what;
        uint32_t brg;
        int reads, tested;
        bool spiToo, timer;
    } cases[] = {
        {"one read a pass", 10, 1, -1, false, false},
        {"two reads a pass, both tested", 10, 2, -1, false, false},
        {"two reads a pass, the first tested", 10, 2, 0, false, false},
        {"two reads a pass, the second tested", 11, 2, 1, false, false},
        {"three reads a pass, the middle one tested", 10, 3, 1, false, false},
        {"three reads a pass, the last tested", 12, 3, 2, false, false},
        {"four reads a pass, the first tested", 255, 4, 0, false, false},
        {"a read of UART1 and one of SPI2 a pass", 10, 1, -1, true, false},
        {"two reads of UART1 and one of SPI2 a pass", 13, 2, 0, true, false},
        {"one read a pass, Timer1 interrupting", 255, 1, -1, false, true},
        {"three reads a pass, the last tested, Timer1 interrupting", 255, 3, 2, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PollRun exact = poll(false, c.brg, c.reads, c.tested, c.spiToo, c.timer);
        const PollRun skipped = poll(true, c.brg, c.reads, c.tested, c.spiToo, c.timer);
        EXPECT_EQ(exact.skipped, 0u);
        EXPECT_GT(skipped.skipped, 1000u);  // a frame at BRG 10 is 1760 reads' time
        EXPECT_EQ(skipped.end, exact.end);
        EXPECT_EQ(skipped.endedAt, exact.endedAt);
        EXPECT_EQ(skipped.interrupts, exact.interrupts);
        EXPECT_EQ(skipped.serial, "x");
        if (c.timer) EXPECT_GT(exact.interrupts.size(), 10u);
    }
}

TEST(PollSkipping, ALoopLongerThanTheSkippingRecognisesIsPolledReadByRead) {
    const PollRun exact = poll(false, 10, 5, -1, false, false);
    const PollRun run = poll(true, 10, 5, -1, false, false);
    EXPECT_EQ(run.skipped, 0u);
    EXPECT_EQ(run.end, exact.end);
    EXPECT_EQ(run.endedAt, exact.endedAt);
}

// --- Whole programs, as processes -----------------------------------------------------------------

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// What one run leaves behind. `errors` is standard error without the
// report's line of register accesses, which is split into `accesses`.
struct Outputs {
    int status = -1;
    std::string serial, errors, serialLog, spiLog, vcd, panel;
    struct {
        uint64_t readsMade = 0, readsSkipped = 0, writes = 0;
    } accesses;
    bool accessesReported = false;
};

Outputs splitReport(Outputs o) {
    std::istringstream lines(o.errors);
    std::string rest;
    for (std::string line; std::getline(lines, line);) {
        unsigned long long made = 0, skipped = 0, writes = 0;
        if (std::sscanf(line.c_str(), "register reads: %llu made, %llu skipped; register writes: %llu", &made,
                        &skipped, &writes) == 3) {
            o.accesses = {made, skipped, writes};
            o.accessesReported = true;
            continue;
        }
        rest += line + "\n";
    }
    o.errors = rest;
    return o;
}

// `input` arrives on UART1 (--serial-in).
Outputs runOnce(const std::string& program, bool skipping, const std::vector<std::string>& args,
                const std::string& input) {
    const std::string base = testsupport::scratchDir() + "/" + program;
    std::vector<std::string> argv = {"/usr/bin/env", std::string("VESKO_HOST_NO_SKIP=") + (skipping ? "0" : "1"),
                                     testsupport::hostExecutable(program), "--report", "--serial-log",
                                     base + ".serial", "--spi-log", base + ".spi", "--vcd", base + ".vcd",
                                     "--panel", base + ".png"};
    argv.insert(argv.end(), args.begin(), args.end());
    if (!input.empty()) {
        // A file, not a pipe: a stream's bytes arrive when the host has them,
        // which no two runs need to agree on.
        std::ofstream(base + ".in", std::ios::binary) << input;
        argv.insert(argv.end(), {"--serial-in", base + ".in"});
    }
    for (const char* suffix : {".serial", ".spi", ".vcd", ".png"}) std::remove((base + suffix).c_str());
    testsupport::CommandResult c = testsupport::runCommand(argv);
    Outputs o;
    o.status = c.status;
    o.serial = c.out;
    o.errors = c.err;
    o.serialLog = readFile(base + ".serial");
    o.spiLog = readFile(base + ".spi");
    o.vcd = readFile(base + ".vcd");
    o.panel = readFile(base + ".png");
    return splitReport(o);
}

// Every program the build makes, with what it needs to get going: input
// for those that read, and an end for those that never halt. The programs of
// the build's list (its first column) that the table does not name run with
// no input for 0.3 s of board time.
struct ProgramCase {
    std::string name;
    std::vector<std::string> args;
    std::string input;
};
const std::vector<ProgramCase>& programCases() {
    static const std::vector<std::string> kRunFor = {"--run-for", "0.3"};
    static const std::vector<std::string> kStdin = {"--run-for", "1"};
    static const std::vector<ProgramCase> cases = [] {
    std::vector<ProgramCase> cases = {
        {"Vesko_part0", kRunFor, ""},
        {"Vesko_part0_console", kRunFor, ""},
        {"Vesko_part1", kRunFor, ""},
        {"Vesko_part1_console", kRunFor, ""},
        {"Vesko_part1_at_173649", kRunFor, ""},
        {"Vesko_part1_at_163052_console", kRunFor, ""},
        {"Vesko_part1_seeded", kStdin, "4711\r"},
        {"Vesko_part1_seeded_console", kStdin, "12\r"},
        {"Vesko_part2", kRunFor, ""},
        {"Vesko_part2_console", kRunFor, ""},
        {"Vesko_part3", kRunFor, ""},
        {"Vesko_clock", {"--run-for", "1.2"}, ""},
        {"Vesko_lineedit", kStdin, "hello\rwor\x7Fld, again\r\r"},
        {"Vesko_test_answer", kStdin, "Vesko\r"},
        {"Vesko_test_forever", {"--run-for", "0.05"}, ""},
        {"Vesko_test_serial_again", kRunFor, ""},
        {"Vesko_test_read_numbers", kStdin, "Ana\n12 ff word!\n"},
        {"Vesko_bench_tick", {"--run-for", "0.2"}, ""},
        {"Vesko_bench_format", kRunFor, ""},
    };
    std::ifstream list(VESKO_BUILD_PROGRAMS);
    for (std::string line; std::getline(list, line);) {
        if (line.empty() || line[0] == '#') continue;
        const std::string name = line.substr(0, line.find('\t'));
        bool named = false;
        for (const ProgramCase& c : cases) named = named || c.name == name;
        if (!named) cases.push_back({name, kRunFor, ""});
    }
    return cases;
    }();
    return cases;
}

void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.name; }

class ProgramWithSkipping : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(ProgramWithSkipping, ProducesWhatItProducesWithoutSkipping) {
    const ProgramCase& c = GetParam();
    if (!std::ifstream(testsupport::hostExecutable(c.name))) GTEST_SKIP() << c.name << " is not built";
#if defined(__SANITIZE_ADDRESS__)
    // A program that faults on purpose is AddressSanitizer's to report in
    // the sanitizer build, with addresses that differ from run to run.
    if (std::string(c.name).find("null_write") != std::string::npos ||
        std::string(c.name).find("wild_read") != std::string::npos)
        GTEST_SKIP() << c.name << " faults on purpose: AddressSanitizer reports it";
#endif
    const Outputs exact = runOnce(c.name, false, c.args, c.input);
    const Outputs skipped = runOnce(c.name, true, c.args, c.input);
    ASSERT_LT(exact.status, 128) << exact.errors;  // ended, not killed
    EXPECT_EQ(skipped.status, exact.status);
    EXPECT_EQ(skipped.serial, exact.serial);
    EXPECT_EQ(skipped.errors, exact.errors);  // the report: board time, bytes sent, warnings
    EXPECT_EQ(skipped.serialLog, exact.serialLog);
    EXPECT_EQ(skipped.spiLog, exact.spiLog);
    EXPECT_TRUE(skipped.vcd == exact.vcd) << "the waveforms differ";
    EXPECT_TRUE(skipped.panel == exact.panel) << "the panel pictures differ";
    // Every read skipped is one the exact run makes, and nothing else differs.
    if (exact.status != 4 && exact.status < 128) {  // a fault's report has no counts
        ASSERT_TRUE(exact.accessesReported && skipped.accessesReported) << exact.errors;
        EXPECT_EQ(exact.accesses.readsSkipped, 0u);
        EXPECT_EQ(skipped.accesses.readsMade + skipped.accesses.readsSkipped, exact.accesses.readsMade);
        EXPECT_EQ(skipped.accesses.writes, exact.accesses.writes);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryProgram, ProgramWithSkipping, ::testing::ValuesIn(programCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
