// Interrupts through the board's interrupt controller: which request is
// taken when (Status.IPL, IE, EXL, ERL), at which vector (BEV, IV, EBase,
// IntCtl.VS, the controller's vector), with which return address (delay
// slots, WAIT), at which cycle (the core timer, a Timer1 period match, in
// the fast loop and stepping), nesting by priority, and the shadow set.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "asm_program.h"
#include "regs/addresses.h"
#include "regs/interrupt_sources.h"

using isstest::Outcome;
using isstest::runSource;

namespace {

constexpr uint32_t kSet = 0x8, kClr = 0x4;
constexpr uint32_t kIntconAddress = 0xBF881000;
constexpr uint32_t kNop = 0x00000000, kEret = 0x42000018, kWait = 0x42000020, kEi = 0x41606020;
constexpr uint32_t kMain = 0x80001000;  // code in RAM: one cycle an instruction, so a boundary at every cycle
constexpr uint32_t kEbase = 0x9D000000;

// A core on a fresh board, code written word by word: RAM and both flashes
// hold nops (the vectors among them), the core starts at kMain in kernel
// mode with BEV and ERL clear, interrupts enabled at IPL 0, EBase kEbase.
struct Core : ::testing::Test {
    std::unique_ptr<sim::Board> board;
    std::unique_ptr<iss::Machine> machineOwner;
    iss::Machine* machine = nullptr;
    iss::Cpu* cpu = nullptr;
    static constexpr uint64_t kLimit = 100'000'000;

