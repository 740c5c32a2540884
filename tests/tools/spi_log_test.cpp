// --spi-log: the panel link as the panel model decoded it, for Vesko_part3
// run as a user runs it. The log is parsed back and held against the
// driver's byte stream, its line changes and waits, and the frame buffer
// the font table gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "greeting_picture.h"
#include "program_runner.h"

namespace {

using testsupport::readFile;
using testsupport::Target;

struct Entry {
    double us = 0;
    int dc = -1;       // the data/command level logged with bytes; -1 for lines and warnings
    std::string kind;  // lines, line, cmd, data, ignored, !
    std::string bytes;  // cmd: the bytes as logged, "8D 14"
    std::string text;
    std::vector<int> data;  // data and ignored: the bytes of the run
};

// Parses the log: "time [dc=N] kind rest", with data bytes on the lines
// after a data or ignored line.
std::vector<Entry> parseLog(const std::string& log) {
    std::vector<Entry> entries;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first.find('.') == std::string::npos) {
            // A continuation line: hex bytes of the run above.
            EXPECT_FALSE(entries.empty()) << line;
            if (entries.empty()) continue;
            std::istringstream hex(line);
            std::string b;
            while (hex >> b) entries.back().data.push_back(static_cast<int>(std::strtol(b.c_str(), nullptr, 16)));
            continue;
        }
        Entry e;
        e.us = std::strtod(first.c_str(), nullptr);
        std::string word;
        words >> word;
        if (word == "dc=0" || word == "dc=1") {
            e.dc = word[3] - '0';
            words >> word;
        }
        e.kind = word;
        std::string rest;
        std::getline(words, rest);
        rest.erase(0, rest.find_first_not_of(' '));
        if (e.kind == "cmd") {
            size_t gap = rest.find("  ");
            e.bytes = rest.substr(0, gap);
            e.text = gap == std::string::npos ? "" : rest.substr(rest.find_first_not_of(' ', gap));
        } else {
            e.text = rest;
        }
        entries.push_back(e);
    }
    return entries;
}

class SpiLog : public ::testing::TestWithParam<Target> {
protected:
    std::string path(const std::string& name) {
        return testsupport::scratchPath(name, GetParam()) + ".log";
    }
};

