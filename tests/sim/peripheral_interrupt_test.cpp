// Interrupt flags of the UARTs and SPI modules: raised at the board time of
// the event that makes their condition true, and set again while it holds.
#include "intc_fixture.h"

namespace {

using namespace pic32;
using simtest::BoardFixture;

// The tests put a UART or SPI module to work, move the board clock to one cycle before an expected
// event and then onto it, and check that the flag appears exactly there. Both the board's clock
// and its interrupt flags are read directly or through the bus. Clearing a UART flag sticks only
// once its condition has gone, so buffers are read or filled before the clear. The SPI receive
// flag differs: once cleared it waits for the next exchange.
constexpr uint32_t kUrxen = 1u << 12, kUtxen = 1u << 10, kOn = 1u << 15;
// A frame is 10 bits of 16 baud clocks, each lasting U1BRG + 1 = 11 peripheral clocks: 10 * 16 *
// 11 = 1760 peripheral clocks, scaled to system cycles.
constexpr sim::Cycles kFrame = 10 * 16 * 11 * sim::kSysPerPbClock;  // U1BRG = 10

struct Uart1 : BoardFixture {
    void SetUp() override {
        b.bus.write(U1BRG.address, 10);
        // This ties the constant to the simulator's own frame length. If they differ, the test
        // body does not run, since its times would all be off.
        ASSERT_EQ(b.uart1.frameCycles(), kFrame);
    }
};

TEST_F(Uart1, TheReceiveFlagComesWithTheCharacterThatReachesTheSelectedFill) {
    struct Case {
        unsigned urxisel, characters;
    } cases[] = {{0, 1}, {1, 2}, {2, 3}};
    for (const Case& c : cases) {
        sim::Board board;
        board.bus.write(U1BRG.address, 10);
        board.bus.write(U1STA.address, kUrxen | (c.urxisel << 6));
        board.bus.write(U1MODE.address, kOn);
        // Character i starts at i * kFrame and is complete one frame later. With URXISEL 1 two
        // characters are needed, so the flag must be clear at 2 * kFrame - 1 and set at 2 *
        // kFrame.
        for (int i = 0; i < 3; ++i) board.uart1.inject(static_cast<uint8_t>('a' + i), i * kFrame);
        board.clock.advanceTo(c.characters * kFrame - 1);
        EXPECT_FALSE(board.intc.flagged(IRQ_U1RX)) << "URXISEL " << c.urxisel;
        board.clock.advanceTo(c.characters * kFrame);
        EXPECT_TRUE(board.intc.flagged(IRQ_U1RX)) << "URXISEL " << c.urxisel;
        // Cleared while the buffer is as full, the flag is set again at once.
        board.bus.write(IFS0CLR.address, 1u << IRQ_U1RX);
        EXPECT_TRUE(board.intc.flagged(IRQ_U1RX)) << "URXISEL " << c.urxisel;
        // The read comes before the clear because it takes the buffer below the selected fill; in
        // the other order the flag would come straight back.
        board.bus.read(U1RXREG.address);
        board.bus.write(IFS0CLR.address, 1u << IRQ_U1RX);
        EXPECT_FALSE(board.intc.flagged(IRQ_U1RX)) << "URXISEL " << c.urxisel << ": one character fewer";
        EXPECT_TRUE(board.warnings().empty());
    }
}

TEST_F(Uart1, AnOverrunRaisesTheErrorFlagWhenTheFifthCharacterEnds) {
    b.bus.write(U1STA.address, kUrxen);
    b.bus.write(U1MODE.address, kOn);
    // Nothing reads U1RXREG, so four characters fill the buffer and the fifth has no place when
    // its frame ends.
    for (int i = 0; i < 5; ++i) b.uart1.inject(static_cast<uint8_t>('a' + i), i * kFrame);
    b.clock.advanceTo(5 * kFrame - 1);
    EXPECT_FALSE(flag(IRQ_U1E));
    b.clock.advanceTo(5 * kFrame);
    EXPECT_TRUE(flag(IRQ_U1E));
    // OERR is cleared before the flags because that also discards the received characters, which
    // would otherwise set the receive flag again.
    b.bus.write(U1STACLR.address, 1u << 1);  // OERR
    clearFlag(IRQ_U1E);
    clearFlag(IRQ_U1RX);
    EXPECT_FALSE(flag(IRQ_U1E));
    EXPECT_FALSE(flag(IRQ_U1RX)) << "clearing OERR emptied the buffer";
}

TEST_F(Uart1, TheTransmitFlagFollowsTheSelectedBufferCondition) {
    // Five bytes written at once: one shifts out, four wait in the buffer.
    struct Case {
        unsigned utxisel;
        sim::Cycles raised;  // after the writes
    } cases[] = {
        {0, kFrame},      // the first frame ends, a buffer place is free
        {2, 4 * kFrame},  // the last waiting byte moves to the shift register
        {1, 5 * kFrame},  // the last stop bit ends: all sent
    };
    for (const Case& c : cases) {
        sim::Board board;
        board.bus.write(U1BRG.address, 10);
        board.bus.write(U1MODE.address, kOn);
        EXPECT_FALSE(board.intc.flagged(IRQ_U1TX));
        board.bus.write(U1STA.address, kUtxen | (c.utxisel << 14));
        // Turning the transmitter on with an empty buffer meets the condition for all three
        // selections, so the flag has to be cleared later before its next rise can be seen.
        EXPECT_TRUE(board.intc.flagged(IRQ_U1TX)) << "UTXISEL " << c.utxisel << ": enabling an idle transmitter";
        const sim::Cycles start = 1000;
        board.clock.advanceTo(start);
        for (int i = 0; i < 5; ++i) board.bus.write(U1TXREG.address, 'a' + i);
        // The clear has to follow the writes. With four bytes waiting the buffer is full, not
        // empty, and not everything is sent, so none of the three conditions holds and the flag
        // stays down.
        board.bus.write(IFS0CLR.address, 1u << IRQ_U1TX);
        EXPECT_FALSE(board.intc.flagged(IRQ_U1TX)) << "UTXISEL " << c.utxisel;
        board.clock.advanceTo(start + c.raised - 1);
        EXPECT_FALSE(board.intc.flagged(IRQ_U1TX)) << "UTXISEL " << c.utxisel;
        // Frames run back to back from start. With UTXISEL 2 the fifth byte leaves the buffer as
        // the fourth frame ends, 4 * 1760 = 7040 peripheral clocks after the writes.
        board.clock.advanceTo(start + c.raised);
        EXPECT_TRUE(board.intc.flagged(IRQ_U1TX)) << "UTXISEL " << c.utxisel;
        EXPECT_TRUE(board.warnings().empty());
    }
}

TEST_F(BoardFixture, Uart2RaisesItsOwnSourcesInIfs1) {
    // This test uses the plain fixture, so it sets the divider itself; 10 gives UART2 the same
    // frame length, and kFrame applies.
    b.bus.write(U2BRG.address, 10);
    b.bus.write(U2STA.address, kUrxen | kUtxen);
    b.bus.write(U2MODE.address, kOn);
    EXPECT_TRUE(flag(IRQ_U2TX));
    EXPECT_FALSE(flag(IRQ_U1TX));
    b.uart2.inject('x', 0);
    b.clock.advanceTo(kFrame);
    EXPECT_TRUE(flag(IRQ_U2RX));
    EXPECT_FALSE(flag(IRQ_U1RX));
}

TEST_F(BoardFixture, SpiFlagsComeWhenTheExchangeEnds) {
    // Eight bits at two peripheral clocks a bit make 16 peripheral clocks.
    const sim::Cycles exchange = 16 * sim::kSysPerPbClock;  // BRG 0: 8 bits at PBCLK / 2
    b.bus.write(SPI1CON.address, kOn | (1u << 5));        // master
    EXPECT_TRUE(flag(IRQ_SPI1TX)) << "the transmit buffer is empty";
    const sim::Cycles start = 500;
    b.clock.advanceTo(start);
    b.bus.write(SPI1BUF.address, 0x11);
    b.bus.write(SPI1BUF.address, 0x22);  // waits: SPITBE = 0
    // The first byte went straight to the shift register and the second still fills the transmit
    // buffer, so the flag stays clear until the first exchange ends.
    clearFlag(IRQ_SPI1TX);
    EXPECT_FALSE(flag(IRQ_SPI1TX));
    b.clock.advanceTo(start + exchange - 1);
    EXPECT_FALSE(flag(IRQ_SPI1RX));
    EXPECT_FALSE(flag(IRQ_SPI1TX));
    b.clock.advanceTo(start + exchange);
    EXPECT_TRUE(flag(IRQ_SPI1RX));
    EXPECT_TRUE(flag(IRQ_SPI1TX)) << "the waiting byte moved to the shift register";
    EXPECT_FALSE(flag(IRQ_SPI1E));
    // SPI1BUF was never read, so the first received byte is still there when the second exchange
    // ends, and the second byte overflows.
    b.clock.advanceTo(start + 2 * exchange);
    EXPECT_TRUE(flag(IRQ_SPI1E)) << "the second byte found the receive buffer full";
    EXPECT_FALSE(flag(IRQ_SPI2RX));
    clearFlag(IRQ_SPI1RX);
    EXPECT_FALSE(flag(IRQ_SPI1RX)) << "cleared, it waits for the next SPIRBF";
}

}  // namespace