    // A fresh board and core (each case of a table starts with one).
    void SetUp() override {
        machineOwner.reset();
        board = std::make_unique<sim::Board>();
        machineOwner = std::make_unique<iss::Machine>(*board);
        machine = machineOwner.get();
        cpu = &machine->cpu;
        std::fill(machine->programFlash.begin(), machine->programFlash.end(), 0);
        std::fill(machine->bootFlash.begin(), machine->bootFlash.end(), 0);
        cpu->codeWritten(iss::kProgramFlashPhys, iss::kProgramFlashSize);
        cpu->codeWritten(iss::kBootFlashPhys, iss::kBootFlashSize);
        cpu->pc = kMain;
        cpu->npc = kMain + 4;
        cpu->cp0.status = iss::kStatusIE;
        cpu->cp0.ebase = kEbase;
    }
    void code(uint32_t vaddr, std::initializer_list<uint32_t> words) {
        uint32_t phys = pic32::physicalAddress(vaddr), offset = 0;
        std::vector<uint8_t>& mem = phys >= iss::kBootFlashPhys    ? machine->bootFlash
                                    : phys >= iss::kProgramFlashPhys ? machine->programFlash
                                                                     : machine->ram;
        uint32_t base = phys >= iss::kBootFlashPhys    ? iss::kBootFlashPhys
                        : phys >= iss::kProgramFlashPhys ? iss::kProgramFlashPhys
                                                         : iss::kRamPhys;
        offset = phys - base;
        for (uint32_t w : words) {
            for (int b = 0; b < 4; ++b) mem[offset++] = static_cast<uint8_t>(w >> (8 * b));
        }
        cpu->codeWritten(phys, static_cast<uint32_t>(words.size() * 4));
    }
    void setPriority(unsigned irq, unsigned priority, unsigned sub = 0) {
        const pic32::InterruptSource* s = pic32::interruptSource(irq);
        uint32_t address = pic32::ipcAddress(s->ipc), field = 0x1Fu << (s->shift - 2);
        uint32_t v = board->bus.read(address);
        board->bus.write(address, (v & ~field) | (((priority << 2) | sub) << (s->shift - 2)));
    }
    void enable(unsigned irq) { board->bus.write(pic32::iecAddress(irq / 32) + kSet, 1u << (irq % 32)); }
    void clearFlag(unsigned irq) { board->bus.write(pic32::ifsAddress(irq / 32) + kClr, 1u << (irq % 32)); }
    bool flagged(unsigned irq) { return board->intc.flagged(irq); }
    void multiVector() { board->bus.write(kIntconAddress + kSet, 1u << 12); }
    void setIpl(unsigned ipl) { cpu->cp0.status = (cpu->cp0.status & ~iss::kIplMask) | (ipl << iss::kIplShift); }
    // One step; whether it entered an interrupt (the step then ran the vector's first instruction).
    bool stepTakes() {
        uint64_t before = cpu->interruptsTaken;
        EXPECT_EQ(cpu->step(kLimit), iss::Cpu::Stop::Step);
        return cpu->interruptsTaken != before;
    }
    unsigned excCode() const { return (cpu->cp0.cause >> 2) & 31u; }
};

TEST_F(Core, ConfigurationSaysExternalInterruptControllerAndOneShadowSet) {
    EXPECT_NE(cpu->readCp0(16, 3) & (1u << 6), 0u) << "Config3.VEIC";
    EXPECT_NE(cpu->readCp0(16, 3) & (1u << 5), 0u) << "Config3.VInt";
    EXPECT_EQ((cpu->readCp0(12, 2) >> 26) & 15u, 1u) << "SRSCtl.HSS";
}

TEST_F(Core, RequestIsTakenOnlyAboveIplWithIeSetAndExlErlClear) {
    struct Case {
        unsigned priority, ipl;
        uint32_t statusBits;  // beyond IPL
        bool taken;
    } cases[] = {
        {3, 0, iss::kStatusIE, true},
        {3, 2, iss::kStatusIE, true},
        {3, 3, iss::kStatusIE, false},
        {3, 5, iss::kStatusIE, false},
        {7, 6, iss::kStatusIE, true},
        {1, 0, iss::kStatusIE, true},
        {3, 0, 0, false},
        {3, 0, iss::kStatusIE | iss::kStatusEXL, false},
        {3, 0, iss::kStatusIE | iss::kStatusERL, false},
    };
    for (const Case& c : cases) {
        SetUp();
        cpu->cp0.status = c.statusBits | (c.ipl << iss::kIplShift);
        setPriority(pic32::irqOfTimer(2), c.priority);
        enable(pic32::irqOfTimer(2));
        board->intc.raise(pic32::irqOfTimer(2));
        EXPECT_EQ((cpu->cp0.cause >> iss::kIplShift) & 63u, c.priority) << "Cause.RIPL follows the request";
        EXPECT_EQ(stepTakes(), c.taken) << "priority " << c.priority << ", IPL " << c.ipl << ", Status bits "
                                        << c.statusBits;
        clearFlag(pic32::irqOfTimer(2));
        EXPECT_EQ((cpu->cp0.cause >> iss::kIplShift) & 63u, 0u) << "RIPL 0 once the flag is cleared";
    }
}

TEST_F(Core, RequestMadeWhileInterruptsAreDisabledIsTakenOnceEiEnablesThem) {
    cpu->cp0.status = 0;
    code(kMain, {kNop, kNop, kEi, kNop, kNop});
    setPriority(4, 2);
    enable(4);
    board->intc.raise(4);
    EXPECT_FALSE(stepTakes());
    EXPECT_FALSE(stepTakes());
    EXPECT_FALSE(stepTakes()) << "the ei itself";
    EXPECT_TRUE(stepTakes());
    EXPECT_EQ(cpu->cp0.epc, kMain + 12) << "the instruction after the ei";
    EXPECT_EQ(excCode(), iss::kExcInt);
}

TEST_F(Core, RequestPendingAtEiIsTakenRightAfterItWhenRunningToo) {
    cpu->cp0.status = 0;
    code(kMain, {kNop, kNop, kEi, kNop, kNop, kNop, kNop});
    setPriority(4, 2);
    enable(4);
    board->intc.raise(4);
    cpu->run(200);  // the vector's nops run on to the limit
    EXPECT_EQ(cpu->interruptsTaken, 1u);
    EXPECT_EQ(cpu->cp0.epc, kMain + 12) << "the instruction after the ei";
}

// Vectors: BEV = 1 in boot flash; BEV = 0 at EBase + 0x180 (IV = 0) or
// EBase + 0x200 + vector x VS x 32 (IV = 1), the vector from the controller
// (0 in single-vector mode).
TEST_F(Core, InterruptVectorFollowsBevIvAndTheVectorSpacing) {
    struct Case {
        bool bev, iv, multiVector;
        unsigned vs, irq;
        uint32_t vector;
    } cases[] = {
        {true, true, true, 1, 4, 0xBFC00400},
        {true, false, true, 1, 4, 0xBFC00380},
        {false, false, true, 1, 4, kEbase + 0x180},
        {false, true, true, 0, 4, kEbase + 0x200},
        {false, true, false, 1, 4, kEbase + 0x200},  // single-vector mode: vector 0
        {false, true, true, 1, 4, kEbase + 0x200 + 4 * 32},
        {false, true, true, 1, 27, kEbase + 0x200 + 24 * 32},  // U1RX: vector 24
        {false, true, true, 2, 27, kEbase + 0x200 + 24 * 64},
        {false, true, true, 4, 8, kEbase + 0x200 + 8 * 128},
        {false, true, true, 8, 41, kEbase + 0x200 + 32 * 256},  // U2RX: vector 32
        {false, true, true, 16, 12, kEbase + 0x200 + 12 * 512},
        {false, true, true, 1, 0, kEbase + 0x200},  // the core timer: vector 0
    };
    for (const Case& c : cases) {
        SetUp();
        if (c.bev) cpu->cp0.status |= iss::kStatusBEV;
        cpu->writeCp0(13, 0, c.iv ? iss::kCauseIV : 0);
        cpu->writeCp0(12, 1, c.vs << 5);
        if (c.multiVector) multiVector();
        setPriority(c.irq, 3);
        enable(c.irq);
        board->intc.raise(c.irq);
        char what[96];
        std::snprintf(what, sizeof what, "BEV %d IV %d MVEC %d VS %u IRQ %u", c.bev, c.iv, c.multiVector, c.vs, c.irq);
        ASSERT_TRUE(stepTakes()) << what;
        EXPECT_EQ(cpu->curPc, c.vector) << what;
        EXPECT_EQ(cpu->cp0.epc, kMain) << what;
        EXPECT_NE(cpu->cp0.status & iss::kStatusEXL, 0u) << what;
    }
}

TEST_F(Core, InterruptInADelaySlotReturnsToTheBranchWithCauseBd) {
    // beq $0, $0, +2 (to kMain + 12); its delay slot; skipped; the target.
    code(kMain, {0x10000002, kNop, 0x24020001 /* addiu $2, $0, 1 */, kNop, kNop});
    code(kEbase + 0x180, {kEret});
    setPriority(4, 2);
    enable(4);
    EXPECT_FALSE(stepTakes()) << "the branch";
    board->intc.raise(4);
    ASSERT_TRUE(stepTakes()) << "at the delay slot";
    EXPECT_EQ(cpu->cp0.epc, kMain) << "the branch";
    EXPECT_NE(cpu->cp0.cause & iss::kCauseBD, 0u);
    clearFlag(4);
    EXPECT_EQ(cpu->curPc, kEbase + 0x180) << "eret ran";
    cpu->step(kLimit);
    EXPECT_EQ(cpu->curPc, kMain) << "the branch again";
    cpu->step(kLimit);
    EXPECT_EQ(cpu->curPc, kMain + 4) << "its delay slot";
    cpu->step(kLimit);
    EXPECT_EQ(cpu->curPc, kMain + 12) << "the target";
    EXPECT_EQ(cpu->r[2], 0u);
}

// WAIT sleeps to the cycle of the event that raises the request; the
// interrupt returns past the WAIT.
TEST_F(Core, WaitSleepsUntilTimer1sPeriodMatchAndTheInterruptReturnsPastIt) {
    code(kMain, {kNop, kWait, 0x24020009 /* addiu $2, $0, 9 */, kNop});
    code(kEbase + 0x180, {kEret});
    setPriority(pic32::irqOfTimer(1), 4);
    enable(pic32::irqOfTimer(1));
    board->bus.write(pic32::prAddress(1), 999);
    board->bus.write(pic32::timerBase(1), 1u << 15);  // TON, prescale 1
    std::optional<sim::Cycles> match = board->clock.nextEvent();
    ASSERT_TRUE(match);
    EXPECT_FALSE(stepTakes());
    EXPECT_FALSE(stepTakes()) << "the WAIT";
    uint64_t instructions = cpu->instructions;
    ASSERT_TRUE(stepTakes());
    EXPECT_EQ(cpu->instructions, instructions + 1) << "nothing ran while asleep but the vector's first instruction";
    EXPECT_EQ(cpu->cp0.epc, kMain + 8) << "past the WAIT";
    EXPECT_EQ(cpu->cp0.cause & iss::kCauseBD, 0u);
    // Taken at the match: the latency, then the vector's eret (one cycle and the flash's wait states).
    EXPECT_EQ(cpu->cycles, *match + iss::kInterruptLatencyCycles + 1 + iss::kFlashWaitStates);
    clearFlag(pic32::irqOfTimer(1));
    cpu->step(kLimit);
    EXPECT_EQ(cpu->curPc, kMain + 8);
    EXPECT_EQ(cpu->r[2], 9u);
}

// The request's exact cycle, in the fast loop (run) and stepping: code in
// RAM runs an instruction a cycle, so the interrupted instruction (EPC) says
// the cycle the request was taken at.
TEST_F(Core, CoreTimerAndTimer1InterruptsAreTakenAtTheCycleOfTheirMatch) {
    for (bool timer1 : {false, true}) {
        for (bool stepping : {false, true}) {
            SetUp();
            code(kEbase + 0x180, {0x1000FFFF, kNop});  // b . : the run ends in the handler
            unsigned irq = timer1 ? pic32::irqOfTimer(1) : pic32::IRQ_CT;
            setPriority(irq, 3);
            enable(irq);
            uint64_t start = cpu->cycles, match = 0;
            if (timer1) {
                board->bus.write(pic32::prAddress(1), 299);
                board->bus.write(pic32::timerBase(1), 1u << 15);
                match = *board->clock.nextEvent();
            } else {
                cpu->writeCp0(11, 0, 700);  // Compare: Count 700 at cycle 1400
                match = 1400;
            }
            const char* what = timer1 ? (stepping ? "Timer1, stepping" : "Timer1") : (stepping ? "core timer, stepping" : "core timer");
            if (stepping) {
                while (cpu->interruptsTaken == 0 && cpu->cycles < 10'000) cpu->step(kLimit);
            } else {
                EXPECT_EQ(cpu->run(kLimit), iss::Cpu::Stop::Halted) << what;
            }
            ASSERT_EQ(cpu->interruptsTaken, 1u) << what;
            EXPECT_EQ(cpu->cp0.epc, kMain + 4 * (match - start)) << what;
            EXPECT_TRUE(flagged(irq)) << what;
            if (!timer1) {
                EXPECT_NE(cpu->cp0.cause & iss::kCauseTI, 0u);
                cpu->writeCp0(11, 0, 5000);
                EXPECT_EQ(cpu->cp0.cause & iss::kCauseTI, 0u) << "writing Compare clears Cause.TI";
                EXPECT_TRUE(flagged(irq)) << "CTIF is software's to clear";
            }
            EXPECT_TRUE(cpu->firstFault) << what << ": halted in the vector, never returned from";
        }
    }
}

TEST_F(Core, SettingCauseIp0AndIp1RequestsCoreSoftwareInterruptsZeroAndOne) {
    setPriority(pic32::IRQ_CS0, 1);
    setPriority(pic32::IRQ_CS1, 2);
    enable(pic32::IRQ_CS0);
    enable(pic32::IRQ_CS1);
    cpu->cp0.status = 0;
    cpu->writeCp0(13, 0, 1u << 8);
    EXPECT_TRUE(flagged(pic32::IRQ_CS0));
    EXPECT_FALSE(flagged(pic32::IRQ_CS1));
    cpu->writeCp0(13, 0, 3u << 8);
    EXPECT_TRUE(flagged(pic32::IRQ_CS1));
    EXPECT_EQ((cpu->cp0.cause >> iss::kIplShift) & 63u, 2u);
    clearFlag(pic32::IRQ_CS0);
    cpu->writeCp0(13, 0, 3u << 8);
    EXPECT_FALSE(flagged(pic32::IRQ_CS0)) << "only a bit going from 0 to 1 requests";
}

// A handler at priority 2 raises IPL to RIPL and clears EXL, as the
// firmware's entry does; a priority-5 request it makes is taken inside it
// and returns to it; a priority-1 request waits until both are done.
const char* const kNesting = R"(
    la $1, main
    jr $1
    nop
    .org 0x380
    b .
    nop
    .org 0x1280              # EBase 0xBFC01000 + 0x200 + vector 4 (Timer1) x 32
    j t1_handler
    nop
    .org 0x1300              # vector 8 (Timer2)
    j t2_handler
    nop
    .org 0x1380              # vector 12 (Timer3)
    j t3_handler
    nop
    .org 0x1800
t1_handler:
    mfc0 $20, $14
    mfc0 $21, $12
    mfc0 $22, $13
    ext $22, $22, 10, 6      # RIPL
    move $23, $21
    ins $23, $22, 10, 6      # IPL = RIPL
    ins $23, $0, 1, 1        # EXL = 0
    li $24, 1
    sw $24, 0($16)
    addiu $16, $16, 4
    li $9, 0xBF881038        # IFS0SET: Timer2 (priority 5) and Timer3 (priority 1)
    li $24, 0x1100
    mtc0 $23, $12
    ehb
    sw $24, 0($9)
    nop
    li $24, 3
    sw $24, 0($16)
    addiu $16, $16, 4
    li $9, 0xBF881034        # IFS0CLR: Timer1
    li $24, 0x10
    sw $24, 0($9)
    di
    ehb
    mtc0 $20, $14
    mtc0 $21, $12
    ehb
    eret
t2_handler:
    li $25, 2
    sw $25, 0($16)
    mfc0 $25, $13
    ext $25, $25, 10, 6
    sw $25, 4($16)
    mfc0 $25, $12
    ext $25, $25, 10, 6
    sw $25, 8($16)
    addiu $16, $16, 12
    li $9, 0xBF881034
    li $25, 0x100
    sw $25, 0($9)
    eret
t3_handler:
    li $25, 4
    sw $25, 0($16)
    addiu $16, $16, 4
    li $9, 0xBF881034
    li $25, 0x1000
    sw $25, 0($9)
    eret
main:
    li $8, 0xBFC01000
    mtc0 $8, $15, 1          # EBase
    li $8, 0x20
    mtc0 $8, $12, 1          # IntCtl.VS = 1
    li $8, 0x00800000
    mtc0 $8, $13             # Cause.IV
    li $9, 0xBF881008        # INTCONSET: MVEC
    li $8, 0x1000
    sw $8, 0($9)
    li $9, 0xBF8810A0        # IPC1: T1IP 2
    li $8, 8
    sw $8, 0($9)
    li $9, 0xBF8810B0        # IPC2: T2IP 5
    li $8, 20
    sw $8, 0($9)
    li $9, 0xBF8810C0        # IPC3: T3IP 1
    li $8, 4
    sw $8, 0($9)
    li $9, 0xBF881068        # IEC0SET: Timer1, 2, 3
    li $8, 0x1110
    sw $8, 0($9)
    li $16, 0xA0000100       # the log
    li $8, 1                 # IE, BEV = ERL = 0
    mtc0 $8, $12
    ehb
    li $9, 0xBF881038        # IFS0SET: Timer1
    li $8, 0x10
    sw $8, 0($9)
    nop
    li $2, 0x600D
1:  b 1b
    nop
)";

TEST(Interrupts, HigherPriorityNestsInAHandlerThatRaisedIplAndALowerOneWaits) {
    Outcome run = runSource("nesting", kNesting);
    ASSERT_EQ(run.stop, iss::Cpu::Stop::Halted);
    EXPECT_FALSE(run.cpu().firstFault);
    EXPECT_EQ(run.reg(2), 0x600Du);
    std::vector<uint32_t> log;
    for (uint32_t a = 0xA0000100; a < run.reg(16); a += 4) log.push_back(run.ram(a));
    // Timer1 entered; Timer2 (RIPL 5) inside it at IPL 2; back in Timer1; Timer3 after both.
    EXPECT_EQ(log, (std::vector<uint32_t>{1, 2, 5, 2, 3, 4}));
    EXPECT_EQ(run.cpu().interruptsTaken, 3u);
    EXPECT_EQ(run.cpu().cp0.status & (iss::kStatusEXL | iss::kIplMask), 0u);
}

// Priority 7 (DEVCFG3 erased) runs on the shadow set: the handler changes
// $8-$15 without saving them, and the interrupted code finds them as they
// were. RDPGPR reads the interrupted code's registers; WRPGPR gave the
// shadow set its $sp beforehand.
const char* const kShadow = R"(
    la $1, main
    jr $1
    nop
    .org 0x380
    b .
    nop
    .org 0x400               # BEV = 1 would come here: it must not
    b .
    nop
    .org 0x1380              # vector 12 (Timer3)
    mfc0 $8, $12, 2          # SRSCtl, in the shadow set
    .word 0x414A4800         # rdpgpr $9, $10: the interrupted code's $10 (llvm-mc lacks it)
    move $10, $29            # the shadow set's $sp
    lui $11, 0xA000
    sw $8, 0x100($11)
    sw $9, 0x104($11)
    sw $10, 0x108($11)
    li $12, 0xBF881034       # IFS0CLR: Timer3
    li $13, 0x1000
    sw $13, 0($12)
    li $14, -1
    li $15, -2
    eret
main:
    li $8, 0xBFC01000
    mtc0 $8, $15, 1
    li $8, 0x20
    mtc0 $8, $12, 1
    li $8, 0x00800000
    mtc0 $8, $13
    li $8, 0x40              # SRSCtl.PSS = 1: WRPGPR reaches the shadow set
    mtc0 $8, $12, 2
    li $8, 0xA0002000
    .word 0x41C8E800         # wrpgpr $29, $8
    mtc0 $0, $12, 2
    li $9, 0xBF881008
    li $8, 0x1000
    sw $8, 0($9)
    li $9, 0xBF8810C0        # IPC3: T3IP 7
    li $8, 28
    sw $8, 0($9)
    li $9, 0xBF881068
    li $8, 0x1000
    sw $8, 0($9)
    li $8, 0x88
    li $9, 0x99
    li $10, 0xAA
    li $11, 0xBB
    li $12, 0xBF881038       # IFS0SET: Timer3
    li $13, 0x1000
    li $14, 0xEE
    li $15, 0xFF
    li $2, 1
    mtc0 $2, $12             # IE, BEV = ERL = 0
    ehb
    sw $13, 0($12)
    nop
    mfc0 $3, $12, 2          # SRSCtl after the eret
1:  b 1b
    nop
)";

