// vesko-sim-bench: instructions per second of the simulator on a CPU-bound
// program: by default a built-in loop of integer operations, loads and
// stores (one multiply per iteration), or any image given on the command
// line, run with loop skipping off. A second line gives the same figures as
// key=value pairs for scripts, with whether the program halted and $v0 then
// (an image's main returns its result there).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "iss/machine.h"
#include "sim/board.h"

namespace {

uint32_t r(unsigned rs, unsigned rt, unsigned rd, unsigned sa, unsigned funct) {
    return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | funct;
}
uint32_t i(unsigned op, unsigned rs, unsigned rt, uint32_t imm) {
    return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFFu);
}

void put(std::vector<uint8_t>& flash, size_t& at, uint32_t word) {
    for (int b = 0; b < 4; ++b) flash[at++] = static_cast<uint8_t>(word >> (8 * b));
}

}  // namespace

int main(int argc, char** argv) {
    iss::Engine engine = iss::Engine::Translate;
    if (argc >= 2 && std::strncmp(argv[1], "--engine=", 9) == 0) {
        std::string e = argv[1] + 9;
        if (e != "translate" && e != "interpret") {
            std::fprintf(stderr, "vesko-sim-bench: --engine takes 'translate' or 'interpret', got '%s'\n", e.c_str());
            return 2;
        }
        engine = e == "interpret" ? iss::Engine::Interpret : iss::Engine::Translate;
        --argc;
        ++argv;
    }
    if (argc > 2 || (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))) {
        std::printf("usage: vesko-sim-bench [--engine=translate|interpret] [IMAGE]\nPrints the simulator's speed in "
                    "instructions per second on a built-in integer loop or on IMAGE (run with loop skipping off), then "
                    "the same as key=value pairs\nwith halted=1 if the program halted and $v0 at the end.\n");
        return argc == 2 ? 0 : 2;
    }
    sim::Board board;
    iss::Machine machine(board);
    uint64_t limit = UINT64_MAX;
    std::string what;
    if (argc == 2) {
        iss::Image image;
        if (auto error = iss::readImage(argv[1], image)) {
            std::fprintf(stderr, "vesko-sim-bench: %s\n", error->c_str());
            return 2;
        }
        if (auto error = machine.load(image)) {
            std::fprintf(stderr, "vesko-sim-bench: %s\n", error->c_str());
            return 2;
        }
        limit = sim::cyclesFromSeconds(10);
        what = argv[1];
    } else {
        // 40 million iterations of 10 instructions, in program flash.
        std::vector<uint8_t>& boot = machine.bootFlash;
        std::vector<uint8_t>& flash = machine.programFlash;
        size_t at = 0;
        put(boot, at, i(0x0F, 0, 1, 0x9D00));          // lui $1, 0x9D00
        put(boot, at, r(1, 0, 0, 0, 0x08));            // jr $1
        put(boot, at, 0);                              // nop
        at = 0;
        const uint32_t iterations = 40'000'000;
        put(flash, at, i(0x0F, 0, 8, 0x8000));          // lui $8, 0x8000
        put(flash, at, i(0x0F, 0, 9, iterations >> 16));  // lui $9, hi
        put(flash, at, i(0x0D, 9, 9, iterations));      // ori $9, $9, lo
        put(flash, at, r(10, 9, 10, 0, 0x21));          // loop: addu $10, $10, $9
        put(flash, at, r(10, 9, 11, 0, 0x26));          // xor $11, $10, $9
        put(flash, at, r(0, 11, 12, 3, 0x00));          // sll $12, $11, 3
        put(flash, at, i(0x2B, 8, 12, 0));              // sw $12, 0($8)
        put(flash, at, i(0x23, 8, 13, 0));              // lw $13, 0($8)
        put(flash, at, (0x1Cu << 26) | r(13, 10, 14, 0, 0x02));  // mul $14, $13, $10
        put(flash, at, r(14, 11, 15, 0, 0x2B));         // sltu $15, $14, $11
        put(flash, at, i(0x09, 9, 9, 0xFFFF));          // addiu $9, $9, -1
        put(flash, at, i(0x05, 9, 0, 0xFFF7));          // bnez $9, loop
        put(flash, at, r(16, 15, 16, 0, 0x21));         // addu $16, $16, $15
        put(flash, at, i(0x04, 0, 0, 0xFFFF));          // b .
        put(flash, at, 0);                              // nop
        machine.cpu.reset();
        what = "built-in integer loop";
    }
    machine.cpu.skipLoops = false;
    machine.cpu.engine = engine;
    auto start = std::chrono::steady_clock::now();
    iss::Cpu::Stop stop = machine.cpu.run(limit);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    uint64_t n = machine.cpu.instructions;
    std::printf("%s: %llu instructions, %llu cycles in %.3f s: %.1f million instructions per second\n", what.c_str(),
                static_cast<unsigned long long>(n), static_cast<unsigned long long>(machine.cpu.cycles), seconds,
                n / seconds / 1e6);
    std::printf("figures: engine=%s instructions=%llu cycles=%llu seconds=%.6f halted=%d v0=0x%08x\n",
                engine == iss::Engine::Interpret ? "interpret" : "translate",
                static_cast<unsigned long long>(n), static_cast<unsigned long long>(machine.cpu.cycles), seconds,
                stop == iss::Cpu::Stop::Halted ? 1 : 0, machine.cpu.r[2]);
    return 0;
}
