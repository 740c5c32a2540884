// The debugger server against a small fake core: the protocol as gdb speaks
// it, and clients that misbehave.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <map>
#include <thread>

#include "sim/gdb_server.h"

namespace {

// A core that executes "instructions" by adding 4 to PC, with 64 KB of
// memory at 0xA0000000 and a halt address.
class FakeCore : public sim::DebugTarget {
public:
    std::array<uint32_t, kRegisters> regs{};
    std::vector<uint8_t> ram = std::vector<uint8_t>(65536);
    uint32_t haltAt = 0xFFFFFFFF;
    uint64_t executed = 0;

    uint32_t readRegister(int n) override { return regs[static_cast<size_t>(n)]; }
    void writeRegister(int n, uint32_t v) override {
        if (n != 0) regs[static_cast<size_t>(n)] = v;
    }
    bool readMemory(uint32_t a, uint8_t& b) override {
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
        return regs[37] == haltAt ? Stop::Halted : Stop::Step;
    }
    Stop resume(const std::set<uint32_t>& bps, const std::function<bool()>& interrupted) override {
        for (uint64_t i = 0;; ++i) {
            if (step() == Stop::Halted) return Stop::Halted;
            if (bps.count(regs[37])) return Stop::Breakpoint;
            if (i % 1024 == 0 && interrupted()) return Stop::Interrupted;
        }
    }
};

std::string checksum(const std::string& payload) {
    unsigned sum = 0;
    for (char c : payload) sum += static_cast<uint8_t>(c);
    char buf[3];
    std::snprintf(buf, sizeof buf, "%02x", sum & 0xFF);
    return buf;
}

class Client {
public:
    explicit Client(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        connected = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Client() { close(); }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    void raw(const std::string& bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // Sends a packet and returns the reply's payload (acks handled).
    std::string ask(const std::string& payload) {
        raw("$" + payload + "#" + checksum(payload));
        return reply();
    }
    std::string reply() {
        std::string got;
        for (;;) {
            char c;
            if (::recv(fd_, &c, 1, 0) != 1) return "<closed>";
            got += c;
            size_t d = got.find('$');
            if (d != std::string::npos) {
                size_t h = got.find('#', d);
                if (h != std::string::npos && got.size() >= h + 3) {
                    raw("+");
                    return got.substr(d + 1, h - d - 1);
                }
            }
        }
    }
    char nextByte() {
        char c = 0;
        ::recv(fd_, &c, 1, 0);
        return c;
    }
    bool connected = false;

private:
    int fd_ = -1;
};

class GdbServerTest : public ::testing::Test {
protected:
    FakeCore core;
    sim::GdbServer server{core};
    std::thread thread;
    sim::GdbServer::End end{};

    void SetUp() override {
        server.log = [](const std::string&) {};
        ASSERT_EQ(server.listen(0), std::nullopt);
        core.regs[37] = 0x9D000000;
        thread = std::thread([this] { end = server.serve(); });
    }
    void TearDown() override {
        if (thread.joinable()) {
            Client c(server.port());
            c.ask("k");
            thread.join();
        }
    }
};

TEST_F(GdbServerTest, RegistersMemoryAndBreakpoints) {
    Client c(server.port());
    ASSERT_TRUE(c.connected);
    EXPECT_NE(c.ask("qSupported:multiprocess+").find("PacketSize="), std::string::npos);
    EXPECT_EQ(c.ask("?"), "S05");
    core.regs[4] = 0x12345678;
    std::string g = c.ask("g");
    ASSERT_EQ(g.size(), 38u * 8u);
    EXPECT_EQ(g.substr(4 * 8, 8), "78563412") << "little-endian register a0";
    EXPECT_EQ(c.ask("p25"), "0000009d") << "PC is register 37";
    EXPECT_EQ(c.ask("P5=efbeadde"), "OK");
    EXPECT_EQ(core.regs[5], 0xDEADBEEFu);
    EXPECT_EQ(c.ask("M a0000010,4:01020304"), "E01") << "malformed address";
    EXPECT_EQ(c.ask("Ma0000010,4:01020304"), "OK");
    EXPECT_EQ(c.ask("ma000000f,6"), "000102030400");
    EXPECT_EQ(c.ask("m10,4"), "E14") << "nothing mapped there";

    EXPECT_EQ(c.ask("Z0,9d000010,4"), "OK");
    EXPECT_EQ(c.ask("c"), "T05swbreak:;");
    EXPECT_EQ(core.regs[37], 0x9D000010u);
    EXPECT_EQ(c.ask("s"), "S05");
    EXPECT_EQ(core.regs[37], 0x9D000014u);
    EXPECT_EQ(c.ask("z0,9d000010,4"), "OK");
    core.haltAt = 0x9D000100;
    EXPECT_EQ(c.ask("c"), "W00") << "the program reached its halt";
    thread.join();
    EXPECT_EQ(end, sim::GdbServer::End::TargetStopped);
}

TEST_F(GdbServerTest, InterruptStopsARunningCore) {
    Client c(server.port());
    c.raw("$c#63");
    EXPECT_EQ(c.nextByte(), '+');
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    c.raw("\x03");
    EXPECT_EQ(c.reply(), "S02");
    EXPECT_GT(core.executed, 0u);
}

TEST_F(GdbServerTest, SurvivesMalformedPacketsAndDisconnects) {
    {
        Client c(server.port());
        c.raw("$g#00");  // bad checksum
        EXPECT_EQ(c.nextByte(), '-');
        c.raw("garbage+++---");
        EXPECT_EQ(c.ask("m"), "E01");
        EXPECT_EQ(c.ask("mzz,1"), "E01");
        EXPECT_EQ(c.ask("ma0000000,ffffffff"), "E01") << "more than a packet holds";
        EXPECT_EQ(c.ask("G00"), "E01");
        EXPECT_EQ(c.ask("Pzz"), "E01");
        EXPECT_EQ(c.ask("X1,1:a"), "") << "unsupported packets get an empty reply";
        c.raw("$m" + std::string(10000, 'a'));  // never terminated
        c.close();                              // and gone mid-packet
    }
    Client again(server.port());
    ASSERT_TRUE(again.connected);
    EXPECT_EQ(again.ask("?"), "S05") << "a new client is served";
    EXPECT_EQ(again.ask("D"), "OK");
    thread.join();
    EXPECT_EQ(end, sim::GdbServer::End::Detached);
}

TEST(GdbServerListen, PortInUseIsOneLine) {
    FakeCore core;
    sim::GdbServer first(core), second(core);
    ASSERT_EQ(first.listen(0), std::nullopt);
    auto error = second.listen(first.port());
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find("cannot listen on 127.0.0.1:" + std::to_string(first.port())), std::string::npos) << *error;
    EXPECT_EQ(error->find('\n'), std::string::npos);
}

}  // namespace
