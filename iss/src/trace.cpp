/*
 * Formats one executed instruction as a line of text: address, word, disassembly and, after a
 * semicolon, its effects. The instruction word tells which registers are written; their values
 * come from the state after it.
 */
#include "iss/trace.h"

#include <cstdio>

namespace iss {

namespace {

// The registers written, as " name=value" each: general registers, then HI and LO.
std::string writtenRegisters(uint64_t written, const ArchState& after) {
    std::string out;
    char buf[32];
    for (unsigned n = 1; n < 32; ++n) {
        if ((written >> n) & 1u) {
            std::snprintf(buf, sizeof buf, " %s=%08x", abiRegisterName(n), after.r[n]);
            out += buf;
        }
    }
    if ((written >> kRegHi) & 1u) {
        std::snprintf(buf, sizeof buf, " hi=%08x", after.hi);
        out += buf;
    }
    if ((written >> kRegLo) & 1u) {
        std::snprintf(buf, sizeof buf, " lo=%08x", after.lo);
        out += buf;
    }
    return out;
}

}  // namespace

std::string traceLine(uint32_t address, std::optional<uint32_t> word, std::optional<uint32_t> exception,
                      const ArchState& after) {
    char head[64];
    std::snprintf(head, sizeof head, "%08x: %08x  ", address, word.value_or(0));
    std::string line = head;
    line += word ? disassemble(*word, address, RegisterNames::Abi) : std::string("<fetch failed>");
    for (char& ch : line) {
        if (ch == '\t') ch = ' ';
    }
    // With an exception or a failed fetch no registers are listed; this also keeps an absent word
    // from being dereferenced.
    std::string notes = exception || !word ? std::string() : writtenRegisters(registerUse(*word).writes, after);
    if (exception) {
        char buf[32];
        std::snprintf(buf, sizeof buf, " exception=%u", *exception);
        notes += buf;
    }
    if (!notes.empty()) {
        // Pads short lines so the notes align; without the test, resize would cut longer ones.
        if (line.size() < 48) line.resize(48, ' ');
        line += " ;" + notes;
    }
    return line;
}

}  // namespace iss
