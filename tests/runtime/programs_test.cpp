// The programs run as a user runs them, on every target: what they put on
// the serial line, how they end, and how a run reports bad command lines.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "board.h"
#include "program_runner.h"
#include "reference_generator.h"

namespace {

using testsupport::Target;

// Runs the example and test programs on each available target and checks serial text, exit status,
// warnings and, in several tests, the timing of the bytes on the line. Expected text is either
// written out or worked out here without the program: for the sorted bytes, a build time becomes a
// seed, the seed five draws, and the draws one sorted line. For images, that build time is dug out
// of the ELF file itself. The later tests cover how a run ends: a refused command line, the time
// limit, or a program that has answered its input.
bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool programExists(const std::string& program, Target target) {
    return exists(target == Target::Host ? testsupport::hostExecutable(program) : testsupport::imagePath(program));
}

// A macro, because GTEST_SKIP returns from the function it stands in, and that has to be the test
// body.
#define REQUIRE_PROGRAM(program, target)                                                     \
    if (!programExists(program, target)) {                                                   \
        GTEST_SKIP() << program << " is not built for " << testsupport::targetName(target); \
    }

size_t lineCount(const std::string& s) { return static_cast<size_t>(std::count(s.begin(), s.end(), '\n')); }

// One byte on the line: 10 bit times at 20 MHz / (16 * 11).
constexpr double kFrameMicros = 10.0 * 16 * 11 / 20.0;

// Every frame of the serial log is one 8N1 byte at the console's rate, and
// the bytes are those the run wrote out.
void expectFramesMatch(const testsupport::ProgramResult& r) {
    // The loop indexes serial by frame number, so unequal lengths must stop here. The assertion
    // leaves only this helper; the calling test goes on.
    ASSERT_EQ(r.frames.size(), r.serial.size());
    for (size_t i = 0; i < r.frames.size(); ++i) {
        // The expected length is 10 * 176 / 20 = 88 microseconds.
        EXPECT_NEAR(r.frames[i].endUs - r.frames[i].startUs, kFrameMicros, 0.01) << "frame " << i;
        // Without the cast, a byte from 0x80 up could turn negative and never equal the frame's
        // value.
        EXPECT_EQ(r.frames[i].value, static_cast<unsigned char>(r.serial[i])) << "frame " << i;
        // Back-to-back frames may touch, so an equal start and end is accepted.
        if (i > 0) EXPECT_GE(r.frames[i].startUs, r.frames[i - 1].endUs) << "frames overlap at " << i;
    }
}

// ---- the sorted-bytes program: its draws from the reference generator -------------

std::vector<int> drawsFor(uint32_t seed) {
    testsupport::ReferenceGenerator g(seed);
    std::vector<int> bytes;
    // Only the low byte of a draw counts: 1673 is 0x689 and gives 137.
    for (int k = 0; k < 5; ++k) bytes.push_back(g.next() & 0xFF);
    return bytes;
}

// Mixes characters of an hh:mm:ss text. For 17:36:49, '9' ^ ':' is 3 and '6' ^ '4' is 2, so the
// seed is 3 * 256 + 2 = 770. The text needs at least eight characters.
uint32_t seedOfTime(const char* t) {
    return (static_cast<uint32_t>(t[7] ^ t[2]) << 8) | static_cast<uint32_t>(t[4] ^ t[6]);
}

// Takes the vector by value, so sorting leaves the caller's draws in their order.
std::string sortedLine(std::vector<int> v) {
    std::sort(v.begin(), v.end());
    std::string s = "[";
    for (size_t i = 0; i < v.size(); ++i) s += std::to_string(v[i]) + (i + 1 < v.size() ? ", " : "]\n");
    return s;
}

// The time text an image carries: BOARD_BuildTime read from the ELF file.
std::string buildTimeInElf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // memcpy reads a number at any offset without alignment trouble. The bytes are taken in the
    // host's order, so image and host must agree on it.
    auto u32 = [&](size_t o) {
        uint32_t v;
        std::memcpy(&v, f.data() + o, 4);
        return v;
    };
    auto u16 = [&](size_t o) {
        uint16_t v;
        std::memcpy(&v, f.data() + o, 2);
        return v;
    };
    // 52 bytes is the size of a 32-bit ELF header, and class 1 means 32-bit; the fixed offsets
    // below hold only for that layout. The magic is split because E would be read as a further hex
    // digit.
    if (f.size() < 52 || f.compare(0, 4, "\x7f" "ELF") != 0 || f[4] != 1) return "";
    uint32_t shoff = u32(32);
    uint16_t shentsize = u16(46), shnum = u16(48);
    auto section = [&](uint32_t i) { return shoff + i * shentsize; };
    for (uint32_t i = 0; i < shnum; ++i) {
        size_t sh = section(i);
        if (u32(sh + 4) != 2) continue;  // SHT_SYMTAB
        // sh_link of a symbol table is the index of the section holding its names.
        uint32_t symOff = u32(sh + 16), symSize = u32(sh + 20), strIndex = u32(sh + 24);
        uint32_t strOff = u32(section(strIndex) + 16);
        // A 32-bit symbol takes 16 bytes: name offset at 0, value at 4, and the index of its home
        // section at 14.
        for (uint32_t s = symOff; s + 16 <= symOff + symSize; s += 16) {
            if (std::strcmp(f.c_str() + strOff + u32(s), "BOARD_BuildTime") != 0) continue;
            uint32_t value = u32(s + 4);
            size_t home = section(u16(s + 14));
            uint32_t addr = u32(home + 12), offset = u32(home + 16);
            // The symbol's value is an address, so its distance from the section's start is added
            // to the section's place in the file. With a section at address 0x1000 stored at
            // 0x200, a symbol at 0x1010 is found at 0x210.
            return f.substr(offset + (value - addr), 8);
        }
    }
    // An empty text fails the caller's check for eight characters, which then names the program.
    return "";
}

