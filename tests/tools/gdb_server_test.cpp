// The debugger server against a small fake core: the protocol as gdb speaks
// it, and clients that misbehave; over sockets, and over a scripted byte
// stream where the order of reads matters.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <thread>
#include <utility>

#include "loopback_client.h"
#include "sim/gdb_server.h"

namespace {

// A core that executes "instructions" by adding 4 to PC, with 64 KB of
// memory at 0xA0000000 and a halt address.
class FakeCore : public sim::DebugTarget {
public:
    // Index 37 is the program counter, the one register that step() moves. Register 0 keeps its
    // zero because writeRegister drops writes to it.
    std::array<uint32_t, kRegisters> regs{};
    std::vector<uint8_t> ram = std::vector<uint8_t>(65536);
    // The tests start PC at a multiple of 4 and step() adds 4, so PC does not meet this default; a
    // test that wants step() to halt sets its own address.
    uint32_t haltAt = 0xFFFFFFFF;
    uint64_t executed = 0;
    // What the next continue ends with, when a test says so.
    std::optional<Stop> nextStop;
    int signal = kSigTrap, exit = 0;
    WatchStop watch;
    std::vector<std::string> watches;  // "kind,address,length" as set
    size_t watchRoom = 2;

    int faultSignal() override { return signal; }
    int exitCode() override { return exit; }
    WatchStop lastWatch() override { return watch; }
    bool setWatchpoint(int kind, uint32_t address, uint32_t length) override {
        if (watches.size() == watchRoom) return false;
        char b[64];
        std::snprintf(b, sizeof b, "%d,%x,%u", kind, address, length);
        watches.push_back(b);
        return true;
    }
    void clearWatchpoint(int kind, uint32_t address, uint32_t length) override {
        char b[64];
        std::snprintf(b, sizeof b, "%d,%x,%u", kind, address, length);
        // Entries are matched by their text, so the format must be the same as in setWatchpoint. A
        // watchpoint that was not set is ignored.
        std::erase(watches, std::string(b));
    }
    std::optional<std::string> monitor(std::string_view command) override {
        // No value and a text are different answers: this one must reach gdb as the empty reply,
        // while the 5000 characters below become 10000 hexadecimal digits and have to be split
        // over several packets.
        if (command == "quiet") return std::nullopt;
        if (command == "long") return std::string(5000, 'x');
        return "did " + std::string(command) + "\n";
    }

