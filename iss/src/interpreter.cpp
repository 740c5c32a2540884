// The interpreting engine (see interpreter.h).
#include "iss/interpreter.h"

#include <algorithm>
#include <bit>
#include <optional>

#include "iss/cpu.h"
#include "iss/trace.h"

namespace iss {

namespace {
bool isBranch(const Decoded& d) { return (instructionTable()[d.op].flags & kBranch) != 0; }
}  // namespace

void Interpreter::execute(const Decoded& d) {
    Cpu& c = cpu_;
    c.curPc = c.pc;
    c.pc = c.npc;
    c.npc = c.pc + 4;
    d.exec(c, d);
    c.cycles += d.cost;
    ++c.instructions;
}

// One instruction: fetch (through the fetch window), advance the PC pair,
// execute, charge its cycles.
void Interpreter::stepOne() {
    Cpu& c = cpu_;
    uint32_t index = std::rotr(c.pc - c.fetch_.vbase, 2);
    Decoded* d;
    CodePage* page;
    if (index < c.fetch_.words && (page = c.fetch_.pages[index / kCodePageWords]) != nullptr) [[likely]] {
        d = &page->code[index % kCodePageWords];
        c.fetchPage_ = page;
    } else {
        d = c.fetchSlow();
        if (d == nullptr) return;
    }
    execute(*d);
}

// Blocks while the PC pair is plain (npc = pc + 4) and the instruction is in
// a current page; single steps otherwise (after a branch whose delay slot
// runs later, a fetch outside the window).
[[gnu::flatten]] void Interpreter::runFast() {
    Cpu& c = cpu_;
    if (!c.runBlocks) {
        while (c.cycles < c.stopAt_) stepOne();
        return;
    }
    while (c.cycles < c.stopAt_) {
        uint32_t index = std::rotr(c.pc - c.fetch_.vbase, 2);
        CodePage* page;
        if (index >= c.fetch_.words || (page = c.fetch_.pages[index / kCodePageWords]) == nullptr ||
            c.npc != c.pc + 4) [[unlikely]] {
            stepOne();
            continue;
        }
        c.fetchPage_ = page;
        runBlock(*page, index % kCodePageWords);
    }
}

// Decodes the block from entry `index` on (decoding ahead has no effect but
// the entries': a store to them decodes them afresh).
void Interpreter::buildBlock(CodePage& page, unsigned index) {
    Cpu& c = cpu_;
    unsigned words = std::min<uint32_t>(kCodePageWords, c.fetch_.words - page.first);
    unsigned j = index;
    uint32_t cost = 0;
    for (; j < words; ++j) {
        Decoded& e = page.code[j];
        if (e.exec == decodeAndExecute) c.prepareEntry(e);
        if (isBranch(e)) break;
        cost += e.cost;
    }
    BlockInfo& b = page.blocks[index];
    b.body = static_cast<uint16_t>(j - index);
    b.bodyCost = cost;
    b.tail = false;
    if (j + 1 < words) {  // the branch and its delay slot, unless that is a branch too
        Decoded& slot = page.code[j + 1];
        if (slot.exec == decodeAndExecute) c.prepareEntry(slot);
        b.tail = !isBranch(slot);
    }
    b.runs = 0;
    b.code = nullptr;
    b.generation = page.blockGeneration;
}

// One block at pc (npc = pc + 4). A body that could reach the stop, by its
// cost, runs instruction by instruction, so that the stop falls on the same
// instruction boundary as ever.
void Interpreter::runBlock(CodePage& page, unsigned index) {
    Cpu& c = cpu_;
    BlockInfo& b = page.blocks[index];
    if (b.generation != page.blockGeneration) [[unlikely]] buildBlock(page, index);
    Decoded* e = &page.code[index];
    if (b.body > 0 && c.stopAt_ - c.cycles <= b.bodyCost) [[unlikely]] {
        for (unsigned n = b.body + (b.tail ? 2u : 0u); n > 0 && c.cycles < c.stopAt_; --n) stepOne();
        return;
    }
    if (b.code != nullptr ||
        (c.engine == Engine::Translate && (b.body > 0 || b.tail) && ++b.runs == c.translateAfterRuns &&
         (b.code = c.translateBlock(page, index)) != nullptr)) {
        ++c.translatedBlocks;
        c.translator_->run(c, b.code, c.pc);
        return;
    }
    if (b.body > 0) {
        c.bodyLimit_ = c.stopAt_ - b.bodyCost;
        c.inBody_ = true;
        c.bodyHead_ = e;
        c.bodyPc_ = c.pc;
        uint32_t a = c.pc;
        const Decoded* end = e + b.body;
        for (;;) {
            c.curPc = a;
            e->exec(c, *e);
            ++e;
            a += 4;
            if (c.cycles >= c.bodyLimit_) [[unlikely]] {
                c.leaveBody(e - 1, a);
                return;
            }
            if (e == end) break;
        }
        c.inBody_ = false;
        c.cycles += b.bodyCost;
        c.instructions += b.body;
        c.pc = a;
        c.npc = a + 4;
        if (!b.tail || c.cycles >= c.stopAt_) return;
    } else if (!b.tail) {
        stepOne();
        return;
    }
    // The branch, then its delay slot unless the branch annulled it, or
    // raised, or the stop comes first.
    execute(*e);
    if (c.cycles >= c.stopAt_ || c.pc != c.curPc + 4) return;
    execute(e[1]);
}

// Single steps, each written to the trace as a line (trace.h).
void Interpreter::runTraced() {
    Cpu& c = cpu_;
    while (c.cycles < c.stopAt_ && c.traced_ < c.traceLimit) {
        uint32_t at = c.pc;
        uint64_t excBefore = c.exceptionsTaken;
        uint32_t word = 0;
        std::optional<uint32_t> fetched;
        if (c.peekCode(at, word)) fetched = word;
        stepOne();
        std::optional<uint32_t> raised;
        if (c.exceptionsTaken != excBefore) raised = (c.cp0.cause >> 2) & 31u;
        c.trace(traceLine(at, fetched, raised, c));
        ++c.traced_;
    }
}

}  // namespace iss
