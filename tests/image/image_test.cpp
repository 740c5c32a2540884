// Checks of the chip images as a programmer and the chip see them: the Intel
// HEX file (well formed, physical addresses in flash only, the configuration
// words), the ELF file (entry, vectors, exception record, no instruction the
// M4K lacks, nothing undefined), RAM use with the deepest stack, and what the
// device backend compiles a register access to.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <set>
#include <sstream>

#include "image_analysis.h"
#include "program_runner.h"

namespace {

using namespace imagecheck;

// The checks run once per listed image, with the parsed ELF file as the reference for the HEX file
// and fixed addresses and instruction words as the reference for the ELF file. SetUp reads both
// files again for each test, so the image tests share no state and can run in any order. Where
// decoded instructions or symbol lists are needed, run() starts an LLVM tool and the test searches
// its text. Two further groups look at compiled probes instead of images: one compares symbol
// lists, the other matches the instructions of single functions. The build must supply the VESKO_
// macros that name the directories and tools.
const char* const kImages[] = {"Vesko_part0", "Vesko_part0_console", "Vesko_part1", "Vesko_part1_console",
                               "Vesko_part2", "Vesko_part2_console", "Vesko_part3"};

std::string imageFile(const std::string& name, const std::string& ext) {
    return std::string(VESKO_IMAGE_DIR) + "/" + name + ext;
}

// A non-zero exit status is recorded as a test failure, but the output is still returned, so a
// caller goes on with text that may be empty. EXPECT is needed here because gtest's ASSERT macros
// can't be used in a function that returns a value.
std::string run(const std::vector<std::string>& argv) {
    auto r = testsupport::runCommand(argv);
    EXPECT_EQ(r.status, 0) << argv[0] << ": " << r.err;
    return r.out;
}

// Builds a little-endian word by shifting in the byte at addr + 3 first. The bytes D9 FF F8 FF at
// rising addresses give 0xFFF8FFD9. A missing byte makes at() throw, so callers check for presence
// beforehand to get a clearer message.
uint32_t hexWord(const Hex& hex, uint32_t addr) {
    uint32_t w = 0;
    for (int i = 3; i >= 0; --i) w = w << 8 | hex.bytes.at(addr + uint32_t(i));
    return w;
}

class Image : public ::testing::TestWithParam<const char*> {
protected:
    // An exception from either reader fails the test, and gtest then skips its body, so the tests
    // can rely on both members being filled.
    void SetUp() override {
        elf_ = readElf(imageFile(GetParam(), ".elf"));
        hex_ = readHex(imageFile(GetParam(), ".hex"));
    }
    Elf elf_;
    Hex hex_;
};

TEST_P(Image, HexIsWellFormedAndHoldsExactlyTheElfLoadImage) {
    // The message is evaluated only when the expectation fails, that is when errors has an
    // element, so front() is not called on an empty vector.
    EXPECT_TRUE(hex_.errors.empty()) << hex_.errors.front();
    // Intel HEX type 0 is data, 1 the end of the file and 4 the upper half of a 32-bit address.
    for (int type : hex_.recordTypes) EXPECT_TRUE(type == 0 || type == 1 || type == 4) << "record type " << type;
    size_t loaded = 0;
    for (const Section& sec : elf_.sections) {
        if (!isLoaded(sec)) continue;
        loaded += sec.size;
        // The HEX file is keyed by load address. For .data that differs from sec.addr, because its
        // initial values lie in flash while the section runs in RAM.
        uint32_t lma = loadAddress(elf_, sec);
        for (uint32_t i = 0; i < sec.size; ++i) {
            auto it = hex_.bytes.find(lma + i);
            // Stops at the first missing or different byte; going on would print one failure for
            // each byte of a displaced section.
            ASSERT_NE(it, hex_.bytes.end()) << sec.name << ": no HEX byte at physical " << std::hex << lma + i;
            ASSERT_EQ(it->second, elf_.file.at(sec.offset + i)) << sec.name << " at physical " << std::hex << lma + i;
        }
    }
    // All section bytes were found above, so equal counts mean that the HEX file holds nothing
    // more. This relies on sections not overlapping: a shared address would count twice in loaded
    // but once in the map.
    EXPECT_EQ(hex_.bytes.size(), loaded);
}

TEST_P(Image, EveryByteLiesInBootOrProgramFlashAndCodeStartsAtTheResetAddress) {
    for (auto [addr, byte] : hex_.bytes) {
        // Both ranges exclude their end. Boot flash runs from 0x1FC00000 to 0x1FC02FFF, so the
        // last configuration word, at 0x1FC02FFC, just fits.
        bool boot = addr >= kBootFlash && addr < kBootFlash + kBootFlashSize;
        bool program = addr >= kProgramFlash && addr < kProgramFlash + kProgramFlashSize;
        ASSERT_TRUE(boot || program) << "byte at physical 0x" << std::hex << addr;
    }
    // The ELF file uses the uncached virtual address: 0xBFC00000 - 0xA0000000 = 0x1FC00000, which
    // is kBootFlash, the physical address used in the HEX file.
    EXPECT_EQ(elf_.entry, 0xBFC00000u);
    ASSERT_NE(elf_.symbol("_reset"), nullptr);
    EXPECT_EQ(elf_.symbol("_reset")->value, 0xBFC00000u);
    ASSERT_TRUE(hex_.bytes.count(kBootFlash));
    const Section* reset = elf_.section(".reset");
    ASSERT_NE(reset, nullptr);
    // Ties the two views together: the first word at the physical reset address must be the first
    // word of .reset.
    EXPECT_EQ(hexWord(hex_, kBootFlash), elf_.word(reset->offset));
    // Program flash is reached from boot flash by register jumps only.
    EXPECT_TRUE(hex_.bytes.count(kProgramFlash));
}

TEST_P(Image, CarriesTheConfigurationWordsAndLeavesDevcfg3Erased) {
    const struct {
        const char* name;
        uint32_t addr, value;
    } words[] = {{"DEVCFG2", 0x1FC02FF4, 0xFFF8FFD9}, {"DEVCFG1", 0x1FC02FF8, 0xFF60695B},
                 {"DEVCFG0", 0x1FC02FFC, 0x7FFFFFFF}};
    for (const auto& w : words) {
        // Looks at the first and last byte of the word before hexWord reads all four, so a word
        // that was left out is reported by name.
        ASSERT_TRUE(hex_.bytes.count(w.addr) && hex_.bytes.count(w.addr + 3)) << w.name << " missing";
        EXPECT_EQ(hexWord(hex_, w.addr), w.value) << w.name;
    }
    // An address without a HEX byte is not programmed, so each of the four bytes has to be absent;
    // writing 0xFF there would fail too.
    for (uint32_t a = 0x1FC02FF0; a < 0x1FC02FF4; ++a) EXPECT_FALSE(hex_.bytes.count(a)) << "DEVCFG3 is written";
}

// The layout the simulator and a debugger rely on.
TEST_P(Image, VectorsHaltLoopsAndExceptionRecordSitWhereDocumented) {
    // The first two are the MIPS vectors used while BEV = 1, at offsets 0x180 and 0x200 from
    // 0xBFC00200. The record takes the first bytes of RAM, at kRamVirtual.
    const struct {
        const char* name;
        uint32_t addr;
    } fixed[] = {{"__general_exception", 0xBFC00380}, {"__interrupt", 0xBFC00400},
                 {"__exception_record", 0x80000000}};
    for (const auto& f : fixed) {
        ASSERT_NE(elf_.symbol(f.name), nullptr) << f.name;
        EXPECT_EQ(elf_.symbol(f.name)->value, f.addr) << f.name;
    }
    EXPECT_EQ(elf_.symbol("__exception_record")->size, 20u);
    // Both halts are a branch to themselves ("b ." = beq $0, $0, -1) with a
    // nop in the delay slot.
    for (const char* halt : {"__exception_halt", "__main_returned"}) {
        const Symbol* s = elf_.symbol(halt);
        ASSERT_NE(s, nullptr) << halt;
        // The halts lie in different sections, so the symbol's address decides which one is used
        // to turn it into a file offset.
        const Section* boot = elf_.section(s->value < 0xBFC00380 ? ".reset" : ".vector_exception");
        uint32_t off = boot->offset + (s->value - boot->addr);
        // Branch offsets count words from the delay slot, so -1 leads from address + 4 back to the
        // branch itself.
        EXPECT_EQ(elf_.word(off), 0x1000FFFFu) << halt;
        EXPECT_EQ(elf_.word(off + 4), 0u) << halt;
    }
}

// With BEV = 0 the core finds vector n at EBase + 0x200 + 32 n (IntCtl.VS = 1)
// and the general exception at EBase + 0x180; the start-up code sets EBase.
TEST_P(Image, InterruptVectorsAreSixtyFourSlotsIntoTheCommonEntryAtEBase) {
    const Symbol* common = elf_.symbol("__interrupt_common");
    const Symbol* general = elf_.symbol("__general_exception");
    const Section* table = elf_.section(".vector_table");
    ASSERT_TRUE(common && general && table);
    EXPECT_EQ(table->addr, 0xBFC01000u + 0x200u);
    EXPECT_EQ(table->size, 64u * 32u);
    // Encodes a MIPS j: opcode 2 in the top six bits and the word index of the target below. For
    // 0xBFC00380 the index is 0x03F000E0 and the instruction 0x0BF000E0. The top four address bits
    // are not encoded; the core takes them from the address of the delay slot.
    auto jumpTo = [](uint32_t target) { return 0x08000000u | ((target >> 2) & 0x03FFFFFFu); };
    for (uint32_t n = 0; n < 64; ++n) {
        EXPECT_EQ(elf_.word(table->offset + 32 * n), jumpTo(common->value)) << "slot " << n;
        // The addiu sits in the delay slot, so it runs before the common entry does, which then
        // finds the vector number in $k0. Slot 5 starts 160 bytes into the table and holds
        // 0x241A0005 at byte 164.
        EXPECT_EQ(elf_.word(table->offset + 32 * n + 4), 0x241A0000u | n) << "slot " << n << ": addiu $k0, $zero, n";
    }
    const Section* ebaseException = elf_.section(".vector_exception_ebase");
    ASSERT_NE(ebaseException, nullptr);
    EXPECT_EQ(ebaseException->addr, 0xBFC01000u + 0x180u);
    EXPECT_EQ(elf_.word(ebaseException->offset), jumpTo(general->value));
    // The start-up code writes EBase (mtc0 to $15, 1) with BEV still set.
    std::string dis = run({VESKO_LLVM_OBJDUMP, "-d", "--no-show-raw-insn", "--mcpu=mips32r2",
                           "--section=.reset", imageFile(GetParam(), ".elf")});
    // Matches the disassembler's text exactly, tab included, so using a register other than $8 for
    // this write in the start-up code means changing this string as well.
    EXPECT_NE(dis.find("mtc0\t$8, $15, 1"), std::string::npos) << dis;
}

TEST_P(Image, HasNoFpuMips16OrMicroMipsInstruction) {
    EXPECT_EQ(elf_.machine, 8);                      // EM_MIPS
    EXPECT_EQ(elf_.flags & 0xF0000000u, 0x70000000u);  // EF_MIPS_ARCH_32R2
    EXPECT_EQ(elf_.flags & 0x04000000u, 0u);         // MIPS16 ASE
    EXPECT_EQ(elf_.flags & 0x02000000u, 0u);         // microMIPS
    for (const Symbol& s : elf_.symbols) {
        if ((s.info & 0xF) != 2) continue;  // functions
        // These bits of st_other mark functions in a compressed instruction set. The alignment
        // check below supports this, since MIPS32 instructions start at multiples of four.
        EXPECT_EQ(s.other & 0xF0, 0) << s.name << " is MIPS16 or microMIPS";
        EXPECT_EQ(s.value % 4, 0u) << s.name;
    }
    for (const Section& sec : elf_.sections) {
        if (!(sec.flags & 0x4) || sec.type != 1) continue;  // executable PROGBITS
        for (uint32_t at = 0; at + 4 <= sec.size; at += 4) {
            // Tests each aligned word, including constants placed between functions, so a constant
            // with one of these opcodes fails as well. The opcode is the top six bits: 0x46000000
            // >> 26 = 0x11, which is COP1.
            uint32_t w = elf_.word(sec.offset + at), op = w >> 26;
            bool fpu = op == 0x11 || op == 0x13 || op == 0x31 || op == 0x35 || op == 0x39 || op == 0x3D ||
                       (op == 0 && (w & 0x3F) == 0x01);  // COP1, COP1X, LWC1, LDC1, SWC1, SDC1, MOVCI
            ASSERT_FALSE(fpu) << "FPU instruction " << std::hex << w << " at " << sec.addr + at;
        }
    }
    // Keeps the raw instruction bytes in the output, unlike the other disassemblies, because the
    // pattern below reads them.
    std::string dis = run({VESKO_LLVM_OBJDUMP, "-d", "--mcpu=mips32r2", imageFile(GetParam(), ".elf")});
    // LLVM 14 decodes no WRPGPR (the start-up code writes the shadow set's
    // $sp with one, as a word): that one is allowed, by its MIPS32 encoding.
    std::istringstream lines(dis);
    static const std::regex unknown(R"(^\s*([0-9a-f]+):\s+([0-9a-f]{2}) ([0-9a-f]{2}) ([0-9a-f]{2}) ([0-9a-f]{2})\s+<unknown>)");
    for (std::string line; std::getline(lines, line);) {
        if (line.find("<unknown>") == std::string::npos) continue;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(line, m, unknown)) << line;
        // The bytes are printed in memory order and joined in reverse: "00 e8 dd 41" becomes
        // 0x41DDE800.
        uint32_t w = uint32_t(std::stoul(m[5].str() + m[4].str() + m[3].str() + m[2].str(), nullptr, 16));
        // The mask clears the two register fields, so WRPGPR passes with any registers: 0x41DDE800
        // & 0xFFE007FF = 0x41C00000.
        EXPECT_EQ(w & 0xFFE007FFu, 0x41C00000u) << "undecodable instruction: " << line;
    }
}