    uint32_t readRegister(int n) override { return regs[static_cast<size_t>(n)]; }
    void writeRegister(int n, uint32_t v) override {
        if (n != 0) regs[static_cast<size_t>(n)] = v;
    }
    bool readMemory(uint32_t a, uint8_t& b) override {
        // The addresses that work are 0xA0000000 to 0xA000FFFF; a refusal here is what the tests
        // see as E14.
        if (a < 0xA0000000 || a >= 0xA0000000 + ram.size()) return false;
        b = ram[a - 0xA0000000];
        return true;
    }
    bool writeMemory(uint32_t a, uint8_t b) override {
        if (a < 0xA0000000 || a >= 0xA0000000 + ram.size()) return false;
        ram[a - 0xA0000000] = b;
        return true;
    }
    Stop step() override {
        regs[37] += 4;
        ++executed;
        // The comparison comes after the add, so a halt leaves PC at haltAt. From 0x9D000000 to
        // 0x9D000100 that is 64 instructions.
        return regs[37] == haltAt ? Stop::Halted : Stop::Step;
    }
    Stop resume(const std::set<uint32_t>& bps, const std::function<bool()>& interrupted) override {
        // The scripted stop is used up as it is returned, and no instruction runs. The continue
        // after it executes normally unless the test sets another.
        if (nextStop) return *std::exchange(nextStop, std::nullopt);
        for (uint64_t i = 0;; ++i) {
            // Stepping comes before the breakpoint check, so a continue from an address with a
            // breakpoint moves off it instead of stopping there again.
            if (step() == Stop::Halted) return Stop::Halted;
            if (bps.count(regs[37])) return Stop::Breakpoint;
            // The first poll comes after one instruction (i = 0), the next after 1025. A test that
            // expects zero executed instructions therefore needs the session to see the interrupt
            // before it calls resume at all.
            if (i % 1024 == 0 && interrupted()) return Stop::Interrupted;
        }
    }
};

std::string checksum(const std::string& payload) {
    unsigned sum = 0;
    for (char c : payload) sum += static_cast<uint8_t>(c);
    char buf[3];
    // The sum modulo 256 as two lower-case digits, and the third char for the terminator. For
    // "OK": 0x4f + 0x4b = 0x9a.
    std::snprintf(buf, sizeof buf, "%02x", sum & 0xFF);
    return buf;
}

class Client : public testsupport::LoopbackClient {
public:
    using LoopbackClient::LoopbackClient;
    // Waits for the server to close its end.
    bool closedByServer() {
        // Drops whatever still arrives and blocks until recv gives something other than one byte,
        // the end of the stream or an error. The result is true either way: the wait is the point.
        char c;
        while (::recv(fd_, &c, 1, 0) == 1) {
        }
        return true;
    }
    // Sends a packet and returns the reply's payload (acks handled).
    std::string ask(const std::string& payload) {
        send("$" + payload + "#" + checksum(payload));
        return reply();
    }
    std::string reply() {
        // Reads byte by byte and stops at the packet's last checksum digit. The buffer is local,
        // so a byte read beyond that would be lost to the next call, which matters where one
        // request brings several packets.
        std::string got;
        for (;;) {
            char c;
            // No expected reply looks like this, so a lost connection shows up as a failed
            // comparison.
            if (::recv(fd_, &c, 1, 0) != 1) return "<closed>";
            got += c;
            size_t d = got.find('$');
            if (d != std::string::npos) {
                size_t h = got.find('#', d);
                // A packet is complete with two digits after '#'. In "+$OK#9a", d is 1, h is 4 and
                // the size is 7, so the payload is the 2 characters from index 2. What stands
                // before '$', such as the ack, is skipped; the checksum is not compared.
                if (h != std::string::npos && got.size() >= h + 3) {
                    send("+");
                    return got.substr(d + 1, h - d - 1);
                }
            }
        }
    }
    char nextByte() {
        // Stays 0 when nothing could be read, which differs from the '+' or '-' a test waits for.
        char c = 0;
        ::recv(fd_, &c, 1, 0);
        return c;
    }
};

// A server that holds the core for its first debugger, serving one session
// in a thread.
class GdbServerTest : public ::testing::Test {
protected:
    FakeCore core;
    // Built on core, so it must be declared after it: members are destroyed in reverse order.
    sim::GdbServer server{core};
    std::thread thread;
    // Written by the server thread, so a test reads it only after joining that thread.
    sim::GdbServer::End end{};

