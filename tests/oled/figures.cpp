// Prints how long the display operations take in board time (not a test):
// one frame transfer from its first to its last SPI byte against the wire's
// minimum, the power-up and power-down, a character and a string.
#include <cstdio>
#include <cstring>

#include "oled.h"
#include "oleddriver.h"
#include "sim/board.h"
#include "sim/host_session.h"
#include "sim/panel.h"

int main() {
    sim::Board board;
    sim::Panel panel(board);
    sim::host::ScopedBoard attach(board);
    auto us = [](sim::Cycles c) { return sim::microsFromCycles(c); };

    sim::Cycles t0 = board.clock.now();
    OledInit();
    std::printf("OledInit: %.1f us board time\n", us(board.clock.now() - t0));

    OledDrawString("Hello, World!\n");
    size_t first = board.spi2.exchanges().size();
    t0 = board.clock.now();
    OledUpdate();
    sim::Cycles call = board.clock.now() - t0;
    const auto& ex = board.spi2.exchanges();
    sim::Cycles span = ex.back().end - ex[first].start;
    double wire = 528 * 8 / 10.0;  // 528 bytes of 8 bits at 10 MHz, in us
    std::printf("OledUpdate: %zu bytes, first to last SPI byte %.1f us (wire minimum %.1f us, %.0f%% of it), "
                "call %.1f us\n",
                ex.size() - first, us(span), wire, 100.0 * us(span) / wire, us(call));
    std::printf("  per byte %.3f us on the wire, %.3f us apart\n", us(ex.back().end - ex.back().start),
                us(span) / static_cast<double>(ex.size() - first));

    t0 = board.clock.now();
    OledOff();
    std::printf("OledOff: %.1f us\n", us(board.clock.now() - t0));
    t0 = board.clock.now();
    OledOn();
    std::printf("OledOn: %.1f us\n", us(board.clock.now() - t0));
    std::printf("warnings: %zu\n", board.warnings().size());
    return 0;
}
