/*
 * Builds twelve assembly programs from one seeded random generator. Each program first loads
 * random values into the working registers, HI and LO, then runs 150 random steps, and last stores
 * its whole state through $16. The steps take their operands from the working registers only; $1
 * is scratch and $16 is never written, so the caller must set $16 before the code runs. Since the
 * programs share one generator, a change in the draws of one also changes all that follow it.
 */
#include "qemu_sequences.h"

#include <random>
#include <sstream>

#include "asm_program.h"

namespace isstest {

namespace {

std::string randomSequence(std::mt19937& rng, int length) {
    // Gives 2 + (0 to 13), so $2 to $15, which leaves out the scratch register $1 and the pointer
    // $16.
    auto reg = [&] { return "$" + std::to_string(kSequenceFirst + rng() % (kSequenceLast - kSequenceFirst + 1)); };
    // Arithmetic immediates are sign-extended by the instruction and so range from -32768 to
    // 32767; the logical ones below are zero-extended and take 0 to 65535.
    auto imm16 = [&] { return std::to_string(static_cast<int16_t>(rng())); };
    auto uimm16 = [&] { return std::to_string(rng() & 0xFFFF); };
    auto sa = [&] { return std::to_string(rng() % 32); };
    static const char* const kThree[] = {"addu", "subu", "and", "or", "xor", "nor", "slt", "sltu", "sllv",
                                         "srlv", "srav", "rotrv", "mul", "movn", "movz"};
    static const char* const kTwo[] = {"clz", "clo", "seb", "seh", "wsbh"};
    static const char* const kHiLo[] = {"mult", "multu", "madd", "maddu", "msub", "msubu"};
    static const char* const kShift[] = {"sll", "srl", "sra", "rotr"};
    static const char* const kImmS[] = {"addiu", "slti", "sltiu"};
    static const char* const kImmU[] = {"andi", "ori", "xori"};
    std::ostringstream o;
    for (int i = 0; i < length; ++i) {
        // Three cases in ten go to the three-operand group; each other group gets one.
        switch (rng() % 10) {
            case 0: case 1: case 2: o << "    " << kThree[rng() % std::size(kThree)] << " " << reg() << ", " << reg() << ", " << reg() << "\n"; break;
            case 3: o << "    " << kTwo[rng() % std::size(kTwo)] << " " << reg() << ", " << reg() << "\n"; break;
            case 4: o << "    " << kHiLo[rng() % std::size(kHiLo)] << " " << reg() << ", " << reg() << "\n"; break;
            case 5: o << "    " << kShift[rng() % std::size(kShift)] << " " << reg() << ", " << reg() << ", " << sa() << "\n"; break;
            case 6:
                if (rng() % 2) o << "    " << kImmS[rng() % std::size(kImmS)] << " " << reg() << ", " << reg() << ", " << imm16() << "\n";
                else o << "    " << kImmU[rng() % std::size(kImmU)] << " " << reg() << ", " << reg() << ", " << uimm16() << "\n";
                break;
            case 7: {
                // The field must end within the word, so the size is limited by the position: at
                // position 30 it is 1 or 2.
                unsigned pos = rng() % 32, size = 1 + rng() % (32 - pos);
                o << "    " << (rng() % 2 ? "ext " : "ins ") << reg() << ", " << reg() << ", " << pos << ", " << size << "\n";
                break;
            }
            // The divisor is made in $1 so that no working register changes for it; a register
            // holding 0x8000 gives 1. It cannot be -1 either, which rules out the overflow of
            // 0x80000000 / -1.
            case 8:
                // A divisor that is positive and not zero (the result is defined).
                o << "    andi $1, " << reg() << ", 0x7FFF\n    ori $1, $1, 1\n    " << (rng() % 2 ? "div" : "divu")
                  << " $zero, " << reg() << ", $1\n";
                break;
            case 9: o << "    " << (rng() % 2 ? "mfhi " : "mflo ") << reg() << "\n"; break;
        }
    }
    // Store the registers and HI/LO at $16.
    for (unsigned r = kSequenceFirst; r <= kSequenceLast; ++r) o << "    sw $" << r << ", " << 4 * (r - kSequenceFirst) << "($16)\n";
    // HI goes to offset 56 and LO to 60, right after the fourteen registers. $1 is free to carry
    // them because it is not part of the compared state.
    o << "    mfhi $1\n    sw $1, " << 4 * (kSequenceLast - kSequenceFirst + 1) << "($16)\n";
    o << "    mflo $1\n    sw $1, " << 4 * (kSequenceLast - kSequenceFirst + 2) << "($16)\n";
    return o.str();
}

}  // namespace

std::vector<Sequence> qemuSequences() {
    std::mt19937 rng(4242);
    std::vector<Sequence> all;
    for (int program = 0; program < 12; ++program) {
        std::string init;
        for (unsigned r = kSequenceFirst; r <= kSequenceLast; ++r) init += li(r, static_cast<uint32_t>(rng()));
        // HI and LO can only be loaded from a register, so their start values pass through $1.
        init += li(1, static_cast<uint32_t>(rng())) + "    mthi $1\n" + li(1, static_cast<uint32_t>(rng())) + "    mtlo $1\n";
        // The number keeps the names distinct, which matters because the callers name their files
        // after them.
        all.push_back({"qemu_diff_" + std::to_string(program), init + randomSequence(rng, 150)});
    }
    return all;
}

}  // namespace isstest