    void SetUp() override {
        server.log = [](const std::string&) {};
        // Port 0 lets the system choose a free one, which server.port() then reports, so tests can
        // run side by side.
        ASSERT_EQ(server.listen(0), std::nullopt);
        // Set before the thread starts, while nothing else touches the core.
        core.regs[37] = 0x9D000000;
        serveInBackground();
    }
    void serveInBackground() {
        thread = std::thread([this] { end = server.serve(true); });
    }
    // Every session ends with its client, which each test closes.
    void TearDown() override {
        // Tests that look at end have joined already, and a second join would throw. Otherwise
        // this waits for the session, which can finish because the test body's clients are gone by
        // now.
        if (thread.joinable()) thread.join();
    }
};

TEST_F(GdbServerTest, RegistersMemoryAndBreakpoints) {
    Client c(server.port());
    ASSERT_TRUE(c.connected);
    EXPECT_NE(c.ask("qSupported:multiprocess+").find("PacketSize="), std::string::npos);
    EXPECT_EQ(c.ask("?"), "S05");
    // The test writes to the core directly while it is stopped and the session is waiting for the
    // next packet.
    core.regs[4] = 0x12345678;
    std::string g = c.ask("g");
    ASSERT_EQ(g.size(), 38u * 8u);
    // Each register takes 8 digits, so register 4 starts at character 32. The bytes go out lowest
    // first: 78 56 34 12.
    EXPECT_EQ(g.substr(4 * 8, 8), "78563412") << "little-endian register a0";
    // Register numbers in packets are hexadecimal: 0x25 is 37.
    EXPECT_EQ(c.ask("p25"), "0000009d") << "PC is register 37";
    EXPECT_EQ(c.ask("P5=efbeadde"), "OK");
    EXPECT_EQ(core.regs[5], 0xDEADBEEFu);
    EXPECT_EQ(c.ask("M a0000010,4:01020304"), "E01") << "malformed address";
    EXPECT_EQ(c.ask("Ma0000010,4:01020304"), "OK");
    // Starts one byte before the write and ends one after it, so the zeros on both sides show that
    // the neighbours were left alone.
    EXPECT_EQ(c.ask("ma000000f,6"), "000102030400");
    EXPECT_EQ(c.ask("m10,4"), "E14") << "nothing mapped there";
    EXPECT_EQ(c.ask("Xa0000020,0:"), "OK") << "binary writes are understood";
    // After '}' comes the byte XOR 0x20: 0x03 stands for 0x23 '#', 0x04 for 0x24 '$'. The length
    // counts the 4 decoded bytes, not the 6 sent.
    EXPECT_EQ(c.ask("Xa0000020,4:}\x03}\x04*\x7f"), "OK") << "with '#' and '$' escaped";
    EXPECT_EQ(c.ask("ma0000020,4"), "23242a7f");
    EXPECT_EQ(c.ask("Xa0000020,2:a"), "E01") << "fewer bytes than the length";
    EXPECT_EQ(c.ask("X10,1:a"), "E14");

    EXPECT_EQ(c.ask("Z0,9d000010,4"), "OK");
    EXPECT_EQ(c.ask("c"), "T05swbreak:;");
    // Four instructions from 0x9D000000, stopped with PC on the breakpoint's address.
    EXPECT_EQ(core.regs[37], 0x9D000010u);
    EXPECT_EQ(c.ask("s"), "S05");
    EXPECT_EQ(core.regs[37], 0x9D000014u);
    EXPECT_EQ(c.ask("z0,9d000010,4"), "OK");
    core.haltAt = 0x9D000100;
    EXPECT_EQ(c.ask("c"), "W00") << "the program reached its halt";
    thread.join();
    EXPECT_EQ(end, sim::GdbServer::End::TargetStopped);
}

// How each kind of stop reaches gdb: the signal of a fault, the watchpoint
// and its address, the time limit, a halt with the target's exit code.
TEST_F(GdbServerTest, EachKindOfStopIsReportedAsGdbExpectsIt) {
    Client c(server.port());
    ASSERT_TRUE(c.connected);
    struct Case {
        const char* what;
        sim::DebugTarget::Stop stop;
        int signal, exit;
        sim::DebugTarget::WatchStop watch;
        const char* reply;
    };
    using S = sim::DebugTarget::Stop;
    const Case cases[] = {
        {"address error", S::Fault, sim::DebugTarget::kSigSegv, 0, {}, "S0b"},
        {"bus error", S::Fault, sim::DebugTarget::kSigBus, 0, {}, "S0a"},
        {"reserved instruction", S::Fault, sim::DebugTarget::kSigIll, 0, {}, "S04"},
        {"write watchpoint", S::Watchpoint, 0, 0, {2, 0xa0000010}, "T05watch:a0000010;"},
        {"read watchpoint", S::Watchpoint, 0, 0, {3, 0x80000124}, "T05rwatch:80000124;"},
        {"access watchpoint", S::Watchpoint, 0, 0, {4, 0xbf806010}, "T05awatch:bf806010;"},
        {"time limit", S::TimeLimit, 0, 0, {}, "S18"},
    };
    // All cases share one connection and one core: a stop reported to gdb does not end the
    // session, only the halt after the loop does. Signal numbers are hexadecimal in the reply, so
    // S0b is 11 and S18 is 24.
    for (const Case& k : cases) {
        core.nextStop = k.stop;
        core.signal = k.signal;
        core.watch = k.watch;
        EXPECT_EQ(c.ask("c"), k.reply) << k.what;
        EXPECT_EQ(c.ask("?"), k.reply) << k.what << ": the last stop, asked again";
    }
    core.nextStop = S::Halted;
    core.exit = 4;
    EXPECT_EQ(c.ask("c"), "W04") << "a halt that is not a clean one";
    thread.join();
    EXPECT_EQ(end, sim::GdbServer::End::TargetStopped);
}

TEST_F(GdbServerTest, WatchpointsMonitorCommandsAndTheTargetDescription) {
    Client c(server.port());
    ASSERT_TRUE(c.connected);
    EXPECT_NE(c.ask("qSupported").find("qXfer:features:read+"), std::string::npos);
    EXPECT_EQ(c.ask("Z2,a0000010,4"), "OK");
    EXPECT_EQ(c.ask("Z4,bf806010,4"), "OK");
    EXPECT_EQ(c.ask("Z3,a0000020,1"), "E01") << "no room for a third";
    EXPECT_EQ(c.ask("Z3,a0000020,0"), "E01") << "an empty range";
    EXPECT_EQ(c.ask("Z2,a0000010"), "E01") << "no length";
    EXPECT_EQ(c.ask("z2,a0000010,4"), "OK");
    // Removing the first watchpoint must leave the other, so kind, address and length all have to
    // reach the core unchanged.
    EXPECT_EQ(core.watches, std::vector<std::string>{"4,bf806010,4"});

    // qRcmd: the command's output in O packets (hexadecimal), then OK.
    EXPECT_EQ(c.ask("qRcmd,74696d65"), "O6469642074696d650a") << "'did time\\n'";
    // One command brings two packets here: ask() took the output, this takes the closing OK.
    EXPECT_EQ(c.reply(), "OK");
    std::string first = c.ask("qRcmd,6c6f6e67");
    std::string text;
    // Each O packet loses its first letter and the digits are joined until OK comes. Anything
    // else, a closed connection included, fails the check on 'O' and ends the loop.
    for (std::string r = first; r != "OK"; r = c.reply()) {
        ASSERT_EQ(r[0], 'O') << r.substr(0, 20);
        ASSERT_LE(r.size(), sim::GdbSession::kPacketSize);
        text += r.substr(1);
    }
    std::string expected;
    for (int i = 0; i < 5000; ++i) expected += "78";
    EXPECT_EQ(text, expected) << "5000 'x' in pieces of a packet each";
    EXPECT_EQ(c.ask("qRcmd,7175696574"), "") << "a target without monitor commands";
    EXPECT_EQ(c.ask("qRcmd,7"), "E01");

    // The description read in small pieces, as gdb may: 'm' until the last, 'l'.
    std::string xml;
    // Offset and length are hexadecimal, and 0x64 is 100, the step of the loop. Each piece but the
    // last must be exactly 'm' and 100 characters, or the pieces would not join without gaps.
    for (int offset = 0;; offset += 100) {
        char q[80];
        std::snprintf(q, sizeof q, "qXfer:features:read:target.xml:%x,64", offset);
        std::string r = c.ask(q);
        ASSERT_FALSE(r.empty());
        xml += r.substr(1);
        if (r[0] == 'l') break;
        ASSERT_EQ(r[0], 'm');
        ASSERT_EQ(r.size(), 101u);
    }
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(xml.rfind("<?xml", 0), 0u);
    for (const char* needed : {"org.gnu.gdb.mips.cpu", "org.gnu.gdb.mips.cp0", "org.gnu.gdb.mips.fpu",
                               "name=\"pc\" bitsize=\"32\" regnum=\"37\" type=\"code_ptr\"", "</target>"}) {
        EXPECT_NE(xml.find(needed), std::string::npos) << needed;
    }
    EXPECT_EQ(c.ask("qXfer:features:read:other.xml:0,100"), "E00");
    c.ask("D");
}

TEST_F(GdbServerTest, InterruptStopsARunningCore) {
    Client c(server.port());
    // Sent raw, because ask() would wait for a reply that comes only when the core stops.
    c.send("$c#63");
    EXPECT_EQ(c.nextByte(), '+');
    // Keeps the interrupt apart from the continue, so that it meets a core that is already
    // running.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    c.send("\x03");
    EXPECT_EQ(c.reply(), "S02");
    EXPECT_GT(core.executed, 0u);
}

TEST_F(GdbServerTest, SurvivesMalformedPacketsAndDisconnects) {
    {
        Client c(server.port());
        // The right checksum would be 67. The '-' asks for the packet again.
        c.send("$g#00");  // bad checksum
        EXPECT_EQ(c.nextByte(), '-');
        c.send("garbage+++---");
        EXPECT_EQ(c.ask("m"), "E01");
        EXPECT_EQ(c.ask("mzz,1"), "E01");
        EXPECT_EQ(c.ask("ma0000000,ffffffff"), "E01") << "more than a packet holds";
        EXPECT_EQ(c.ask("G00"), "E01");
        EXPECT_EQ(c.ask("Pzz"), "E01");
        EXPECT_EQ(c.ask("vMustReplyEmpty"), "") << "unsupported packets get an empty reply";
        c.send("$m" + std::string(10000, 'a'));  // never terminated
        c.close();                              // and gone mid-packet
    }
    thread.join();
    EXPECT_EQ(end, sim::GdbServer::End::Disconnected) << "the debugger is gone: the program runs on";
    // The thread must have been joined first: assigning to a std::thread that is still joinable
    // terminates the program. The server goes on listening on the same port.
    serveInBackground();
    Client again(server.port());
    ASSERT_TRUE(again.connected);
    EXPECT_EQ(again.ask("?"), "S05") << "a new client is served";
    EXPECT_EQ(again.ask("D"), "OK");
    thread.join();
    EXPECT_EQ(end, sim::GdbServer::End::Detached);
}

TEST_F(GdbServerTest, InterruptInTheSameReadAsTheContinueStopsAtOnce) {
    // Ten million instructions away, at 0x9F625A00: far enough not to be met by chance, yet a lost
    // interrupt gives W00 rather than a test that hangs.
    core.haltAt = 0x9D000000 + 4 * 10'000'000;  // an interrupt lost ends at the halt instead
    Client c(server.port());
    c.send("$c#63\x03");
    EXPECT_EQ(c.reply(), "S02");
    EXPECT_EQ(core.executed, 0u);
    EXPECT_EQ(c.ask("?"), "S02") << "the stop reason is the last stop";
    EXPECT_EQ(c.ask("D"), "OK");
}

long peakResidentKb() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    // In kilobytes on Linux, and a peak, so it does not fall when memory is freed. Client and
    // server share this process, so both count.
    return u.ru_maxrss;
}