TEST_P(Image, LeavesNoSymbolUndefined) {
    EXPECT_EQ(run({VESKO_LLVM_NM, "-u", imageFile(GetParam(), ".elf")}), "");
    for (const Symbol& s : elf_.symbols) {
        // An ELF symbol table starts with a nameless entry whose section index is 0, so symbols
        // without a name are passed over.
        if (!s.name.empty()) EXPECT_NE(s.shndx, 0) << s.name << " undefined";
    }
    for (const char* dropped : {".got", ".MIPS.abiflags", ".reginfo"}) EXPECT_EQ(elf_.section(dropped), nullptr);
}

TEST_P(Image, StaticDataAndTheDeepestStackFitTheRam) {
    Sizes sizes = sizesOf(elf_);
    std::string dis = run({VESKO_LLVM_OBJDUMP, "-d", "--no-show-raw-insn", imageFile(GetParam(), ".elf")});
    // The start-up code reaches main and the constructors through a register, which the
    // disassembly can't resolve, so their addresses are read from the ELF file and passed in as
    // the roots of the walk.
    StackEstimate stack = estimateStack(dis, startupCallees(elf_));
    // A call that the walk could not follow may hide a deeper chain, so each problem fails the
    // test even if the figure fits.
    for (const std::string& p : stack.problems) ADD_FAILURE() << p;
    std::string path;
    for (const std::string& f : stack.path) path += (path.empty() ? "" : " > ") + f;
    // A depth of zero would mean that the walk found no frames, and the comparison with the RAM
    // size would then prove nothing.
    EXPECT_GT(stack.deepest, 0u);
    EXPECT_LE(sizes.ramStatic + stack.deepest, kRamSize)
        << sizes.ramStatic << " bytes of static data, " << stack.deepest << " of stack: " << path;
    RecordProperty("ram_static", int(sizes.ramStatic));
    RecordProperty("stack", int(stack.deepest));
}

