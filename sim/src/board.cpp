/*
 * Builds the simulated microcontroller board and ties its peripherals together. The constructor
 * creates them, attaches each to the bus and gives the interrupt controller callbacks that tell
 * whether a source's condition still holds or could still arise. Outside stimuli are queued as
 * clock events and counted in pendingOutside_ until they fire, which those callbacks consult.
 * Peripherals report through Board::warn(), which groups messages by pattern and keeps a limited
 * list. settle() runs the clock from event to event until the serial modules are idle.
 */
#include "sim/board.h"

#include <cstdio>
#include <stdexcept>

#include "regs/addresses.h"
#include "regs/interrupt_sources.h"
#include "sim/panel.h"

namespace sim {

namespace {
using pic32::physicalAddress;

// Implemented pins of ports B to G on the 64-pin part (= TRIS reset value), from the description.
namespace pm = pic32::map;
constexpr uint32_t kPortPins[6] = {
    pm::PORTB::kRegisters[pm::PORTB::TRIS].implemented, pm::PORTC::kRegisters[pm::PORTC::TRIS].implemented,
    pm::PORTD::kRegisters[pm::PORTD::TRIS].implemented, pm::PORTE::kRegisters[pm::PORTE::TRIS].implemented,
    pm::PORTF::kRegisters[pm::PORTF::TRIS].implemented, pm::PORTG::kRegisters[pm::PORTG::TRIS].implemented,
};
}  // namespace

// The time is printed in milliseconds with six decimals, that is to the nanosecond, fine enough to
// tell neighbouring cycles of 12.5 ns apart.
std::string formatWarning(const Warning& w) {
    char time[32];
    std::snprintf(time, sizeof time, "%.6f", secondsFromCycles(w.time) * 1e3);
    return "warning: [" + std::string(time) + " ms] " + w.source + ": " + w.message;
}

Board::Board()
    : bus(*this),
      uart1(*this, 1, physicalAddress(pic32::uartBase(1))),
      uart2(*this, 2, physicalAddress(pic32::uartBase(2))),
      spi1(*this, 1, physicalAddress(pic32::spiBase(1))),
      spi2(*this, 2, physicalAddress(pic32::spiBase(2))),
      intc(*this, physicalAddress(pic32::kIntconAddress)),
      pcache(*this, physicalAddress(pic32::kCheconAddress)),
      cn(*this, physicalAddress(pic32::kCnconAddress)),
      adc(*this, physicalAddress(pic32::kAd1con1Address)) {
    for (int n = 1; n <= 5; ++n) {
        timers[n - 1] = std::make_unique<Timer>(*this, n, physicalAddress(pic32::timerBase(n)));
        inputCaptures[n - 1] = std::make_unique<RegisterFile>(
            *this, "IC" + std::to_string(n), physicalAddress(pic32::icBase(n)), inputCaptureRegisters(n));
        outputCompares[n - 1] = std::make_unique<RegisterFile>(
            *this, "OC" + std::to_string(n), physicalAddress(pic32::ocBase(n)), outputCompareRegisters(n));
    }
    for (int n = 1; n <= 2; ++n) {
        i2c[n - 1] = std::make_unique<RegisterFile>(*this, "I2C" + std::to_string(n),
                                                    physicalAddress(pic32::i2cBase(n)), i2cRegisters(n));
    }
    for (int i = 0; i < 6; ++i) {
        // portBase() counts from port A = 0, which this part lacks, so ports[0] is port B and
        // takes base number 1.
        ports[i] = std::make_unique<Port>(*this, static_cast<char>('B' + i), physicalAddress(pic32::portBase(i + 1)),
                                          kPortPins[i]);
    }
    // Index n - 1 holds timer n, so these are the 32-bit pairs 2 with 3 and 4 with 5.
    timers[1]->pairWith(*timers[2]);
    timers[3]->pairWith(*timers[4]);
    // Both resets pass settings on to the ports, pull-ups here and analog mode below, and skip
    // ports that do not exist yet. They must therefore run after the loop that creates the ports.
    cn.reset();
    adc.reset();  // port B's pins start in analog mode (AD1PCFG = 0)
    // The order of this list is the order in which the bus and peripheralOf() search. It holds
    // plain pointers; the members and unique_ptrs own the objects.
    all_ = {&uart1, &uart2, &spi1, &spi2, &intc, &pcache, &cn, &adc};
    for (auto& p : timers) all_.push_back(p.get());
    for (auto* group : {&inputCaptures, &outputCompares}) {
        for (auto& p : *group) all_.push_back(p.get());
    }
    for (auto& p : i2c) all_.push_back(p.get());
    for (auto& p : ports) all_.push_back(p.get());
    for (Peripheral* p : all_) bus.attach(*p);

    // Change notice compares pins with their port's last read; INT0–INT4
    // watch their pins' edges.
    for (auto& p : ports) p->onInputsChanged = [this] { cn.evaluate(); };
    port('D').listeners.push_back([this](const PinChange& c) {
        for (unsigned n = 0; n < 5; ++n) {
            if (InterruptController::externalPinOf(n) == c.pin) intc.externalPinChanged(n, c.level);
        }
    });
    // Counts any queued stimulus, whichever pin or channel it is for, so a yes means an interrupt
    // is possible, not that it will come.
    auto outsidePending = [this] { return pendingOutside_ > 0; };
    // Change notice is a level source: while a pin still differs from the port's last read,
    // clearing its flag sets it again. The edge sources below pass no level callback, so their
    // flags stay cleared.
    intc.connect(pic32::IRQ_CN, [this] { return cn.on() && cn.mismatch(); },
                 [this, outsidePending] { return cn.on() && outsidePending(); });
    for (unsigned irq : {pic32::IRQ_INT0, pic32::IRQ_INT1, pic32::IRQ_INT2, pic32::IRQ_INT3, pic32::IRQ_INT4}) {
        intc.connect(irq, nullptr, outsidePending);
    }
    intc.connect(pic32::IRQ_AD1, nullptr, [this] { return adc.canRaise(); });
    // The line is looked up at the moment of the call, so the SPI module gets the current level of
    // the data/command pin.
    spi2.dataCommandLine = [this] { return port(kPanelDataCommand.port).level(kPanelDataCommand.pin); };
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

// Accepts names such as RB0, RG9 or RB15. RB05 is refused for its leading zero and RB16 for its
// number, so each pin has exactly one spelling.
std::optional<Board::PinName> Board::parsePin(const std::string& name) {
    if (name.size() < 3 || name.size() > 4 || name[0] != 'R' || name[1] < 'B' || name[1] > 'G') return std::nullopt;
    int pin = 0;
    for (size_t i = 2; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return std::nullopt;
        pin = pin * 10 + (name[i] - '0');
    }
    if ((name.size() == 4 && name[2] == '0') || pin > 15) return std::nullopt;
    // The name may be well formed and the pin still absent from this part; the implemented TRIS
    // bits decide.
    if (!((kPortPins[name[1] - 'B'] >> pin) & 1u)) return std::nullopt;
    return PinName{name[1], pin};
}

// The name is checked at the call, so a wrong one throws here and not later from inside the clock.
void Board::drivePin(const std::string& pin, bool level, Cycles at) {
    auto p = parsePin(pin);
    if (!p) throw std::invalid_argument("no pin " + pin + " on this board (RB0 … RG9, implemented pins only)");
    ++pendingOutside_;
    clock.schedule(at, [this, p = *p, level] {
        // The count drops before the pin moves, so whatever reacts to the change no longer sees
        // this stimulus as outstanding.
        --pendingOutside_;
        port(p.port).drive(p.pin, level);
    });
}

void Board::releasePin(const std::string& pin, Cycles at) {
    auto p = parsePin(pin);
    if (!p) throw std::invalid_argument("no pin " + pin + " on this board (RB0 … RG9, implemented pins only)");
    ++pendingOutside_;
    clock.schedule(at, [this, p = *p] {
        --pendingOutside_;
        port(p.port).release(p.pin);
    });
}

// Unlike a pin name, the channel is not checked at the call: a wrong one shows up as a warning
// when the event fires.
void Board::setVoltageAt(int channel, double volts, Cycles at) {
    ++pendingOutside_;
    clock.schedule(at, [this, channel, volts] {
        --pendingOutside_;
        adc.setVoltage(channel, volts);
    });
}

Peripheral* Board::peripheralOf(const std::string& registerName) const {
    for (Peripheral* p : all_) {
        if (p->indexOf(registerName) >= 0) {
            return p;
        }
    }
    return nullptr;
}

// An unknown name throws, since returning 0 could not be told from a register that holds 0.
uint32_t Board::peek(const std::string& registerName) const {
    Peripheral* p = peripheralOf(registerName);
    if (p == nullptr) {
        throw std::out_of_range("no register " + registerName);
    }
    return p->peek(registerName);
}

// Replaces each free-standing number by #, so that messages differing only in values share a kind:
// "read of 4 bytes at 0x1F80" becomes "read of # bytes at #".
std::string warningPattern(const std::string& message) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    auto hex = [&](char c) { return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
    auto word = [&](char c) { return digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    std::string out;
    out.reserve(message.size());
    size_t i = 0, n = message.size();
    while (i < n) {
        // A digit after a letter, digit or underscore belongs to a name and stays: AN12 and
        // AD1CON3 are kept, so warnings about different registers remain separate kinds.
        if (digit(message[i]) && (i == 0 || !word(message[i - 1]))) {
            if (message[i] == '0' && i + 1 < n && (message[i + 1] == 'x' || message[i + 1] == 'X')) {
                i += 2;
                while (i < n && hex(message[i])) ++i;
            } else {
                while (i < n && digit(message[i])) ++i;
            }
            out += '#';
            continue;
        }
        out += message[i++];
    }
    return out;
}

void Board::warn(const std::string& source, const std::string& message) {
    // A loop warns with the same words each time: the kind of the last
    // warning is tried first.
    size_t kind;
    // An exact repeat skips building the pattern and the map lookup. The size check keeps a
    // remembered index from reaching past the list.
    if (!kinds_.empty() && lastKind_ < kinds_.size() && message == lastMessage_ && source == lastSource_) {
        kind = lastKind_;
    } else {
        // The line break separates source and text, so two different pairs do not run together
        // into the same key.
        std::string key = source + '\n' + warningPattern(message);
        auto found = kindIndex_.find(key);
        if (found != kindIndex_.end()) {
            kind = found->second;
        } else if (kinds_.size() < kWarningKinds) {
            kind = kinds_.size();
            kinds_.push_back(WarningKind{Warning{clock.now(), source, message}, 0});
            kindIndex_.emplace(std::move(key), kind);
        } else {
            // Once the table is full, each further new kind is counted under the last entry, so
            // memory stays bounded however varied the messages are.
            kind = kinds_.size() - 1;
        }
        lastKind_ = kind;
        lastSource_ = source;
        lastMessage_ = message;
    }
    Warning w{clock.now(), source, message, ++kinds_[kind].count};
    ++warningCount_;
    // Only the first kKeptWarnings are stored, but warningCount_ and the kind's count go on rising
    // and onWarning still gets each one.
    if (warnings_.size() < kKeptWarnings) warnings_.push_back(w);
    if (onWarning) {
        onWarning(w);
    }
}

void Board::recordLogs(bool on) {
    uart1.recordLog(on);
    uart2.recordLog(on);
    spi1.recordLog(on);
    spi2.recordLog(on);
    for (auto& p : ports) p->recordLog(on);
}

// Looks at the UARTs and SPI modules only; a running timer or ADC does not keep the board from
// being idle, or settle() might not end.
bool Board::idle() const {
    return !uart1.transmitting() && !uart2.transmitting() && !spi1.busy() && !spi2.busy();
}

void Board::settle() {
    while (!idle()) {
        // Time jumps straight to the next event, as nothing is scheduled in between. Without any
        // event the modules could not finish, so the loop gives up instead of spinning.
        auto next = clock.nextEvent();
        if (!next) {
            break;
        }
        clock.advanceTo(*next);
    }
}

}  // namespace sim