// Junk of every kind: stray bytes, packets (which mean nothing during a
// continue), a packet without an end.
TEST_F(GdbServerTest, JunkDuringAContinueIsDroppedAndTheServerStillAnswers) {
    constexpr size_t kJunk = 64u << 20;
    std::string piece;
    while (piece.size() < 65536) piece += "$g#67+-junk$Ma0000000,1:ff#00}}##$$";
    // Taken once the piece is built, so that only what the transfer itself adds is measured.
    long before = peakResidentKb();
    Client c(server.port());
    c.send("$c#63");
    // The ack shows that the continue was taken, so the junk that follows arrives during it.
    EXPECT_EQ(c.nextByte(), '+');
    for (size_t sent = 0; sent < kJunk; sent += piece.size()) c.send(piece);
    // The last piece ends in "$$", an opened packet, so the interrupt has to be recognised even
    // there.
    c.send("\x03");
    EXPECT_EQ(c.reply(), "S02");
    EXPECT_EQ(c.ask("?"), "S02");
    EXPECT_EQ(c.ask("p25").size(), 8u);
    EXPECT_LT(peakResidentKb() - before, 16 * 1024) << "64 MB of junk went through";
    EXPECT_EQ(c.ask("D"), "OK");
}

TEST_F(GdbServerTest, PacketsUpToTheAdvertisedSizeAreTakenLongerOnesRefused) {
    Client c(server.port());
    std::string supported = c.ask("qSupported");
    size_t at = supported.find("PacketSize=");
    ASSERT_NE(at, std::string::npos) << supported;
    // The value is hexadecimal, as gdb reads it.
    size_t size = std::stoul(supported.substr(at + 11), nullptr, 16);
    // "Ma0000000,N:" and N bytes in hex, `total` characters in all.
    auto write = [](size_t total, char digit) {
        // Finds the smallest N whose header and digits reach the total. For a total of 20,
        // "Ma0000000,4:" has 12 characters and 4 bytes add 8.
        for (size_t n = 1;; ++n) {
            char header[32];
            std::snprintf(header, sizeof header, "Ma0000000,%zx:", n);
            if (std::strlen(header) + 2 * n >= total) return header + std::string(total - std::strlen(header), digit);
        }
    };
    std::string fits = write(size, '1');
    ASSERT_EQ(fits.size(), size);
    EXPECT_EQ(c.ask(fits), "OK");
    // Two characters more are one byte more, so the packet is still well formed and only its size
    // can be the reason for refusal.
    std::string over = write(size + 2, '2');
    ASSERT_EQ(over.size(), size + 2);
    EXPECT_EQ(c.ask(over), "E01");
    // The first write left 0x11 in both bytes; the refused one would have left 0x22.
    EXPECT_EQ(c.ask("ma0000000,2"), "1111") << "the refused packet wrote nothing";
    EXPECT_EQ(c.ask("D"), "OK");
}

