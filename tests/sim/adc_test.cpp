// The 10-bit ADC: its transfer function and result formats, conversion
// timing exact in board cycles from AD1CON3 and the peripheral clock,
// manual and automatic sampling, scanning, the SMPI interrupt and the split
// buffer.
#include <cmath>

#include "intc_fixture.h"

namespace {

using namespace pic32;
using simtest::BoardFixture;

// Bits of AD1CON1. With kSsrcAuto the module ends sampling by itself after SAMC TAD; with that
// field at 0 the program ends it by clearing SAMP.
constexpr uint32_t kOn = 1u << 15, kSsrcAuto = 7u << 5, kClrasam = 1u << 4, kAsam = 1u << 2, kSamp = 1u << 1,
                   kDone = 1u;
// Bits of AD1CON2. The SMPI field lies between them at bit 2, and the tests write it as a number
// shifted by 2: n there means an interrupt after n + 1 conversions.
constexpr uint32_t kCscna = 1u << 10, kBufs = 1u << 7, kBufm = 1u << 1, kAlts = 1u;
constexpr uint32_t kSet = simtest::kSet, kClr = simtest::kClr;

// The result leaves ADCS, the low bits of AD1CON3, at 0, so samc() alone gives a TAD of 2 TPB, or
// 8 cycles. The field has five bits and the value is not masked, so `tads` must not exceed 31.
uint32_t samc(unsigned tads) { return tads << 8; }
// `a` is the positive input of MUX A and `b` that of MUX B. The negative inputs stay at AVSS
// unless a test sets their bits itself.
uint32_t chs(unsigned a, unsigned b = 0) { return (a << 16) | (b << 24); }

struct Adc : BoardFixture {
    // A 0 bit makes a pin analog, so conversions on this board give no warning about digital pins.
    // Tests that build their own sim::Board do not pass through here.
    void SetUp() override { b.bus.write(AD1PCFG.address, 0); }
    uint32_t buf(unsigned n) { return b.bus.read(adcBufAddress(n)); }
    bool done() { return b.bus.read(AD1CON1.address) & kDone; }
    // One conversion of ANn in manual-sample, auto-convert mode; the code.
    uint32_t convert(unsigned an) {
        // The whole of AD1CON1 is written, so result format and auto-sampling left by an earlier
        // step are dropped. A conversion takes (2 + 12) TAD of 8 cycles, 112 in all, well within
        // the 10000 advanced. The result is in buffer 0 as long as AD1CON2 keeps SMPI at 0,
        // because each conversion is then a sequence of its own.
        b.bus.write(AD1CHS.address, chs(an));
        b.bus.write(AD1CON3.address, samc(2));
        b.bus.write(AD1CON1.address, kOn | kSsrcAuto);
        b.bus.write(AD1CON1SET.address, kSamp);
        b.clock.advanceBy(10000);
        EXPECT_TRUE(done());
        return buf(0);
    }
};

TEST_F(Adc, TheCodeIsTheInputInLsbsRoundedDownAndClamped) {
    // One step is about 3.22 mV. 1.5 steps round down to code 1, 1.65 V is exactly 512 steps, and
    // 3.3 V would be 1024, which does not fit in 10 bits and is held at 1023. Negative input and
    // NAN give 0.
    const double lsb = 3.3 / 1024;
    const struct {
        double volts;
        uint32_t code;
    } cases[] = {{0.0, 0},           {-0.5, 0},          {lsb * 0.999, 0},  {lsb, 1},
                 {lsb * 1.5, 1},     {1.65, 512},        {1.65 - 1e-6, 511}, {lsb * 100, 100},
                 {lsb * 1023, 1023}, {3.3 - 1e-6, 1023}, {3.3, 1023},        {5.0, 1023},
                 {NAN, 0}};
    for (const auto& c : cases) {
        b.adc.setVoltage(2, c.volts);
        EXPECT_EQ(convert(2), c.code) << c.volts << " V";
    }
    // Every code of a ramp, against the same rule in integers.
    for (uint32_t n = 0; n < 1024; n += 37) {
        // Each voltage lies right on a step, where a rounding error in the floating-point rule
        // would show as n - 1.
        b.adc.setVoltage(7, 3.3 * n / 1024);
        EXPECT_EQ(convert(7), n);
    }
    // Inputs outside the range are clamped without a warning.
    EXPECT_TRUE(b.warnings().empty());
}

TEST_F(Adc, EachResultFormatPlacesTheCodeAsTheDataSheetDraws) {
    // The four codes are both ends and the two sides of the middle. Signed formats subtract 512,
    // so 511 becomes -1, or 0xFFFF. Fractional formats move the code to the top of the word: 511
    // << 6 is 0x7FC0 in 16 bits and 511 << 22 is 0x7FC00000 in 32.
    const struct {
        unsigned form;
        uint32_t at0, at511, at512, at1023;
    } cases[] = {
        {0, 0x0000, 0x01FF, 0x0200, 0x03FF},                  // integer
        {1, 0xFE00, 0xFFFF, 0x0000, 0x01FF},                  // signed integer
        {2, 0x0000, 0x7FC0, 0x8000, 0xFFC0},                  // fractional
        {3, 0x8000, 0xFFC0, 0x0000, 0x7FC0},                  // signed fractional
        {4, 0x0000, 0x01FF, 0x0200, 0x03FF},                  // 32-bit integer
        {5, 0xFFFFFE00, 0xFFFFFFFF, 0x00000000, 0x000001FF},  // 32-bit signed integer
        {6, 0x00000000, 0x7FC00000, 0x80000000, 0xFFC00000},  // 32-bit fractional
        {7, 0x80000000, 0xFFC00000, 0x00000000, 0x7FC00000},  // 32-bit signed fractional
    };
    for (const auto& c : cases) {
        const uint32_t codes[] = {0, 511, 512, 1023}, expected[] = {c.at0, c.at511, c.at512, c.at1023};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(sim::Adc::formatResult(codes[i], c.form), expected[i]) << "FORM " << c.form << " code " << codes[i];
        }
        // Through the module: FORM chooses the buffer word.
        sim::Board board;
        // Code 511 is used because signed and unsigned formats differ most visibly there. The
        // conversion takes 13 TAD of 8 cycles, 104 in all, so 1000 are enough.
        board.adc.setVoltage(3, 3.3 * 511 / 1024);
        board.bus.write(AD1CHS.address, chs(3));
        board.bus.write(AD1CON3.address, samc(1));
        board.bus.write(AD1CON1.address, kOn | kSsrcAuto | (c.form << 8) | kSamp);
        board.clock.advanceBy(1000);
        EXPECT_EQ(board.bus.read(ADC1BUF0.address), c.at511) << "FORM " << c.form;
    }
}

