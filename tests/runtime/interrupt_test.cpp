// Interrupt handlers in the host build: INT_SetHandler's IPC writes, the
// delivery of requests by priority (against a request the test makes up),
// and the core timer's flag at the exact board time Count reaches Compare.
#include <gtest/gtest.h>

#include <pic32mx.h>
#include <regs/interrupt_sources.h>

#include <string>
#include <vector>

#include "../../runtime/include/vesko_interrupt.h"  // not the folder: its C library headers are the firmware's
#include "host_interrupts.h"
#include "sim/board.h"
#include "sim/host_session.h"

namespace {

// Exercises interrupt delivery inside the test process, on a fresh board model for each test.
// INT_SetHandler sets a vector's priority field and installs its handler; a request source then
// names the most urgent request, and the model delivers it during register accesses once
// interrupts are enabled. Handlers and request source live outside the fixture, so they are
// cleared around each test. The last test uses no handler and moves the board clock by hand.
class HostInterrupts : public ::testing::Test {
protected:
    sim::Board board;
    // Declared after board so that it is built after it and destroyed before it; the attachment
    // refers to that object.
    sim::host::ScopedBoard attached{board};
    void SetUp() override { sim::host::clearHandlers(); }
    void TearDown() override {
        // The source goes first: a request whose vector has no handler is reported as a fault, so
        // none may be offered once the handlers are gone.
        sim::host::setRequestSource({});
        sim::host::clearHandlers();
    }
};

TEST_F(HostInterrupts, SetHandlerWritesTheVectorsPriorityFieldAndNothingElse) {
    for (const pic32::InterruptSource& s : pic32::kInterruptSources) {
        const std::string ipc = "IPC" + std::to_string(s.ipc);
        const uint32_t before = board.peek(ipc);
        INT_SetHandler(s.vector, 5, 2, [] {});
        const uint32_t after = board.peek(ipc);
        // shift is where the three priority bits start, with the two subpriority bits just below,
        // hence shift - 2 and a five-bit mask. Priority 5 and subpriority 2 give 5 * 4 + 2 = 22.
        EXPECT_EQ((after >> (s.shift - 2)) & 0x1F, (5u << 2) | 2u) << s.name;
        EXPECT_EQ(after & ~(0x1Fu << (s.shift - 2)), before & ~(0x1Fu << (s.shift - 2))) << s.name;
        EXPECT_NE(sim::host::installedHandler(s.vector), nullptr) << s.name;
    }
}

TEST_F(HostInterrupts, SetHandlerDropsARequestOutOfRange) {
    const struct {
        const char* what;
        unsigned vector, priority, subpriority;
    } cases[] = {{"priority 0", pic32::VECTOR_TIMER_1, 0, 0}, {"priority 8", pic32::VECTOR_TIMER_1, 8, 0},
                 {"subpriority 4", pic32::VECTOR_TIMER_1, 1, 4}, {"a vector no source raises", 40, 3, 0},
                 {"a vector past the table", 64, 3, 0}};
    for (const auto& c : cases) {
        INT_SetHandler(c.vector, c.priority, c.subpriority, [] {});
        EXPECT_EQ(board.peek("IPC1"), 0u) << c.what;
        EXPECT_EQ(sim::host::installedHandler(c.vector), nullptr) << c.what;
    }
}

// The made-up controller: one request per vector, each with its priority.
struct Fake {
    static inline std::vector<std::pair<unsigned, unsigned>> pending;  // vector, priority
    static inline std::vector<std::string> log;
    // Picks the highest priority, the earliest entry on a tie, without removing it. A handler
    // therefore has to call take, or its request is offered again. The pairs hold vector then
    // priority, while InterruptRequest is filled the other way round.
    static sim::host::InterruptRequest winner() {
        sim::host::InterruptRequest best;
        for (auto [v, p] : pending)
            if (p > best.priority) best = {p, v};
        return best;
    }
    static void take(unsigned vector) {
        std::erase_if(pending, [&](auto r) { return r.first == vector; });
    }
    static std::string ipl() { return std::to_string((CP0_GetStatus() >> 10) & 0x3F); }
};

TEST_F(HostInterrupts, RequestsAboveTheIplAreDeliveredAndOnlyHigherOnesNest) {
    sim::host::setRequestSource(Fake::winner);
    Fake::log.clear();
    INT_SetHandler(pic32::VECTOR_TIMER_1, 3, 0, [] {
        Fake::log.push_back("T1 at IPL " + Fake::ipl());
        Fake::take(pic32::VECTOR_TIMER_1);
        Fake::pending.push_back({pic32::VECTOR_TIMER_2, 2});  // lower: waits
        Fake::pending.push_back({pic32::VECTOR_UART_1, 6});   // higher: nests at the next access
        Fake::log.push_back("T1 sees IPL " + Fake::ipl());
    });
    INT_SetHandler(pic32::VECTOR_TIMER_2, 2, 0, [] {
        Fake::log.push_back("T2 at IPL " + Fake::ipl());
        Fake::take(pic32::VECTOR_TIMER_2);
    });
    INT_SetHandler(pic32::VECTOR_UART_1, 6, 0, [] {
        Fake::log.push_back("U1 at IPL " + Fake::ipl());
        Fake::take(pic32::VECTOR_UART_1);
    });
    Fake::pending = {{pic32::VECTOR_TIMER_1, 3}};
    (void)CP0_GetCount();  // IE is clear: nothing is taken
    EXPECT_TRUE(Fake::log.empty());
    CPU_EnableInterrupts();
    // Timer 1 is taken because 3 is above 0. The Status read in its second ipl() call lets UART 1
    // nest, 6 being above 3, and as that read comes before the push, U1's line lands ahead of "T1
    // sees". Timer 2, at 2, has to wait until the IPL is back at 0.
    const std::vector<std::string> expected = {"T1 at IPL 3", "U1 at IPL 6", "T1 sees IPL 3", "T2 at IPL 2"};
    EXPECT_EQ(Fake::log, expected);
    EXPECT_EQ((CP0_GetStatus() >> 10) & 0x3F, 0u) << "IPL restored";
    EXPECT_EQ(sim::host::interruptDepth(), 0u);
}

TEST_F(HostInterrupts, AVectorWithoutAHandlerIsAFault) {
    sim::host::setRequestSource([] { return sim::host::InterruptRequest{4, pic32::VECTOR_ADC}; });
    std::string fault;
    sim::host::setFaultHandler([&](const std::string& what) { fault = what; });
    CPU_EnableInterrupts();
    // The fault handler holds a reference to the local string and TearDown does not remove it, so
    // it has to go before the test returns.
    sim::host::setFaultHandler({});
    EXPECT_NE(fault.find("vector 27 (AD1"), std::string::npos) << fault;
}

TEST_F(HostInterrupts, CoreTimerFlagIsRaisedWhenCountReachesCompare) {
    const uint32_t compare = CP0_GetCount() + 1000;
    regs::backend::cp0Write<11, 0>(compare);
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's arguments.
    EXPECT_EQ((regs::backend::cp0Read<11, 0>()), compare);
    EXPECT_EQ(board.peek("IFS0") & 1u, 0u);
    // Compare counts core ticks and the clock counts system cycles, hence the factor. Stopping one
    // cycle short pins the flag to the exact cycle.
    board.clock.advanceTo(sim::Cycles{compare} * sim::kSysPerCoreTick - 1);
    EXPECT_EQ(board.peek("IFS0") & 1u, 0u) << "one cycle early";
    board.clock.advanceTo(sim::Cycles{compare} * sim::kSysPerCoreTick);
    EXPECT_EQ(board.peek("IFS0") & 1u, 1u);
}

}  // namespace
