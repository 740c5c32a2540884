// The interrupt controller: which request wins, what the core is handed in
// each vector mode, when the listener hears of a change, what is reported.
#include <string>
#include <vector>

#include "intc_fixture.h"

namespace {

using namespace pic32;
using simtest::BoardFixture;

// The tests set priorities and enable bits by register writes, set flags with raise(), and then
// read the outcome twice: from intc.request(), which is what the core would be handed, and from
// INTSTAT through the bus. A request needs a flag, its enable bit and a nonzero priority together,
// so a test that withholds one of them expects priority 0. The later tests look at the listener
// callback, the shadow set, the bits that exist in the registers, and canRequest(), which looks
// ahead to flags that may still come.
struct Pending {
    unsigned irq, priority, subpriority;
    bool enabled = true;
};

// The cases share one board, so each must leave nothing behind. If U1RX from the first case stayed
// flagged and enabled at priority 5, it would beat the timers at priority 4 in the second.
TEST_F(BoardFixture, TheWinnerIsTheHighestPriorityThenSubpriorityThenTheLowestIrq) {
    struct Case {
        const char* what;
        std::vector<Pending> pending;
        unsigned vector, priority;  // priority 0: nothing requested
    } cases[] = {
        {"higher priority beats a lower IRQ", {{IRQ_T1, 3, 3}, {IRQ_U1RX, 5, 0}}, VECTOR_UART_1, 5},
        {"same priority: higher subpriority", {{IRQ_T1, 4, 1}, {IRQ_T2, 4, 2}}, VECTOR_TIMER_2, 4},
        {"same priority and subpriority: lowest IRQ", {{IRQ_T3, 4, 2}, {IRQ_T2, 4, 2}}, VECTOR_TIMER_2, 4},
        {"natural order across registers", {{IRQ_U2TX, 2, 1}, {IRQ_SPI1RX, 2, 1}}, VECTOR_SPI_1, 2},
        {"IFS1 source with the top priority", {{IRQ_CT, 6, 3}, {IRQ_SPI2RX, 7, 0}}, VECTOR_SPI_2, 7},
        {"priority 0 never requests", {{IRQ_T1, 0, 3}}, 0, 0},
        {"a flag not enabled does not compete", {{IRQ_T4, 7, 3, false}, {IRQ_T5, 1, 0}}, VECTOR_TIMER_5, 1},
    };
    for (const Case& c : cases) {
        sim::Board& board = b;
        for (const Pending& p : c.pending) {
            setPriority(p.irq, p.priority, p.subpriority);
            enable(p.irq, p.enabled);
            board.intc.raise(p.irq);
        }
        // MVEC has to be on for the vector comparison below, because in single-vector mode
        // request() gives vector 0 whoever wins. Setting it again in later cases changes nothing.
        multiVector();
        sim::InterruptController::Request r = board.intc.request();
        EXPECT_EQ(r.priority, c.priority) << c.what;
        EXPECT_EQ(r.vector, c.vector) << c.what;
        // INTSTAT shows the same winner: VEC and SRIPL.
        uint32_t intstat = board.bus.read(INTSTAT.address);
        // The low six bits hold the winner's vector and bits 8 to 10 its priority, so a UART1 win
        // at priority 5 reads as 0x500 | VECTOR_UART_1. With nothing requested both fields must be
        // 0.
        EXPECT_EQ(intstat & 0x3Fu, c.vector) << c.what;
        EXPECT_EQ((intstat >> 8) & 7u, c.priority) << c.what;
        // Back to nothing pending for the next case.
        for (unsigned n = 0; n < 2; ++n) {
            // Both words are cleared because the cases raise sources in IFS0 and in IFS1. These
            // are plain writes to the base address, which replace the whole register.
            board.bus.write(ifsAddress(n), 0);
            board.bus.write(iecAddress(n), 0);
        }
        for (unsigned n = 0; n < kIpcCount; ++n) board.bus.write(ipcAddress(n), 0);
    }
}

TEST_F(BoardFixture, AFlagSetWhileDisabledIsRequestedOnceEnabledAndOnlySoftwareClearsIt) {
    multiVector();
    unsigned heard = 0;
    // The listener is attached after multiVector(), so that write is not counted. From here heard
    // is compared with a baseline, because the number of calls a priority write causes is left
    // open.
    b.intc.onRequestChanged = [&] { ++heard; };
    setPriority(IRQ_T3, 2);
    unsigned afterPriority = heard;
    EXPECT_GT(afterPriority, 0u) << "a priority written may change the request";

    b.intc.raise(IRQ_T3);
    EXPECT_TRUE(flag(IRQ_T3)) << "flags are set whatever the enable bit";
    EXPECT_EQ(b.intc.request().priority, 0u);
    // The listener is called although the request is still priority 0: a call means that the
    // inputs changed, not that a new winner exists.
    EXPECT_EQ(heard, afterPriority + 1);
    b.intc.raise(IRQ_T3);
    EXPECT_EQ(heard, afterPriority + 1) << "raising a set flag changes nothing";

    enable(IRQ_T3);
    EXPECT_EQ(heard, afterPriority + 2);
    EXPECT_EQ(b.intc.request().vector, VECTOR_TIMER_3);
    EXPECT_EQ(b.intc.request().priority, 2u);
    // Time alone neither drops nor repeats the request, as no peripheral is running and the flag
    // is still set.
    b.clock.advanceBy(1'000'000);
    EXPECT_EQ(b.intc.request().vector, VECTOR_TIMER_3) << "the request stays until software clears the flag";

    // The INV alias toggles, so this clears the flag only because it is known to be set; on a
    // clear flag the same write would set it.
    b.bus.write(IFS0INV.address, 1u << IRQ_T3);
    EXPECT_FALSE(flag(IRQ_T3));
    EXPECT_EQ(b.intc.request().priority, 0u);
    EXPECT_EQ(heard, afterPriority + 3);
    b.bus.write(IFS0SET.address, 1u << IRQ_T3);
    EXPECT_EQ(b.intc.request().priority, 2u) << "software may set a flag too";
    // The count goes up by one for the flag set through IFS0SET and by one for this write, which
    // makes +4 and +5. Priority 2 stays the same, but the vector handed over goes from
    // VECTOR_TIMER_3 to 0.
    multiVector(false);
    EXPECT_EQ(heard, afterPriority + 5) << "MVEC changes the vector handed over";
}

TEST_F(BoardFixture, SingleVectorModeHandsOverVectorZeroWhileIntstatNamesTheWinner) {
    setPriority(IRQ_U1TX, 3, 1);
    enable(IRQ_U1TX);
    b.intc.raise(IRQ_U1TX);
    sim::InterruptController::Request r = b.intc.request();
    EXPECT_EQ(r.priority, 3u);
    EXPECT_EQ(r.subpriority, 1u);
    EXPECT_EQ(r.vector, 0u);
    // The whole register is compared, so the bits outside the two fields must read 0 too.
    // Subpriority 1 shows in request() but has no place here.
    EXPECT_EQ(b.bus.read(INTSTAT.address), (3u << 8) | VECTOR_UART_1);
    multiVector();
    EXPECT_EQ(b.intc.request().vector, VECTOR_UART_1);
    EXPECT_EQ(b.bus.read(INTSTAT.address), (3u << 8) | VECTOR_UART_1);
    b.bus.write(INTSTAT.address, 0);
    EXPECT_EQ(b.bus.read(INTSTAT.address), (3u << 8) | VECTOR_UART_1) << "INTSTAT is read-only";
}

// In multi-vector mode set 1 goes with a request whose priority equals the configured one. It is
// not a threshold: with 3 configured, a request at 7 gets set 0. In single-vector mode the
// configured priority is ignored and SS0 alone decides, so {false, 7, 7} gives 0 and {false, 1, 4}
// with SS0 gives 1.
TEST_F(BoardFixture, TheShadowSetGoesWithRequestsAtTheShadowSetPriority) {
    struct Case {
        bool multiVector;
        unsigned shadowPriority, requested;
        bool singleVectorShadow;  // INTCON.SS0
        unsigned shadowSet;
    } cases[] = {
        {true, 7, 7, false, 1},  // erased DEVCFG3
        {true, 7, 6, false, 0},
        {true, 3, 3, false, 1},
        {true, 3, 7, true, 0},   // SS0 counts in single-vector mode only
        {false, 7, 7, false, 0},
        {false, 1, 4, true, 1},
    };
    for (const Case& c : cases) {
        sim::Board board;
        auto& intc = board.intc;
        intc.setShadowSetPriority(c.shadowPriority);
        const auto* t1 = interruptSource(IRQ_T1);
        // The table's shift is the position of the priority field, with the subpriority in the two
        // bits below it. This plain write therefore leaves subpriority 0 and clears the other
        // sources in the same register.
        board.bus.write(ipcAddress(t1->ipc), c.requested << t1->shift);
        board.bus.write(IEC0SET.address, 1u << IRQ_T1);
        board.bus.write(INTCON.address, (c.multiVector ? 1u << 12 : 0) | (c.singleVectorShadow ? 1u << 16 : 0));
        intc.raise(IRQ_T1);
        EXPECT_EQ(intc.request().priority, c.requested);
        EXPECT_EQ(intc.request().shadowSet, c.shadowSet)
            << "MVEC " << c.multiVector << ", shadow-set priority " << c.shadowPriority << ", requested "
            << c.requested << ", SS0 " << c.singleVectorShadow;
    }
}

// Writing all ones and reading back shows which bits are implemented. In IFS1, 0x0100FFFF is bits
// 0 to 15, IRQs 32 to 47, plus bit 24, IRQ 56. Such writes to IPC and IFS give no warning; the
// cases below get theirs from enabling a source or using a feature that is not simulated.
TEST_F(BoardFixture, FieldsThatExistFollowTheSourceTableAndUnsimulatedOnesAreReported) {
    b.bus.write(IPC9.address, 0xFFFFFFFF);
    EXPECT_EQ(b.bus.read(IPC9.address), 0u) << "no source has a priority in IPC9";
    b.bus.write(IPC11.address, 0xFFFFFFFF);
    EXPECT_EQ(b.bus.read(IPC11.address), 0x1Fu) << "only the flash controller's field";
    b.bus.write(IFS1.address, 0xFFFFFFFF);
    EXPECT_EQ(b.bus.read(IFS1.address), 0x0100FFFFu) << "IRQs 48 to 55 and above 56 do not exist";
    EXPECT_TRUE(b.warnings().empty());

    struct Case {
        const char* what;
        // The value is written whole to the address. In IEC1, 0x7E0 is bits 5 to 10, IRQs 37 to
        // 42; in INTCON, 0x101F is MVEC at bit 12 with the five edge selects in bits 0 to 4.
        uint32_t address, value;
        bool reported;
    } cases[] = {
        {"timer, UART and SPI sources", IEC0.address, (1u << IRQ_T1) | (7u << IRQ_SPI1E) | (7u << IRQ_U1E), false},
        {"core timer and software interrupts", IEC0.address, 7u, false},
        {"SPI2 and UART2 sources", IEC1.address, 0x7E0u, false},
        {"I2C1 master", IEC0.address, 1u << 31, true},
        {"change notice and ADC", IEC1.address, 3u << (IRQ_CN - 32), false},
        {"external interrupts 0 to 4", IEC0.address, (1u << IRQ_INT0) | (1u << IRQ_INT4), false},
        {"parallel master port", IEC1.address, 1u << (34 - 32), true},
        {"proximity timer control", INTCON.address, 0x300u, true},
        {"proximity timer", IPTMR.address, 100u, true},
        {"edge polarities and MVEC", INTCON.address, 0x101Fu, false},
    };
    for (const Case& c : cases) {
        // A new board for each case keeps one case's warning from counting in the next.
        sim::Board board;
        board.bus.write(c.address, c.value);
        EXPECT_EQ(!board.warnings().empty(), c.reported) << c.what;
    }
    // 0x5 sets bits 0 and 2 and leaves bit 1 clear, so inputs 0 and 2 select the rising edge and
    // input 1 the falling one.
    b.bus.write(INTCON.address, 0x5u);
    EXPECT_TRUE(b.intc.externalRisingEdge(0));
    EXPECT_FALSE(b.intc.externalRisingEdge(1));
    EXPECT_TRUE(b.intc.externalRisingEdge(2));
}

// The steps build on one board, so each source must be stopped, disabled or cleared before the
// next is tried; one left able to fire would keep canRequest() true.
TEST_F(BoardFixture, ItCanRequestOnlyWhileAnEnabledSourceIsPendingOrCanStillBeRaised) {
    EXPECT_FALSE(b.intc.canRequest());
    // A running timer whose source is enabled with a priority.
    b.bus.write(T2CON.address, 0x8000);
    EXPECT_FALSE(b.intc.canRequest()) << "not enabled";
    enable(IRQ_T2);
    EXPECT_FALSE(b.intc.canRequest()) << "priority 0";
    setPriority(IRQ_T2, 1);
    EXPECT_TRUE(b.intc.canRequest());
    b.bus.write(T2CONCLR.address, 0x8000);
    EXPECT_FALSE(b.intc.canRequest()) << "stopped";
    // In a 32-bit pair the even timer counts for the odd one's flag.
    enable(IRQ_T2, false);
    setPriority(IRQ_T3, 1);
    enable(IRQ_T3);
    // Bit 15 turns the timer on and bit 3 joins timers 2 and 3. Timer 2's own source was disabled
    // just before, so a true answer can come only from timer 3's.
    b.bus.write(T2CON.address, 0x8008);
    EXPECT_TRUE(b.intc.canRequest());
    b.bus.write(T2CON.address, 0);
    EXPECT_FALSE(b.intc.canRequest());

    // The core timer asks the core.
    bool coreTimerArmed = true;
    // The callback is asked at the time of the call: changing the captured bool alters the answer
    // with no register write in between.
    b.intc.coreTimerCanFire = [&] { return coreTimerArmed; };
    setPriority(IRQ_CT, 2);
    enable(IRQ_CT);
    EXPECT_TRUE(b.intc.canRequest());
    coreTimerArmed = false;
    EXPECT_FALSE(b.intc.canRequest());
    b.intc.raise(IRQ_CT);
    EXPECT_TRUE(b.intc.canRequest()) << "pending";
    clearFlag(IRQ_CT);

    // UART receive while the host still has input.
    std::string input = "hi";
    size_t next = 0;
    setPriority(IRQ_U1RX, 3);
    enable(IRQ_U1RX);
    // The source hands out 'h', then 'i', then End. Until End is seen, a receive interrupt may
    // still come, so canRequest() is true even before a character has arrived.
    b.uart1.setHostSource([&] {
        if (next == input.size()) return sim::Uart::HostInput{sim::Uart::HostInput::End};
        return sim::Uart::HostInput{sim::Uart::HostInput::Byte, static_cast<uint8_t>(input[next++])};
    });
    b.bus.write(U1STA.address, 1u << 12);  // URXEN
    b.bus.write(U1MODE.address, 0x8000);
    EXPECT_TRUE(b.intc.canRequest());
    b.clock.drain();
    EXPECT_TRUE(b.intc.canRequest()) << "a character waits";
    // Two reads take out the two characters, and only then is the flag cleared. With a character
    // still in the buffer the flag would be set again at once.
    b.bus.read(U1RXREG.address);
    b.bus.read(U1RXREG.address);
    clearFlag(IRQ_U1RX);
    EXPECT_FALSE(b.intc.canRequest()) << "host input exhausted, buffer read";
}

}  // namespace