// The image name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Deliverables, Image, ::testing::ValuesIn(kImages),
                         [](const auto& info) { return std::string(info.param); });

// Every helper clang calls for float, double and 64-bit operations on this
// core (tests/image/libcall_probe.cpp, compiled with the image's flags) is
// defined by the image's helper library.
TEST(Helpers, DefineEveryFunctionClangCallsForFloatDoubleAnd64BitOperations) {
    std::string probeDir = std::string(VESKO_IMAGE_DIR) + "/../probe/";
    std::istringstream wanted(run({VESKO_LLVM_NM, "-u", "--just-symbol-name", probeDir + "libvesko_libcall_probe.a"}));
    std::istringstream defined(
        run({VESKO_LLVM_NM, "--defined-only", "--just-symbol-name", probeDir + "libvesko_softfp.a"}));
    std::set<std::string> have;
    for (std::string s; defined >> s;) have.insert(s);
    int helpers = 0;
    for (std::string s; wanted >> s;) {
        // Tokens that don't start with two underscores, such as the heading of an archive member,
        // are not helper names.
        if (s.rfind("__", 0) != 0) continue;
        ++helpers;
        EXPECT_TRUE(have.count(s)) << s << " is called but not defined";
    }
    // Guards against an empty pass: if the probe's operations were folded away or compiled inline,
    // the loop above would have little or nothing to check.
    EXPECT_GE(helpers, 40) << "the probe no longer calls the helpers";
}

