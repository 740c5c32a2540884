// Small test programs for the instruction-set simulator, assembled with the
// llvm tools and run in-process on a fresh board.
//
// A program's body runs from `main` (program flash, 0x9D000000) after reset and ends by falling into
// `b .`, the halt; the general exception handler at 0xBFC00380 stores Cause,
// EPC and BadVAddr at 0xA0000010/14/18, counts the exceptions at 0xA000001C
// and halts. A source that brings its own vectors (".org 0x380") is placed
// at the reset vector as it stands. Test data belongs at 0xA0000100 and up.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "iss/machine.h"
#include "regs/addresses.h"
#include "sim/board.h"

namespace isstest {

// Assembles `body` into an ELF executable in the scratch folder; returns its
// path. Fails the current test (and returns "") if it does not assemble.
std::string assemble(const std::string& name, const std::string& body);
// Every loaded word of an image with its (KSEG0/KSEG1) address.
std::vector<std::pair<uint32_t, uint32_t>> codeWords(const std::string& elfPath);

struct Outcome {
    std::unique_ptr<sim::Board> board;
    std::unique_ptr<iss::Machine> machine;
    iss::Cpu::Stop stop = iss::Cpu::Stop::TimeLimit;
    bool loaded = false;  // the image was read and placed in the memories

    iss::Cpu& cpu() { return machine->cpu; }
    uint32_t reg(unsigned n) { return machine->cpu.r[n]; }
    uint32_t ram(uint32_t address) {  // a word of RAM by its KSEG0/KSEG1 address
        uint32_t off = pic32::physicalAddress(address), v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | machine->ram[off + i];
        return v;
    }
    uint32_t cause() { return ram(0xA0000010); }
    uint32_t epc() { return ram(0xA0000014); }
    uint32_t badVAddr() { return ram(0xA0000018); }
    uint32_t exceptions() { return ram(0xA000001C); }
    uint32_t excCode() { return (cause() >> 2) & 31u; }
};

// An image file loaded onto a fresh board that records its lines and pins,
// the core at reset (a file that does not load fails the test).
Outcome loadImage(const std::string& path);
// Runs a loaded image for at most `limit` cycles, with the core's settings
// as the caller left them (nothing, if it did not load); a halted run's
// lines are settled.
void runLoaded(Outcome& loaded, uint64_t limit);
// Loads an image file and runs it from reset for at most `limit` cycles.
Outcome runImage(const std::string& path, uint64_t limit = 10'000'000, bool skip = true);
// Assembles and runs.
Outcome runSource(const std::string& name, const std::string& body, uint64_t limit = 10'000'000, bool skip = true);

// What the lines and pins did, with their times: every UART1 frame, SPI2
// exchange and pin change, a line each.
std::string lineLog(const Outcome& o);

// Pieces of programs that bring their own vectors, for Timer1
// interrupts at priority 3 taken at 0xBFC00400 (BEV = 1, Cause.IV = 1):
// the start, every `period` + 1 peripheral clocks, interrupts then enabled
// with ERL left (uses $8 and $9); the handler's clearing of T1IF (uses $26
// and $27); Timer1 off (uses $9).
std::string startTimer1Interrupts(uint32_t period);
extern const char* const kClearTimer1Flag;
extern const char* const kStopTimer1;

// `li reg, value` spelled out (lui + ori), so the word count is fixed.
std::string li(unsigned reg, uint32_t value);

std::string toolPath(const char* tool);  // llvm-mc, ld.lld, llvm-objdump, qemu-mipsel ("" if missing)

}  // namespace isstest
