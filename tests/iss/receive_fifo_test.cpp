// Registers whose read takes from a receive FIFO (the description's FIFO
// form): the board marks them, and the loop skipper, which evaluates a
// waiting loop's iterations with side-effect-free reads, never skips a loop
// that reads one, so each received byte is read exactly once and when it
// would be without skipping.
#include <gtest/gtest.h>

#include <iterator>
#include <sstream>

#include "asm_program.h"
#include "regs/map.h"

using isstest::Outcome;
namespace map = pic32::map;

namespace {

struct TakesCase {
    uint32_t address;
    const char* name;
    bool takes;
};

TEST(ReceiveFifo, TheBoardMarksTheRegistersWhoseReadTakesAnEntryAndNoOthers) {
    const TakesCase cases[] = {
        {map::UART1::kBase + map::UART1::kRegisters[map::UART1::RXREG].offset, "U1RXREG", true},
        {map::UART2::kBase + map::UART2::kRegisters[map::UART2::RXREG].offset, "U2RXREG", true},
        {map::SPI2::kBase + map::SPI2::kRegisters[map::SPI2::BUF].offset, "SPI2BUF", true},
        {map::IC1::kBase + map::IC1::kRegisters[map::IC1::BUF].offset, "IC1BUF", true},
        // Status words a waiting loop polls, and a buffer whose read takes nothing.
        {map::UART1::kBase + map::UART1::kRegisters[map::UART1::STA].offset, "U1STA", false},
        {map::SPI2::kBase + map::SPI2::kRegisters[map::SPI2::STAT].offset, "SPI2STAT", false},
        {map::ADC1::kBase + map::ADC1::kRegisters[map::ADC1::BUF0].offset, "ADC1BUF0", false},
    };
    sim::Board board;
    for (const TakesCase& c : cases) {
        sim::Bus::Decoded d = board.bus.decode(sim::Bus::physical(c.address));
        ASSERT_NE(d.peripheral, nullptr) << c.name;
        const sim::RegisterSpec& spec = d.peripheral->registers()[d.index];
        EXPECT_EQ(spec.name, c.name);
        EXPECT_EQ(spec.readTakes, c.takes) << c.name;
    }
}

// UART1 set up by the program; two idle bytes (0xFF) and an 'X' wait in the
// receive FIFO when the first loop starts reading U1RXREG, discarding what
// is not 'X' ($19, $21: Count at its start and end); the second loop polls
// U1STA.URXDA until 'Z' arrives long after, then takes it ($3) and reads
// U1RXREG ($4) and U1STA ($5) once more.
const char* const kReceiveProgram = R"(
    li $16, 0xBF806000     # U1MODE
    li $2, 10
    sw $2, 0x40($16)       # U1BRG
    li $2, 0x8000
    sw $2, 0($16)          # ON
    li $2, 0x1000
    sw $2, 0x10($16)       # URXEN
    mfc0 $19, $9
    li $20, 20000           # ticks: the three bytes are in by then
delay:
    mfc0 $2, $9
    subu $2, $2, $19
    sltu $2, $2, $20
    bnez $2, delay
    nop
    li $20, 0x58           # 'X'
    mfc0 $19, $9
take:
    lw $2, 0x30($16)       # U1RXREG
    bne $2, $20, take
    nop
    mfc0 $21, $9
poll:
    lw $2, 0x10($16)       # U1STA
    andi $2, $2, 1         # URXDA
    beqz $2, poll
    nop
    lw $3, 0x30($16)
    lw $4, 0x30($16)
    lw $5, 0x10($16)
)";

constexpr sim::Cycles kUartFrame = 10 * 16 * (10 + 1) * 4;  // 8N1 at U1BRG = 10, in core cycles

Outcome receive(const std::string& elf, bool skip) {
    Outcome o = isstest::loadImage(elf);
    if (!o.loaded) return o;
    // 0xFF, 0xFF and 'X' back to back well before the first loop; 'Z' long after.
    // The frames' length is taken when they are given, so UART1's divisor is
    // set here as the program sets it.
    o.board->bus.write(map::UART1::kBase + map::UART1::kRegisters[map::UART1::BRG].offset, 10);
    EXPECT_EQ(o.board->uart1.frameCycles(), kUartFrame);
    const uint8_t early[] = {0xFF, 0xFF, 'X'};
    for (size_t i = 0; i < std::size(early); ++i) o.board->uart1.inject(early[i], 1000 + i * kUartFrame);
    o.board->uart1.inject('Z', 400'000);
    o.machine->cpu.skipLoops = skip;
    isstest::runLoaded(o, 10'000'000);
    return o;
}

std::string registersOf(Outcome& o) {
    std::ostringstream s;
    s << "cycles " << o.cpu().cycles << " instructions " << o.cpu().instructions << " regs";
    for (unsigned n = 0; n < 32; ++n) s << " " << o.cpu().r[n];
    return s.str();
}

TEST(ReceiveFifo, ALoopReadingTheReceiveRegisterTakesEachByteOnceAndWhenItWouldWithoutSkipping) {
    std::string elf = isstest::assemble("receive_fifo", kReceiveProgram);
    Outcome fast = receive(elf, true), slow = receive(elf, false);
    ASSERT_TRUE(fast.loaded && slow.loaded);
    ASSERT_EQ(fast.stop, iss::Cpu::Stop::Halted);
    EXPECT_EQ(registersOf(fast), registersOf(slow));
    EXPECT_EQ(isstest::lineLog(fast), isstest::lineLog(slow));
    EXPECT_GT(fast.cpu().skippedInstructions, 0u) << "the delay and the status poll are skipped";
    // A skipper that read U1RXREG without taking would see the second 0xFF
    // at every iteration, as steady as a loop on an empty FIFO, and skip to
    // the next event, 'Z''s arrival.
    EXPECT_LT(fast.reg(21) - fast.reg(19), 100u) << "'X' is taken at the loop's third read, some 45 ticks in";
    EXPECT_EQ(fast.reg(3), uint32_t{'Z'});
    EXPECT_EQ(fast.reg(4), 0u) << "nothing is left to take";
    EXPECT_EQ(fast.reg(5) & 1u, 0u) << "URXDA";
    EXPECT_EQ(fast.board->uart1.received().size(), 4u);
}

}  // namespace