// However the connection ends without a detach, the debugger is gone: the
// session ends, and the program runs on.
TEST_F(GdbServerTest, AConnectionClosedWithoutADetachEndsTheSession) {
    struct Case {
        const char* how;
        std::function<void(Client&)> leave;
    };
    const Case cases[] = {
        {"closed while stopped", [](Client& c) { c.close(); }},
        {"reset while stopped", [](Client& c) { c.reset(); }},
        {"closed during a continue",
         [](Client& c) {
             c.send("$c#63");
             // Waiting for the ack makes sure that the connection ends after the continue was
             // taken, not before.
             c.nextByte();
             c.close();
         }},
        {"reset during a continue",
         [](Client& c) {
             c.send("$c#63");
             c.nextByte();
             c.reset();
         }},
    };
    for (const Case& k : cases) {
        // The first case uses the thread from SetUp; each later one needs a new session, since the
        // case before it joined the thread.
        if (!thread.joinable()) serveInBackground();
        Client c(server.port());
        // Speaking first matters: a client that leaves without a word counts as a probe, and the
        // server would go on holding the core.
        EXPECT_EQ(c.ask("?"), "S05") << k.how;
        k.leave(c);
        thread.join();
        EXPECT_EQ(end, sim::GdbServer::End::Disconnected) << k.how;
    }
}

