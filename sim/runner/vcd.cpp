#include "sim/vcd.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "sim/board.h"
#include "sim/panel.h"

namespace sim {

namespace {

// One tick of the dump is 100 ps: a system-clock cycle (12.5 ns) is 125.
constexpr uint64_t kTicksPerCycle = 125;

struct Change {
    uint64_t tick;
    int signal;
    char value;  // '0', '1', 'z'
};

struct Signal {
    const char* name;
    char id;
    char initial;
};

enum { kU1Tx, kU1Rx, kSck, kSdo, kDc, kVbat, kVdd, kRes, kSignals };

const Signal kSignalTable[kSignals] = {
    {"U1TX", '!', '1'},       {"U1RX", '"', '1'},       {"SCK2", '#', '1'},         {"SDO2", '$', '0'},
    {"OLED_DC_RF4", '%', 'z'}, {"OLED_VBAT_RF5", '&', 'z'}, {"OLED_VDD_RF6", '\'', 'z'}, {"OLED_RES_RG9", '(', 'z'},
};

// A UART frame at bit level: start bit low, eight data bits LSB first, stop
// bit high.
void addFrame(std::vector<Change>& out, int signal, const SerialFrame& f) {
    Cycles bit = (f.end - f.start) / 10;
    auto at = [&](int i) { return (f.start + bit * static_cast<Cycles>(i)) * kTicksPerCycle; };
    out.push_back({at(0), signal, '0'});
    for (int i = 0; i < 8; ++i) {
        out.push_back({at(1 + i), signal, static_cast<char>('0' + ((f.value >> i) & 1))});
    }
    out.push_back({at(9), signal, '1'});
}

// An SPI exchange with the clock idle high and data changing on the falling
// edge: each bit period starts with the clock falling and the next bit on
// SDO, and the clock rises in its middle, where the panel samples the bit.
void addExchange(std::vector<Change>& out, const SpiExchange& e) {
    Cycles period = (e.end - e.start) / 8;
    for (int i = 0; i < 8; ++i) {
        Cycles fall = e.start + period * static_cast<Cycles>(i);
        out.push_back({fall * kTicksPerCycle, kSck, '0'});
        out.push_back({fall * kTicksPerCycle, kSdo, static_cast<char>('0' + ((e.out >> (7 - i)) & 1))});
        out.push_back({(fall * kTicksPerCycle) + period * kTicksPerCycle / 2, kSck, '1'});
    }
}

}  // namespace

void recordForVcd(Board& board) {
    board.uart1.recordLog();
    board.spi2.recordLog();
    board.port('F').recordLog();
    board.port('G').recordLog();
}

std::optional<std::string> writeVcd(const Board& board, const std::string& path) {
    std::vector<Change> changes;
    for (const auto& f : board.uart1.transmitted()) addFrame(changes, kU1Tx, f);
    for (const auto& f : board.uart1.received()) addFrame(changes, kU1Rx, f);
    for (const auto& e : board.spi2.exchanges()) addExchange(changes, e);

    char initial[kSignals];
    for (int i = 0; i < kSignals; ++i) initial[i] = kSignalTable[i].initial;
    struct Line {
        PanelLine line;
        int signal;
    } lines[] = {{kPanelDataCommand, kDc}, {kPanelVbat, kVbat}, {kPanelVdd, kVdd}, {kPanelReset, kRes}};
    for (const Line& l : lines) {
        const Port& port = *board.ports[static_cast<size_t>(l.line.port - 'B')];
        // The level at time 0 (after the board's pull-ups) is the initial one.
        bool first = true;
        for (const PinChange& c : port.changes()) {
            if (c.pin != l.line.pin) continue;
            if (c.time == 0) {
                initial[l.signal] = c.level ? '1' : '0';
                first = false;
                continue;
            }
            if (first) {
                initial[l.signal] = c.level ? '0' : '1';  // the level before the first change
                first = false;
            }
            changes.push_back({c.time * kTicksPerCycle, l.signal, static_cast<char>(c.level ? '1' : '0')});
        }
        if (first) initial[l.signal] = port.level(l.line.pin) ? '1' : '0';
    }
    std::stable_sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) { return a.tick < b.tick; });

    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return "cannot write " + path + ": " + std::strerror(errno);
    std::fprintf(f, "$comment PIC32MX320F128H board model $end\n$timescale 100ps $end\n$scope module board $end\n");
    for (const Signal& s : kSignalTable) std::fprintf(f, "$var wire 1 %c %s $end\n", s.id, s.name);
    std::fprintf(f, "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n");
    char current[kSignals];
    for (int i = 0; i < kSignals; ++i) {
        current[i] = initial[i];
        std::fprintf(f, "%c%c\n", initial[i], kSignalTable[i].id);
    }
    std::fprintf(f, "$end\n");
    uint64_t lastTick = 0;
    for (const Change& c : changes) {
        if (current[c.signal] == c.value) continue;
        if (c.tick != lastTick) {
            std::fprintf(f, "#%llu\n", static_cast<unsigned long long>(c.tick));
            lastTick = c.tick;
        }
        std::fprintf(f, "%c%c\n", c.value, kSignalTable[c.signal].id);
        current[c.signal] = c.value;
    }
    std::fprintf(f, "#%llu\n", static_cast<unsigned long long>(board.clock.now() * kTicksPerCycle));
    if (std::fclose(f) != 0) return "cannot write " + path + ": " + std::strerror(errno);
    return std::nullopt;
}

}  // namespace sim
