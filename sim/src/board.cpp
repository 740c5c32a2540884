#include "sim/board.h"

#include <cstdio>
#include <stdexcept>

#include "regs/addresses.h"
#include "regs/interrupt_sources.h"

namespace sim {

namespace {
constexpr uint32_t phys(uint32_t kseg1) { return kseg1 & 0x1FFFFFFFu; }
// Implemented pins of ports B to G on the 64-pin part (= TRIS reset value).
constexpr uint32_t kPortPins[6] = {0xFFFF, 0xF000, 0x0FFF, 0x00FF, 0x007F, 0x03CC};
}  // namespace

std::string formatWarning(const Warning& w) {
    char time[32];
    std::snprintf(time, sizeof time, "%.6f", secondsFromCycles(w.time) * 1e3);
    return "warning: [" + std::string(time) + " ms] " + w.source + ": " + w.message;
}

Board::Board()
    : bus(*this),
      uart1(*this, 1, phys(0xBF806000)),
      uart2(*this, 2, phys(0xBF806200)),
      spi1(*this, 1, phys(0xBF805800)),
      spi2(*this, 2, phys(0xBF805A00)),
      intc(*this, phys(pic32::kIntconAddress)),
      pcache(*this, phys(0xBF884000)) {
    for (int n = 1; n <= 5; ++n) {
        timers[n - 1] = std::make_unique<Timer>(*this, n, phys(pic32::timerBase(n)));
        inputCaptures[n - 1] = std::make_unique<RegisterFile>(*this, "IC" + std::to_string(n),
                                                              phys(0xBF802000 + 0x200 * (n - 1)), inputCaptureRegisters(n));
        outputCompares[n - 1] = std::make_unique<RegisterFile>(
            *this, "OC" + std::to_string(n), phys(0xBF803000 + 0x200 * (n - 1)), outputCompareRegisters(n));
    }
    for (int n = 1; n <= 2; ++n) {
        i2c[n - 1] = std::make_unique<RegisterFile>(*this, "I2C" + std::to_string(n), phys(0xBF805000 + 0x200 * (n - 1)),
                                                    i2cRegisters(n));
    }
    for (int i = 0; i < 6; ++i) {
        ports[i] = std::make_unique<Port>(*this, static_cast<char>('B' + i), phys(0xBF886000 + 0x40 * (i + 1)), kPortPins[i]);
    }
    timers[1]->pairWith(*timers[2]);
    timers[3]->pairWith(*timers[4]);
    all_ = {&uart1, &uart2, &spi1, &spi2, &intc, &pcache};
    for (auto& p : timers) all_.push_back(p.get());
    for (auto* group : {&inputCaptures, &outputCompares}) {
        for (auto& p : *group) all_.push_back(p.get());
    }
    for (auto& p : i2c) all_.push_back(p.get());
    for (auto& p : ports) all_.push_back(p.get());
    for (Peripheral* p : all_) bus.attach(*p);

    spi2.dataCommandLine = [this] { return port('F').level(4); };
    for (Uart* u : {&uart1, &uart2}) u->connectInterrupts();
    for (Spi* s : {&spi1, &spi2}) s->connectInterrupts();
    for (unsigned n = 1; n <= 5; ++n) {
        // A timer's flag is raised by the timer counting for it: itself, or
        // the even timer of a 32-bit pair for the odd one's.
        unsigned irq = pic32::irqOfTimer(n);
        intc.connect(irq, nullptr, [this, irq] {
            for (auto& t : timers) {
                if (t->counting() && t->irq() == irq) return true;
            }
            return false;
        });
    }
}

Peripheral* Board::peripheralOf(const std::string& registerName) const {
    for (Peripheral* p : all_) {
        if (p->indexOf(registerName) >= 0) {
            return p;
        }
    }
    return nullptr;
}

uint32_t Board::peek(const std::string& registerName) const {
    Peripheral* p = peripheralOf(registerName);
    if (p == nullptr) {
        throw std::out_of_range("no register " + registerName);
    }
    return p->peek(registerName);
}

void Board::warn(const std::string& source, const std::string& message) {
    Warning w{clock.now(), source, message};
    warnings_.push_back(w);
    if (onWarning) {
        onWarning(w);
    }
}

bool Board::idle() const {
    return !uart1.transmitting() && !uart2.transmitting() && !spi1.busy() && !spi2.busy();
}

void Board::settle() {
    while (!idle()) {
        auto next = clock.nextEvent();
        if (!next) {
            break;
        }
        clock.advanceTo(*next);
    }
}

}  // namespace sim
