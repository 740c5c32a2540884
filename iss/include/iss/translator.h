// The translating engine: a block of guest code (a body of straight-line
// instructions, then a branch and its delay slot; see BlockInfo in cpu.h)
// rendered once as x86-64 host code that does what the interpreter's block
// loop (Interpreter::runFast) does for it, instruction for instruction.
//
// What it keeps of the interpreter: everything observable. Instructions
// whose lowering (the instruction table's column) is not Call are rendered
// inline on the architectural state in memory; every other one, and every
// access that leaves the fast memory windows (peripheral registers, a miss,
// a misaligned address, a watchpoint), calls the instruction's own exec
// function with the PC pair set as the interpreter sets it. The cycle and
// instruction counts are settled once per body as the interpreter's block
// loop does, and after every instruction that may add cycles or end the
// body (a call, a load with wait states, a multiply, a store into decoded
// code) the code checks the body's limit and leaves through the same exit
// the interpreter takes. So exceptions, interrupts, settle() of the time,
// loop skipping and stores into code behave the same, to the cycle.
// Nothing is baked in that the block's address decides (a page is reached
// through KSEG0 and KSEG1 alike): the block's PC comes in as an argument.
//
// A translation is valid while its page's blockGeneration is the one it was
// made at (Cpu keeps it in BlockInfo, cleared when the block is rebuilt).
// Code lives in one buffer; when it is full every translation is dropped and
// the buffer starts again (between blocks, never while one runs).
//
// Why Xbyak: a header-only x86-64 assembler packaged by Debian
// (libxbyak-dev); its instructions are written as C++ calls checked at
// compile time, labels resolve forward jumps, and it allocates executable
// memory itself. asmjit would bring a shared library and a register
// allocator we do not need: guest registers live in the Cpu, and the
// translator keeps a few of them in six host registers within a
// translation (and round a loop) by a rule of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace iss {

class Cpu;
struct CodePage;

// A translated block: entered through Translator::run, never called.
using TranslatedFn = const void*;

class Translator {
public:
    // Host code for the blocks goes into one buffer of `bufferBytes`.
    Translator(const Cpu& cpu, size_t bufferBytes);
    ~Translator();
    Translator(const Translator&) = delete;
    Translator& operator=(const Translator&) = delete;

    // The block starting at entry `index` of `page` (its BlockInfo built and
    // current), or null when the buffer has no room (see full()).
    TranslatedFn translate(CodePage& page, unsigned index);
    bool full() const { return full_; }
    // Runs the translated block `code` at `pc`, and the translated blocks
    // after it while each may run whole, as Interpreter::runFast would run them; returns
    // where the interpreter has to take over (a block not translated, a stop
    // near, a fetch outside the window, a branch's delay slot still to run).
    void run(Cpu& cpu, TranslatedFn code, uint32_t pc);
    // Empties the buffer: every function returned before is gone.
    void reset();
    size_t bytesUsed() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    bool full_ = false;
};

}  // namespace iss