// ---- whole programs -------------------------------------------------------------

class Programs : public ::testing::TestWithParam<Target> {};

TEST_P(Programs, GreetingIsTwelveBytesAtTheConsoleRateWithThePanelUntouched) {
    for (const char* program : {"Vesko_part0", "Vesko_part0_console"}) {
        std::string vcd = testsupport::scratchPath(program, GetParam()) + ".vcd";
        auto r = testsupport::runProgram(program, GetParam(), {"--vcd", vcd});
        ASSERT_EQ(r.status, 0) << r.errors;
        EXPECT_EQ(r.serial, "Hello World\n") << program;
        EXPECT_TRUE(r.warnings.empty()) << r.errors;
        expectFramesMatch(r);
        // No SPI2 clock or data edge, no panel control line moved.
        std::ifstream in(vcd);
        ASSERT_TRUE(in) << vcd;
        std::map<std::string, std::string> ids;
        std::map<std::string, int> changes;
        std::string tok;
        bool body = false;
        while (in >> tok) {
            if (tok == "$var") {
                std::string type, width, id, name;
                in >> type >> width >> id >> name;
                // Value changes carry only the short id, so the map leads back to the signal's
                // name.
                ids[id] = name;
            } else if (tok == "$dumpvars") {
                // The block after $dumpvars gives starting values, not changes. It is skipped up
                // to $end, and counting begins behind it.
                while (in >> tok && tok != "$end") {
                }
                body = true;
            } else if (body && tok.size() >= 2 && (tok[0] == '0' || tok[0] == '1')) {
                // A one-bit change is the new value with the id attached: "1!" counts for the
                // signal whose id is "!".
                ++changes[ids[tok.substr(1)]];
            }
        }
        for (const char* line : {"SCK2", "SDO2", "OLED_DC_RF4", "OLED_VBAT_RF5", "OLED_VDD_RF6", "OLED_RES_RG9"}) {
            EXPECT_EQ(changes[line], 0) << program << ": " << line << " moved";
        }
    }
}

