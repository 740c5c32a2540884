// Debugger sessions against an image on the simulator, as a user debugs: a
// scripted gdb-multiarch session (break at OledUpdate in Vesko_part3, read
// the frame buffer, step, continue to the halt; a write bigger than a
// packet), one at source level (a breakpoint at a file and line, next,
// locals, a backtrace with arguments, a watchpoint, peripheral registers,
// monitor commands), a fault and the time limit as stops, kill, and
// debuggers that leave without detaching.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <functional>
#include <regex>
#include <sstream>
#include <string>

#include "background_process.h"
#include "loopback_client.h"
#include "program_runner.h"

namespace {

using testsupport::readFile;

bool haveFile(const std::string& p) { return !p.empty() && ::access(p.c_str(), R_OK) == 0; }

TEST(GdbSession, BreakReadStepAndContinueToTheHalt) {
    const std::string gdb = "/usr/bin/gdb-multiarch";
    const std::string image = testsupport::imagePath("Vesko_part3");
    if (!haveFile(gdb) || !haveFile(image) || !haveFile(testsupport::simulatorPath())) {
        GTEST_SKIP() << "needs gdb-multiarch, the images and the simulator";
    }
    testsupport::BackgroundProcess sim;
    std::string port = sim.start({testsupport::simulatorPath(), "run", image, "--gdb", "0", "--gdb-wait"},
                                 "listening on 127\\.0\\.0\\.1:([0-9]+)");
    ASSERT_FALSE(port.empty()) << sim.errText;
    // OledUpdate has two locations: inlined into OledInit (the panel's
    // set-up, before any drawing) and main's call after the greeting.
    auto r = testsupport::runCommand({gdb, "-nx", "-batch", "-ex", "set architecture mips:isa32r2", "-ex",
                                      "set confirm off", "-ex", "file " + image, "-ex",
                                      "target remote 127.0.0.1:" + port, "-ex", "break OledUpdate", "-ex",
                                      "continue", "-ex", "continue", "-ex", "x/6xb (char*)&rgbOledBmp", "-ex",
                                      "p $pc", "-ex", "stepi", "-ex", "p $pc", "-ex", "delete", "-ex", "continue"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::smatch hit;
    ASSERT_TRUE(std::regex_search(r.out, hit, std::regex("Breakpoint 1\\.2, OledUpdate \\(\\) at [^\\n]*oled\\.cpp")))
        << r.out << r.err;
    // The frame buffer holds the first glyph, 'H', by then.
    EXPECT_NE(r.out.find("0x7f\t0x08\t0x08\t0x08\t0x7f\t0x00"), std::string::npos) << r.out;
    // One step moves on, the PC shown as an address.
    std::smatch pcs;
    std::string after = hit.suffix();
    ASSERT_TRUE(std::regex_search(after, pcs,
                                  std::regex("\\$1 = \\(void \\(\\*\\)\\(void\\)\\) (0x9d[0-9a-f]+) <[^\\n]*\\n(.|\\n)*"
                                             "\\$2 = \\(void \\(\\*\\)\\(void\\)\\) (0x9d[0-9a-f]+) <")))
        << r.out;
    EXPECT_NE(pcs[1].str(), pcs[3].str()) << r.out;
    // Continue runs to the program's halt, which ends the run.
    EXPECT_NE(r.out.find("exited normally"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(sim.wait(), 0) << sim.errText;
}

// A gdb session against vesko-sim serving IMAGE with `extra` options; the
// commands after the connection; the simulator's exit status in `status`.
struct Debugged {
    testsupport::CommandResult gdb;
    int status = -1;
    std::string simErr;
};

Debugged debug(const std::string& image, const std::vector<std::string>& extra, const std::vector<std::string>& commands) {
    Debugged d;
    testsupport::BackgroundProcess sim;
    std::vector<std::string> argv = {testsupport::simulatorPath(), "run", image, "--gdb", "0", "--gdb-wait"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    std::string port = sim.start(argv, "listening on 127\\.0\\.0\\.1:([0-9]+)");
    if (port.empty()) {
        d.simErr = sim.errText;
        return d;
    }
    std::vector<std::string> args = {"/usr/bin/gdb-multiarch", "-nx", "-batch", "-ex", "set confirm off", "-ex",
                                     "file " + image, "-ex", "target remote 127.0.0.1:" + port};
    for (const std::string& c : commands) {
        args.push_back("-ex");
        args.push_back(c);
    }
    d.gdb = testsupport::runCommand(args);
    d.status = sim.wait();
    d.simErr = sim.errText;
    return d;
}

bool haveDebugger(const std::string& image) {
    return haveFile("/usr/bin/gdb-multiarch") && haveFile(image) && haveFile(testsupport::simulatorPath());
}

// The number of the source line of `file` (from the top of the tree) that
// holds `text`, so that the test follows the source.
int lineOf(const std::string& file, const std::string& text) {
    std::string root = __FILE__;
    root = root.substr(0, root.rfind("/tests/"));
    std::ifstream in(root + "/" + file);
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        if (line.find(text) != std::string::npos) return n;
    }
    return 0;
}

TEST(GdbSession, AtSourceLevelBreakNextLocalsBacktraceWatchAndMonitor) {
    const std::string image = testsupport::imagePath("Vesko_part3");
    if (!haveDebugger(image)) GTEST_SKIP() << "needs gdb-multiarch, the images and the simulator";
    int call = lineOf("oled/oled.cpp", "OledDrawChar(column * FONT_CELL_WIDTH");
    ASSERT_GT(call, 0);
    Debugged d = debug(image, {},
                       {"break oled.cpp:" + std::to_string(call), "continue", "bt", "info locals", "next",
                        "next", "next", "info locals", "delete", "watch rgbOledBmp[20]", "continue",
                        "p/d rgbOledBmp[20]", "delete", "monitor time", "monitor registers U1STA", "x/xw 0xbf806010",
                        "p $sp", "break *OledUpdate", "continue", "delete", "continue"});
    const std::string& out = d.gdb.out;
    const std::string& said = d.gdb.err;  // where gdb writes what monitor commands answer
    EXPECT_EQ(d.gdb.status, 0) << out << d.gdb.err;
    // The breakpoint at the call, in OledDrawString, called from main's line 11.
    EXPECT_TRUE(std::regex_search(out, std::regex("Breakpoint 1, OledDrawString \\(string=[^)]*\\) at [^\\n]*oled\\.cpp:" +
                                                  std::to_string(call))))
        << out << d.gdb.err;
    EXPECT_TRUE(std::regex_search(out, std::regex("#1  0x9d[0-9a-f]+ in main \\(\\) at [^\\n]*part3\\.cpp:11")))
        << out;
    // Locals at the first character; after a pass of the loop (the call,
    // column += 1, the loop's test), column has moved on.
    EXPECT_TRUE(std::regex_search(out, std::regex("i = 0\\ncolumn = 0\\nline = 0\\n"))) << out;
    EXPECT_TRUE(std::regex_search(out, std::regex("column = 1\\n"))) << out;
    // The watchpoint stops at the store, with the value written, which is
    // what memory holds afterwards.
    std::smatch w;
    ASSERT_TRUE(std::regex_search(out, w, std::regex("Hardware watchpoint 2: rgbOledBmp\\[20\\]\\n\\nOld value = 0 [^\\n]*\\n"
                                                     "New value = ([0-9]+)[^\\n]*\\n[^\\n]*in OledDrawChar \\(")))
        << out;
    EXPECT_NE(out.find("$1 = " + w[1].str() + "\n"), std::string::npos) << out;
    // Board time in milliseconds and cycles of the 80 MHz clock.
    std::smatch t;
    ASSERT_TRUE(std::regex_search(said, t, std::regex("board time: ([0-9.]+) ms \\(([0-9]+) cycles\\)"))) << said;
    EXPECT_NEAR(std::stod(t[1]) * 80000.0, std::stod(t[2]), 1.0);
    // U1STA by name and by address: the same value.
    std::smatch sta;
    ASSERT_TRUE(std::regex_search(said, sta, std::regex("U1STA = 0x0*([0-9a-f]+)\\n"))) << said;
    EXPECT_TRUE(std::regex_search(out, std::regex("0xbf806010:\\t0x0*" + sta[1].str() + "\\n"))) << out;
    EXPECT_TRUE(std::regex_search(out, std::regex("\\$2 = \\(void \\*\\) 0x800[0-9a-f]+\\n"))) << "sp as an address: " << out;
    // A breakpoint by the function's value is recognised when hit.
    EXPECT_TRUE(std::regex_search(out, std::regex("Breakpoint 3, OledUpdate \\(\\)"))) << out;
    EXPECT_NE(out.find("exited normally"), std::string::npos) << out;
    EXPECT_EQ(d.status, 0) << d.simErr;
}

// A fault stops the program at the faulting instruction with its signal,
// the registers and the backtrace as they were; continuing lets the
// exception take its vector, whose handler halts: the fault status.
TEST(GdbSession, AFaultStopsAtItsLineWithItsSignal) {
    const std::string image = testsupport::imagePath("Vesko_test_fault");
    if (!haveDebugger(image)) GTEST_SKIP() << "needs gdb-multiarch, the images and the simulator";
    int load = lineOf("tests/image/fault_probe.cpp", "unsigned int v = *odd;");
    ASSERT_GT(load, 0);
    Debugged d = debug(image, {}, {"continue", "bt", "p/x $badvaddr", "p ($cause >> 2) & 31", "continue"});
    const std::string& out = d.gdb.out;
    EXPECT_NE(out.find("Program received signal SIGSEGV"), std::string::npos) << out << d.gdb.err;
    EXPECT_TRUE(std::regex_search(out, std::regex("#0  (0x9d[0-9a-f]+ in )?main \\(\\) at [^\\n]*fault_probe\\.cpp:" +
                                                  std::to_string(load))))
        << out;
    EXPECT_NE(out.find("$1 = 0x80000101"), std::string::npos) << "BadVAddr: " << out;
    EXPECT_NE(out.find("$2 = 4"), std::string::npos) << "ExcCode AdEL: " << out;
    EXPECT_NE(out.find("exited with code 04"), std::string::npos) << out;
    EXPECT_EQ(d.status, 4) << d.simErr;
}

// The time limit asked for is a stop that continue goes past, by as much
// again; a register written through the bus reaches the serial line; kill
// ends vesko-sim with its own status.
TEST(GdbSession, TheTimeLimitStopsAndKillEndsTheRunWithItsStatus) {
    const std::string image = testsupport::imagePath("Vesko_test_forever");
    if (!haveDebugger(image)) GTEST_SKIP() << "needs gdb-multiarch, the images and the simulator";
    std::string serial = testsupport::scratchDir() + "/limit-serial.txt";
    Debugged d = debug(image, {"--time-limit", "0.01", "--serial-out", serial},
                       {"continue", "monitor time", "set {unsigned int}0xbf806020 = 0x7e", "continue",
                        "monitor time", "kill"});
    const std::string& out = d.gdb.out;
    // gdb writes what a monitor command answers to standard error.
    EXPECT_TRUE(std::regex_search(out, std::regex("SIGXCPU[^$]*SIGXCPU"))) << out << d.gdb.err;
    EXPECT_TRUE(std::regex_search(d.gdb.err, std::regex("board time: 10\\.000000 ms[^$]*board time: 20\\.000000 ms")))
        << out << d.gdb.err;
    EXPECT_EQ(d.status, 5) << d.simErr;
    std::ifstream in(serial, std::ios::binary);
    std::string sent((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(sent.find('~'), std::string::npos) << sent;
}

// gdb splits a write by the packet size the server advertises; a size it
// misreads makes packets the server refuses.
TEST(GdbSession, AWriteLongerThanAPacketGoesThroughInPieces) {
    const std::string gdb = "/usr/bin/gdb-multiarch";
    const std::string image = testsupport::imagePath("Vesko_part0");
    if (!haveFile(gdb) || !haveFile(image) || !haveFile(testsupport::simulatorPath())) {
        GTEST_SKIP() << "needs gdb-multiarch, the images and the simulator";
    }
    std::string blob = testsupport::scratchDir() + "/blob.bin";
    {
        std::ofstream out(blob, std::ios::binary);
        for (int i = 0; i < 12288; ++i) out.put(static_cast<char>(i * 7 + i / 256));
    }
    testsupport::BackgroundProcess sim;
    std::string port = sim.start({testsupport::simulatorPath(), "run", image, "--gdb", "0", "--gdb-wait"},
                                 "listening on 127\\.0\\.0\\.1:([0-9]+)");
    ASSERT_FALSE(port.empty()) << sim.errText;
    auto r = testsupport::runCommand({gdb, "-nx", "-batch", "-ex", "set architecture mips:isa32r2", "-ex",
                                      "target remote 127.0.0.1:" + port, "-ex",
                                      "restore " + blob + " binary 0xa0000000", "-ex", "x/2xb 0xa0002ffe", "-ex",
                                      "detach"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // Bytes 12286 and 12287 of the blob.
    char last[64];
    std::snprintf(last, sizeof last, "0x%02x\t0x%02x", (12286 * 7 + 12286 / 256) & 0xFF, (12287 * 7 + 12287 / 256) & 0xFF);
    EXPECT_NE(r.out.find(last), std::string::npos) << r.out << r.err;
    EXPECT_EQ(sim.wait(), 0) << sim.errText;
}

// A raw client that leaves in its own way.
class Peer : public testsupport::LoopbackClient {
public:
    explicit Peer(const std::string& port) : LoopbackClient(std::stoi(port)) {}
    // Up to the end of the next packet (or the first byte, an ack).
    std::string receive(bool packet) {
        std::string got;
        char c;
        while (::recv(fd_, &c, 1, 0) == 1) {
            got += c;
            if (!packet || (got.size() >= 3 && got[got.size() - 3] == '#')) break;
        }
        return got;
    }
};

// However the debugger leaves without detaching, the run goes on to its
// usual end: the status and the serial output of the same run without a
// debugger. The program runs until its time limit, printing as it goes.
TEST(GdbSession, ADebuggerGoneWithoutDetachingLetsTheRunEndAsUsual) {
    const std::string image = testsupport::imagePath("Vesko_test_forever");
    if (!haveFile(image) || !haveFile(testsupport::simulatorPath())) GTEST_SKIP() << "needs the images and the simulator";
    const std::vector<std::string> limit = {"--time-limit", "1"};
    testsupport::ProgramResult plain = testsupport::runProgram("Vesko_test_forever", testsupport::Target::Image, limit);
    ASSERT_EQ(plain.status, 3) << plain.errors;
    ASSERT_FALSE(plain.serial.empty());

    struct Case {
        const char* how;
        bool wait;  // --gdb-wait
        std::function<void(const std::string& port)> leave;
    };
    const Case cases[] = {
        {"speaks at reset, then closes", true,
         [](const std::string& port) {
             Peer p(port);
             p.send("$?#3f");
             EXPECT_EQ(p.receive(true), "+$S05#b8");
         }},
        {"closes during a continue", true,
         [](const std::string& port) {
             Peer p(port);
             p.send("$c#63");
             EXPECT_EQ(p.receive(false), "+");
         }},
        {"resets during a continue", true,
         [](const std::string& port) {
             Peer p(port);
             p.send("$c#63");
             EXPECT_EQ(p.receive(false), "+");
             p.reset();
         }},
        {"a port probe first, which leaves the core at reset", true,
         [](const std::string& port) {
             Peer(port).close();
             Peer p(port);
             p.send("$p25#d7");
             EXPECT_EQ(p.receive(true), "+$0000c0bf#1b") << "PC at the reset vector";
         }},
        {"a port probe during the run", false, [](const std::string& port) { Peer(port).close(); }},
    };
    int n = 0;
    for (const Case& k : cases) {
        std::string serial = testsupport::scratchDir() + "/gone-" + std::to_string(++n) + ".txt";
        std::vector<std::string> argv = {testsupport::simulatorPath(), "run", image, "--gdb", "0",
                                         "--serial-out", serial, "--time-limit", "1"};
        if (k.wait) argv.push_back("--gdb-wait");
        testsupport::BackgroundProcess sim;
        std::string port = sim.start(argv, "listening on 127\\.0\\.0\\.1:([0-9]+)");
        ASSERT_FALSE(port.empty()) << k.how << ": " << sim.errText;
        k.leave(port);
        EXPECT_EQ(sim.wait(), plain.status) << k.how << ": " << sim.errText;
        EXPECT_EQ(readFile(serial), plain.serial) << k.how;
    }
}

}  // namespace
