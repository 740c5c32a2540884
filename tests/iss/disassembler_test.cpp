// The disassembler against llvm-objdump: every encoding of the instruction
// table (random operand fields), an assembled program and the images.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <sstream>

#include "asm_program.h"
#include "iss/isa.h"
#include "program_runner.h"

namespace {

// Both sides go through this before they are compared, so only spelling counts, not column layout.
// "beqz\t$5, 0x10 <sym+0x10>" becomes "beqz $5, 0x10".
std::string normalise(std::string s) {
    // Drop llvm-objdump's symbolic annotation (" <sym+0x10>") and collapse blanks.
    auto lt = s.rfind(" <");
    // A bare "<unknown>" has no blank before its bracket, so it survives as the marker compare()
    // tests for. An empty string finds no " <", which keeps s.back() from being called on it.
    if (lt != std::string::npos && s.back() == '>' && lt > 0) s = s.substr(0, lt);
    std::string out;
    bool blank = false;
    for (char c : s) {
        if (c == ' ' || c == '\t') {
            blank = true;
            continue;
        }
        // A run of blanks is held back until the next visible character, so leading and trailing
        // blanks vanish and inner runs shrink to one.
        if (blank && !out.empty()) out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

// Disassembly by address, from llvm-objdump -d --no-show-raw-insn.
std::map<uint32_t, std::string> objdump(const std::string& file) {
    auto r = testsupport::runCommand({isstest::toolPath("llvm-objdump"), "-d", "--no-show-raw-insn", file});
    // Not fatal, since ASSERT_ cannot be used in a function that returns a value. With no output
    // to parse the map stays empty, and the callers' checks on it fail too.
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<uint32_t, std::string> out;
    std::istringstream lines(r.out);
    std::string line;
    // Takes lines such as "  10:  addu ..."; section and symbol headings do not match and are
    // passed over.
    std::regex insn(R"(^\s*([0-9a-f]+):\s+(.*)$)");
    std::smatch m;
    while (std::getline(lines, line)) {
        if (!std::regex_match(line, m, insn)) continue;
        uint32_t address = static_cast<uint32_t>(std::stoul(m[1], nullptr, 16));
        std::string text = m[2];
        // The address stands on the line with the first .set, the instruction on a later one. The
        // inner loop reads on to ".set pop", keeps the last line that is not a directive, and
        // files it under the address already parsed.
        if (text.rfind(".set", 0) == 0) {
            // An instruction wrapped in ".set push / .set mips32r2 / … / .set pop".
            std::string inner;
            while (std::getline(lines, line)) {
                std::string t = normalise(line);
                if (t.rfind(".set pop", 0) == 0) break;
                if (t.rfind(".set", 0) != 0) inner = line;
            }
            text = inner;
        }
        out[address] = normalise(text);
    }
    return out;
}

// The members' order matters: compare() fills them by position. Both texts are already normalised.
struct Mismatch {
    uint32_t address, word;
    std::string ours, theirs;
};

// Compares every word llvm-objdump decodes; words either side cannot decode
// (data, coprocessor 1/2 instructions) are left out. Returns the number
// compared.
size_t compare(const std::vector<std::pair<uint32_t, uint32_t>>& words, const std::map<uint32_t, std::string>& theirs,
               uint32_t addressBias, std::vector<Mismatch>& mismatches) {
    size_t compared = 0;
    for (auto [address, word] : words) {
        // The bias turns a word's address into the one objdump printed. The disassembler gets the
        // same biased address, so that PC-relative targets agree.
        auto it = theirs.find(address - addressBias);
        if (it == theirs.end() || it->second == "<unknown>") continue;
        std::string ours = normalise(iss::disassemble(word, address - addressBias));
        // A word skipped here or above is no mismatch, so an empty mismatch list proves nothing by
        // itself. Callers therefore also require a minimum of the returned count.
        if (ours == "<unknown>") continue;
        ++compared;
        if (ours != it->second) mismatches.push_back({address, word, ours, it->second});
    }
    return compared;
}

std::string report(const std::vector<Mismatch>& mismatches) {
    std::ostringstream o;
    size_t shown = 0;
    for (const auto& m : mismatches) {
        // At most 40 differences are printed, to keep a broad failure readable.
        if (++shown > 40) break;
        char buf[32];
        std::snprintf(buf, sizeof buf, "%08x %08x: ", m.address, m.word);
        o << buf << "ours '" << m.ours << "' llvm '" << m.theirs << "'\n";
    }
    return o.str();
}

TEST(Disassembler, MatchesLlvmObjdumpOnEveryEncodingOfTheTable) {
    // A fixed seed gives the same words in each run, so a failure can be repeated.
    std::mt19937 rng(20260101);
    std::string body;
    std::vector<std::pair<uint32_t, uint32_t>> words;
    std::map<std::string, int> perName;
    uint32_t at = 0;
    for (const iss::Instruction& in : iss::instructionTable()) {
        if (in.format == iss::Format::Unknown) continue;
        for (int i = 0; i < 40; ++i) {
            uint32_t free = ~in.mask;
            // Operand bits all clear, then all set, then 38 random fills. With mask 0xFC000000 and
            // match 0x24000000, the second word is 0x27FFFFFF: the fixed bits stay, the rest are
            // ones.
            uint32_t fill = i == 0 ? 0 : i == 1 ? 0xFFFFFFFF : static_cast<uint32_t>(rng());
            uint32_t w = in.match | (fill & free);
            words.emplace_back(at, w);
            body += "    .word " + std::to_string(w) + "\n";
            // Steps with the .word lines, so each word's key is its offset in .text, where objdump
            // lists it.
            at += 4;
        }
        ++perName[in.name];
    }
    std::string src = testsupport::scratchDir() + "/encodings.S", obj = testsupport::scratchDir() + "/encodings.o";
    // The temporary stream closes at the end of this statement, so the source is complete on disk
    // before llvm-mc reads it.
    std::ofstream(src) << "    .text\n" << body;
    auto mc = testsupport::runCommand(
        {isstest::toolPath("llvm-mc"), "-triple=mipsel-unknown-elf", "-mcpu=mips32r2", "-filetype=obj", src, "-o", obj});
    ASSERT_EQ(mc.status, 0) << mc.err;
    std::vector<Mismatch> mismatches;
    size_t compared = compare(words, objdump(obj), 0, mismatches);
    EXPECT_GT(compared, words.size() * 3 / 4) << "most encodings are decodable";
    EXPECT_TRUE(mismatches.empty()) << mismatches.size() << " of " << compared << " differ:\n" << report(mismatches);
}

TEST(Disassembler, MatchesLlvmObjdumpOnAnAssembledProgram) {
    // The control-flow forms at real addresses: branches and jumps in both
    // flashes, aliases, coprocessor 0.
    std::string body = R"(
    la $2, 0x12345678
    move $3, $2
    negu $4, $3
    not $5, $4
1:  beqz $5, 1b
    nop
    bnez $5, 2f
    nop
    b 1b
    nop
    bal 2f
    nop
2:  jal 0x9D000100
    nop
    j 0x9D000000
    nop
    jalr $25
    nop
    jr $31
    nop
    mfc0 $2, $12, 0
    mtc0 $2, $13
    ei
    di $2
    ehb
    eret
    wait
    sync
    syscall
    break 3
    teq $0, $0
    lwl $2, 3($4)
    swr $2, 0($4)
    ll $2, 0($4)
    sc $2, 0($4)
    rdhwr $2, $2
    cache 0x14, 0($4)
    pref 0, 16($4)
    ext $2, $3, 5, 7
    ins $2, $3, 5, 7
)";
    std::string elf = isstest::assemble("disassembly", body);
    ASSERT_FALSE(elf.empty());
    std::vector<Mismatch> mismatches;
    // Bias 0, as the ELF is linked and both sides must use the linked addresses; jump and branch
    // targets are then compared as absolute values.
    size_t compared = compare(isstest::codeWords(elf), objdump(elf), 0, mismatches);
    EXPECT_GT(compared, 40u);
    EXPECT_TRUE(mismatches.empty()) << report(mismatches);
}

// Stricter than compare(): here a word that either disassembler calls unknown fails the test.
TEST(Disassembler, NamesCoprocessorInstructionsAsLlvmObjdumpDoes) {
    // The M4K has neither coprocessor 1 nor 2, yet a fault report shows what
    // such a word is.
    const uint32_t words[] = {
        0xC5020004, 0xE5020004, 0xD5020004, 0xF5020004,  // lwc1 swc1 ldc1 sdc1 $f2, 4($8)
        0xC9020004, 0xE9020004, 0xD9020004, 0xF9020004,  // lwc2 swc2 ldc2 sdc2 $2, 4($8)
        0x44020800, 0x44820800, 0x4442F800, 0x44C2F800,  // mfc1 mtc1 cfc1 ctc1
        0x45000004, 0x45010004, 0x4506FFFC, 0x45030004,  // bc1f bc1t bc1fl ($fcc1) bc1tl
        0x48020807, 0x48821000,                          // mfc2 mtc2
    };
    std::string body;
    for (uint32_t w : words) body += "    .word " + std::to_string(w) + "\n";
    std::string src = testsupport::scratchDir() + "/coprocessors.S", obj = testsupport::scratchDir() + "/coprocessors.o";
    std::ofstream(src) << "    .text\n" << body;
    auto mc = testsupport::runCommand(
        {isstest::toolPath("llvm-mc"), "-triple=mipsel-unknown-elf", "-mcpu=mips32r2", "-filetype=obj", src, "-o", obj});
    ASSERT_EQ(mc.status, 0) << mc.err;
    auto theirs = objdump(obj);
    for (size_t i = 0; i < std::size(words); ++i) {
        // Branch targets depend on this. Word 14, 0x4506FFFC, sits at 56 with an offset of -4
        // instructions, so it goes to 60 - 16 = 44.
        uint32_t address = static_cast<uint32_t>(4 * i);
        ASSERT_TRUE(theirs.count(address));
        EXPECT_NE(theirs[address], "<unknown>");
        // Only our text needs normalising; objdump() has done it for the other.
        EXPECT_EQ(normalise(iss::disassemble(words[i], address)), theirs[address]) << std::hex << words[i];
    }
}

class ImageDisassembly : public ::testing::TestWithParam<const char*> {};

TEST_P(ImageDisassembly, MatchesLlvmObjdump) {
    std::string path = testsupport::imagePath(GetParam());
    // An image that was not built skips its case instead of failing it.
    if (path.empty() || !std::ifstream(path)) GTEST_SKIP() << "no image " << GetParam();
    std::vector<Mismatch> mismatches;
    size_t compared = compare(isstest::codeWords(path), objdump(path), 0, mismatches);
    EXPECT_GT(compared, 200u);
    EXPECT_TRUE(mismatches.empty()) << mismatches.size() << " of " << compared << " differ:\n" << report(mismatches);
}

// Without a name generator the cases are numbered by position, so reordering this list renames
// them.
INSTANTIATE_TEST_SUITE_P(Images, ImageDisassembly,
                         ::testing::Values("Vesko_part0", "Vesko_part0_console", "Vesko_part1", "Vesko_part1_console",
                                           "Vesko_part2", "Vesko_part2_console", "Vesko_part3"));

}  // namespace
