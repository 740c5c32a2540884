// The interpreting engine (see interpreter.h).
#include "iss/interpreter.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <span>
#include <vector>

#include "iss/cpu.h"
#include "iss/trace.h"
#include "semantics.h"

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

// The instructions the block loop runs directly, by their semantics
// function (semantics.h), each at a label of its own that jumps straight on
// to the next instruction's: registers only, neither adding cycles nor
// looking at the PC or the time ...
#define ISS_REGISTER_OPS(X)                                                                                        \
    X(op_nop) X(op_sll) X(op_srl) X(op_rotr) X(op_sra) X(op_sllv) X(op_srlv) X(op_rotrv) X(op_srav) X(op_movz)    \
    X(op_movn) X(op_mfhi) X(op_mflo) X(op_mthi) X(op_mtlo) X(op_addu) X(op_subu) X(op_and) X(op_or) X(op_xor)      \
    X(op_nor) X(op_slt) X(op_sltu) X(op_addiu) X(op_slti) X(op_sltiu) X(op_andi) X(op_ori) X(op_xori) X(op_lui)    \
    X(op_clz) X(op_clo) X(op_ext) X(op_ins) X(op_wsbh) X(op_seb) X(op_seh)
// ... adding cycles (a multiply's) or reaching memory, which may raise,
// settle the body or end it: they see curPc, and the body's limit is
// checked after them ...
#define ISS_TIMED_OPS(X) X(op_mul) X(op_mult) X(op_multu)
// ... of which loads and stores that the core's direct path serves (plain
// memory, aligned) run without it: a load adds its wait states, a store
// adds nothing ...
#define ISS_LOAD_OPS(X) X(op_lb, 1, true) X(op_lbu, 1, false) X(op_lh, 2, true) X(op_lhu, 2, false) X(op_lw, 4, false)
#define ISS_STORE_OPS(X) X(op_sb, 1) X(op_sh, 2) X(op_sw, 4)
// ... and a block's branches, which run with the PC pair advanced past them
// and go on to their delay slot.
#define ISS_BRANCH_OPS(X)                                                                                          \
    X(op_beq) X(op_bne) X(op_blez) X(op_bgtz) X(op_bltz) X(op_bgez) X(op_j) X(op_jal) X(op_jr) X(op_jalr)

namespace {
struct DirectOp {
    ExecFn exec;
    const void* label;
};
// The label of each row of the instruction table: its own where it has one,
// else `call` (which runs the entry's exec function).
std::vector<const void*> labelsByRow(std::span<const DirectOp> direct, const void* call) {
    std::span<const Instruction> table = instructionTable();
    std::vector<const void*> labels(table.size(), call);
    for (size_t i = 0; i < table.size(); ++i) {
        for (const DirectOp& op : direct) {
            if (op.exec == table[i].exec) labels[i] = op.label;
        }
    }
    return labels;
}
}  // namespace