// Auto-convert: sampling for SAMC TAD, then 12 TAD, the result and DONE at
// exactly (SAMC + 12) TAD after SAMP is set.
TEST_F(Adc, AConversionTakesSamcPlusTwelveTadFromThePeripheralClockOrTheRcClock) {
    // TAD is 2 * (ADCS + 1) TPB, and one TPB is 4 cycles here: ADCS 3 gives 2 * 4 * 4 = 32. The
    // last row selects the RC clock with bit 15; its ADCS of 77 must have no effect on the 20
    // cycles.
    const struct {
        const char* clock;
        uint32_t con3;
        sim::Cycles tad;
        unsigned samcTads;
    } cases[] = {
        {"ADCS 0: TAD = 2 TPB", samc(1) | 0, 2 * 4, 1},
        {"ADCS 3: TAD = 8 TPB", samc(15) | 3, 8 * 4, 15},
        {"ADCS 255: TAD = 512 TPB", samc(31) | 255, 512 * 4, 31},
        {"internal RC, 250 ns", (1u << 15) | samc(4) | 77, 20, 4},
    };
    for (const auto& c : cases) {
        sim::Board board;
        board.adc.setVoltage(0, 1.0);
        board.bus.write(AD1CON3.address, c.con3);
        ASSERT_EQ(board.adc.tadCycles(), c.tad) << c.clock;
        board.bus.write(AD1CON1.address, kOn | kSsrcAuto);
        // SAMP is set by a write of its own at cycle 1000, which gives the times below a known
        // start.
        board.clock.advanceTo(1000);
        board.bus.write(AD1CON1SET.address, kSamp);
        // For ADCS 3 and SAMC 15, sampling ends at 1000 + 15 * 32 = 1480 and the result is ready
        // at 1480 + 12 * 32 = 1864. Each edge is checked one cycle before and right on it, so an
        // error of a single cycle fails.
        const sim::Cycles sampled = 1000 + c.samcTads * c.tad, ready = sampled + 12 * c.tad;
        board.clock.advanceTo(sampled - 1);
        EXPECT_TRUE(board.adc.sampling()) << c.clock;
        EXPECT_TRUE(board.bus.read(AD1CON1.address) & kSamp) << c.clock;
        board.clock.advanceTo(sampled);
        EXPECT_TRUE(board.adc.converting()) << c.clock;
        EXPECT_FALSE(board.bus.read(AD1CON1.address) & kSamp) << c.clock << ": SAMP clears as conversion starts";
        board.clock.advanceTo(ready - 1);
        EXPECT_FALSE(board.bus.read(AD1CON1.address) & kDone) << c.clock;
        EXPECT_EQ(board.bus.read(ADC1BUF0.address), 0u) << c.clock;
        board.clock.advanceTo(ready);
        EXPECT_TRUE(board.bus.read(AD1CON1.address) & kDone) << c.clock;
        EXPECT_EQ(board.bus.read(ADC1BUF0.address), sim::Adc::code(1.0)) << c.clock;
        EXPECT_TRUE(board.intc.flagged(IRQ_AD1)) << c.clock << ": SMPI 0, one conversion per interrupt";
    }
}

