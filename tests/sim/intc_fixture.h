// A board and the few steps the interrupt tests take through its bus: set a
// source's priority, enable it, read or clear its flag.
#pragma once

#include <gtest/gtest.h>

#include <pic32mx.h>

#include "regs/interrupt_sources.h"
#include "sim/board.h"

namespace simtest {

constexpr uint32_t kSet = 0x8, kClr = 0x4;

struct BoardFixture : ::testing::Test {
    sim::Board b;

    void setPriority(unsigned irq, unsigned priority, unsigned sub = 0) {
        const pic32::InterruptSource* s = pic32::interruptSource(irq);
        ASSERT_NE(s, nullptr) << irq;
        uint32_t address = pic32::ipcAddress(s->ipc);
        uint32_t field = 0x1Fu << (s->shift - 2);
        uint32_t v = b.bus.read(address);
        b.bus.write(address, (v & ~field) | (((priority << 2) | sub) << (s->shift - 2)));
    }
    void enable(unsigned irq, bool on = true) {
        b.bus.write(pic32::iecAddress(irq / 32) + (on ? kSet : kClr), 1u << (irq % 32));
    }
    bool flag(unsigned irq) { return (b.bus.read(pic32::ifsAddress(irq / 32)) >> (irq % 32)) & 1u; }
    void clearFlag(unsigned irq) { b.bus.write(pic32::ifsAddress(irq / 32) + kClr, 1u << (irq % 32)); }
    void multiVector(bool on = true) { b.bus.write(INTCON.address + (on ? kSet : kClr), 1u << 12); }
};

}  // namespace simtest
