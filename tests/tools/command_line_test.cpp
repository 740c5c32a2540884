// The command line both kinds of executable share, used as a user would:
// outputs checked before the run, --version, the exit statuses in --help,
// --report-json read back by Python's json module, --expect-text and
// --fail-text on programs that print known text, and a crash of host-built
// firmware ending like the image's fault, its serial output kept.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "program_runner.h"
#include "sim/run_options.h"
#include "sim/text_watch.h"

namespace {

using testsupport::readFile;
using testsupport::Target;

bool built(const std::vector<std::string>& command) { return ::access(command.back().c_str(), R_OK) == 0; }

std::vector<std::string> with(std::vector<std::string> command, const std::vector<std::string>& args) {
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

size_t lineCount(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

class CommandLine : public ::testing::TestWithParam<Target> {
protected:
    std::vector<std::string> program(const std::string& name) {
        auto command = testsupport::programCommand(name, GetParam());
        return command;
    }
    // The program asked `option` alone (vesko-sim without an image).
    testsupport::CommandResult alone(const std::vector<std::string>& command, const std::string& option) {
        return testsupport::runCommand(GetParam() == Target::Host ? with(command, {option})
                                                                  : std::vector<std::string>{command[0], option});
    }
    // Which kind of program the parameter's target runs.
    sim::Program kind() const { return GetParam() == Target::Host ? sim::kHostProgram : sim::kImage; }
    std::string scratch(const std::string& name) {
        return testsupport::scratchDir() + "/" + testsupport::targetName(GetParam()) + "-" + name;
    }
};

#define REQUIRE_BUILT(command) \
    if (!built(command)) GTEST_SKIP() << (command).back() << " is not built"

// A program that runs until its time limit: an output found unwritable only
// at the end would end it with status 3, after the whole run.
TEST_P(CommandLine, UnwritableOutputStopsTheRunBeforeItStartsWithOneLineAndStatus2) {
    auto base = with(program("Vesko_test_forever"), {"--time-limit", "0.2"});
    REQUIRE_BUILT(program("Vesko_test_forever"));
    std::string directory = scratch("a-directory");
    ::mkdir(directory.c_str(), 0755);
    std::vector<std::string> options = {"--serial-out", "--serial-log", "--panel",    "--vcd",
                                        "--spi-log",    "--registers",  "--report-json"};
    if (GetParam() == Target::Image) options.push_back("--trace");
    struct Place {
        std::string path, why;
    } places[] = {{"/nonexistent-dir/out", "in a missing folder"}, {directory, "that is a folder"}};
    for (const std::string& option : options) {
        for (const Place& place : places) {
            SCOPED_TRACE(option + " to a path " + place.why);
            auto r = testsupport::runCommand(with(base, {option, place.path}));
            EXPECT_EQ(r.status, 2) << r.err;
            EXPECT_EQ(r.out, "") << "the program did not start";
            EXPECT_EQ(lineCount(r.err), 1u) << r.err;
            EXPECT_NE(r.err.find("cannot write " + place.path), std::string::npos) << r.err;
        }
    }
    // A file the check makes to see the folder is writable is not left behind.
    std::string fresh = scratch("never-written.vcd");
    auto r = testsupport::runCommand(with(base, {"--vcd", fresh, "--registers", "/nonexistent-dir/regs"}));
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(::access(fresh.c_str(), F_OK), 0) << fresh << " was left behind";
}

TEST_P(CommandLine, VersionIsOneLineWithTheProjectVersion) {
    auto command = program("Vesko_part0");
    REQUIRE_BUILT(command);
    // vesko-sim answers --version without an image.
    auto r = alone(command, "--version");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(lineCount(r.out), 1u) << r.out;
    EXPECT_NE(r.out.find(std::string("(vesko) ") + VESKO_PROJECT_VERSION), std::string::npos) << r.out;
}

TEST_P(CommandLine, HelpListsEveryOptionOfTheTableAndEveryExitStatus) {
    auto command = program("Vesko_part0");
    REQUIRE_BUILT(command);
    auto r = alone(command, "--help");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const sim::OptionSpec& o : sim::runOptionTable()) {
        bool takes = (o.programs & kind()) != 0;
        EXPECT_EQ(r.out.find(std::string("  ") + o.name + " ") != std::string::npos, takes) << o.name;
        if (!takes) {
            // Refused as unknown by the executable that does not take it.
            auto refused = testsupport::runCommand(with(command, {o.name}));
            EXPECT_EQ(refused.status, 2) << o.name;
            EXPECT_NE(refused.err.find("unknown option '" + std::string(o.name) + "'"), std::string::npos)
                << refused.err;
        }
    }
    std::string statuses = r.out.substr(r.out.find("Exit status:"));
    std::vector<std::string> listed = {"0 halted", "1 an --expect", "2 bad usage", "3 time limit", "4 the program",
                                       "128+N"};
    if (GetParam() == Target::Image) listed.push_back("5 killed by the debugger");
    std::replace(statuses.begin(), statuses.end(), '\n', ' ');
    for (const std::string& s : listed) EXPECT_NE(statuses.find(s), std::string::npos) << s << " in\n" << statuses;
}

// Each option's text in one column (the 25th), on the option's own line or,
// after a head too long for that, on the next; its own lines likewise.
TEST_P(CommandLine, HelpSetsEveryOptionsTextInOneColumn) {
    auto command = program("Vesko_part0");
    REQUIRE_BUILT(command);
    auto r = alone(command, "--help");
    ASSERT_EQ(r.status, 0) << r.err;
    constexpr size_t kColumn = 24;
    const std::string indent(kColumn, ' ');
    for (const sim::OptionSpec& o : sim::runOptionTable()) {
        if ((o.programs & kind()) == 0) continue;
        std::string head = std::string("  ") + o.name + (o.value != nullptr ? std::string(" ") + o.value : "");
        std::string block = head.size() + 2 <= kColumn ? head + std::string(kColumn - head.size(), ' ') : head + "\n" + indent;
        for (const char* p = o.help; *p != '\0'; ++p) block += *p == '\n' ? "\n" + indent : std::string(1, *p);
        EXPECT_NE(r.out.find(block + "\n"), std::string::npos) << block;
    }
}

// The JSON report, read back by Python's json module: its figures are the
// text report's, for each way a run ends.
TEST_P(CommandLine, ReportJsonHoldsTheOutcomeAndTheReportsFigures) {
    if (std::system("python3 -c 'import json' 2>/dev/null") != 0) GTEST_SKIP() << "no python3";
    struct Case {
        const char* program;
        std::vector<std::string> args;
        int status;
        const char* reason;
    } cases[] = {
        {"Vesko_part0", {}, 0, "halted"},
        {"Vesko_test_forever", {"--time-limit", "0.01"}, 3, "time-limit"},
        {"Vesko_test_forever", {"--run-for", "0.01"}, 0, "run-for"},
        {"Vesko_part0", {"--expect-text", "Goodbye"}, 1, "expect"},
        {"Vesko_part0", {"--fail-text", "World"}, 1, "fail-text"},
    };
    for (const Case& c : cases) {
        auto command = program(c.program);
        if (!built(command)) continue;
        std::string json = scratch(std::string(c.program) + "-" + c.reason + ".json");
        auto r = testsupport::runProgram(c.program, GetParam(), with(c.args, {"--report-json", json}));
        SCOPED_TRACE(std::string(c.program) + " " + c.reason);
        EXPECT_EQ(r.status, c.status) << r.errors;
        auto fields = testsupport::runCommand(
            {"/usr/bin/env", "python3", "-c",
             "import json, sys\n"
             "d = json.load(open(sys.argv[1]))\n"
             "print(d['status'], d['reason'], d['cycles'], d['serial_bytes'], d['warnings'], d['fault'])\n",
             json});
        ASSERT_EQ(fields.status, 0) << fields.err << readFile(json);
        // The text report's figures: board time in cycles, bytes sent, warnings.
        auto after = [&r](const std::string& key) {
            size_t at = r.errors.find(key);
            if (at == std::string::npos) return std::string("?");
            std::string rest = r.errors.substr(at + key.size());
            return rest.substr(0, rest.find_first_of(" )\n"));
        };
        std::string cycles = after(" ms (");
        std::string expected = std::to_string(c.status) + " " + c.reason + " " + cycles + " " +
                               after("serial bytes sent: ") + " " + after("warnings: ") + " None\n";
        EXPECT_EQ(fields.out, expected) << readFile(json);
    }
}

TEST_P(CommandLine, ReportJsonEscapesTextsAndNamesTheFault) {
    if (std::system("python3 -c 'import json' 2>/dev/null") != 0) GTEST_SKIP() << "no python3";
    auto command = program("Vesko_part0");
    REQUIRE_BUILT(command);
    // Quotes, a backslash, a tab, a control character and a byte that is not UTF-8 come back as given.
    const std::string text = std::string("say \"hi\" \\ \t \x01 \xff end");
    std::string json = scratch("escapes.json");
    auto r = testsupport::runCommand(with(command, {"--expect-text", text, "--report-json", json}));
    EXPECT_EQ(r.status, 1) << r.err;
    auto back = testsupport::runCommand(
        {"/usr/bin/env", "python3", "-c",
         "import json, sys\n"
         "d = json.load(open(sys.argv[1], encoding='utf-8'))\n"
         "t = d['expect_text'][0]\n"
         "sys.stdout.buffer.write(t['text'].encode('latin-1') + b'|' + str(t['seen']).encode())\n",
         json});
    ASSERT_EQ(back.status, 0) << back.err << readFile(json);
    EXPECT_EQ(back.out, text + "|False");
    // A fault: on the image its report, in the host build the crash handler's (which writes no JSON).
    if (GetParam() == Target::Image) {
        std::string faultJson = scratch("fault.json");
        auto f = testsupport::runCommand(with(program("Vesko_test_null_write"), {"--report-json", faultJson}));
        EXPECT_EQ(f.status, 4) << f.err;
        auto fault = testsupport::runCommand(
            {"/usr/bin/env", "python3", "-c", "import json, sys\nd = json.load(open(sys.argv[1]))\nprint(d['status'], d['reason'], d['fault'].split(' (')[0])\n",
             faultJson});
        EXPECT_EQ(fault.out, "4 fault bus error on data access\n") << fault.err << readFile(faultJson);
    }
}

TEST_P(CommandLine, ExpectTextAndFailTextWatchTheSerialOutputAsItLeaves) {
    auto command = program("Vesko_part2");
    REQUIRE_BUILT(command);
    auto whole = testsupport::runCommand(command);
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::string table = whole.out;  // a temperature table, some 500 bytes
    ASSERT_GT(table.size(), 200u);
    const std::string first = table.substr(0, 12), middle = table.substr(table.size() / 2, 9),
                      last = table.substr(table.size() - 7), absent = "no such line";
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;  // on standard error, one line; nothing if empty
    } cases[] = {
        {{"--expect-text", first}, 0, ""},
        {{"--expect-text", last, "--expect-text", middle}, 0, ""},
        {{"--expect-text", absent}, 1, "never contained \"no such line\""},
        {{"--expect-text", middle, "--expect-text", absent}, 1, "never contained \"no such line\""},
        {{"--fail-text", absent}, 0, ""},
        {{"--fail-text", middle}, 1, "contained"},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += "'" + a + "' ";
        SCOPED_TRACE(joined);
        auto r = testsupport::runCommand(with(command, c.args));
        EXPECT_EQ(r.status, c.status) << r.err;
        if (*c.says == '\0') {
            EXPECT_EQ(r.err, whole.err);
            EXPECT_EQ(r.out, table);
        } else {
            EXPECT_EQ(lineCount(r.err), 1u) << r.err;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        }
    }
    // --fail-text ends the run at once: the output stops right after the
    // text (within the image's slice of board time: a few bytes at most).
    auto r = testsupport::runCommand(with(command, {"--fail-text", middle}));
    size_t end = table.find(middle) + middle.size();
    EXPECT_EQ(table.substr(0, r.out.size()), r.out);
    EXPECT_GE(r.out.size(), end);
    EXPECT_LE(r.out.size(), end + 3) << r.out;
}

// A null or wild pointer in host-built firmware: status 4 as on the image,
// what the line sent kept (to a pipe and to a file), and a report naming
// the signal, the address and the kind of access.
TEST_P(CommandLine, BadPointerEndsTheRunWithStatus4KeepingTheSerialOutput) {
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer takes a bad pointer in the host build before the
    // program's fault handler does: its report is the sanitizer build's.
    if (GetParam() == testsupport::Target::Host) GTEST_SKIP() << "AddressSanitizer reports the host build's fault";
#endif
    struct Case {
        const char* program;
        const char* hostSays;
    } cases[] = {
        {"Vesko_test_null_write", "SIGSEGV (invalid memory access): write at address 0x0000000000000000"},
        {"Vesko_test_wild_read", "SIGSEGV (invalid memory access): read at address 0x0000000000000010"},
    };
    for (const Case& c : cases) {
        auto command = program(c.program);
        REQUIRE_BUILT(command);
        SCOPED_TRACE(c.program);
        auto r = testsupport::runCommand(command);
        EXPECT_EQ(r.status, 4) << r.err;
        EXPECT_EQ(r.out, "before the fault\n");
        EXPECT_NE(r.err.find(GetParam() == Target::Host ? c.hostSays : "fault: bus error on data access"),
                  std::string::npos)
            << r.err;
        std::string file = scratch(std::string(c.program) + ".out");
        auto toFile = testsupport::runCommand(with(command, {"--serial-out", file}));
        EXPECT_EQ(toFile.status, 4) << toFile.err;
        EXPECT_EQ(readFile(file), "before the fault\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, CommandLine, ::testing::ValuesIn(testsupport::availableTargets()),
                         [](const auto& info) { return testsupport::targetName(info.param); });

// The watch against std::string::find over random streams of a small
// alphabet, where a text's prefixes recur and partial matches must fall back.
TEST(TextWatch, FindsATextWhereTheWholeStreamSearchedAtOnceFindsItFirst) {
    std::mt19937 rng(7);
    for (int round = 0; round < 2000; ++round) {
        std::string text(1 + rng() % 6, 'a'), stream(rng() % 60, 'a');
        for (char& ch : text) ch = static_cast<char>('a' + rng() % 2);
        for (char& ch : stream) ch = static_cast<char>('a' + rng() % 3);
        sim::TextWatch watch(text);
        size_t completedAt = std::string::npos;
        for (size_t i = 0; i < stream.size(); ++i) {
            if (watch.feed(static_cast<uint8_t>(stream[i])) && completedAt == std::string::npos) completedAt = i + 1;
        }
        size_t at = stream.find(text);
        ASSERT_EQ(completedAt, at == std::string::npos ? at : at + text.size()) << text << " in " << stream;
        ASSERT_EQ(watch.seen(), at != std::string::npos);
    }
}

}  // namespace
