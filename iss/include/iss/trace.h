// The instruction trace (vesko-sim run --trace): one line per instruction
// executed, beside the disassembler whose text it shows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "iss/cpu.h"

namespace iss {

// The line for the instruction at `address`: its address and word, the
// disassembly (ABI register names, tabs as spaces) or "<fetch failed>" when
// `word` is none, then, from column 48 after " ;", the registers it wrote as
// `after` holds them (general registers, hi, lo) and the exception it
// raised, if any (`exception`: its ExcCode; an instruction that raised wrote
// nothing).
std::string traceLine(uint32_t address, std::optional<uint32_t> word, std::optional<uint32_t> exception,
                      const ArchState& after);

}  // namespace iss