TEST_F(Adc, ManualSamplingTakesTheInputWhenSampIsClearedAndConvertsIn12Tad) {
    b.bus.write(AD1CON3.address, 1);  // TAD = 16 cycles
    b.bus.write(AD1CHS.address, chs(5));
    // Three voltages tell when the input was taken: 0.5 V as sampling starts, 2.0 V as SAMP is
    // cleared and 3.0 V during conversion. Only the second may appear in the buffer.
    b.adc.setVoltage(5, 0.5);
    b.bus.write(AD1CON1.address, kOn);
    b.bus.write(AD1CON1SET.address, kSamp);
    b.clock.advanceTo(5000);
    EXPECT_FALSE(done()) << "sampling lasts until SAMP is cleared";
    b.adc.setVoltage(5, 2.0);
    b.bus.write(AD1CON1CLR.address, kSamp);
    b.adc.setVoltage(5, 3.0);  // too late: held
    b.clock.advanceTo(5000 + 12 * 16 - 1);
    EXPECT_FALSE(done());
    b.clock.advanceTo(5000 + 12 * 16);
    EXPECT_TRUE(done());
    EXPECT_EQ(buf(0), sim::Adc::code(2.0));
    EXPECT_FALSE(b.bus.read(AD1CON1.address) & kSamp) << "ASAM = 0: no new sampling";
    EXPECT_FALSE(b.adc.sampling());
}

