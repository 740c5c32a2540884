// The core's two engines against each other: the same image run with
// Engine::Interpret (the reference) and with Engine::Translate must leave
// the same registers (both sets, HI/LO, the PC pair, coprocessor 0) at every
// stop, the same memories, cycle, instruction and exception counts, and the
// same serial output, serial log, SPI log, waveforms and warnings, written
// by the runner as vesko-sim writes them. The inputs: every image of the
// build's list, the qemu differential sequences, and random programs from a
// fixed seed (in flash and in RAM) that reach everything a block can meet:
// faults in delay slots, traps, an interrupt amid a run, stores into their
// own code, new flash wait states, peripheral registers, stops inside a
// block. The translating run must have run translated blocks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "asm_program.h"
#include "iss/debug_target.h"
#include "iss/image.h"
#include "iss/machine.h"
#include "program_runner.h"
#include "qemu_sequences.h"
#include "regs/addresses.h"
#include "sim/run.h"

namespace {

using iss::Engine;

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Standard error out of the way while it lives: the runner's summary of the
// warnings (which the test compares instead).
class QuietStderr {
public:
    QuietStderr() : saved_(::dup(2)) {
        std::fflush(stderr);
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        ::close(null);
    }
    ~QuietStderr() {
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_;
};

// --- one run, and what it left ---

struct Settings {
    bool skip = true;
    uint64_t limit = 0;             // board-time limit, in cycles
    uint64_t slice = UINT64_MAX;    // run() in slices of this many cycles, as vesko-sim does
    std::vector<uint64_t> stops;    // limits to stop at on the way (ascending), the state noted at each
    std::string serialIn;           // a file for UART1 to receive, or none
    std::optional<uint32_t> entry;  // written to RAM word 0 after loading (the random programs' boot code reads it)
    // Blocks translated after a few runs (the core's own threshold is for
    // long runs): the programs here run translated and interpreted alike.
    std::optional<uint32_t> translateAfterRuns = 4;
    std::optional<size_t> translationBufferBytes;
    // Parts rendered from the first translation, or from this many
    // translated blocks on (the translations dropped then and made again).
    uint64_t partsAfterBlocks = 0;
};

// The core where run() returned: architectural state and counts, with
// curPc (the instruction last executing) and delayPc (a stop may fall
// between a branch and its delay slot).
std::string describeCore(const iss::Cpu& c, iss::Cpu::Stop stop, uint64_t boardNow) {
    std::ostringstream s;
    s << std::hex << "stop " << static_cast<int>(stop) << " cycles " << c.cycles << " instructions " << c.instructions
      << " skipped " << c.skippedInstructions << " exceptions " << c.exceptionsTaken << " interrupts "
      << c.interruptsTaken << " board " << boardNow << " curPc " << c.curPc << " pc " << c.pc << " npc " << c.npc
      << " delayPc " << c.delayPc
      << " ll " << c.llBit << " hi " << c.hi << " lo " << c.lo << "\n r";
    for (unsigned n = 0; n < 32; ++n) s << " " << c.r[n];
    s << "\n other";
    for (unsigned n = 0; n < 32; ++n) s << " " << c.otherSet[n];
    const iss::Cp0& p = c.cp0;
    s << "\n status " << p.status << " intctl " << p.intCtl << " srsctl " << p.srsCtl << " cause " << p.cause << " epc "
      << p.epc << " prid " << p.prid << " ebase " << p.ebase << " config " << p.config[0] << " " << p.config[1] << " "
      << p.config[2] << " " << p.config[3] << " debug " << p.debug << " depc " << p.depc << " errorepc " << p.errorEpc
      << " badvaddr " << p.badVAddr << " compare " << p.compare << " hwrena " << p.hwrEna << " desave " << p.desave
      << " countbias " << p.countBias << " count " << c.count();
    return s.str();
}

std::string describeFault(const iss::Cpu& c) {
    if (!c.firstFault) return c.stuckInVector ? "stuck in a vector" : "no fault";
    const iss::Cpu::Fault& f = *c.firstFault;
    std::ostringstream s;
    s << std::hex << "fault pc " << f.pc << " word " << f.word << " code " << f.code << " badvaddr " << f.badVAddr
      << " cop " << f.coprocessor << " fetched " << f.fetched << " slot " << f.delaySlot << " hi " << f.hi << " lo "
      << f.lo << " r";
    for (unsigned n = 0; n < 32; ++n) s << " " << f.regs[n];
    if (c.stuckInVector) s << " stuck in a vector";
    return s.str();
}

struct Outcome {
    std::vector<std::string> stops;    // describeCore at each stop on the way and at the end
    std::vector<uint64_t> stopCycles;  // the cycle count there
    std::string fault;
    std::vector<uint8_t> ram, programFlash, bootFlash;
    std::string serial, serialLog, spiLog, vcd, warnings;
    int status = -1;
    uint64_t translatedBlocks = 0;
    uint64_t translationFlushes = 0;
    uint64_t translationsMade = 0;
    bool halted = false;
    uint64_t exceptions = 0, interrupts = 0;
};

uint64_t ahead(uint64_t from, uint64_t by) { return by > UINT64_MAX - from ? UINT64_MAX : from + by; }

// Runs `image` from reset as vesko-sim does (RAM filled with its power-up
// pattern, sim::Run writing the logs), on `engine`.
Outcome runOn(Engine engine, const iss::Image& image, const Settings& s) {
    static int counter = 0;
    const std::string base = testsupport::scratchDir() + "/engine-" + std::to_string(++counter);
    sim::RunOptions options;
    options.serialOut = base + ".out";
    options.serialLog = base + ".serial.log";
    options.spiLog = base + ".spi.log";
    options.vcd = base + ".vcd";
    if (!s.serialIn.empty()) options.serialIn = s.serialIn;
    Outcome o;
    sim::Run run("engine-diff", options);
    if (auto error = run.open()) {
        ADD_FAILURE() << *error;
        return o;
    }
    // Warnings are compared, not shown (the random programs raise many).
    run.board().onWarning = nullptr;
    iss::Machine machine(run.board());
    std::fill(machine.ram.begin(), machine.ram.end(), 0xA5);
    if (auto error = machine.load(image)) {
        ADD_FAILURE() << *error;
        return o;
    }
    if (s.entry) {
        for (unsigned i = 0; i < 4; ++i) machine.ram[i] = static_cast<uint8_t>(*s.entry >> (8 * i));
    }
    iss::Cpu& cpu = machine.cpu;
    cpu.engine = engine;
    if (s.translateAfterRuns) cpu.translateAfterRuns = *s.translateAfterRuns;
    if (s.translationBufferBytes) cpu.translationBufferBytes = *s.translationBufferBytes;
    cpu.partsAfterBlocks = s.partsAfterBlocks;
    cpu.skipLoops = s.skip;
    std::vector<uint64_t> targets = s.stops;
    targets.push_back(s.limit);
    iss::Cpu::Stop stop = iss::Cpu::Stop::TimeLimit;
    for (uint64_t target : targets) {
        do {
            stop = cpu.run(std::min(target, ahead(cpu.cycles, s.slice)));
        } while (stop != iss::Cpu::Stop::Halted && cpu.cycles < target);
        o.stops.push_back(describeCore(cpu, stop, run.board().clock.now()));
        o.stopCycles.push_back(cpu.cycles);
        if (stop == iss::Cpu::Stop::Halted) break;
    }
    o.fault = describeFault(cpu);
    o.halted = stop == iss::Cpu::Stop::Halted;
    o.exceptions = cpu.exceptionsTaken;
    o.interrupts = cpu.interruptsTaken;
    o.translatedBlocks = cpu.translatedBlocks;
    o.translationFlushes = cpu.translationFlushes;
    o.translationsMade = cpu.translationsMade;
    {
        QuietStderr quiet;
        o.status = run.finish(stop == iss::Cpu::Stop::Halted ? sim::kExitHalted : sim::kExitTimeLimit);
    }
    std::ostringstream w;
    for (const sim::Warning& warning : run.board().warnings()) w << sim::formatWarning(warning) << "\n";
    w << run.board().warningCount() << " warnings\n";
    o.warnings = w.str();
    o.ram = machine.ram;
    o.programFlash = machine.programFlash;
    o.bootFlash = machine.bootFlash;
    o.serial = readAll(options.serialOut);
    o.serialLog = readAll(*options.serialLog);
    o.spiLog = readAll(*options.spiLog);
    o.vcd = readAll(*options.vcd);
    for (const std::string& file : {options.serialOut, *options.serialLog, *options.spiLog, *options.vcd}) {
        std::remove(file.c_str());
    }
    return o;
}

// The first place two texts differ, by line, or "".
std::string textDifference(const std::string& a, const std::string& b) {
    if (a == b) return "";
    std::istringstream la(a), lb(b);
    std::string x, y;
    for (size_t line = 1;; ++line) {
        bool more = static_cast<bool>(std::getline(la, x)), moreB = static_cast<bool>(std::getline(lb, y));
        if (!more && !moreB) return "they differ in their final newline";
        if (x != y || more != moreB) {
            return "line " + std::to_string(line) + ":\n  interpreted: " + (more ? x : "(ends)") +
                   "\n  translated:  " + (moreB ? y : "(ends)");
        }
    }
}

std::string bytesDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    auto [i, j] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    if (i == a.end() && j == b.end()) return "";
    char buf[96];
    std::snprintf(buf, sizeof buf, "byte 0x%zx: interpreted %02x, translated %02x", static_cast<size_t>(i - a.begin()),
                  i == a.end() ? 0u : *i, j == b.end() ? 0u : *j);
    return buf;
}

// Every difference between the two outcomes, one per line ("" when none).
std::string differences(const Outcome& interpreted, const Outcome& translated) {
    std::string out;
    auto note = [&out](const char* what, const std::string& d) {
        if (!d.empty()) out += std::string(what) + ": " + d + "\n";
    };
    size_t stops = std::min(interpreted.stops.size(), translated.stops.size());
    for (size_t i = 0; i < stops; ++i) {
        if (interpreted.stops[i] != translated.stops[i]) {
            note(("the core at stop " + std::to_string(i)).c_str(),
                 "\n" + interpreted.stops[i] + "\n  translated:\n" + translated.stops[i]);
            break;
        }
    }
    if (interpreted.stops.size() != translated.stops.size()) {
        note("stops", std::to_string(interpreted.stops.size()) + " and " + std::to_string(translated.stops.size()));
    }
    note("fault", textDifference(interpreted.fault, translated.fault));
    note("RAM", bytesDifference(interpreted.ram, translated.ram));
    note("program flash", bytesDifference(interpreted.programFlash, translated.programFlash));
    note("boot flash", bytesDifference(interpreted.bootFlash, translated.bootFlash));
    note("serial output", textDifference(interpreted.serial, translated.serial));
    note("serial log", textDifference(interpreted.serialLog, translated.serialLog));
    note("SPI log", textDifference(interpreted.spiLog, translated.spiLog));
    note("waveforms", textDifference(interpreted.vcd, translated.vcd));
    note("warnings", textDifference(interpreted.warnings, translated.warnings));
    if (interpreted.status != translated.status) {
        note("status", std::to_string(interpreted.status) + " and " + std::to_string(translated.status));
    }
    return out;
}

struct Pair {
    Outcome interpreted, translated;
};

// Runs `image` on both engines and expects the same of them; the
// interpreter runs no translated block.
Pair expectSameOnBothEngines(const iss::Image& image, const Settings& s, const std::string& what,
                             const std::string& source = "") {
    Pair p{runOn(Engine::Interpret, image, s), runOn(Engine::Translate, image, s)};
    EXPECT_EQ(differences(p.interpreted, p.translated), "") << what << (source.empty() ? "" : "\n" + source);
    EXPECT_EQ(p.interpreted.translatedBlocks, 0u) << what;
    return p;
}

// The translating runs of a test ran translated code, where this host has
// the translator (elsewhere Translate interprets).
void expectTranslated(uint64_t translatedBlocks, const std::string& what) {
    if (iss::translatorAvailable()) EXPECT_GT(translatedBlocks, 0u) << what << ": the translator ran no block";
}

// The same program under the debugger target, as the gdb server drives it
// (with a write and a read watchpoint on kWatchedBytes of RAM data each):
// continued from stop to
// stop, each fault and watched access one, to the halt or the limit (at
// most kDebuggerStops stops). Each stop: its kind, signal or watchpoint,
// and the core as the debugger is shown it.
constexpr int kDebuggerStops = 300;
constexpr uint32_t kWatchedBytes = 0x100;
struct DebuggerOutcome {
    std::string stops;
    std::vector<uint8_t> ram;
    uint64_t translatedBlocks = 0;
};

DebuggerOutcome runUnderDebuggerOn(Engine engine, const iss::Image& image, const Settings& s, uint32_t watched) {
    DebuggerOutcome o;
    sim::Board board;
    iss::Machine machine(board);
    std::fill(machine.ram.begin(), machine.ram.end(), 0xA5);
    if (auto error = machine.load(image)) {
        ADD_FAILURE() << *error;
        return o;
    }
    if (s.entry) {
        for (unsigned i = 0; i < 4; ++i) machine.ram[i] = static_cast<uint8_t>(*s.entry >> (8 * i));
    }
    machine.cpu.engine = engine;
    if (s.translateAfterRuns) machine.cpu.translateAfterRuns = *s.translateAfterRuns;
    machine.cpu.partsAfterBlocks = s.partsAfterBlocks;
    machine.cpu.skipLoops = s.skip;
    iss::MachineDebugTarget target(machine, s.limit);
    EXPECT_TRUE(target.setWatchpoint(2, watched, kWatchedBytes));
    EXPECT_TRUE(target.setWatchpoint(3, watched + kWatchedBytes, kWatchedBytes));
    std::ostringstream stops;
    for (int n = 0; n < kDebuggerStops; ++n) {
        sim::DebugTarget::Stop stop = target.resume({}, [] { return false; });
        stops << "stop " << static_cast<int>(stop) << " signal " << target.faultSignal() << " watch "
              << target.lastWatch().kind << " " << target.lastWatch().address << "\n"
              << describeCore(machine.cpu, target.lastStop(), board.clock.now()) << "\n";
        if (stop == sim::DebugTarget::Stop::Halted || stop == sim::DebugTarget::Stop::TimeLimit) break;
    }
    o.stops = stops.str();
    o.ram = machine.ram;
    o.translatedBlocks = machine.cpu.translatedBlocks;
    return o;
}

// Under the debugger both engines stop alike; the interpreter runs no translated block.
uint64_t expectSameUnderTheDebugger(const iss::Image& image, const Settings& s, uint32_t watched,
                                    const std::string& what, const std::string& source) {
    DebuggerOutcome interpreted = runUnderDebuggerOn(Engine::Interpret, image, s, watched);
    DebuggerOutcome translated = runUnderDebuggerOn(Engine::Translate, image, s, watched);
    std::string d = textDifference(interpreted.stops, translated.stops);
    if (std::string m = bytesDifference(interpreted.ram, translated.ram); !m.empty()) d += "\nRAM: " + m;
    EXPECT_EQ(d, "") << what << "\n" << source;
    EXPECT_EQ(interpreted.translatedBlocks, 0u) << what;
    return translated.translatedBlocks;
}

iss::Image readImageOrFail(const std::string& path) {
    iss::Image image;
    if (auto error = iss::readImage(path, image)) ADD_FAILURE() << path << ": " << *error;
    return image;
}

constexpr uint64_t kCyclesPerSecond = sim::kSysClockHz;

// A small program's run: a hundredth of a second of board time, every block
// translated at its first run.
Settings translatedFromTheFirstRun() {
    Settings s;
    s.limit = kCyclesPerSecond / 100;
    s.translateAfterRuns = 1;
    return s;
}

// --- every image of the build's list ---

// A program (its body laid out as isstest::assemble lays it out), assembled
// and read; a failure to assemble is reported there, and leaves no image.
iss::Image assembledImage(const std::string& name, const std::string& body) {
    std::string elf = isstest::assemble(name, body);
    return elf.empty() ? iss::Image{} : readImageOrFail(elf);
}

std::vector<std::string> imagePrograms() {
    std::vector<std::string> names;
    for (const testsupport::ListedProgram& p : testsupport::programList()) {
        if (!p.image.empty()) names.push_back(p.name);
    }
    return names;
}

class ImageOnBothEngines : public ::testing::TestWithParam<std::string> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ImageOnBothEngines);

