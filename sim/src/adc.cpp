// The 10-bit ADC: sampling and conversion steps as clock events, results in
// the buffer in the selected format. What it models and leaves out: see
// sim/adc.h.
#include "sim/adc.h"

#include <cmath>
#include <string>
#include <vector>

#include "regs/addresses.h"
#include "regs/interrupt_sources.h"
#include "sim/board.h"

namespace sim {

namespace {
constexpr uint32_t kOn = 1u << 15, kClrasam = 1u << 4, kAsam = 1u << 2,
                   kSamp = 1u << 1, kDone = 1u << 0;
constexpr uint32_t kCscna = 1u << 10, kBufs = 1u << 7, kBufm = 1u << 1,
                   kAlts = 1u << 0;
constexpr uint32_t kAdrc = 1u << 15;
constexpr unsigned kSsrcManual = 0, kSsrcAuto = 7;
constexpr Cycles kInternalRcTad = 20;  // 250 ns at 80 MHz
constexpr unsigned kConversionTads = 12;

// The register table comes from the register description; the buffers are
// the ADC's to write (write() ignores the program's writes).
std::vector<RegisterSpec> adcRegisters() {
    // values_ is indexed with Adc's own constants while the table comes from the register
    // description, so the build stops if the two disagree on where the buffers or AD1PCFG sit.
    static_assert(size_t{pic32::map::ADC1::BUF0} == Adc::BUF0 && size_t{pic32::map::ADC1::PCFG} == Adc::PCFG);
    return registerSpecs(pic32::map::ADC1::kRegisters);
}
}  // namespace

Adc::Adc(Board& board, uint32_t physBase) : Peripheral(board, "ADC1", physBase, adcRegisters()) {}

// The pending step is cancelled first, or a conversion begun before the reset would still write
// its result afterwards. applyPinConfig() comes last because it passes the reset value of AD1PCFG
// on to port B.
void Adc::reset() {
    cancel();
    step_ = Step::Idle;
    inSequence_ = scanned_ = 0;
    upperHalf_ = false;
    Peripheral::reset();
    applyPinConfig();
}

void Adc::setVoltage(int channel, double volts) {
    if (channel < 0 || channel >= kInputs) {
        board_.warn(name(), "voltage set on AN" + std::to_string(channel) + ", which the chip does not have");
        return;
    }
    voltages_[static_cast<size_t>(channel)] = volts;
}

uint32_t Adc::code(double volts) {
    // The small addend keeps a voltage that lies exactly on a step from dropping to the code below
    // through rounding: half of kVref gives 512, not 511.
    double lsb = volts / kVref * 1024.0 + 1e-9;
    if (!(lsb > 0)) return 0;  // and NaN
    if (lsb >= 1023.0) return 1023;
    return static_cast<uint32_t>(std::floor(lsb));
}

uint32_t Adc::formatResult(uint32_t code, unsigned form) {
    // Code 0 becomes 0xFE00 in form 1, 0x8000 in form 3, 0xFFFFFE00 in form 5 and 0x80000000 in
    // form 7. Flipping bit 9 subtracts 512 in two's complement, and the shift then left-aligns the
    // result.
    code &= 0x3FFu;
    switch (form & 7u) {
        case 0: return code;                                                        // integer, 16 bits
        case 1: return static_cast<uint32_t>(static_cast<int32_t>(code) - 512) & 0xFFFFu;  // signed integer
        case 2: return code << 6;                                                   // fractional
        case 3: return ((code ^ 0x200u) << 6) & 0xFFFFu;                            // signed fractional
        case 4: return code;                                                        // integer, 32 bits
        case 5: return static_cast<uint32_t>(static_cast<int32_t>(code) - 512);
        case 6: return code << 22;
        default: return (code ^ 0x200u) << 22;
    }
}

Cycles Adc::tadCycles() const {
    if (values_[CON3] & kAdrc) return kInternalRcTad;
    return 2 * static_cast<Cycles>((values_[CON3] & 0xFFu) + 1) * kSysPerPbClock;
}

// Tells whether the interrupt can still come without another register write by the program. Manual
// sampling therefore answers no: it waits for SAMP to be cleared.
bool Adc::canRaise() const {
    if (!on()) return false;
    // With ASAM, auto-convert and no CLRASAM the converter restarts itself without end, so some
    // sequence will complete whatever the current step is.
    if (asam() && ssrc() == kSsrcAuto && !(values_[CON1] & kClrasam)) return true;
    bool lastOfSequence = inSequence_ == ((values_[CON2] >> 2) & 15u);
    if (converting()) return lastOfSequence || (asam() && ssrc() == kSsrcAuto);
    if (sampling() && ssrc() == kSsrcAuto) return lastOfSequence || asam();
    return false;
}

// There is one event slot, event_, so at most one step may be pending. The flag is cleared before
// the step runs because the step may schedule its successor, which sets it again.
void Adc::schedule(Cycles at, void (Adc::*step)()) {
    event_ = board_.clock.schedule(at, [this, step] {
        eventPending_ = false;
        (this->*step)();
    });
    eventPending_ = true;
}

void Adc::cancel() {
    if (eventPending_) board_.clock.cancel(event_);
    eventPending_ = false;
}

void Adc::write(size_t index, uint32_t value, uint32_t previous) {
    if (index >= BUF0) return;  // results: the program only reads them
    values_[index] = value;
    if (index == PCFG) {
        applyPinConfig();
        return;
    }
    if (index == CON2) {
        // Without BUFM the buffer is not split, so filling goes back to the lower half at once
        // instead of at the end of the sequence.
        if (!(value & kBufm)) {
            upperHalf_ = false;
            values_[CON2] &= ~kBufs;
        }
        return;
    }
    if (index != CON1) return;
    unsigned source = ssrc();
    if (source != kSsrcManual && source != kSsrcAuto && source != ((previous >> 5) & 7u)) {
        warn("AD1CON1.SSRC = " + std::to_string(source) +
             ", a trigger whose function is not modelled: only clearing SAMP (0) and auto-convert (7) start "
             "conversions");
    }
    bool wasOn = previous & kOn;
    // Switching off drops a sample or conversion in progress: its event is cancelled, so no result
    // is stored and no interrupt raised.
    if (!on()) {
        if (wasOn) {
            cancel();
            step_ = Step::Idle;
            values_[CON1] &= ~kSamp;
        }
        return;
    }
    if (!wasOn) {
        inSequence_ = scanned_ = 0;
        upperHalf_ = false;
        values_[CON2] &= ~kBufs;
        if (asam() || (value & kSamp)) startSampling();
        return;
    }
    // Only edges count. A write that changes other bits of AD1CON1 and leaves SAMP or ASAM as it
    // was must not restart sampling.
    bool sampSet = (value & kSamp) && !(previous & kSamp);
    bool sampCleared = !(value & kSamp) && (previous & kSamp);
    bool asamSet = (value & kAsam) && !(previous & kAsam);
    // SAMP or ASAM set during a conversion starts nothing here; finishConversion() looks at both
    // bits and starts sampling then.
    if (step_ == Step::Idle && (sampSet || asamSet)) {
        startSampling();
    } else if (step_ == Step::Sampling && sampCleared && source == kSsrcManual) {
        startConversion();
    }
}

void Adc::startSampling() {
    step_ = Step::Sampling;
    values_[CON1] |= kSamp;
    // With auto-convert the end of sampling is an event: SAMC = 5 on the internal clock gives 5 *
    // 20 = 100 cycles. With the other sources none is scheduled, and in manual mode write() ends
    // the sampling.
    if (ssrc() == kSsrcAuto) {
        unsigned samc = (values_[CON3] >> 8) & 31u;
        if (samc == 0) {
            warn("AD1CON3.SAMC = 0 (not allowed): sampling for 1 TAD");
            samc = 1;
        }
        schedule(board_.clock.now() + samc * tadCycles(), &Adc::startConversion);
    }
}

double Adc::inputVoltage(int channel) {
    Port& b = board_.port('B');
    // A pin driven from outside as a digital signal overrides the voltage set for the channel and
    // reads as one end of the range.
    if (b.driven(channel)) return b.level(channel) ? kVref : 0.0;
    if ((values_[PCFG] >> channel) & 1u) {
        warn("AN" + std::to_string(channel) + " converted while AD1PCFG makes its pin digital");
    }
    return voltages_[static_cast<size_t>(channel)];
}

// The input is measured here, once, so a voltage that changes during the conversion time does not
// affect the result.
void Adc::startConversion() {
    cancel();
    step_ = Step::Converting;
    values_[CON1] &= ~(kSamp | kDone);
    // With ALTS the conversions of a sequence alternate: numbers 0, 2, 4 use MUX A and 1, 3, 5 use
    // MUX B.
    bool muxB = (values_[CON2] & kAlts) && (inSequence_ % 2 == 1);
    uint32_t chs = values_[CHS];
    int positive;
    bool negativeAn1;
    if (muxB) {
        positive = static_cast<int>((chs >> 24) & 15u);
        negativeAn1 = (chs >> 31) & 1u;
    } else {
        positive = static_cast<int>((chs >> 16) & 15u);
        negativeAn1 = (chs >> 23) & 1u;
        uint32_t selected = values_[CSSL] & 0xFFFFu;
        // An empty selection falls back to the channel in AD1CHS; with no bit set the modulo would
        // divide by zero.
        if ((values_[CON2] & kCscna) && selected != 0) {
            // The k-th input AD1CSSL selects, counting from the lowest.
            unsigned k = scanned_ % static_cast<unsigned>(__builtin_popcount(selected));
            // With AN1 and AN4 selected (0x0012), k = 0 stops at 1 and k = 1 passes 1 and stops at
            // 4; a third scan step wraps to k = 0.
            for (positive = 0;; ++positive) {
                if (((selected >> positive) & 1u) && k-- == 0) break;
            }
        }
        // Counted for MUX A only, so conversions on MUX B in between do not skip a scanned input.
        ++scanned_;
    }
    // A negative difference ends up as code 0, since code() clamps at the bottom.
    double v = inputVoltage(positive) - (negativeAn1 ? inputVoltage(1) : 0.0);
    pendingCode_ = code(v);
    schedule(board_.clock.now() + kConversionTads * tadCycles(), &Adc::finishConversion);
}

void Adc::finishConversion() {
    step_ = Step::Idle;
    // The fourth result of a sequence (inSequence_ = 3) goes to slot 3, or to slot 11 while the
    // upper half is being filled.
    unsigned slot = ((upperHalf_ ? 8u : 0u) + inSequence_) & 15u;
    values_[BUF0 + slot] = formatResult(pendingCode_, (values_[CON1] >> 8) & 7u);
    values_[CON1] |= kDone;
    ++inSequence_;
    // SMPI holds the sequence length less one: 3 means an interrupt after four conversions. The >=
    // also ends a sequence whose SMPI was lowered below the count already reached.
    if (inSequence_ >= ((values_[CON2] >> 2) & 15u) + 1) {
        inSequence_ = scanned_ = 0;
        // BUFS shows the half being filled next, so after a sequence in the lower half it reads 1
        // and the program can take its results from there.
        upperHalf_ = (values_[CON2] & kBufm) ? !upperHalf_ : false;
        values_[CON2] = upperHalf_ ? values_[CON2] | kBufs : values_[CON2] & ~kBufs;
        // ASAM has to go before the check at the end of this method, or another sample would start
        // after the sequence.
        if (values_[CON1] & kClrasam) values_[CON1] &= ~kAsam;
        board_.intc.raise(pic32::IRQ_AD1);
    }
    // startConversion() cleared SAMP, so if it is set now the program wrote it during the
    // conversion.
    if (asam() || (values_[CON1] & kSamp)) startSampling();
}

void Adc::applyPinConfig() {
    // A 1 in AD1PCFG makes a pin digital, hence the inversion: 0xFFFE leaves only AN0 analog. The
    // check allows for a reset that runs before the board has created port B.
    if (board_.ports[0]) board_.port('B').setAnalog(~values_[PCFG] & 0xFFFFu);
}

}  // namespace sim