// The device backend, compiled with the image's flags: each probe function
// of tests/image/register_probe.cpp disassembled on its own.
class DeviceBackend : public ::testing::Test {
protected:
    // Returns one function's instructions as "mnemonic operands" strings. The object is
    // disassembled on the first call and the text kept for later ones. Scanning starts at the
    // "<name>:" label and ends at the first blank line after an instruction. An unknown name
    // records a failure and returns an empty vector.
    static std::vector<std::string> body(const std::string& function) {
        static const std::string dis =
            run({VESKO_LLVM_OBJDUMP, "-d", "--no-show-raw-insn", VESKO_REGISTER_PROBE});
        std::vector<std::string> out;
        std::istringstream in(dis);
        std::string line;
        bool inside = false;
        // The operand group stops at '<', which drops the symbolic target that objdump adds after
        // an address. "j 0 <probe_idle>" leaves "j 0 ", and the loop below trims the trailing
        // blank.
        static const std::regex insn(R"(^\s*[0-9a-f]+:\s+(\S+)\s*([^<]*))");
        while (std::getline(in, line)) {
            if (line.find('<' + function + ">:") != std::string::npos) {
                inside = true;
                continue;
            }
            std::smatch m;
            if (inside && std::regex_search(line, m, insn)) {
                std::string args = m[2];
                while (!args.empty() && args.back() == ' ') args.pop_back();
                out.push_back(std::string(m[1]) + (args.empty() ? "" : " " + args));
            } else if (inside && line.empty() && !out.empty()) {
                break;
            }
        }
        EXPECT_FALSE(out.empty()) << function << " not found";
        return out;
    }
    static int count(const std::vector<std::string>& insns, const std::regex& re) {
        return int(std::count_if(insns.begin(), insns.end(), [&](const std::string& s) { return std::regex_search(s, re); }));
    }
};

