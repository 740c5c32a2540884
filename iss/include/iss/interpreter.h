// The interpreting engine: runs the core's predecoded instructions, one at a
// time (single steps, traces, the debugger's stops) or as blocks (a body of
// straight-line instructions with its time settled once, then a branch and
// its delay slot; see BlockInfo in cpu.h), and hands blocks that have run
// often to the translator (Engine::Translate). The core (Cpu) keeps the
// architectural state, the memory paths and what happens at instruction
// boundaries; this is only the loop that executes instructions between them.
#pragma once

#include <cstdint>

namespace iss {

class Cpu;
struct CodePage;
struct Decoded;

class Interpreter {
public:
    explicit Interpreter(Cpu& cpu) : cpu_(cpu) {}
    Interpreter(const Interpreter&) = delete;
    Interpreter& operator=(const Interpreter&) = delete;

    // Instructions until the cycle count reaches the core's stop (the
    // earlier of its next event and its hand-back), in blocks where it can.
    void runFast();
    // Single steps to the stop, each written to the core's trace.
    void runTraced();
    // One instruction at pc: fetched, executed, its cycles and count charged.
    void stepOne();

private:
    void buildBlock(CodePage& page, unsigned index);
    // One instruction at pc: the PC pair advanced past it, its semantics, its cycles and count.
    void execute(const Decoded& d);

    Cpu& cpu_;
};

}  // namespace iss
