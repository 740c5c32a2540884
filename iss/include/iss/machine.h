// The PIC32MX320F128H as the image simulator runs it: the board model
// (sim::Board, the same one the host build uses) with its plain memories
// mapped on the bus, and the M4K core reaching them directly.
//   data RAM       16 KB at physical 0x00000000 (zero here; vesko-sim fills
//                  it with a pattern, as power-up SRAM has no known value)
//   program flash 128 KB at physical 0x1D000000 (erased: 0xFF)
//   boot flash     12 KB at physical 0x1FC00000 (erased: 0xFF; the
//                  configuration words are its last 16 bytes)
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "iss/cpu.h"
#include "iss/image.h"

namespace sim {
class Board;
}

namespace iss {

inline constexpr uint32_t kRamPhys = 0x00000000, kRamSize = 16 * 1024;
inline constexpr uint32_t kProgramFlashPhys = 0x1D000000, kProgramFlashSize = 128 * 1024;
inline constexpr uint32_t kBootFlashPhys = 0x1FC00000, kBootFlashSize = 12 * 1024;

class Machine {
public:
    explicit Machine(sim::Board& board);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    sim::Board& board;
    std::vector<uint8_t> ram, programFlash, bootFlash;
    Cpu cpu;

    // Programs the image into flash (and RAM, where a segment lies there);
    // on failure a one-line reason. The core is reset afterwards.
    std::optional<std::string> load(const Image& image);
    // Extra plain memory at a physical address (tests: memory for user mode
    // at 0x40000000, which the chip's bus matrix would provide).
    void addMemory(uint32_t phys, std::vector<uint8_t>& bytes, bool writable);

private:
    // The flash timing CHECON sets (see the cycle model in cpu.h).
    void followFlashTiming();
    void followConfiguration();
    static constexpr size_t kDevcfg3Offset = 0x2FF0;  // in boot flash
    std::vector<uint8_t>* memoryAt(uint32_t phys, size_t size, uint32_t& offset);
};

}  // namespace iss
