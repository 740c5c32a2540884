// The serial console at the line: what standard output puts on UART1 and how
// read() takes input, echoes it and handles an overrun.
#include <gtest/gtest.h>

#include <pic32mx.h>
#include "firmware_libc.h"

#include <string>
#include <vector>

#include "board.h"
#include "sim/board.h"
#include "sim/host_session.h"

namespace {

class Serial : public ::testing::Test {
protected:
    sim::Board board;
    sim::host::ScopedBoard attach{board};

    void SetUp() override { BOARD_Init(); }

    std::vector<uint8_t> sent() {
        board.settle();
        std::vector<uint8_t> v;
        for (const auto& f : board.uart1.transmitted()) v.push_back(f.value);
        return v;
    }
    // Bytes arriving back to back on RX, starting now.
    void arrive(const std::vector<uint8_t>& bytes, sim::Cycles delay = 0) {
        sim::Cycles t = board.clock.now() + delay;
        for (uint8_t b : bytes) {
            board.uart1.inject(b, t);
            t += board.uart1.frameCycles();
        }
    }
    void waitFrames(int n) { board.clock.advanceBy(n * board.uart1.frameCycles() + 1); }
};

TEST_F(Serial, PutsSendsTheTextAndABareLineFeed) {
    vesko_puts("ab");
    EXPECT_EQ(sent(), (std::vector<uint8_t>{0x61, 0x62, 0x0A}));
}

TEST_F(Serial, FramesAreTenBitTimesAt113636BitsPerSecond) {
    vesko_puts("ab");
    sent();
    const auto& frames = board.uart1.transmitted();
    ASSERT_EQ(frames.size(), 3u);
    for (const auto& f : frames) {
        // 10 bits at 20 MHz / (16 · 11) = 88 µs
        EXPECT_EQ(f.end - f.start, 7040u);
    }
    // One byte in the hardware at a time: each waits for the previous one.
    EXPECT_GE(frames[1].start, frames[0].end);
    EXPECT_GE(frames[2].start, frames[1].end);
}

TEST_F(Serial, ReadOfAnotherHandleReturnsAtOnceWithoutTouchingUart1) {
    char buf[4] = {};
    const sim::Cycles before = board.clock.now();
    EXPECT_EQ(vesko_read(1, buf, sizeof buf), 0);
    EXPECT_EQ(board.clock.now(), before) << "no register was accessed";
}

TEST_F(Serial, ReadTakesWhatWaitsUpToLenAndEchoesTheStoredBytes) {
    arrive({0x61, 0x0D, 0x62});
    waitFrames(3);
    char buf[8] = {};
    EXPECT_EQ(vesko_read(0, buf, 2), 2);
    EXPECT_EQ(std::string(buf, 2), std::string("a\n"));
    EXPECT_EQ(sent(), (std::vector<uint8_t>{0x61, 0x0A}));
    // The third byte stays for the next call.
    EXPECT_EQ(vesko_read(0, buf, 8), 1);
    EXPECT_EQ(buf[0], 0x62);
}

TEST_F(Serial, ReadWaitsForTheFirstByteThenTakesOnlyWhatIsThere) {
    arrive({0x31}, 100000);
    char buf[8] = {};
    EXPECT_EQ(vesko_read(0, buf, 8), 1);
    EXPECT_EQ(buf[0], '1');
    EXPECT_GE(board.clock.now(), 100000u + board.uart1.frameCycles());
}

TEST_F(Serial, LineFeedAndHighBytesPassUnchanged) {
    const std::vector<uint8_t> in = {0x0A, 0x80, 0xFF};
    arrive(in);
    waitFrames(3);
    char buf[8] = {};
    ASSERT_EQ(vesko_read(0, buf, 8), 3);
    for (size_t i = 0; i < in.size(); ++i) EXPECT_EQ(static_cast<uint8_t>(buf[i]), in[i]);
    EXPECT_EQ(sent(), in);
}

TEST_F(Serial, OverrunKeepsWaitingBytesAndIsClearedWhenTheBufferIsEmpty) {
    // Five bytes into a four-byte FIFO: the fifth is lost and OERR set.
    arrive({'a', 'b', 'c', 'd', 'e'});
    waitFrames(5);
    ASSERT_TRUE(board.peek("U1STA") & 2u) << "OERR";
    char buf[8] = {};
    EXPECT_EQ(vesko_read(0, buf, 8), 4);
    EXPECT_EQ(std::string(buf, 4), "abcd");
    EXPECT_TRUE(board.peek("U1STA") & 2u) << "OERR stays set while bytes were waiting";

    // Reception is stopped: a byte now is lost too.
    arrive({'x'});
    waitFrames(1);
    // The next call finds the buffer empty, clears OERR and waits for new input.
    arrive({'z'}, 50000);
    EXPECT_EQ(vesko_read(0, buf, 8), 1);
    EXPECT_EQ(buf[0], 'z');
    EXPECT_FALSE(board.peek("U1STA") & 2u);
}

}  // namespace
