// Waveforms as a user gets them with --vcd: read the file back and check the
// serial frames and SPI exchanges bit by bit.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "program_runner.h"

namespace {

using testsupport::Target;

// A minimal reader for the dumps we write: signal name → (time in ns, value).
struct Waves {
    double nsPerTick = 0;
    std::map<std::string, std::vector<std::pair<double, char>>> changes;

    // Level of `signal` at time t (ns).
    char at(const std::string& signal, double t) const {
        char v = 'x';
        for (const auto& [time, value] : changes.at(signal)) {
            if (time > t) break;
            v = value;
        }
        return v;
    }
    // Times of the changes of `signal` to `value`, after its initial value.
    std::vector<double> edges(const std::string& signal, char value) const {
        std::vector<double> out;
        const auto& c = changes.at(signal);
        for (size_t i = 1; i < c.size(); ++i) {
            if (c[i].second == value) out.push_back(c[i].first);
        }
        return out;
    }
};

Waves readVcd(const std::string& path) {
    std::ifstream in(path);
    Waves w;
    std::map<std::string, std::string> names;
    std::string tok;
    double now = 0;
    while (in >> tok) {
        if (tok == "$timescale") {
            std::string scale;
            in >> scale;
            if (scale == "100ps") w.nsPerTick = 0.1;
            else if (scale == "1ns") w.nsPerTick = 1;
            else if (scale == "1ps") w.nsPerTick = 0.001;
        } else if (tok == "$var") {
            std::string type, width, id, name;
            in >> type >> width >> id >> name;
            names[id] = name;
            w.changes[name];
        } else if (tok[0] == '#') {
            now = std::stod(tok.substr(1)) * w.nsPerTick;
        } else if ((tok[0] == '0' || tok[0] == '1' || tok[0] == 'x' || tok[0] == 'z') && tok.size() >= 2 &&
                   names.count(tok.substr(1))) {
            w.changes[names[tok.substr(1)]].push_back({now, tok[0]});
        }
    }
    return w;
}

class Waveforms : public ::testing::TestWithParam<Target> {};

TEST_P(Waveforms, SerialFramesAreStartBitEightDataBitsLsbFirstAndStopBit) {
    std::string vcd = testsupport::scratchDir() + "/part0-" + testsupport::targetName(GetParam()) + ".vcd";
    auto r = testsupport::runProgram("Vesko_part0", GetParam(), {"--vcd", vcd});
    ASSERT_EQ(r.status, 0) << r.errors;
    Waves w = readVcd(vcd);
    ASSERT_GT(w.nsPerTick, 0);
    ASSERT_EQ(r.frames.size(), 12u);
    const double bitNs = 1e9 / 113636.36;  // 8.8 µs
    for (size_t k = 0; k < r.frames.size(); ++k) {
        double start = r.frames[k].startUs * 1000;
        EXPECT_EQ(w.at("U1TX", start - 1), '1') << "idle before frame " << k;
        EXPECT_EQ(w.at("U1TX", start + bitNs / 2), '0') << "start bit of frame " << k;
        for (int bit = 0; bit < 8; ++bit) {
            char expected = ((r.frames[k].value >> bit) & 1) ? '1' : '0';
            EXPECT_EQ(w.at("U1TX", start + bitNs * (1.5 + bit)), expected) << "frame " << k << " bit " << bit;
        }
        EXPECT_EQ(w.at("U1TX", start + bitNs * 9.5), '1') << "stop bit of frame " << k;
        EXPECT_NEAR(r.frames[k].endUs - r.frames[k].startUs, 88.0, 0.01);
    }
    // Nothing on the panel's SPI link, and its control lines never move.
    EXPECT_TRUE(w.edges("SCK2", '0').empty());
    for (const char* line : {"OLED_DC_RF4", "OLED_VBAT_RF5", "OLED_VDD_RF6", "OLED_RES_RG9"}) {
        EXPECT_EQ(w.changes.at(line).size(), 1u) << line << " changed";
    }
}

TEST_P(Waveforms, SpiBytesAreMsbFirstStableOnTheRisingEdgeAt10MHz) {
    std::string vcd = testsupport::scratchDir() + "/part3-" + testsupport::targetName(GetParam()) + ".vcd";
    auto r = testsupport::runProgram("Vesko_part3", GetParam(), {"--vcd", vcd});
    ASSERT_EQ(r.status, 0) << r.errors;
    Waves w = readVcd(vcd);
    std::vector<double> rising = w.edges("SCK2", '1');
    std::vector<double> falling = w.edges("SCK2", '0');
    // Power-up (10 bytes), the dark frame of the set-up and the greeting's
    // frame (528 bytes each), 8 clocks a byte.
    ASSERT_EQ(rising.size(), 8u * (10u + 2u * 528u));
    ASSERT_EQ(falling.size(), rising.size());
    // Within a byte the clock runs at 10 MHz: 100 ns from edge to edge of a kind.
    for (size_t i = 1; i < 8; ++i) EXPECT_NEAR(rising[i] - rising[i - 1], 100.0, 0.5);
    // Reassemble each byte from SDO at the rising edges, MSB first; the data
    // must not change around the edge.
    std::vector<int> bytes;
    std::vector<char> dc;
    for (size_t i = 0; i < rising.size(); i += 8) {
        int b = 0;
        for (size_t j = 0; j < 8; ++j) {
            double t = rising[i + j];
            char v = w.at("SDO2", t);
            EXPECT_EQ(w.at("SDO2", t - 20), v);
            EXPECT_EQ(w.at("SDO2", t + 20), v);
            b = (b << 1) | (v == '1');
        }
        bytes.push_back(b);
        dc.push_back(w.at("OLED_DC_RF4", rising[i + 7]));
    }
    const std::vector<int> powerUp = {0xAE, 0x8D, 0x14, 0xD9, 0xF1, 0xA1, 0xC8, 0xDA, 0x20, 0xAF};
    for (size_t i = 0; i < powerUp.size(); ++i) {
        EXPECT_EQ(bytes[i], powerUp[i]) << "power-up byte " << i;
        EXPECT_EQ(dc[i], '0') << "power-up byte " << i << " is a command";
    }
    // The page commands of the first page, then its data.
    EXPECT_EQ(bytes[10], 0x22);
    EXPECT_EQ(dc[10], '0');
    EXPECT_EQ(dc[14], '1');
    EXPECT_EQ(bytes[14], 0x00) << "the set-up sends a dark frame";
    // The greeting's frame: page 0 starts with the first column of 'H'.
    const size_t second = 10 + 528;
    EXPECT_EQ(bytes[second], 0x22);
    EXPECT_EQ(bytes[second + 4], 0x7F);
    EXPECT_EQ(dc[second + 4], '1');
}

INSTANTIATE_TEST_SUITE_P(Targets, Waveforms, ::testing::ValuesIn(testsupport::availableTargets()),
                         [](const auto& info) { return testsupport::targetName(info.param); });

}  // namespace