// Auto-sample, auto-convert scanning AN2, AN5, AN9 with SMPI = 2: three
// conversions per interrupt, in order, then the next sequence from BUF0.
TEST_F(Adc, ScanningFillsTheBufferInInputOrderAndInterruptsAfterSmpiPlusOne) {
    // The scanned inputs have three different voltages and the others 0 V, so a result in the
    // wrong place or from the wrong input shows.
    const double volts[16] = {0, 0, 0.3, 0, 0, 1.2, 0, 0, 0, 2.7};
    for (int an = 0; an < 16; ++an) b.adc.setVoltage(an, volts[an]);
    multiVector();
    setPriority(IRQ_AD1, 2);
    enable(IRQ_AD1);
    b.bus.write(AD1CSSL.address, (1u << 2) | (1u << 5) | (1u << 9));
    b.bus.write(AD1CON2.address, kCscna | (2u << 2));
    b.bus.write(AD1CON3.address, samc(3));  // TAD 8 cycles; 15 TAD per conversion
    // 3 TAD of sampling and 12 of conversion make 120 cycles, so the first interrupt is due at
    // 360. One cycle earlier the second result, ready at 240, is already in its buffer.
    const sim::Cycles each = 15 * 8;
    b.bus.write(AD1CON1.address, kOn | kSsrcAuto | kAsam);
    b.clock.advanceTo(3 * each - 1);
    EXPECT_FALSE(flag(IRQ_AD1));
    EXPECT_EQ(buf(1), sim::Adc::code(1.2));
    b.clock.advanceTo(3 * each);
    EXPECT_TRUE(flag(IRQ_AD1));
    EXPECT_EQ(b.intc.request().vector, VECTOR_ADC);
    EXPECT_EQ(buf(0), sim::Adc::code(0.3));
    EXPECT_EQ(buf(1), sim::Adc::code(1.2));
    EXPECT_EQ(buf(2), sim::Adc::code(2.7));
    EXPECT_EQ(buf(3), 0u);
    // The flag stays set until it is cleared, so without this the check at 6 * each would prove
    // nothing about the second interrupt.
    clearFlag(IRQ_AD1);
    // Set at cycle 360, while the fourth conversion is still sampling AN2, so its result at 480
    // already has the new voltage.
    b.adc.setVoltage(2, 3.3);
    b.clock.advanceTo(4 * each);
    EXPECT_EQ(buf(0), 1023u) << "the next sequence starts again at AN2 into BUF0";
    b.clock.advanceTo(6 * each);
    EXPECT_TRUE(flag(IRQ_AD1));
    EXPECT_TRUE(b.adc.sampling()) << "ASAM: it runs on";
    EXPECT_TRUE(b.intc.canRequest());
    EXPECT_TRUE(b.warnings().empty());
}

TEST_F(Adc, ClrasamStopsAfterTheFirstInterrupt) {
    // The first interrupt is due after two conversions of 104 cycles, at 208. The board then runs
    // on for the time of ten, and sampling must not have started again.
    b.bus.write(AD1CON2.address, 1u << 2);  // SMPI 1: two conversions
    b.bus.write(AD1CON3.address, samc(1));  // 13 TAD of 8 cycles
    b.bus.write(AD1CON1.address, kOn | kSsrcAuto | kAsam | kClrasam);
    b.clock.advanceTo(10 * 13 * 8);
    EXPECT_TRUE(b.intc.flagged(IRQ_AD1));
    EXPECT_FALSE(b.bus.read(AD1CON1.address) & kAsam);
    EXPECT_FALSE(b.adc.sampling() || b.adc.converting());
    // With ASAM cleared and nothing in progress, the module has no further interrupt to raise.
    EXPECT_FALSE(b.adc.canRaise());
}

TEST_F(Adc, WithBufmTheSequencesAlternateBetweenTheBufferHalves) {
    b.adc.setVoltage(4, 1.0);
    b.bus.write(AD1CHS.address, chs(4));
    b.bus.write(AD1CON2.address, kBufm | (1u << 2));  // two conversions per half
    b.bus.write(AD1CON3.address, samc(1));
    const sim::Cycles each = 13 * 8;
    b.bus.write(AD1CON1.address, kOn | kSsrcAuto | kAsam);
    b.clock.advanceTo(2 * each - 1);
    // BUFS names the half being filled: 0 during the first two conversions, 1 from cycle 208 and 0
    // again from 416.
    EXPECT_FALSE(b.bus.read(AD1CON2.address) & kBufs);
    b.clock.advanceTo(2 * each);
    EXPECT_TRUE(b.bus.read(AD1CON2.address) & kBufs) << "now filling BUF8-F";
    EXPECT_EQ(buf(0), sim::Adc::code(1.0));
    EXPECT_EQ(buf(1), sim::Adc::code(1.0));
    // Each change of voltage falls on the switch between halves, before the next sampling ends.
    // Every half so gets its own value, and a write to the wrong half shows.
    b.adc.setVoltage(4, 2.0);
    b.clock.advanceTo(4 * each);
    EXPECT_EQ(buf(8), sim::Adc::code(2.0));
    EXPECT_EQ(buf(9), sim::Adc::code(2.0));
    EXPECT_EQ(buf(0), sim::Adc::code(1.0)) << "the first half is left for the program";
    EXPECT_FALSE(b.bus.read(AD1CON2.address) & kBufs);
    b.adc.setVoltage(4, 3.0);
    b.clock.advanceTo(5 * each);
    EXPECT_EQ(buf(0), sim::Adc::code(3.0));
}

