// Debugger sessions against an image on the simulator, as a user debugs: a
// scripted gdb-multiarch session (break at OledUpdate in Vesko_part3, read
// the frame buffer, step, continue to the halt; a write bigger than a
// packet), and debuggers that leave without detaching.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>

#include "background_process.h"
#include "program_runner.h"

namespace {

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
    // "break OledUpdate", not "break *OledUpdate": gdb sign-extends the
    // core's KSEG addresses but not a function's value taken as an address,
    // so a breakpoint placed by "*function" never matches the stop.
    auto r = testsupport::runCommand({gdb, "-nx", "-batch", "-ex", "set architecture mips:isa32r2", "-ex",
                                      "set confirm off", "-ex", "file " + image, "-ex",
                                      "target remote 127.0.0.1:" + port, "-ex",
                                      "break OledUpdate", "-ex", "continue", "-ex", "x/6xb (char*)&rgbOledBmp", "-ex",
                                      "stepi", "-ex", "delete", "-ex", "continue"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // Stopped at the breakpoint, in OledUpdate. The panel set-up's own call
    // is inlined into OledInit, so the first stop is main's call, after the
    // greeting has been drawn.
    std::smatch hit;
    ASSERT_TRUE(std::regex_search(r.out, hit, std::regex("Breakpoint 1(\\.[0-9]+)?, 0x([0-9a-f]+) in OledUpdate")))
        << r.out << r.err;
    // The frame buffer holds the first glyph, 'H', by then.
    EXPECT_NE(r.out.find("0x7f\t0x08\t0x08\t0x08\t0x7f\t0x00"), std::string::npos) << r.out;
    // One step moves on: past the prologue, OledUpdate's next instruction
    // may be its tail call, which a step takes together with its delay slot.
    std::smatch stepped;
    std::string after = hit.suffix();
    ASSERT_TRUE(std::regex_search(after, stepped, std::regex("\\n0x([0-9a-f]+) in "))) << r.out;
    EXPECT_NE(stepped[1].str(), hit[2].str()) << r.out;
    // Continue runs to the program's halt, which ends the run.
    EXPECT_NE(r.out.find("exited normally"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(sim.wait(), 0) << sim.errText;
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
class Peer {
public:
    explicit Peer(const std::string& port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Peer() { close(); }
    void send(const std::string& bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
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
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    void reset() {
        linger l{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        close();
    }
    bool connected = false;

private:
    int fd_ = -1;
};

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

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