// Three runs, each to the halt or a limit of board time: as vesko-sim runs
// it (loops skipped, a stop every 1 ms; 1 s), every loop run (stopping every
// 7919 cycles, inside blocks; 0.25 s), and with lines to read on the serial
// console (1 s). The test programs that never halt keep the core busy: the
// limits keep each case within a few seconds.
TEST_P(ImageOnBothEngines, LeavesTheSameBoardOnBothEngines) {
    const std::string path = testsupport::imagePath(GetParam());
    if (!std::ifstream(path)) GTEST_SKIP() << "no image " << path;
    iss::Image image = readImageOrFail(path);
    const std::string input = testsupport::scratchDir() + "/engine-input.txt";
    std::ofstream(input) << "12 -7 300\nhello, world\n\bab\x7f"
                            "c 42\n0\n";
    struct Run {
        const char* name;
        Settings settings;
    } runs[] = {
        {"as vesko-sim runs it", {.skip = true, .limit = kCyclesPerSecond, .slice = kCyclesPerSecond / 1000}},
        {"every loop run, stopping inside blocks", {.skip = false, .limit = kCyclesPerSecond / 4, .slice = 7919}},
        {"with serial input",
         {.skip = true, .limit = kCyclesPerSecond, .slice = kCyclesPerSecond / 1000, .serialIn = input}},
    };
    uint64_t translated = 0;
    for (const Run& r : runs)
        translated += expectSameOnBothEngines(image, r.settings, r.name).translated.translatedBlocks;
    expectTranslated(translated, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Listed, ImageOnBothEngines, ::testing::ValuesIn(imagePrograms()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// A small program run on both engines: alike, partly translated, and at
// its halt with no exception taken.
void expectAlikeToItsHalt(const iss::Image& image, const Settings& s, const std::string& what) {
    Pair p = expectSameOnBothEngines(image, s, what);
    expectTranslated(p.translated.translatedBlocks, what);
    EXPECT_TRUE(p.translated.halted) << what;
    EXPECT_EQ(p.translated.exceptions, 0u) << what;
}

// Divides rendered inline against the interpreter's: each case's HI, LO
// and the cycles its dividend's size costs, for the divider's edge cases
// (a zero divisor with either sign of dividend, INT32_MIN / -1, dividends of
// one to four significant bytes), each block translated at its first run;
// and a trap compare that is not taken, then one that is.
TEST(TranslatedDivides, MatchTheInterpreterAtEveryEdge) {
    struct Case {
        uint32_t a, b;
    } cases[] = {{7, 0},           {0xFFFFFFF9u, 0}, {0, 0},          {0x80000000u, 0xFFFFFFFFu}, {0x80000000u, 1},
                 {0xFFFFFFFFu, 7}, {0x7FFFFFFFu, 0xFFFFFFFFu},       {100, 7},   {0xFFFFFFFFu, 1}, {0x7F, 3},
                 {0x80, 3},        {0xFF7F, 0xFFFFFF80u},            {0x12345678u, 0x10}, {0xFF800000u, 0x1234}};
    std::string body;
    uint32_t at = 0xA0000100u;
    for (const Case& c : cases) {
        body += isstest::li(4, c.a) + isstest::li(5, c.b);
        for (const char* op : {"div", "divu"}) {
            body += std::string("    ") + op + " $zero, $4, $5\n    mfhi $6\n    mflo $7\n";
            body += isstest::li(8, at) + "    sw $6, 0($8)\n    sw $7, 4($8)\n";
            at += 8;
        }
    }
    body += "    li $4, 5\n    li $5, 6\n    teq $4, $5\n    tne $4, $4\n    tne $4, $5\n";
    iss::Image image = assembledImage("translated_divides", body);
    Settings s = translatedFromTheFirstRun();
    Pair p = expectSameOnBothEngines(image, s, "divides");
    expectTranslated(p.translated.translatedBlocks, "divides");
    EXPECT_EQ(p.translated.exceptions, 1u) << "the taken tne";
}

// Every block translated at its first run, into a buffer far smaller than
// the program's code: the buffer fills and starts again many times over (no
// translated code runs while it does), and nothing observable changes.
TEST(TranslationBuffer, StartingAgainWhenFullChangesNothing) {
    for (const char* name : {"Vesko_part3", "Vesko_clock"}) {
        std::string path = testsupport::imagePath(name);
        if (!std::ifstream(path)) GTEST_SKIP() << "no image " << path;
        iss::Image image = readImageOrFail(path);
        Settings s;
        s.limit = kCyclesPerSecond / 4;
        s.slice = kCyclesPerSecond / 1000;
        s.translateAfterRuns = 1;
        s.translationBufferBytes = 24 * 1024;
        Pair p = expectSameOnBothEngines(image, s, name);
        expectTranslated(p.translated.translatedBlocks, name);
        if (iss::translatorAvailable()) EXPECT_GT(p.translated.translationFlushes, 2u) << name;
    }
}

// A loop calling one function (f), then forty functions called once each,
// twice over, every block translated at its first run into a buffer far too
// small for them: it starts again several times, and the blocks of the
// second time round are translated again.
TEST(TranslationBuffer, StartingAgainTranslatesTheBlocksThatRunAfterItAgain) {
    std::string body = "    li $13, 2\n"
                       "outer:\n"
                       "    li $12, 20\n"
                       "inner:\n"
                       "    jal f\n"
                       "    nop\n"
                       "    addiu $12, $12, -1\n"
                       "    bne $12, $0, inner\n"
                       "    nop\n";
    std::string functions = "f:\n    addiu $2, $2, 1\n    jr $31\n    nop\n";
    constexpr int kFunctions = 40;  // the program has 2 * 40 blocks and a few
    for (int k = 0; k < kFunctions; ++k) {
        body += "    jal g" + std::to_string(k) + "\n    nop\n";
        functions += "g" + std::to_string(k) + ":\n    addiu $3, $3, " + std::to_string(k + 1) +
                     "\n    jr $31\n    xori $4, $4, " + std::to_string(k) + "\n";
    }
    body += "    addiu $13, $13, -1\n"
            "    bne $13, $0, outer\n"
            "    nop\n"
            "    b done\n"
            "    nop\n" +
            functions + "done:\n";
    iss::Image image = assembledImage("translation_buffer_again", body);
    Settings s = translatedFromTheFirstRun();
    s.translationBufferBytes = 16 * 1024;
    Pair p = expectSameOnBothEngines(image, s, "translated again");
    expectTranslated(p.translated.translatedBlocks, "translated again");
    EXPECT_TRUE(p.translated.halted);
    if (!iss::translatorAvailable()) return;
    EXPECT_GT(p.translated.translationFlushes, 2u);
    // Each block runs in both rounds: translated again in the second, made twice.
    EXPECT_GT(p.translated.translationsMade, 3u * kFunctions) << "the second time round ran interpreted";
}

// A block (A) that writes CHECON in its delay slot as it jumps to a block
// (B) of its own page translated before it, and so jumped to directly: from
// its fifth run on, A writes new flash wait states, which make the code of
// the page stale, and the jump has to see that what it found is stale and
// hand over to the interpreter, which decodes the page afresh. A runs once
// (its first write sets the wait states its next three keep), then B alone
// from W, then B after A.
TEST(TranslatedJumps, WithinAPageWhoseCodeWentStaleHandOverToTheInterpreter) {
    using pic32::map::PCACHE::bits::CHECON::PFMWS;
    std::string body = isstest::li(8, pic32::kCheconAddress) + isstest::li(13, PFMWS.place(1)) +
                       "    li $12, 8\n"
                       "    la $15, W\n"
                       "    b A\n"
                       "    nop\n"
                       "W:  b B\n"
                       "    nop\n"
                       "A:  addiu $18, $18, 1\n"
                       "    sltiu $19, $18, 5\n"
                       "    xori $19, $19, 1\n"
                       "    sllv $20, $13, $19\n"  // PFMWS 1, then 2 from the fifth run
                       "    b B\n"
                       "    sw $20, 0($8)\n"  // in the delay slot: in the body it would end the body
                       "B:  addiu $12, $12, -1\n"
                       "    addiu $14, $14, 1\n"
                       "    bne $12, $0, again\n"
                       "    nop\n"
                       "    beq $15, $17, done\n"  // the second round over: on to the halt
                       "    nop\n"
                       "    la $15, A\n"
                       "    move $17, $15\n"
                       "    li $12, 40\n"
                       "again:\n"
                       "    jr $15\n"
                       "    nop\n"
                       "done:\n";
    iss::Image image = assembledImage("translated_jumps_stale", body);
    Settings s;
    s.limit = kCyclesPerSecond / 100;
    expectAlikeToItsHalt(image, s, "stale jumps");
}

// Code that copies the program from its label S to its label E into RAM at
// 0xA0001000 (to run at 0x80001000, its cached address).
std::string copiedToRam() {
    return "    la $8, S\n"
           "    li $9, 0xA0001000\n"
           "    la $10, E\n"
           "    subu $10, $10, $8\n"
           "    srl $10, $10, 2\n"  // the words from S to E
           "copy:\n"
           "    lw $11, 0($8)\n"
           "    sw $11, 0($9)\n"
           "    addiu $8, $8, 4\n"
           "    addiu $10, $10, -1\n"
           "    bne $10, $0, copy\n"
           "    addiu $9, $9, 4\n";
}

// A block (A) in RAM that stores in its delay slot as it jumps to a block
// (B) of its own page: for four runs into a word nothing runs (D), by when
// B is translated and A's jump patched to it, then into B's first
// instruction, which becomes addiu $2, $2, 100. The jump has to see that
// the code it was patched to went stale and hand over to the interpreter.
TEST(TranslatedJumps, ToABlockADelaySlotRewroteHandOverToTheInterpreter) {
    std::string body = copiedToRam() +
                       "    la $9, S\n"
                       "    li $10, 0x80001000\n"
                       "    subu $10, $10, $9\n"  // flash to RAM
                       "    la $8, B\n"
                       "    addu $8, $8, $10\n"
                       "    la $24, D\n"
                       "    addu $24, $24, $10\n"
                       "    li $22, 0x24420064\n"  // addiu $2, $2, 100
                       "    li $12, 8\n"
                       "    li $25, 0x80001000\n"
                       "    jalr $25\n"
                       "    nop\n"
                       "    li $9, 4 * 1 + 4 * 100\n"  // B as it was for four runs, then as rewritten
                       "    tne $2, $9\n"
                       "    b done\n"
                       "    nop\n"
                       "S:\n"  // copied to 0x80001000
                       "A:  addiu $18, $18, 1\n"
                       "    sltiu $19, $18, 5\n"
                       "    move $23, $8\n"
                       "    movn $23, $24, $19\n"  // D for the first four runs, then B
                       "    b B\n"
                       "    sw $22, 0($23)\n"  // in the delay slot: in the body it would end the body
                       "B:  addiu $2, $2, 1\n"
                       "    addiu $12, $12, -1\n"
                       "    bne $12, $0, A\n"
                       "    nop\n"
                       "    jr $31\n"
                       "    nop\n"
                       "D:  .word 0\n"
                       "E:\n"
                       "done:\n";
    iss::Image image = assembledImage("translated_jumps_slot_store", body);
    expectAlikeToItsHalt(image, translatedFromTheFirstRun(), "rewritten by a delay slot");
}

// A loop in RAM (S) that branches to a routine (F) on the next page and
// back, both translated and the branches' slots patched to each other's far
// entries; then F's first instruction is overwritten from flash (its page's
// code goes stale, S's does not) and S runs again: its branch to F has to
// see that the translation it was patched to is stale, though nothing has
// called out since S was looked up. F then adds 100 a round, not 1.
TEST(TranslatedJumps, ToAnotherPageWhoseCodeWasRewrittenHandOverToTheInterpreter) {
    std::string body =
        copiedToRam() +
        "    li $25, 0x80001000\n"
        "    li $4, 20\n"
        "    jalr $25\n"
        "    nop\n"
        "    li $8, 0xA0002000\n"  // F, rewritten: addiu $2, $2, 100
        "    li $9, 0x24420064\n"
        "    sw $9, 0($8)\n"
        "    li $4, 20\n"
        "    jalr $25\n"
        "    nop\n"
        "    b done\n"
        "    nop\n"
        "S:  addiu $4, $4, -1\n"  // copied to 0x80001000
        "    beq $0, $0, F\n"
        "    nop\n"
        "back:\n"
        "    bne $4, $0, S\n"
        "    nop\n"
        "    jr $31\n"
        "    nop\n"
        "    .space 0x1000 - (. - S)\n"
        "F:  addiu $2, $2, 1\n"  // at 0x80002000
        "    beq $0, $0, back\n"
        "    nop\n"
        "E:\n"
        "done:\n";
    iss::Image image = assembledImage("translated_jumps_rewritten", body);
    Settings s;
    s.limit = kCyclesPerSecond / 100;
    expectAlikeToItsHalt(image, s, "rewritten page");
}

// --- the qemu differential sequences ---

// Each sequence run 50 times round (enough for its blocks to be translated)
// to its halt, with loops skipped, and stopped on the way at a few limits
// (most fall inside a block) with every loop run.
TEST(QemuSequencesOnBothEngines, LeaveTheSameRegistersAtEveryStop) {
    std::mt19937 rng(77);
    uint64_t translated = 0;
    for (const isstest::Sequence& sequence : isstest::qemuSequences()) {
        std::string body = "    li $16, 0xA0000100\n    li $24, 50\nround:\n" + sequence.code +
                           "    addiu $24, $24, -1\n    bnez $24, round\n    nop\n";
        iss::Image image = assembledImage("engine_" + sequence.name, body);
        Settings straight{.skip = true, .limit = 10'000'000};
        Pair p = expectSameOnBothEngines(image, straight, sequence.name);
        translated += p.translated.translatedBlocks;
        Settings stopping{.skip = false, .limit = 10'000'000};
        for (int i = 0; i < 6; ++i) stopping.stops.push_back(1 + rng() % p.interpreted.stopCycles.back());
        std::sort(stopping.stops.begin(), stopping.stops.end());
        translated += expectSameOnBothEngines(image, stopping, sequence.name + " stopping").translated.translatedBlocks;
    }
    expectTranslated(translated, "the sequences");
}

// --- random programs ---
//
// A batch of programs is one image: each program in a slot of its own (in
// program flash or in RAM, through KSEG0 or KSEG1), a boot stub that clears
// the handler's counts and jumps to the entry the test wrote at RAM word 0
// (Status: BEV only), and an
// exception handler at 0xBFC00380 that returns past a faulting instruction
// (and its branch, in a delay slot) with eret, counts exceptions at RAM
// word 1 (giving up, halted, after 5000) and interrupts at word 2, moves
// the core timer's match on, and at the fourth interrupt turns the timer
// interrupts off. Programs keep terminating: branches only go forward, loops count
// down from at most 4 (none nested, none branched into), the whole body
// runs one to three rounds or 30 to 80, and the halt `b .` ends it.
//
// Registers: $2..$15 are worked on; $16 points at RAM data (0x100..0xEFF),
// $17 at program flash, $18 and $21 at the peripheral registers, $19 counts
// a loop, $24 the rounds, $22/$23 a word stored into code, $20 sums what
// the stored words did, $25 holds a call's target, $31 the link; $26/$27
// are the handler's.

namespace sfr {
using namespace pic32::map;
constexpr uint32_t kLow = pic32::kSfrBase;  // $18
constexpr uint32_t kHigh = 0xBF880000u;     // $21: interrupt controller, prefetch cache, ports (low half 0)
constexpr uint32_t kU1Mode = UART1::kBase + UART1::kRegisters[UART1::MODE].offset;
constexpr uint32_t kU1Sta = UART1::kBase + UART1::kRegisters[UART1::STA].offset;
constexpr uint32_t kU1Tx = UART1::kBase + UART1::kRegisters[UART1::TXREG].offset;
constexpr uint32_t kU1Rx = UART1::kBase + UART1::kRegisters[UART1::RXREG].offset;
constexpr uint32_t kU1Brg = UART1::kBase + UART1::kRegisters[UART1::BRG].offset;
constexpr uint32_t kSpiCon = SPI2::kBase + SPI2::kRegisters[SPI2::CON].offset;
constexpr uint32_t kSpiStat = SPI2::kBase + SPI2::kRegisters[SPI2::STAT].offset;
constexpr uint32_t kSpiBuf = SPI2::kBase + SPI2::kRegisters[SPI2::BUF].offset;
constexpr uint32_t kSpiBrg = SPI2::kBase + SPI2::kRegisters[SPI2::BRG].offset;
constexpr uint32_t kT1Con = TIMER1::kBase + TIMER1::kRegisters[TIMER1::CON].offset;
constexpr uint32_t kTmr1 = TIMER1::kBase + TIMER1::kRegisters[TIMER1::TMR].offset;
constexpr uint32_t kPr1 = TIMER1::kBase + TIMER1::kRegisters[TIMER1::PR].offset;
constexpr uint32_t kTrisD = PORTD::kBase + PORTD::kRegisters[PORTD::TRIS].offset;
constexpr uint32_t kPortD = PORTD::kBase + PORTD::kRegisters[PORTD::PORT].offset;
constexpr uint32_t kLatD = PORTD::kBase + PORTD::kRegisters[PORTD::LAT].offset;
constexpr uint32_t kTrisF = PORTF::kBase + PORTF::kRegisters[PORTF::TRIS].offset;
constexpr uint32_t kLatF = PORTF::kBase + PORTF::kRegisters[PORTF::LAT].offset;
constexpr uint32_t kPortF = PORTF::kBase + PORTF::kRegisters[PORTF::PORT].offset;
constexpr uint32_t kTrisG = PORTG::kBase + PORTG::kRegisters[PORTG::TRIS].offset;
constexpr uint32_t kLatG = PORTG::kBase + PORTG::kRegisters[PORTG::LAT].offset;
constexpr uint32_t kSet = 8, kClr = 4;  // the SET and CLR companions
// The timer interrupts the programs use: the core timer's and Timer1's.
constexpr uint32_t kTimerIrqs = (1u << pic32::IRQ_CT) | (1u << pic32::IRQ_T1);

// `off(reg)` for a peripheral register, through $18 or $21.
std::string at(uint32_t address) {
    if (address - kLow < 0x8000u) return std::to_string(address - kLow) + "($18)";
    EXPECT_LT(address - kHigh, 0x8000u);
    return std::to_string(address - kHigh) + "($21)";
}
}  // namespace sfr

constexpr uint32_t kDataOffset = 0x100, kDataSize = 0xE00;  // RAM data, after the handler's words
// A routine in RAM outside every program's code, `addiu $20, $20, 1; jr $31;
// nop` at reset, whose first word the programs rewrite before they call it:
// stores from code that stays translated (its own page is not written)
// into code decoded before.
constexpr uint32_t kPatchOffset = 0xF00;
constexpr uint32_t kAddiu20 = 0x26940000u;  // addiu $20, $20, imm
constexpr unsigned kFlashSlots = 12, kRamSlots = 8;
constexpr uint32_t kFlashSlotBytes = 0x2000, kRamSlotBytes = 0x600, kRamCodeOffset = 0x1000;
constexpr unsigned kMaxExceptions = 5000;

// `text` with each {NAME} replaced by its value.
std::string fill(std::string text, const std::vector<std::pair<std::string, std::string>>& values) {
    for (const auto& [name, value] : values) {
        for (size_t at = text.find("{" + name + "}"); at != std::string::npos; at = text.find("{" + name + "}")) {
            text.replace(at, name.size() + 2, value);
        }
    }
    return text;
}

std::string bootAndHandler() {
    const char* const text = R"(    .section .boot, "ax"
    .globl _start
_start:
    lui $27, 0xA000
    sw $0, 4($27)
    sw $0, 8($27)
    li $26, {ADDIU1}
    sw $26, {PATCH}($27)
    li $26, 0x03E00008
    sw $26, {PATCH}+4($27)
    sw $0, {PATCH}+8($27)
    lw $26, 0($27)
    lui $27, 0x0040
    mtc0 $27, $12
    jr $26
    nop
    .org 0x380
    mfc0 $26, $13
    andi $26, $26, 0x7C
    beqz $26, 2f
    lui $27, 0xA000
    lw $26, 4($27)
    addiu $26, $26, 1
    sw $26, 4($27)
    sltiu $26, $26, {MAX}
    beqz $26, 9f
    nop
    mfc0 $26, $13
    bgez $26, 1f
    mfc0 $27, $14
    addiu $27, $27, 4
1:  addiu $27, $27, 4
    mtc0 $27, $14
    eret
2:  lw $26, 8($27)
    addiu $26, $26, 1
    sw $26, 8($27)
    sltiu $26, $26, 4
    lui $27, {HIGH}
    bnez $26, 3f
    li $26, {IRQS}
    sw $26, {IEC0CLR}($27)
3:  sw $26, {IFS0CLR}($27)
    mfc0 $26, $9
    addiu $26, $26, 77
    mtc0 $26, $11
    eret
9:  b 9b
    nop
)";
    return fill(text, {{"MAX", std::to_string(kMaxExceptions)},
                       {"ADDIU1", std::to_string(kAddiu20 | 1)},
                       {"PATCH", std::to_string(kPatchOffset)},
                       {"HIGH", std::to_string(sfr::kHigh >> 16)},
                       {"IRQS", std::to_string(sfr::kTimerIrqs)},
                       {"IEC0CLR", std::to_string(pic32::kIec0Address + sfr::kClr - sfr::kHigh)},
                       {"IFS0CLR", std::to_string(pic32::kIfs0Address + sfr::kClr - sfr::kHigh)}});
}

struct RandomProgram {
    std::string name, section, text;
    uint32_t entry = 0, phys = 0, slotBytes = 0;
    bool inRam = false;
    unsigned words = 0;
};

// Writes one program, counting its words (each line one instruction).
class ProgramWriter {
public:
    ProgramWriter(std::mt19937& rng, std::string prefix, bool inRam) : rng_(rng), p_(std::move(prefix)), ram_(inRam) {}

    std::string write(unsigned bodyWords) {
        prelude();
        // Rounds: a few (code run once or twice stays interpreted), or enough
        // for the translator to take the body's blocks over.
        emit("li $24, " + std::to_string(chance(50) ? 1 + pick(3) : 30 + pick(51)));  // one addiu
        label("round");
        while (words_ < bodyWords) item();
        flush();
        emit("addiu $24, $24, -1");
        emit("bnez $24, " + p_ + "round");
        emit("nop");
        label("halt");
        emit("b " + p_ + "halt");
        emit("nop");
        for (unsigned k = 0; k < subroutines_; ++k) subroutine(k);
        return o_.str();
    }
    unsigned words() const { return words_; }

private:
    std::mt19937& rng_;
    std::string p_;  // label prefix
    bool ram_;
    std::ostringstream o_;
    unsigned words_ = 0, labels_ = 0, subroutines_ = 0;
    bool uart_ = false, spi_ = false, interrupts_ = false;
    struct Pending {
        std::string text;  // a label, and the placeholder instruction stored into, if any
        int itemsLeft;
    };
    std::vector<Pending> pending_;
    std::vector<std::string> placeholders_;  // labels of code words already emitted that a store may change

    unsigned pick(size_t n) { return static_cast<unsigned>(rng_() % n); }
    bool chance(unsigned percent) { return pick(100) < percent; }
    std::string work() { return "$" + std::to_string(2 + pick(14)); }
    std::string fresh() { return p_ + "l" + std::to_string(labels_++); }
    void emit(const std::string& line) {
        o_ << "    " << line << "\n";
        ++words_;
    }
    void emitRaw(const std::string& lines, unsigned words) {
        o_ << lines;
        words_ += words;
    }
    void label(const std::string& name) { o_ << p_ << name << ":\n"; }
    void li(unsigned reg, uint32_t value) { emitRaw(isstest::li(reg, value), 2); }
    void la(unsigned reg, const std::string& name) {
        emit("lui $" + std::to_string(reg) + ", %hi(" + name + ")");
        emit("addiu $" + std::to_string(reg) + ", $" + std::to_string(reg) + ", %lo(" + name + ")");
    }
    void storePeripheral(uint32_t address, uint32_t value) {
        li(1, value);
        emit("sw $1, " + sfr::at(address));
    }

    void prelude() {
        li(16, (chance(50) ? 0xA0000000u : 0x80000000u) + kDataOffset);
        li(17, chance(50) ? 0xBD000000u : 0x9D000000u);
        li(18, sfr::kLow);
        li(21, sfr::kHigh);
        for (unsigned r = 2; r <= 15; ++r) {
            if (chance(50)) li(r, static_cast<uint32_t>(rng_()));
        }
        if (chance(50)) {
            li(1, static_cast<uint32_t>(rng_()));
            emit("mthi $1");
            emit("mtlo $2");
        }
        if (chance(25)) {  // KSEG0 cacheable: the prefetch cache serves it as PREFEN says
            emit("mfc0 $1, $16");
            emit("ori $1, $1, 7");
            emit("xori $1, $1, 4");
            emit("mtc0 $1, $16");
        }
        if (chance(50)) checon();
        if ((uart_ = chance(50))) {
            storePeripheral(sfr::kU1Brg, pick(4));
            storePeripheral(sfr::kU1Mode, pic32::map::UART1::bits::MODE::ON);
            storePeripheral(sfr::kU1Sta, pic32::map::UART1::bits::STA::UTXEN | pic32::map::UART1::bits::STA::URXEN);
        }
        if ((spi_ = chance(50))) {
            storePeripheral(sfr::kSpiBrg, pick(4));
            storePeripheral(sfr::kSpiCon, pic32::map::SPI2::bits::CON::ON | pic32::map::SPI2::bits::CON::MSTEN);
        }
        bool timer1 = chance(50);
        if (timer1) {
            storePeripheral(sfr::kPr1, 20 + pick(400));
            storePeripheral(sfr::kT1Con, pic32::map::TIMER1::bits::CON::ON);
        }
        if (chance(50)) {
            emit("sw $0, " + sfr::at(sfr::kTrisD));
            emit("sw $0, " + sfr::at(sfr::kTrisF));
            emit("sw $0, " + sfr::at(sfr::kTrisG));
        }
        uint32_t irqs = 0, ipc0 = 0, ipc1 = 0;
        if (chance(40)) {  // the core timer's match comes amid the program
            irqs |= 1u << pic32::IRQ_CT;
            ipc0 |= (1 + pick(7)) << pic32::interruptSource(pic32::IRQ_CT)->shift;
        }
        if (timer1 && chance(40)) {
            irqs |= 1u << pic32::IRQ_T1;
            ipc1 |= (1 + pick(7)) << pic32::interruptSource(pic32::IRQ_T1)->shift;
        }
        if ((interrupts_ = irqs != 0)) {
            storePeripheral(pic32::ipcAddress(0), ipc0);
            storePeripheral(pic32::ipcAddress(1), ipc1);
            emit("mtc0 $0, $9");
            li(1, 10 + pick(300));
            emit("mtc0 $1, $11");
            storePeripheral(pic32::kIec0Address + sfr::kSet, irqs);
            li(1, 0x00400001);  // Status: BEV, IE
            emit("mtc0 $1, $12");
        }
    }

    void checon() {
        using pic32::map::PCACHE::bits::CHECON::PFMWS;
        using pic32::map::PCACHE::bits::CHECON::PREFEN;
        storePeripheral(pic32::kCheconAddress, PFMWS.place(pick(8)) | PREFEN.place(pick(4)));
    }

    // One instruction that neither branches nor faults, on the working registers.
    std::string alu() {
        static const char* const kThree[] = {"addu", "subu", "and",  "or",    "xor", "nor",  "slt", "sltu",
                                             "sllv", "srlv", "srav", "rotrv", "mul", "movn", "movz"};
        static const char* const kTwo[] = {"clz", "clo", "seb", "seh", "wsbh"};
        static const char* const kShift[] = {"sll", "srl", "sra", "rotr"};
        static const char* const kImm[] = {"addiu", "slti", "sltiu", "andi", "ori", "xori"};
        switch (pick(6)) {
            case 0:
            case 1: return std::string(kThree[pick(std::size(kThree))]) + " " + work() + ", " + work() + ", " + work();
            case 2: return std::string(kTwo[pick(std::size(kTwo))]) + " " + work() + ", " + work();
            case 3:
                return std::string(kShift[pick(std::size(kShift))]) + " " + work() + ", " + work() + ", " +
                       std::to_string(pick(32));
            case 4: {
                unsigned i = pick(std::size(kImm));
                int imm =
                    i < 3 ? static_cast<int16_t>(rng_()) : static_cast<int>(rng_() & 0xFFFF);  // signed, then logical
                return std::string(kImm[i]) + " " + work() + ", " + work() + ", " + std::to_string(imm);
            }
            default: return "lui " + work() + ", " + std::to_string(rng_() & 0xFFFF);
        }
    }
    // A load or store of RAM data or flash (an unaligned one now and then: an address error).
    std::string memory() {
        static const char* const kLoads[] = {"lw", "lh", "lhu", "lb", "lbu", "lwl", "lwr", "ll"};
        static const char* const kStores[] = {"sw", "sh", "sb", "swl", "swr"};
        bool store = chance(40);
        std::string op = store ? kStores[pick(std::size(kStores))] : kLoads[pick(std::size(kLoads))];
        unsigned size = op == "lh" || op == "lhu" || op == "sh" ? 2 : op == "lb" || op == "lbu" || op == "sb" ? 1 : 4;
        bool pieces = op == "lwl" || op == "lwr" || op == "swl" || op == "swr";
        uint32_t offset = pick(kDataSize - 8) & ~(size - 1);
        if (!pieces && size > 1 && chance(12)) offset |= 1;
        if (pieces) offset = pick(kDataSize - 8);
        std::string base = "$16";
        if (!store && chance(30)) {  // program flash, with its wait states
            base = "$17";
            offset = pick(0x1000) & ~(size - 1);
        }
        return op + " " + work() + ", " + std::to_string(offset) + "(" + base + ")";
    }
    std::string simple() { return chance(75) ? alu() : memory(); }

    void hiLo() {
        static const char* const kMul[] = {"mult", "multu", "madd", "maddu", "msub", "msubu"};
        switch (pick(4)) {
            case 0: emit(std::string(kMul[pick(std::size(kMul))]) + " " + work() + ", " + work()); break;
            case 1: emit(std::string(chance(50) ? "div" : "divu") + " $zero, " + work() + ", " + work()); break;
            case 2: emit(std::string(chance(50) ? "mfhi " : "mflo ") + work()); break;
            default: emit(std::string(chance(50) ? "mthi " : "mtlo ") + work()); break;
        }
    }
    void exception() {
        static const char* const kTraps[] = {"teq", "tne", "tge", "tgeu", "tlt", "tltu"};
        static const char* const kTrapsImm[] = {"teqi", "tnei", "tgei", "tgeiu", "tlti", "tltiu"};
        switch (pick(6)) {
            case 0: emit("syscall"); break;
            case 1: emit("break"); break;
            case 2: emit(std::string(kTraps[pick(std::size(kTraps))]) + " " + work() + ", " + work()); break;
            case 3:
                emit(std::string(kTrapsImm[pick(std::size(kTrapsImm))]) + " " + work() + ", " +
                     std::to_string(static_cast<int16_t>(rng_()) % 4));
                break;
            case 4: emit(std::string(chance(50) ? "add " : "sub ") + work() + ", " + work() + ", " + work()); break;
            default:
                emit("addi " + work() + ", " + work() + ", " + std::to_string(static_cast<int16_t>(rng_())));
                break;
        }
    }
    void wildAccess() {  // through a working register: mostly a bus or address error
        emit(std::string(chance(50) ? "lw " : "sw ") + work() + ", " + std::to_string(pick(64) * 4) + "(" + work() +
             ")");
    }
    void peripheral() {
        using namespace sfr;
        struct Access {
            uint32_t address;
            bool write;
        };
        static const Access kAccesses[] = {
            {kU1Tx, true},    {kU1Sta, false},   {kU1Rx, false}, {kU1Mode, false}, {kSpiBuf, true},
            {kSpiBuf, false}, {kSpiStat, false}, {kTmr1, false}, {kTmr1, true},    {kLatD, true},
            {kPortD, false},  {kLatF, true},     {kLatG, true},  {kPortF, false},  {pic32::kIfs0Address, false},
        };
        const Access& a = kAccesses[pick(std::size(kAccesses))];
        emit(std::string(a.write ? "sw " : "lw ") + work() + ", " + at(a.address));
    }
    void coprocessor0() {
        switch (pick(6)) {
            case 0:
            case 1: emit("mfc0 " + work() + ", $9"); break;
            case 2: emit("mfc0 " + work() + ", $" + std::to_string(chance(50) ? 12 : 13)); break;
            case 3: emit("rdhwr " + work() + ", $2"); break;
            case 4: emit(std::string(chance(50) ? "di " : "ei ") + work()); break;
            default:
                if (interrupts_ && chance(20))
                    emit("wait");
                else
                    emit(chance(50) ? "ehb" : "sync");
                break;
        }
    }
    // A store of a new instruction into the program's own code: a word
    // still to come (this round), or one run already (the next round runs
    // it), decoded and perhaps translated before. In flash the store is
    // refused (the bus warns).
    void storeIntoCode() {
        if (!ram_ && chance(70)) return emit(alu());  // in flash mostly a warning: fewer of them
        std::string target;
        // addiu $20, $20, imm: $20, which nothing else writes, sums every
        // form of the instruction that ran.
        uint32_t word = kAddiu20 | (rng_() & 0x3FFFu);
        if (!placeholders_.empty() && chance(40)) {
            target = placeholders_[pick(static_cast<unsigned>(placeholders_.size()))];
        } else {
            target = fresh();
            pending_.push_back({target + ":\n    addiu $20, $20, 1\n", static_cast<int>(pick(4))});
        }
        la(22, target);
        storeNewWord(word);
    }
    // The immediate plus the rounds and loop passes to go: a new word each
    // time (the same word stored again would leave stale code unseen), at $22.
    void storeNewWord(uint32_t word) {
        li(23, word);
        emit("addu $23, $23, $24");
        emit("addu $23, $23, $19");
        emit("sw $23, 0($22)");
    }
    // The RAM routine rewritten and called (through KSEG0 or KSEG1 each).
    void patchAndCall() {
        li(22, (chance(50) ? 0xA0000000u : 0x80000000u) + kPatchOffset);
        storeNewWord(kAddiu20 | (rng_() & 0x3FFFu));
        li(25, (chance(50) ? 0xA0000000u : 0x80000000u) + kPatchOffset);
        emit("jalr $25");
        emit("nop");
    }

    // A forward branch over the next few items, its delay slot a simple
    // instruction (which may fault: the handler then skips the branch).
    void branch() {
        static const char* const kTwo[] = {"beq", "bne", "beql", "bnel"};
        static const char* const kOne[] = {"blez", "bgtz", "bltz", "bgez", "blezl", "bgtzl", "bltzl", "bgezl"};
        std::string target = fresh();
        switch (pick(3)) {
            case 0:
                emit(std::string(kTwo[pick(std::size(kTwo))]) + " " + work() + ", " + work() + ", " + target);
                break;
            case 1: emit(std::string(kOne[pick(std::size(kOne))]) + " " + work() + ", " + target); break;
            default: emit(chance(50) ? "b " + target : "j " + target); break;
        }
        emit(simple());
        pending_.push_back({target + ":\n", static_cast<int>(1 + pick(6))});
    }
    // A call of a subroutine (placed after the halt): jal, bal, a linking
    // conditional branch, or jalr.
    void call() {
        std::string sub = p_ + "sub" + std::to_string(subroutines_ < 3 ? subroutines_++ : pick(3));
        switch (pick(4)) {
            case 0: emit("jal " + sub); break;
            case 1: emit("bal " + sub); break;
            case 2: emit(std::string(chance(50) ? "bgezal " : "bltzal ") + work() + ", " + sub); break;
            default:
                la(25, sub);
                emit("jalr $25");
                break;
        }
        emit(simple());
    }
    void subroutine(unsigned k) {
        o_ << p_ << "sub" << k << ":\n";
        for (unsigned n = 1 + pick(4); n > 0; --n) emit(alu());
        emit("jr $31");
        emit(alu());
    }

    // A loop counting down from 1..4 over straight items, or a wait on a
    // peripheral's status that ends (a loop the skipper may jump over).
    void loop() {
        flush();
        std::string head = fresh();
        if ((uart_ || spi_) && chance(30)) {
            o_ << head << ":\n";
            if (uart_ && (!spi_ || chance(50))) {
                emit("lw $1, " + sfr::at(sfr::kU1Sta));
                emit("andi $1, $1, " + std::to_string(pic32::map::UART1::bits::STA::TRMT.mask()));
                emit("beqz $1, " + head);
            } else {
                emit("lw $1, " + sfr::at(sfr::kSpiStat));
                emit("andi $1, $1, " + std::to_string(pic32::map::SPI2::bits::STAT::SPIBUSY.mask()));
                emit("bnez $1, " + head);
            }
            emit("nop");
            return;
        }
        emit("li $19, " + std::to_string(1 + pick(4)));
        o_ << head << ":\n";
        for (unsigned n = 2 + pick(7); n > 0; --n) straightItem();
        emit("addiu $19, $19, -1");
        switch (pick(4)) {
            case 0: emit("bnez $19, " + head); break;
            case 1: emit("bgtz $19, " + head); break;
            case 2: emit("bnel $19, $0, " + head); break;
            default: emit("bgtzl $19, " + head); break;
        }
        emit(alu());
    }

    // An item with no branch in it.
    void straightItem() {
        unsigned k = pick(100);
        if (k < 40)
            emit(alu());
        else if (k < 58)
            emit(memory());
        else if (k < 68)
            hiLo();
        else if (k < 76)
            peripheral();
        else if (k < 82)
            exception();
        else if (k < 88)
            coprocessor0();
        else if (k < 90)
            storeIntoCode();
        else if (k < 92)
            patchAndCall();
        else if (k < 94)
            checon();
        else if (k < 95)
            wildAccess();
        else
            emit(alu());
    }

    void item() {
        unsigned k = pick(100);
        if (k < 80)
            straightItem();
        else if (k < 90)
            branch();
        else if (k < 94)
            call();
        else
            loop();
        advance();
    }

    // Forward branch targets (and placeholders) come after their items.
    void advance() {
        for (size_t i = 0; i < pending_.size();) {
            if (--pending_[i].itemsLeft <= 0) {
                place(pending_[i]);
                pending_.erase(pending_.begin() + static_cast<long>(i));
            } else {
                ++i;
            }
        }
    }
    void flush() {
        for (const Pending& p : pending_) place(p);
        pending_.clear();
    }
    void place(const Pending& p) {
        o_ << p.text;
        size_t colon = p.text.find(':');
        if (p.text.size() > colon + 2) {  // a placeholder instruction follows the label
            ++words_;
            placeholders_.push_back(p.text.substr(0, colon));
        }
    }
};

struct Batch {
    std::string elf;
    std::vector<RandomProgram> programs;
};

// Batch `index`: twelve programs in program flash and eight in RAM, from
// the batch's own seed, linked at their slots.
Batch makeBatch(unsigned index) {
    std::mt19937 rng(1000 + index);
    Batch b;
    std::ostringstream src, lds;
    src << "    .set noreorder\n    .set noat\n" << bootAndHandler();
    lds << std::hex << "ENTRY(_start)\nSECTIONS {\n  .boot 0xBFC00000 : AT(0x1FC00000) { *(.boot) }\n";
    for (unsigned k = 0; k < kFlashSlots + kRamSlots; ++k) {
        RandomProgram p;
        p.inRam = k >= kFlashSlots;
        unsigned slot = p.inRam ? k - kFlashSlots : k;
        p.phys = p.inRam ? kRamCodeOffset + slot * kRamSlotBytes : iss::kProgramFlashPhys + slot * kFlashSlotBytes;
        p.slotBytes = p.inRam ? kRamSlotBytes : kFlashSlotBytes;
        p.entry = p.phys + (rng() % 2 ? 0xA0000000u : 0x80000000u);  // KSEG1 or KSEG0
        p.name = "batch " + std::to_string(index) + (p.inRam ? " RAM " : " flash ") + std::to_string(slot);
        p.section = ".p" + std::to_string(k);
        ProgramWriter writer(rng, "p" + std::to_string(k) + "_", p.inRam);
        p.text = writer.write(20 + static_cast<unsigned>(rng() % 181));
        p.words = writer.words();
        EXPECT_LE(p.words * 4, p.slotBytes) << p.name << " outgrows its slot";
        src << "    .section " << p.section << ", \"ax\"\n" << p.text;
        lds << "  " << p.section << " 0x" << p.entry << " : AT(0x" << p.phys << ") { *(" << p.section << ") }\n";
        b.programs.push_back(std::move(p));
    }
    lds << "  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.gnu.attributes) }\n}\n";
    const std::string base = testsupport::scratchDir() + "/engine_batch" + std::to_string(index);
    std::ofstream(base + ".S") << src.str();
    std::ofstream(base + ".ld") << lds.str();
    auto mc = testsupport::runCommand({isstest::toolPath("llvm-mc"), "-triple=mipsel-unknown-elf", "-mcpu=mips32r2",
                                       "-filetype=obj", base + ".S", "-o", base + ".o"});
    if (mc.status != 0) {
        ADD_FAILURE() << "llvm-mc failed on " << base << ".S:\n" << mc.err.substr(0, 4000);
        return b;
    }
    auto ld =
        testsupport::runCommand({isstest::toolPath("ld.lld"), "-T", base + ".ld", base + ".o", "-o", base + ".elf"});
    if (ld.status != 0) {
        ADD_FAILURE() << "ld.lld failed on " << base << ".o:\n" << ld.err.substr(0, 4000);
        return b;
    }
    b.elf = base + ".elf";
    return b;
}

constexpr unsigned kBatches = 20;
constexpr uint64_t kRandomLimit = 4'000'000;  // 50 ms of board time

class RandomPrograms : public ::testing::TestWithParam<unsigned> {};

// Each program run to its halt with loops skipped and with every loop run,
// stopped at six limits on the way (between 1 and its whole run's cycles:
// most fall inside a block), and continued from stop to stop under the
// debugger target (faults and watched accesses stop it). Across the batch some programs must
// have taken exceptions, interrupts and halted, so that those are what
// the engines were compared on.
TEST_P(RandomPrograms, RunAlikeOnBothEngines) {
    if (isstest::toolPath("llvm-mc").empty()) GTEST_SKIP() << "llvm-mc is not installed";
    Batch batch = makeBatch(GetParam());
    ASSERT_FALSE(batch.elf.empty());
    iss::Image image = readImageOrFail(batch.elf);
    std::mt19937 rng(GetParam());
    uint64_t translated = 0;
    unsigned halted = 0, faulted = 0, interrupted = 0;
    for (const RandomProgram& p : batch.programs) {
        const std::string what = p.name + ", at 0x" + [&] {
            char buf[16];
            std::snprintf(buf, sizeof buf, "%08x", p.entry);
            return std::string(buf);
        }();
        Settings skipping{.skip = true, .limit = kRandomLimit, .entry = p.entry};
        Pair first = expectSameOnBothEngines(image, skipping, what + ", loops skipped", p.text);
        Settings running = skipping;
        running.skip = false;
        Pair second = expectSameOnBothEngines(image, running, what + ", every loop run", p.text);
        Settings stopping = rng() % 2 ? skipping : running;
        // Parts from halfway: the single-block translations dropped at a stop
        // in the middle of the run, and made again with parts.
        stopping.partsAfterBlocks = first.translated.translatedBlocks / 2 + 1;
        for (int i = 0; i < 6; ++i) stopping.stops.push_back(1 + rng() % first.interpreted.stopCycles.back());
        std::sort(stopping.stops.begin(), stopping.stops.end());
        Pair third = expectSameOnBothEngines(image, stopping, what + ", stopping on the way", p.text);
        uint32_t watched = 0xA0000000u + kDataOffset + rng() % (kDataSize - 2 * kWatchedBytes);
        translated += expectSameUnderTheDebugger(image, skipping, watched, what + ", under the debugger", p.text);
        translated +=
            first.translated.translatedBlocks + second.translated.translatedBlocks + third.translated.translatedBlocks;
        halted += first.interpreted.halted;
        faulted += first.interpreted.exceptions > first.interpreted.interrupts;
        interrupted += first.interpreted.interrupts > 0;
    }
    EXPECT_GT(halted, 0u);
    EXPECT_GT(faulted, 0u);
    EXPECT_GT(interrupted, 0u);
    expectTranslated(translated, "batch " + std::to_string(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Batches, RandomPrograms, ::testing::Range(0u, kBatches));

// A loop that keeps its registers in the host's round the loop, left in
// the middle of a round: a load from flash adds wait states, and with the
// stop a few cycles on the body ends after the load, before the round has
// written the count again; what the last round changed must be written back
// then. Stopped 64 times, a prime number of cycles apart, so that some stop
// falls there after rounds run on; with every loop run and loops skipped.
// The translated-block count: a loop of two blocks a round (the second
// either the way on or a forward branch's target, both rendered with the
// first), run for 1000 rounds more in one program than in the other,
// counts 2000 translated blocks more.
TEST(TranslatedBlocks, AreCountedOnceForEveryBlockRun) {
    auto blocksRun = [](unsigned rounds) -> uint64_t {
        std::string body = "    li $9, 0\n"
                           "    li $10, " + std::to_string(rounds) + "\n"
                           "    li $11, 3\n"
                           "loop:\n"
                           "    andi $13, $9, 3\n"
                           "    beq $13, $11, skip\n"
                           "    addiu $9, $9, 1\n"
                           "    addiu $12, $12, 1\n"
                           "skip:\n"
                           "    bne $9, $10, loop\n"
                           "    nop\n";
        iss::Image image = assembledImage("translated_block_count_" + std::to_string(rounds), body);
        Settings s = translatedFromTheFirstRun();
        s.skip = false;
        Outcome o = runOn(Engine::Translate, image, s);
        EXPECT_TRUE(o.halted) << rounds << " rounds";
        return o.translatedBlocks;
    };
    if (!iss::translatorAvailable()) GTEST_SKIP() << "no translator on this host";
    EXPECT_EQ(blocksRun(2000) - blocksRun(1000), 2000u);
}

// Jumps through a register whose delay slot, or whose own link, writes
// that register: each goes where the register pointed at the jump. A call
// whose delay slot moves its register on, a return whose delay slot does,
// and jalr $9, $9 (the instruction set leaves it unpredictable; both
// engines jump to where $9 pointed), each translated at its first run.
TEST(TranslatedJumps, ThroughARegisterGoWhereItPointedBeforeTheDelaySlotOrTheLinkWroteIt) {
    std::string body = "    b start\n"
                       "    nop\n"
                       "f:\n"
                       "    addiu $2, $2, 1\n"
                       "    move $10, $31\n"
                       "    jr $10\n"
                       "    addiu $10, $10, 64\n"
                       "g:\n"
                       "    addiu $3, $3, 1\n"
                       "    move $10, $9\n"
                       "    jr $10\n"
                       "    addiu $10, $10, 64\n"
                       "start:\n"
                       "    li $16, 0\n"
                       "    li $17, 40\n"
                       "loop:\n"
                       "    la $8, f\n"
                       "    jalr $8\n"
                       "    addiu $8, $8, 8\n"
                       "    la $9, g\n"
                       "    .word 0x01204809\n"  // jalr $9, $9
                       "    nop\n"
                       "    addiu $16, $16, 1\n"
                       "    bne $16, $17, loop\n"
                       "    nop\n";
    iss::Image image = assembledImage("translated_register_jumps", body);
    expectAlikeToItsHalt(image, translatedFromTheFirstRun(), "register jumps");
}

// A loop of 3000 rounds ($9 counting them up to $10, $8 at the start of
// program flash) run to its halt on both engines, with the loops run and
// skipped, stopped on the way 64 times `step` cycles apart (a step prime to
// a round's cycles meets every phase of the round). The set-up jumps to the
// loop, so that the loop's first block is the first of it to be translated
// (set-up falling into the loop would run the block after the loop's first
// once more, and translate it on its own first).
void expectAlikeStoppedAtEveryPhase(const std::string& name, const std::string& loop, uint64_t step) {
    iss::Image image = assembledImage(
        name, isstest::li(8, 0x9D000000u) + "    li $9, 0\n    li $10, 3000\n    b loop\n    nop\n" + loop);
    for (bool skip : {false, true}) {
        Settings s;
        s.skip = skip;
        s.limit = kCyclesPerSecond / 100;
        for (uint64_t c = 1; c <= 64; ++c) s.stops.push_back(c * step);
        expectAlikeToItsHalt(image, s, name + (skip ? ", loops skipped" : ", every loop run"));
    }
}

TEST(TranslatedLoops, WriteBackWhatTheLastRoundChangedWhenLeftMidway) {
    const std::string loop = "loop:\n"
                             "    lw $11, 0($8)\n"
                             "    addiu $9, $9, 1\n"
                             "    bne $9, $10, loop\n"
                             "    addu $12, $12, $11\n";
    expectAlikeStoppedAtEveryPhase("translated_loop_midway", loop, 1'009);
}

// Loops whose first block has blocks rendered on after it, stopped at every
// phase of a round, with the loops run and skipped: a load from flash (its
// wait states added as it runs) in a block rendered on, whose body is left
// where the interpreter leaves it though the blocks before it are not
// counted yet; and three blocks of plain register code, where the first's
// stop check is wide enough for the second to leave its own out, but not
// the third.
TEST(TranslatedParts, StopWhereTheInterpreterDoesWhenTheirBlocksWereCheckedTogether) {
    const std::string loads = "loop:\n"
                              "    addiu $9, $9, 1\n"
                              "    beq $9, $0, never\n"
                              "    addiu $13, $13, 3\n"
                              "    lw $11, 0($8)\n"
                              "    lw $14, 4($8)\n"
                              "    addu $12, $12, $11\n"
                              "    bne $9, $10, loop\n"
                              "    addu $12, $12, $14\n"
                              "never:\n";
    std::string plain = "loop:\n"
                        "    addiu $9, $9, 1\n"
                        "    beq $9, $0, never\n"
                        "    addiu $13, $13, 3\n";
    for (int k = 0; k < 12; ++k) plain += "    addu $12, $12, $9\n    xor $15, $15, $12\n";
    plain += "    beq $12, $0, never\n"
             "    addiu $14, $14, 1\n"
             "    xor $15, $15, $9\n"
             "    bne $9, $10, loop\n"
             "    addu $12, $12, $13\n"
             "never:\n";
    expectAlikeStoppedAtEveryPhase("translated_parts_loads", loads, 1'013);
    expectAlikeStoppedAtEveryPhase("translated_parts_plain", plain, 1'013);
}

}  // namespace