TEST_P(Programs, SettingTheConsoleUpAgainLetsTheByteOnTheLineFinish) {
    // The second set-up comes while the line feed of "ab" is shifting out.
    REQUIRE_PROGRAM("Vesko_test_serial_again", GetParam());
    auto r = testsupport::runProgram("Vesko_test_serial_again", GetParam());
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.serial, "ab\ncd\n");
    EXPECT_TRUE(r.warnings.empty()) << r.errors;
    // Had the second set-up cut the line feed short, its frame would miss the 88 microseconds or
    // its value would be wrong.
    expectFramesMatch(r);
}

TEST_P(Programs, TemperatureTablesAreTheExactText) {
    // Celsius is rounded to a whole number and padded with zeros to four places, sign included: 0
    // F is -17.78 C and prints as -018. The odd tails in the second table, such as -459.670013,
    // are the nearest single-precision values and must stay as they are.
    const std::string expected =
        "    F     C\n"
        "    0.0 -018\n   20.0 -007\n   40.0 0004\n   60.0 0016\n   80.0 0027\n  100.0 0038\n"
        "  120.0 0049\n  140.0 0060\n  160.0 0071\n  180.0 0082\n  200.0 0093\n  220.0 0104\n"
        "  240.0 0116\n  260.0 0127\n  280.0 0138\n  300.0 0149\n"
        "\n"
        "     K     F\n"
        "0.000 -459.670013\n20.000 -423.670013\n40.000 -387.670013\n60.000 -351.670013\n"
        "80.000 -315.670013\n100.000 -279.670013\n120.000 -243.669998\n140.000 -207.669998\n"
        "160.000 -171.669998\n180.000 -135.669998\n200.000 -99.669998\n220.000 -63.669998\n"
        "240.000 -27.670000\n260.000 8.330000\n280.000 44.330002\n300.000 80.330002\n";
    // These two checks guard the literal itself: two headings, two tables of 16 rows and a blank
    // line make 35 lines.
    ASSERT_EQ(expected.size(), 538u);
    ASSERT_EQ(lineCount(expected), 35u);
    for (const char* program : {"Vesko_part2", "Vesko_part2_console"}) {
        auto r = testsupport::runProgram(program, GetParam());
        ASSERT_EQ(r.status, 0) << r.errors;
        EXPECT_EQ(r.serial, expected) << program;
        EXPECT_EQ(r.serial.substr(0, 11), "    F     C");
        EXPECT_TRUE(r.warnings.empty()) << r.errors;
        expectFramesMatch(r);
    }
}

// The board library built at the two example times prints the examples'
// lines (programs built for the host only).
TEST_P(Programs, SortedBytesAtFixedBuildTimes) {
    const struct {
        const char* program;
        const char* line;
    } cases[] = {
        {"Vesko_part1_at_173649", "[123, 137, 151, 207, 226]\n"},
        {"Vesko_part1_at_173649_console", "[123, 137, 151, 207, 226]\n"},
        {"Vesko_part1_at_163052", "[0, 2, 33, 39, 116]\n"},
        {"Vesko_part1_at_163052_console", "[0, 2, 33, 39, 116]\n"},
    };
    for (const auto& c : cases) {
        // A missing program ends the whole test as skipped, so the cases behind it do not run
        // either.
        REQUIRE_PROGRAM(c.program, GetParam());
        auto r = testsupport::runProgram(c.program, GetParam());
        ASSERT_EQ(r.status, 0) << r.errors;
        EXPECT_EQ(r.serial, c.line) << c.program;
        EXPECT_TRUE(r.warnings.empty()) << r.errors;
        expectFramesMatch(r);
    }
}