// Blocks while the PC pair is plain (npc = pc + 4) and the instruction is in
// a current page; single steps otherwise (after a branch whose delay slot
// runs later, a fetch outside the window). A body that could reach the stop,
// by its cost, runs instruction by instruction, so that the stop falls on the
// same instruction boundary as ever.
//
// Instructions are threaded: each label ends by jumping to the next
// instruction's label (by its row of the instruction table, one load and one
// indirect jump) or to `after`, where the body, the branch or its delay slot
// is settled (a branch's own label goes on to branchEnd). Every entry of a
// current block is decoded, and a body holds no branch, so the row of a
// body's entry or of a delay slot says what its exec function is; a branch
// may be the halt loop (an exec of its own) and is looked at first.
//
// Tried and not kept, as they measured slower: a branch's row ending the body
// in place of the end check; labels of their own for the delay slot; the
// block's page kept across blocks in place of the page table, and so while
// nothing was called since its look-up (a tenth slower); a branch without a
// host branch on its direction; the next block's entry and first instruction
// prefetched at the branch (a sixth slower on the integer kernel). Measured
// no faster: the next block's PC and the body's limit in locals as well as
// the counts; the branch's end copied into each branch's label; labels
// aligned to 16 bytes.
// Aligned: the loop's speed depends on where its labels fall in the lines of
// code (by a tenth, measured), and that follows nothing in this file.
[[gnu::aligned(64)]] void Interpreter::runFast() {
    Cpu& c = cpu_;
#define ISS_DIRECT(fn, ...) {&sem::fn, &&L_##fn},
    static const DirectOp kDirect[] = {ISS_REGISTER_OPS(ISS_DIRECT) ISS_TIMED_OPS(ISS_DIRECT) ISS_LOAD_OPS(ISS_DIRECT)
                                           ISS_STORE_OPS(ISS_DIRECT) ISS_BRANCH_OPS(ISS_DIRECT)};
#undef ISS_DIRECT
    static const std::vector<const void*> byRow = labelsByRow(kDirect, &&L_call);
    static const std::span<const Instruction> table = instructionTable();
    const void* const* const rows = byRow.data();

    if (!c.runBlocks) {
        while (c.cycles < c.stopAt_) stepOne();
        return;
    }
    const BlockInfo* block;
    const Decoded* head;
    const Decoded* e;
    const Decoded* end;
    const void* after;
    uint32_t headPc;
    auto address = [&](const Decoded* d) { return headPc + 4u * static_cast<uint32_t>(d - head); };
    // The cycle and instruction counts and the stop live in locals through the loop: written back to the core
    // before anything that may look at or change them is called (a single step, translated code, an exec
    // function, a memory access, the end of a body left early) and read again after it. A branch calls out only
    // after a poll (Cpu::pollBranch): then it runs as an exec function.
    uint64_t cycles = c.cycles, instructions = c.instructions, stopAt = c.stopAt_;
    auto spill = [&] {
        c.cycles = cycles;
        c.instructions = instructions;
    };
    auto reload = [&] {
        cycles = c.cycles;
        instructions = c.instructions;
        stopAt = c.stopAt_;
    };

nextBlock:
    while (cycles < stopAt) {
        uint32_t index = std::rotr(c.pc - c.fetch_.vbase, 2);
        CodePage* page;
        if (index >= c.fetch_.words || (page = c.fetch_.pages[index / kCodePageWords]) == nullptr ||
            c.npc != c.pc + 4) [[unlikely]] {
            spill();
            stepOne();
            reload();
            continue;
        }
        c.fetchPage_ = page;
        index %= kCodePageWords;
        BlockInfo& b = page->blocks[index];
        if (b.generation != page->blockGeneration) [[unlikely]] buildBlock(*page, index);
        if (b.body > 0 && stopAt - cycles <= b.bodyCost) [[unlikely]] {
            spill();
            for (unsigned n = b.body + (b.tail ? 2u : 0u); n > 0 && c.cycles < c.stopAt_; --n) stepOne();
            reload();
            continue;
        }
        if (b.code != nullptr ||
            (c.engine == Engine::Translate && (b.body > 0 || b.tail) && ++b.runs == c.translateAfterRuns &&
             (b.code = c.translateBlock(*page, index)) != nullptr)) {
            spill();
            c.translator_->run(c, b.code, c.pc);
            reload();
            continue;
        }
        block = &b;
        head = &page->code[index];
        headPc = c.pc;
        e = head;
        if (b.body > 0) {
            c.bodyLimit_ = stopAt - b.bodyCost;
            c.inBody_ = true;
            c.bodyHead_ = head;
            c.bodyPc_ = headPc;
            end = head + b.body;
            after = &&bodyEnd;
            goto* rows[e->op];
        }
        if (!b.tail) {
            spill();
            stepOne();
            reload();
            continue;
        }
        goto branch;
    }
    spill();
    return;

#define ISS_NEXT                      \
    do {                              \
        if (++e == end) goto* after;  \
        goto* rows[e->op];            \
    } while (0)
#define ISS_NEXT_CHECKED                                       \
    do {                                                       \
        if (++e == end || cycles >= c.bodyLimit_) goto* after; \
        goto* rows[e->op];                                     \
    } while (0)
#define ISS_REGISTER_LABEL(fn) \
    L_##fn : sem::fn(c, *e);   \
    ISS_NEXT;
#define ISS_BRANCH_LABEL(fn)                          \
    L_##fn : if (c.pollHint_) [[unlikely]] goto L_call; \
    sem::fn(c, *e);                                     \
    ++e;                                                \
    goto branchEnd;
#define ISS_TIMED(fn)        \
    c.curPc = address(e); \
    spill();              \
    sem::fn(c, *e);       \
    reload();             \
    ISS_NEXT_CHECKED;
#define ISS_TIMED_LABEL(fn) \
    L_##fn : ISS_TIMED(fn)
#define ISS_LOAD_LABEL(fn, size, sign)                          \
    L_##fn : if (sem::loadDirect<size, sign>(c, *e)) [[likely]] { \
        cycles += c.read_.waitStates;                             \
        ISS_NEXT_CHECKED;                                         \
    }                                                             \
    ISS_TIMED(fn)
#define ISS_STORE_LABEL(fn, size)                                   \
    L_##fn : if (sem::storeDirect<size>(c, *e)) [[likely]] ISS_NEXT; \
    ISS_TIMED(fn)
    ISS_REGISTER_OPS(ISS_REGISTER_LABEL)
    ISS_BRANCH_OPS(ISS_BRANCH_LABEL)
    ISS_TIMED_OPS(ISS_TIMED_LABEL)
    ISS_LOAD_OPS(ISS_LOAD_LABEL)
    ISS_STORE_OPS(ISS_STORE_LABEL)
L_call:
    c.curPc = address(e);
    spill();
    e->exec(c, *e);
    reload();
    ISS_NEXT_CHECKED;
#undef ISS_REGISTER_LABEL
#undef ISS_BRANCH_LABEL
#undef ISS_TIMED_LABEL
#undef ISS_LOAD_LABEL
#undef ISS_STORE_LABEL
#undef ISS_TIMED
#undef ISS_NEXT
#undef ISS_NEXT_CHECKED

bodyEnd:
    if (cycles >= c.bodyLimit_) [[unlikely]] {  // the stop may be near, or a handler settled the body
        spill();
        c.leaveBody(e - 1, address(e));
        reload();
        goto nextBlock;
    }
    c.inBody_ = false;
    cycles += block->bodyCost;
    instructions += block->body;
    c.curPc = address(e) - 4;
    c.pc = address(e);
    c.npc = c.pc + 4;
    if (!block->tail || cycles >= stopAt) goto nextBlock;
branch:
    // The branch, then its delay slot unless the branch annulled it, or
    // raised, or the stop comes first; each as execute() runs it.
    c.curPc = c.pc;
    c.pc = c.npc;
    c.npc = c.pc + 4;
    end = e + 1;
    after = &&branchEnd;
    goto* (e->exec == table[e->op].exec ? rows[e->op] : &&L_call);
branchEnd:
    cycles += e[-1].cost;
    ++instructions;
    if (cycles >= stopAt || c.pc != c.curPc + 4) goto nextBlock;
    c.curPc = c.pc;
    c.pc = c.npc;
    c.npc = c.pc + 4;
    end = e + 1;
    after = &&slotEnd;
    goto* rows[e->op];
slotEnd:
    cycles += e[-1].cost;
    ++instructions;
    goto nextBlock;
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
