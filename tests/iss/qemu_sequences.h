// The random integer instruction sequences (a fixed seed) that the
// simulator runs against qemu-mipsel and against itself on its other
// engine. Each sets $2..$15, HI and LO, mixes ALU operations, shifts,
// bit-field moves, multiplies, divides by a positive divisor and HI/LO
// moves on them, and ends storing the registers and HI/LO at $16 (which
// the caller points at kSequenceWords words of memory).
#pragma once

#include <string>
#include <vector>

namespace isstest {

inline constexpr unsigned kSequenceFirst = 2, kSequenceLast = 15;  // the registers the sequences work on
inline constexpr unsigned kSequenceWords = kSequenceLast - kSequenceFirst + 3;  // the registers, HI, LO

struct Sequence {
    std::string name;  // qemu_diff_N
    std::string code;  // assembly, .set noreorder and noat
};
// The same sequences on every call.
std::vector<Sequence> qemuSequences();

}  // namespace isstest