TEST_P(SpiLog, Part3PowersUpThenSendsTwoWholeFrames) {
    const std::string logPath = path("part3");
    auto r = testsupport::runProgram("Vesko_part3", GetParam(), {"--spi-log", logPath});
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::string log = readFile(logPath);
    const std::vector<Entry> entries = parseLog(log);
    ASSERT_FALSE(entries.empty()) << log;

    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_NE(entries[i].kind, "!") << "no warnings: " << entries[i].text;
        EXPECT_NE(entries[i].kind, "ignored") << entries[i].text;
        if (i > 0) EXPECT_GE(entries[i].us, entries[i - 1].us) << "in board-time order, entry " << i;
    }

    // The power-up: the ten command bytes by name, with the line changes and
    // the driver's waits between them, all with the data/command line low.
    struct Step {
        const char* kind;
        const char* bytes;  // cmd only
        const char* text;   // the start of the logged text
    };
    const Step powerUp[] = {
        {"lines", "", "D/C high, VDD off, VBAT off, reset released"},
        {"line", "", "D/C low"},
        {"line", "", "VDD on"},
        {"cmd", "AE", "display off"},
        {"line", "", "reset held"},
        {"line", "", "reset released"},
        {"cmd", "8D 14", "set charge pump: 0x14 (on)"},
        {"cmd", "D9 F1", "set pre-charge period: 0xF1"},
        {"line", "", "VBAT on"},
        {"cmd", "A1", "segment remap on"},
        {"cmd", "C8", "COM scan from COM63"},
        {"cmd", "DA 20", "set COM pin configuration: 0x20 (sequential COM pins"},
        {"cmd", "AF", "display on"},
    };
    const size_t nPowerUp = std::size(powerUp);
    ASSERT_GE(entries.size(), nPowerUp);
    std::string sent;
    for (size_t i = 0; i < nPowerUp; ++i) {
        const Entry& e = entries[i];
        EXPECT_EQ(e.kind, powerUp[i].kind) << "entry " << i << ": " << e.text;
        EXPECT_EQ(e.text.rfind(powerUp[i].text, 0), 0u) << "entry " << i << ": " << e.text;
        if (e.kind == "cmd") {
            EXPECT_EQ(e.bytes, powerUp[i].bytes) << e.text;
            EXPECT_EQ(e.dc, 0) << e.text;
            sent += (sent.empty() ? "" : " ") + e.bytes;
        }
    }
    EXPECT_EQ(sent, "AE 8D 14 D9 F1 A1 C8 DA 20 AF");
    // The driver's waits, between power-up entries found by their text.
    auto timeOf = [&](const std::string& text) {
        for (size_t i = 0; i < nPowerUp; ++i) {
            if (entries[i].text.rfind(text, 0) == 0) return entries[i].us;
        }
        ADD_FAILURE() << "no power-up entry \"" << text << "\"";
        return 0.0;
    };
    EXPECT_GE(timeOf("display off") - timeOf("VDD on"), 1000.0) << "1 ms of VDD before display off";
    EXPECT_GE(timeOf("reset released") - timeOf("reset held"), 1000.0) << "1 ms of reset";
    EXPECT_GE(timeOf("display on") - timeOf("VBAT on"), 100000.0) << "100 ms of VBAT before display on";

    // Two frame transfers: per page the page-address commands with the line
    // low, then 128 bytes with it high. The controller takes 0x22 with two
    // parameters, so the driver's 0x00 after the page number is the page
    // range's end, not a column command; the 0x10 after it is.
    const std::vector<uint8_t> greeting = testsupport::greetingFrameBuffer();
    // The line is still low from the power-up when the first page's
    // commands go out, so only the later pages start with its change.
    const size_t perPage = 5;
    ASSERT_EQ(entries.size(), nPowerUp + 2 * 4 * perPage - 1) << log;
    for (int frame = 0; frame < 2; ++frame) {
        for (int page = 0; page < 4; ++page) {
            const Entry* e = &entries[nPowerUp + static_cast<size_t>(frame * 4 + page) * perPage - 1];
            const std::string p = std::to_string(page);
            SCOPED_TRACE("frame " + std::to_string(frame) + ", page " + p);
            if (frame > 0 || page > 0) EXPECT_EQ(e[0].kind + " " + e[0].text, "line D/C low (RF4): commands follow");
            EXPECT_EQ(e[1].kind, "cmd");
            EXPECT_EQ(e[1].dc, 0);
            EXPECT_EQ(e[1].bytes, "22 0" + p + " 00");
            EXPECT_EQ(e[1].text, "set page range " + p + "..0; now page " + p + ", column 0");
            EXPECT_EQ(e[2].kind, "cmd");
            EXPECT_EQ(e[2].dc, 0);
            EXPECT_EQ(e[2].bytes, "10");
            EXPECT_EQ(e[2].text, "set column start high nibble: 0; now page " + p + ", column 0");
            EXPECT_EQ(e[3].kind + " " + e[3].text, "line D/C high (RF4): data follows");
            EXPECT_EQ(e[4].kind, "data");
            EXPECT_EQ(e[4].dc, 1);
            EXPECT_EQ(e[4].text, "128 bytes to page " + p + ", columns 0..127");
            ASSERT_EQ(e[4].data.size(), 128u);
            // The first frame is the cleared buffer, the second the greeting.
            for (size_t c = 0; c < 128; ++c) {
                int want = frame == 0 ? 0 : greeting[static_cast<size_t>(page) * 128 + c];
                ASSERT_EQ(e[4].data[c], want) << "column " << c;
            }
        }
    }
}

TEST_P(SpiLog, UnwritableLogIsOneLineAndStatus2) {
    auto r = testsupport::runProgram("Vesko_part3", GetParam(), {"--spi-log", "/nonexistent-dir/panel.log"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.errors.find("cannot write /nonexistent-dir/panel.log"), std::string::npos) << r.errors;
    EXPECT_EQ(std::count(r.errors.begin(), r.errors.end(), '\n'), 1) << r.errors;
}

INSTANTIATE_TEST_SUITE_P(Targets, SpiLog, ::testing::ValuesIn(testsupport::availableTargets()),
                         [](const auto& info) { return testsupport::targetName(info.param); });

}  // namespace