TEST(Interrupts, PrioritySevenRunsOnTheShadowSetAndLeavesTheInterruptedRegistersAlone) {
    Outcome run = runSource("shadow", kShadow);
    ASSERT_EQ(run.stop, iss::Cpu::Stop::Halted);
    EXPECT_FALSE(run.cpu().firstFault);
    ASSERT_EQ(run.cpu().interruptsTaken, 1u);
    const uint32_t kept[] = {0x88, 0x99, 0xAA, 0xBB, 0xBF881038, 0x1000, 0xEE, 0xFF};
    for (unsigned n = 8; n <= 15; ++n) EXPECT_EQ(run.reg(n), kept[n - 8]) << "$" << n;
    EXPECT_EQ(run.ram(0xA0000100), 0x04000001u) << "in the handler: HSS 1, PSS 0, CSS 1";
    EXPECT_EQ(run.ram(0xA0000104), 0xAAu) << "RDPGPR: the interrupted $10";
    EXPECT_EQ(run.ram(0xA0000108), 0xA0002000u) << "the shadow set's $sp, from WRPGPR";
    EXPECT_EQ(run.reg(3), 0x04000000u) << "after eret: CSS 0 again";
    EXPECT_EQ(run.cpu().otherSet[14], 0xFFFFFFFFu) << "the shadow set keeps what the handler left";
}

}  // namespace
