// Board bring-up and shutdown against the board model: the registers
// BOARD_Init and BOARD_End leave, and the console still working after
// shutdown.
#include <gtest/gtest.h>

#include <pic32mx.h>
#include "firmware_libc.h"

#include <string>

#include "board.h"
#include "sim/board.h"
#include "sim/host_session.h"

namespace {

class BoardSupport : public ::testing::Test {
protected:
    sim::Board board;
    sim::host::ScopedBoard attach{board};

    std::string line() {
        board.settle();
        std::string s;
        for (const auto& f : board.uart1.transmitted()) s += static_cast<char>(f.value);
        return s;
    }
};

TEST_F(BoardSupport, ClockRates) {
    EXPECT_EQ(BOARD_GetPBClock(), 20000000u);
    EXPECT_EQ(BOARD_GetSysClock(), 80000000u);
    EXPECT_EQ(BOARD_GetSysClock(), 4 * BOARD_GetPBClock());
}

TEST_F(BoardSupport, InitSetsUpInterruptsAndConsole) {
    BOARD_Init();
    EXPECT_TRUE(board.core.cause & (1u << 23)) << "Cause.IV";
    EXPECT_TRUE(board.peek("INTCON") & (1u << 12)) << "INTCON.MVEC";
    EXPECT_TRUE(board.core.status & 1u) << "Status.IE";
    EXPECT_EQ(board.peek("U1BRG"), 10u);
    EXPECT_EQ(board.peek("U1MODE"), 0x8000u);
    EXPECT_EQ(board.peek("U1STA") & 0x1400u, 0x1400u) << "UTXEN and URXEN";
    EXPECT_EQ(vesko_xc_uart, 1);
    EXPECT_TRUE(board.warnings().empty());
}

TEST_F(BoardSupport, OutputBeforeSerialInitNeverReachesUart1) {
    vesko_xc_uart = 2;
    vesko_puts("early");
    board.settle();
    EXPECT_TRUE(board.uart1.transmitted().empty());
    EXPECT_EQ(board.uart2.transmitted().size(), 6u);
    BOARD_Init();
    vesko_puts("ab");
    EXPECT_EQ(line(), "ab\n");
}

TEST_F(BoardSupport, EndSwitchesPeripheralsOffButKeepsTheConsole) {
    BOARD_Init();
    // Give every register BOARD_End touches something to clear (warnings for
    // switching on unmodelled modules are expected here).
    IEC0 = 0xFFFFFFFF;
    IEC1 = 0xFFFFFFFF;
    IFS0 = 0xFFFFFFFF;
    IFS1 = 0xFFFFFFFF;
    T1CON = 0x8000;
    T2CON = 0x8000;
    T3CON = 0x8070;
    T4CON = 0x8000;
    T5CON = 0x8000;
    IC1CON = 0x8007;
    IC3CON = 0x0003;
    IC5CON = 0x8005;
    OC1CON = 0x8006;
    OC5CON = 0x8001;
    I2C1CON = 0x9000;
    I2C2CON = 0x9000;
    SPI1CON = 0x8020;
    SPI2CON = 0x8060;
    TRISB = 0;
    TRISF = 0;
    TRISG = 0;
    const uint32_t u1mode = board.peek("U1MODE"), u1sta = board.peek("U1STA"), u1brg = board.peek("U1BRG");

    BOARD_End();

    for (const char* r : {"IEC0", "IEC1", "IFS1", "T1CON", "T2CON", "T3CON", "T4CON", "T5CON"}) {
        EXPECT_EQ(board.peek(r), 0u) << r;
    }
    // The console's transmit flag (U1TXIF) is set again at once while UART1
    // can take a byte, as on the chip; no other flag stays.
    EXPECT_EQ(board.peek("IFS0") & ~(1u << 28), 0u);
    for (int n = 1; n <= 5; ++n) {
        EXPECT_EQ(board.peek("IC" + std::to_string(n) + "CON") & 7u, 0u) << "ICM of IC" << n;
        EXPECT_EQ(board.peek("OC" + std::to_string(n) + "CON") & 0x8000u, 0u) << "ON of OC" << n;
    }
    // Only the capture mode is cleared; ON is left as it was.
    EXPECT_EQ(board.peek("IC1CON"), 0x8000u);
    EXPECT_EQ(board.peek("OC1CON"), 0x0006u);
    for (const char* r : {"I2C1CON", "I2C2CON", "SPI1CON", "SPI2CON"}) {
        EXPECT_EQ(board.peek(r) & 0x8000u, 0u) << r;
    }
    for (char p = 'B'; p <= 'G'; ++p) {
        EXPECT_EQ(board.port(p).peek(sim::Port::TRIS), board.port(p).implemented()) << "TRIS" << p;
    }
    EXPECT_EQ(board.peek("U1MODE"), u1mode);
    EXPECT_EQ(board.peek("U1STA") & ~0x11Fu, u1sta & ~0x11Fu);
    EXPECT_EQ(board.peek("U1BRG"), u1brg);

    vesko_puts("ab");
    EXPECT_EQ(line(), "ab\n");
}

TEST_F(BoardSupport, ByteStillBeingSentWhenEndRunsIsCompleted) {
    BOARD_Init();
    vesko_puts("x");  // the line feed is on the wire when puts returns
    EXPECT_TRUE(board.uart1.transmitting());
    BOARD_End();
    EXPECT_EQ(line(), "x\n");
}

}  // namespace