// A build with the compiler's own time prints what the recurrence gives for
// the time text the program carries.
TEST_P(Programs, SortedBytesFollowTheBuildTimeTheProgramCarries) {
    for (const char* program : {"Vesko_part1", "Vesko_part1_console"}) {
        std::string time;
        if (GetParam() == Target::Host) {
            time = BOARD_BuildTime;  // the same board library the executables link
        } else {
            // An image carries the time of its own build, which can differ from the one linked
            // into this test.
            time = buildTimeInElf(testsupport::imagePath(program));
        }
        ASSERT_EQ(time.size(), 8u) << "no time text found for " << program;
        auto r = testsupport::runProgram(program, GetParam());
        ASSERT_EQ(r.status, 0) << r.errors;
        EXPECT_EQ(r.serial, sortedLine(drawsFor(seedOfTime(time.c_str())))) << program << " built at " << time;
        // Five one-digit numbers give 1 + 5 + 8 + 2 = 16 characters, five three-digit ones 26.
        EXPECT_GE(r.serial.size(), 16u);
        EXPECT_LE(r.serial.size(), 26u);
        EXPECT_TRUE(r.warnings.empty()) << r.errors;
    }
}

// The insertion sort on draws of chosen shapes: seeds are searched for here,
// then given to the program on the serial line, read by a test-only board
// start-up.
TEST_P(Programs, SortedBytesForEqualAscendingAndDescendingDraws) {
    REQUIRE_PROGRAM("Vesko_part1_seeded", GetParam());
    const struct {
        const char* shape;
        // A plain function pointer; the + before each lambda turns it into one.
        bool (*wanted)(const std::vector<int>&);
    } shapes[] = {
        {"two equal draws", +[](const std::vector<int>& v) {
             for (size_t i = 0; i < v.size(); ++i)
                 for (size_t j = i + 1; j < v.size(); ++j)
                     if (v[i] == v[j]) return true;
             return false;
         }},
        {"three equal draws", +[](const std::vector<int>& v) {
             for (int x : v)
                 if (std::count(v.begin(), v.end(), x) >= 3) return true;
             return false;
         }},
        {"equal draws apart", +[](const std::vector<int>& v) {
             for (size_t i = 0; i < v.size(); ++i)
                 for (size_t j = i + 2; j < v.size(); ++j)
                     if (v[i] == v[j]) return true;
             return false;
         }},
        {"ascending draws", +[](const std::vector<int>& v) {
             // Equal neighbours fail as well, which keeps this shape apart from the equal-draw
             // ones.
             for (size_t i = 1; i < v.size(); ++i)
                 if (v[i - 1] >= v[i]) return false;
             return true;
         }},
        {"descending draws", +[](const std::vector<int>& v) {
             for (size_t i = 1; i < v.size(); ++i)
                 if (v[i - 1] <= v[i]) return false;
             return true;
         }},
        {"a zero draw", +[](const std::vector<int>& v) { return std::find(v.begin(), v.end(), 0) != v.end(); }},
    };
    for (const auto& shape : shapes) {
        // Takes the smallest seed from 1 up whose draws have the shape. The search also stops at
        // its upper limit, so the assertion tests the shape once more.
        uint32_t seed = 1;
        while (!shape.wanted(drawsFor(seed)) && seed < 50000000u) ++seed;
        ASSERT_TRUE(shape.wanted(drawsFor(seed))) << "no seed found for " << shape.shape;
        // The seed goes in on the serial line, which echoes it.
        std::string file = testsupport::scratchDir() + "/seed-" + testsupport::targetName(GetParam()) + ".txt";
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the program runs.
        std::ofstream(file) << seed << "\n";
        auto r = testsupport::runProgram("Vesko_part1_seeded", GetParam(), {"--serial-in", file});
        ASSERT_EQ(r.status, 0) << r.errors;
        // The echoed seed comes first, then the line sorted from that seed's draws.
        EXPECT_EQ(r.serial, std::to_string(seed) + "\n" + sortedLine(drawsFor(seed))) << shape.shape << ", seed " << seed;
    }
}

// ---- how a run ends ---------------------------------------------------------------

std::vector<std::string> errorLines(const testsupport::ProgramResult& r) {
    std::vector<std::string> lines;
    std::istringstream in(r.errors);
    std::string line;
    while (std::getline(in, line)) {
        // Lines that also stand in the run's report are dropped, leaving the error messages to be
        // counted.
        if (r.report.find(line + "\n") == std::string::npos) lines.push_back(line);
    }
    return lines;
}