TEST_F(Adc, AltsAlternatesMuxAAndMuxBAndNegativeInputsSubtract) {
    b.adc.setVoltage(1, 0.5);
    b.adc.setVoltage(6, 2.0);
    b.adc.setVoltage(8, 1.0);
    // MUX A: AN6 − AN1 (CH0NA); MUX B: AN8 against AVSS.
    b.bus.write(AD1CHS.address, chs(6, 8) | (1u << 23));
    // SMPI 3 keeps four conversions in one sequence, so two rounds of A and B land in buffers 0 to
    // 3. MUX A converts 2.0 - 0.5 = 1.5 V and MUX B 1.0 V.
    b.bus.write(AD1CON2.address, kAlts | (3u << 2));
    b.bus.write(AD1CON3.address, samc(1));
    b.bus.write(AD1CON1.address, kOn | kSsrcAuto | kAsam);
    b.clock.advanceTo(4 * 13 * 8);
    EXPECT_EQ(buf(0), sim::Adc::code(1.5));
    EXPECT_EQ(buf(1), sim::Adc::code(1.0));
    EXPECT_EQ(buf(2), sim::Adc::code(1.5));
    EXPECT_EQ(buf(3), sim::Adc::code(1.0));
}

TEST_F(Adc, APinTheChipDrivesConvertsAsItsOutputLevelAndDigitalPinsAreReported) {
    b.adc.setVoltage(0, 1.0);
    // RB0 carries AN0. Once it is an output driven high, the conversion sees the full supply and
    // gives 1023, not the code of the 1.0 V applied from outside.
    b.bus.write(TRISBCLR.address, 1u);
    b.bus.write(LATBSET.address, 1u);
    EXPECT_EQ(convert(0), 1023u);
    EXPECT_TRUE(b.warnings().empty());
    b.bus.write(TRISBSET.address, 1u);
    // A digital pin is still converted to its proper code; the warning is all that tells the
    // program's author about the setting.
    b.bus.write(AD1PCFG.address, 1u);
    EXPECT_EQ(convert(0), sim::Adc::code(1.0));
    // Fatal, because the next line reads the first warning.
    ASSERT_FALSE(b.warnings().empty());
    EXPECT_NE(b.warnings()[0].message.find("AN0 converted while AD1PCFG makes its pin digital"), std::string::npos);
}

TEST_F(Adc, WritesOfTheResultBufferChangeNothing) {
    b.adc.setVoltage(2, 1.0);
    const uint32_t result = convert(2);
    // Buffer 0 holds a result and buffer 5 has not been filled since reset; neither may take the
    // written value.
    b.bus.write(ADC1BUF0.address, 0x1234);
    b.bus.write(ADC1BUF5.address, 0x1234);
    EXPECT_EQ(buf(0), result);
    EXPECT_EQ(buf(5), 0u);
}

TEST_F(Adc, UnmodelledTriggersAndReferencesAreReported) {
    const struct {
        const char* what;
        uint32_t address, value;
    } cases[] = {
        {"INT0 trigger", AD1CON1.address, 1u << 5},
        {"Timer3 trigger", AD1CON1.address, 2u << 5},
        {"external VREF+", AD1CON2.address, 1u << 13},
        {"offset calibration", AD1CON2.address, 1u << 12},
    };
    for (const auto& c : cases) {
        // A fresh board for each case ties the warning to this one write. No conversion is
        // started, so the setting alone must be enough to cause it.
        sim::Board board;
        board.bus.write(c.address, c.value);
        EXPECT_FALSE(board.warnings().empty()) << c.what;
    }
}

}  // namespace