TEST_F(GdbServerTest, AProbeDoesNotReleaseAHeldCoreNorBlocksARunningOne) {
    Client(server.port()).close();  // a port probe: connects and goes
    Client c(server.port());
    EXPECT_EQ(c.ask("p25"), "0000009d") << "still held, and served";
    EXPECT_EQ(core.executed, 0u);
    EXPECT_EQ(c.ask("D"), "OK");
    thread.join();
    EXPECT_EQ(end, sim::GdbServer::End::Detached);
    // Not holding: nobody waiting, or a probe, ends at once.
    EXPECT_EQ(server.serve(), sim::GdbServer::End::Disconnected);
    // No thread is serving now. The connection still succeeds because the system queues it on the
    // listening socket, where the next serve() finds it already closed.
    Client probe(server.port());
    probe.close();
    EXPECT_EQ(server.serve(), sim::GdbServer::End::Disconnected);
}

TEST(GdbServerListen, ARunAgainOnTheSamePortListensAtOnce) {
    FakeCore core;
    int port = 0;
    {
        sim::GdbServer first(core);
        first.log = [](const std::string&) {};
        ASSERT_EQ(first.listen(0), std::nullopt);
        port = first.port();
        std::thread thread([&] { first.serve(true); });
        Client c(port);
        EXPECT_EQ(c.ask("D"), "OK");
        thread.join();
        // The server closed first, so its end of the connection waits out
        // TIME_WAIT on this port.
        EXPECT_TRUE(c.closedByServer());
    }
    sim::GdbServer next(core);
    // A plain bind to a port that still has a connection in TIME_WAIT is refused, so this succeeds
    // only if the server asks for the address to be reused.
    EXPECT_EQ(next.listen(port), std::nullopt);
}

// ---- The session over a scripted byte stream: each string one read ----