TEST_P(Programs, BadCommandLinesGiveOneLineAndStatusTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {"--no-such-option"},
        {"--serial-in", "/nonexistent/input.txt"},
        {"--serial-out", "/nonexistent/dir/out.txt"},
        {"--time-limit", "soon"},
    };
    for (const auto& args : cases) {
        auto r = testsupport::runProgram("Vesko_part0", GetParam(), args);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_EQ(r.serial, "") << args[0];
        auto lines = errorLines(r);
        ASSERT_EQ(lines.size(), 1u) << args[0] << ":\n" << r.errors;
        // The message has to name what was wrong: the option itself if it is unknown, otherwise
        // its value, such as "soon".
        EXPECT_NE(lines[0].find(args[0] == "--no-such-option" ? args[0] : args.back()), std::string::npos)
            << lines[0];
    }
}

TEST_P(Programs, NeverHaltingProgramStopsAtTheTimeLimitKeepingItsOutput) {
    REQUIRE_PROGRAM("Vesko_test_forever", GetParam());
    auto r = testsupport::runProgram("Vesko_test_forever", GetParam(), {"--time-limit", "0.05"});
    EXPECT_EQ(r.status, 3);
    auto lines = errorLines(r);
    ASSERT_EQ(lines.size(), 1u) << r.errors;
    EXPECT_NE(lines[0].find("time limit"), std::string::npos) << lines[0];
    // 50 ms is about 568 byte times: the lines sent so far, numbered from 0,
    // the last one possibly cut off where the time ran out.
    EXPECT_GT(r.serial.size(), 500u);
    // 50000 / 88 is about 568.2, so 570 leaves room for a byte or two at the end.
    EXPECT_LE(r.serial.size(), 570u);
    std::string expected;
    // Builds whole lines until they reach the length received; the cut to that length then allows
    // for a last line broken off anywhere.
    for (int n = 0; expected.size() < r.serial.size(); ++n) expected += "tick " + std::to_string(n) + "\n";
    EXPECT_EQ(r.serial, expected.substr(0, r.serial.size()));
    expectFramesMatch(r);
    EXPECT_NEAR(r.boardTimeMs, 50.0, 0.1);
}

TEST_P(Programs, ReadingProgramAnswersALineFromAFileOrStandardInput) {
    REQUIRE_PROGRAM("Vesko_test_answer", GetParam());
    std::string file = testsupport::scratchDir() + "/answer-input-" + testsupport::targetName(GetParam()) + ".txt";
    {
        // The inner block closes the stream, so the bytes are on disk before the run opens the
        // file.
        std::ofstream out(file, std::ios::binary);
        out << "Vesko\r";  // a terminal's Enter: read() turns it into a line feed
    }
    const std::string want = "name? Vesko\nhello, Vesko (5 characters)\n";  // the input comes back as echo
    auto fromFile = testsupport::runProgram("Vesko_test_answer", GetParam(), {"--serial-in", file});
    EXPECT_EQ(fromFile.status, 0) << fromFile.errors;
    EXPECT_EQ(fromFile.serial, want);
    // Here "-" selects standard input, fed from the last argument. This line ends in LF instead of
    // CR, yet the output has to be the same.
    auto fromStdin = testsupport::runProgram("Vesko_test_answer", GetParam(), {"--serial-in", "-"}, "Vesko\n");
    EXPECT_EQ(fromStdin.status, 0) << fromStdin.errors;
    EXPECT_EQ(fromStdin.serial, want);
    // Without input it waits until the time limit, having asked.
    auto none = testsupport::runProgram("Vesko_test_answer", GetParam(), {"--time-limit", "0.05"});
    // Status 3 is the time limit's, as for the program that never halts; a program waiting for
    // input does not count as finished.
    EXPECT_EQ(none.status, 3);
    EXPECT_EQ(none.serial, "name? ");
}

INSTANTIATE_TEST_SUITE_P(Targets, Programs, ::testing::ValuesIn(testsupport::availableTargets()),
                         [](const auto& info) { return testsupport::targetName(info.param); });

}  // namespace