// The space after the mnemonic keeps out lwl, lwr, swl and swr, the partial-word accesses; lui
// doesn't match either.
const std::regex kLoad(R"(^l[bhw]u? )"), kStore(R"(^s[bhw] )");

TEST_F(DeviceBackend, FieldWriteIsOneLoadOneBitOperationOneStore) {
    auto insns = body("probe_field_write");
    EXPECT_EQ(count(insns, kLoad), 1);
    EXPECT_EQ(count(insns, kStore), 1);
    EXPECT_EQ(count(insns, std::regex(R"(^(ori|ins|or) )")), 2) << "address build-up ori plus the bit operation";
    // Load, bit operation, store, in that order, on the register's address.
    auto pos = [&](const std::regex& re) {
        // Gives the index of the first match, or the number of instructions if there is none, so a
        // missing instruction on the right of EXPECT_LT would count as coming last.
        return std::find_if(insns.begin(), insns.end(), [&](const std::string& s) { return std::regex_search(s, re); }) -
               insns.begin();
    };
    // The operand 1024 = 1 << 10 tells the bit operation from the ori that builds the address.
    EXPECT_LT(pos(kLoad), pos(std::regex(R"(^ori \$2, \$2, 1024|^ins )")));
    EXPECT_LT(pos(std::regex(R"(^ori \$2, \$2, 1024|^ins )")), pos(kStore));
}

TEST_F(DeviceBackend, FieldReadIsOneLoadAndSetWriteOneStore) {
    auto read = body("probe_field_read");
    EXPECT_EQ(count(read, kLoad), 1);
    EXPECT_EQ(count(read, kStore), 0);
    // The SET register changes the bit with a store alone, so no interrupt can come between a read
    // and a write back.
    auto set = body("probe_set_write");
    EXPECT_EQ(count(set, kLoad), 0);
    EXPECT_EQ(count(set, kStore), 1);
}

TEST_F(DeviceBackend, Cp0WritesAreFollowedByAHazardBarrier) {
    auto cause = body("probe_cause_update");
    auto mtc0 = std::find_if(cause.begin(), cause.end(), [](const std::string& s) { return s.rfind("mtc0", 0) == 0; });
    ASSERT_NE(mtc0, cause.end());
    EXPECT_NE(mtc0->find("$13"), std::string::npos);
    // Checked before the next element is read, since the write could be the last instruction.
    ASSERT_NE(mtc0 + 1, cause.end());
    // Without the barrier, instructions that follow could still run with the old value of the
    // coprocessor register.
    EXPECT_EQ(*(mtc0 + 1), "ehb");
    EXPECT_EQ(count(cause, std::regex(R"(^mfc0 \$\d+, \$13)")), 1);
    auto ei = body("probe_enable_interrupts");
    EXPECT_EQ(ei.at(0), "ei");
    EXPECT_EQ(ei.at(1), "ehb");
}

TEST_F(DeviceBackend, IdleLoopIsAJumpToItself) {
    auto idle = body("probe_idle");
    // The jump and its delay slot make two instructions, so CPU_Spin must add none of its own.
    ASSERT_EQ(idle.size(), 2u);
    EXPECT_TRUE(idle[0] == "j 0" || idle[0] == "b 0") << idle[0];
    EXPECT_EQ(idle[1], "nop");
}

}  // namespace
