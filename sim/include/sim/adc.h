// The 10-bit ADC of the PIC32MX320F128H: AD1CON1–3, AD1CHS, AD1CSSL,
// AD1PCFG, ADC1BUF0–F, on the sixteen analog inputs AN0–AN15 (pins RB0–RB15).
//
// Models:
// - Inputs: a voltage per ANx set from outside (setVoltage, 0 V until set);
//   a pin the chip drives as an output (TRISB bit 0) is at its output level
//   instead (0 V or 3.3 V). References AVDD = 3.3 V and AVSS = 0 V.
// - Transfer function: code = floor((V+ − V−) / 3.3 V × 1024), clamped to
//   0 … 1023: code n covers n … n+1 LSB (1 LSB = 3.3 V / 1024), the ideal
//   characteristic of the family reference manual's transfer-function figure
//   (truncation, no half-LSB offset). A margin of 1e-9 LSB keeps a
//   voltage given as exactly n LSB from falling below n by rounding, so
//   1.65 V gives 512. V− is AVSS, or AN1 when CH0NA (CH0NB for MUX B) is set.
// - Timing: TAD = 2 · (ADCS + 1) PBCLK periods (ADRC = 0), or the internal RC
//   clock's 250 ns typical period (ADRC = 1, = 20 system cycles here). A
//   conversion takes 12 TAD from the end of sampling; the input is taken at
//   the end of sampling and the result lands, DONE set, 12 TAD later, at
//   that exact board cycle.
// - Sampling and conversion start: SAMP set by software (ASAM = 0) or at once
//   after each conversion and when ON or ASAM is set (ASAM = 1); with SSRC =
//   000 clearing SAMP ends sampling and starts the conversion, with SSRC =
//   111 (auto-convert) sampling lasts SAMC TAD (SAMC = 0, which the data
//   sheet forbids, is taken as 1 TAD and reported) and SAMP clears by itself.
//   DONE clears at the start of each conversion (and by software).
// - Channels: MUX A's CH0SA, or with CSCNA the inputs AD1CSSL selects, in
//   ascending order from the lowest at each sequence's start; with ALTS
//   conversions alternate MUX A (first) and MUX B (CH0SB, never scanned).
// - Results: FORM's eight formats (integer, signed integer, fractional,
//   signed fractional, in 16 bits with the upper half 0 or in 32 bits);
//   the n-th conversion of a sequence goes to ADC1BUFn; after SMPI + 1 of
//   them AD1IF (IRQ 33, vector 27) is set and the next sequence starts at
//   ADC1BUF0 again, or with BUFM = 1 the sequences alternate between
//   ADC1BUF0–7 and ADC1BUF8–F, BUFS telling which half is being filled.
//   CLRASAM clears ASAM when the interrupt comes, stopping after one sequence.
// - AD1PCFG: a bit 0 (the reset value) puts RBn in analog mode, whose digital
//   input then reads 0 (the port model).
// Leaves out: the trigger sources INT0 (SSRC = 001) and Timer3 (010), which
//   are stored and reported; external references (VCFG other than 000) and
//   offset calibration (OFFCAL): reported, converted against AVDD/AVSS;
//   stop in idle (SIDL) and freeze (FRZ): reported; the sample capacitor's
//   charging, source impedance, noise and the converter's non-linearity;
//   changes of AD1CON3 while a step is under way take effect at the next step;
//   clearing SAMP while auto-convert samples is ignored.
#pragma once

#include <array>
#include <cstdint>

#include "sim/peripheral.h"

namespace sim {

class Adc : public Peripheral {
public:
    Adc(Board& board, uint32_t physBase);

    enum Reg : size_t { CON1, CON2, CON3, CHS, CSSL, PCFG, BUF0 };  // BUF0 … BUF15 follow

    static constexpr double kVref = 3.3;  // AVDD − AVSS
    static constexpr int kInputs = 16;

    // The voltage outside the chip on ANn (0 … 15), from now on.
    void setVoltage(int channel, double volts);
    double voltage(int channel) const { return voltages_[static_cast<size_t>(channel)]; }
    // The 10-bit code of `volts` (the transfer function above).
    static uint32_t code(double volts);
    // The buffer word of `code` in format FORM (0 … 7).
    static uint32_t formatResult(uint32_t code, unsigned form);

    // Board cycles of one TAD under the current AD1CON3.
    Cycles tadCycles() const;
    bool sampling() const { return step_ == Step::Sampling; }
    bool converting() const { return step_ == Step::Converting; }

    void write(size_t index, uint32_t value, uint32_t previous) override;
    void reset() override;

    // Whether AD1IF may come without the program doing anything.
    bool canRaise() const;

private:
    enum class Step { Idle, Sampling, Converting };
    std::array<double, kInputs> voltages_{};
    Step step_ = Step::Idle;
    Clock::EventId event_ = 0;
    bool eventPending_ = false;
    uint32_t pendingCode_ = 0;  // sampled at the conversion's start
    unsigned inSequence_ = 0;   // conversions of this sequence so far
    unsigned scanned_ = 0;      // MUX A conversions of this sequence so far
    bool upperHalf_ = false;    // BUFM = 1: filling ADC1BUF8–F

    bool on() const { return (values_[CON1] >> 15) & 1u; }
    unsigned ssrc() const { return (values_[CON1] >> 5) & 7u; }
    bool asam() const { return (values_[CON1] >> 2) & 1u; }
    void schedule(Cycles at, void (Adc::*step)());
    void cancel();
    void startSampling();
    void startConversion();
    void finishConversion();
    double inputVoltage(int channel);
    void applyPinConfig();
};

}  // namespace sim