// A debugger that speaks in turn: each of its reads arrives once the
// server has answered the previous one with a packet (or at once, when the
// script says so by putting it in the same read).
class ScriptedLink : public sim::GdbTransport {
public:
    explicit ScriptedLink(std::vector<std::string> reads) : reads_(reads.begin(), reads.end()) {}
    size_t receive(char* buffer, size_t size) override {
        // Each read uses up the answer that allowed it; the next one waits for another packet from
        // the server.
        answered_ = false;
        // Zero bytes mean that the debugger has gone, so the end of the script is a disconnect.
        if (reads_.empty()) return 0;
        std::string& r = reads_.front();
        size_t n = std::min(size, r.size());
        std::memcpy(buffer, r.data(), n);
        // A string longer than the buffer is handed out in parts, the rest staying at the front.
        r.erase(0, n);
        if (r.empty()) reads_.pop_front();
        return n;
    }
    // Also true at the end of the script, so that a server polling during a continue comes to read
    // and finds the connection closed.
    bool ready() override { return answered_ || reads_.empty(); }
    bool send(std::string_view bytes) override {
        sent.append(bytes);
        // Only a '$' counts as an answer. A lone '+' acknowledges the packet but does not yet let
        // the debugger speak again.
        answered_ = answered_ || bytes.find('$') != std::string_view::npos;
        return true;
    }
    std::string sent;

private:
    std::deque<std::string> reads_;
    bool answered_ = false;
};

TEST(GdbSessionOverAStream, EndsAsTheDebuggerLeaves) {
    struct Case {
        const char* how;
        std::vector<std::string> reads;
        sim::GdbSession::End end;
        bool spoke;
    };
    using End = sim::GdbSession::End;
    const Case cases[] = {
        {"a probe: nothing said", {}, End::Disconnected, false},
        {"junk, then gone", {"GET / HTTP/1.0\r\n\r\n"}, End::Disconnected, false},
        {"gone while stopped", {"$?#3f"}, End::Disconnected, true},
        {"gone during a continue", {"$c#63"}, End::Disconnected, true},
        {"gone during a continue, after junk", {"$c#63junk"}, End::Disconnected, true},
        {"detached", {"$D#44+"}, End::Detached, true},
        {"detached, and gone before the ack", {"$D#44"}, End::Detached, true},
        {"killed", {"$k#6b"}, End::Killed, true},
        {"killed with vKill", {"$vKill;1#6e", "+"}, End::Killed, true},
        {"stayed until the halt", {"$Z0,9d000010,4#d4", "+$c#63", "+$z0,9d000010,4#f4", "+$c#63", "+"}, End::TargetStopped, true},
    };
    for (const Case& k : cases) {
        FakeCore core;
        core.regs[37] = 0x9D000000;
        // The halt is 64 instructions away and resume() polls after the first and then the 1025th,
        // so a debugger gone during a continue has to be noticed by that first poll, or the
        // session would end as TargetStopped.
        core.haltAt = 0x9D000100;
        ScriptedLink link(k.reads);
        sim::GdbSession session(core, link);
        EXPECT_EQ(session.run(), k.end) << k.how << "; sent " << link.sent;
        EXPECT_EQ(session.spoke(), k.spoke) << k.how;
    }
}

TEST(GdbSessionOverAStream, CtrlCAfterTheContinueInOneReadStopsBeforeAnyInstruction) {
    FakeCore core;
    core.regs[37] = 0x9D000000;
    // The '?' behind the interrupt in the same read must be kept and answered once the stop is
    // reported.
    ScriptedLink link({"$c#63\x03$?#3f+", "$D#44+"});
    sim::GdbSession session(core, link);
    EXPECT_EQ(session.run(), sim::GdbSession::End::Detached);
    // Three packets, three acks: the stop, the same stop asked again, and the OK of the detach.
    EXPECT_EQ(link.sent, "+$S02#b5+$S02#b5+$OK#9a");
    EXPECT_EQ(core.executed, 0u);
}

TEST(GdbServerListen, PortInUseIsOneLine) {
    FakeCore core;
    // Both exist at once, and the first still holds its port when the second tries it.
    sim::GdbServer first(core), second(core);
    ASSERT_EQ(first.listen(0), std::nullopt);
    auto error = second.listen(first.port());
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find("cannot listen on 127.0.0.1:" + std::to_string(first.port())), std::string::npos) << *error;
    EXPECT_EQ(error->find('\n'), std::string::npos);
}

}  // namespace
