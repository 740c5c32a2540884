// Vesko_button on every target, driven from outside through the command
// line: presses of a bouncing button on RD6 counted once each, 20 ms after
// the contacts settle, and AN2's voltage shown in volts.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "greeting_picture.h"
#include "program_runner.h"
#include "sim/panel_picture.h"

namespace {

using testsupport::Target;

// The panel with `lines` drawn by OledDrawString from the top-left cell,
// one text line (8 pixels, one page) each.
std::vector<uint8_t> textPicture(const std::vector<std::string>& lines) {
    // One byte holds eight vertical pixels, so 4 pages of 128 columns take 512 bytes. They start
    // at zero, which leaves cells without text dark.
    std::vector<uint8_t> frame(512);
    for (size_t page = 0; page < lines.size() && page < 4; ++page) {
        const std::string& text = lines[page];
        // Text past the fourth line or the 21st character is dropped. 21 cells of 6 columns fill
        // 126 of the 128 columns, so no glyph spills into the next page.
        for (size_t k = 0; k < text.size() && k < 21; ++k) {
            // The third character of the second line starts at byte 128 + 2 * 6 = 140. The cast to
            // uint8_t keeps a character above 127 from becoming a negative index where char is
            // signed.
            for (size_t j = 0; j < 6; ++j) frame[page * 128 + k * 6 + j] = ascii[static_cast<uint8_t>(text[k])][j];
        }
    }
    return testsupport::pictureOfFrameBuffer(frame);
}

class ButtonProgram : public ::testing::TestWithParam<Target> {
protected:
    // GTEST_SKIP in SetUp also keeps the test body from running, so a target without this program
    // is reported as skipped, not failed.
    void SetUp() override {
        struct stat st {};
        const std::string path = GetParam() == Target::Host ? testsupport::hostExecutable("Vesko_button")
                                                             : testsupport::imagePath("Vesko_button");
        if (::stat(path.c_str(), &st) != 0) GTEST_SKIP() << "Vesko_button is not built for this target";
    }
};

TEST_P(ButtonProgram, CountsDebouncedPressesAndShowsTheVoltageOnAn2) {
    // Each case is a separate run. Pin arguments read level@seconds, with 0 pressing the button
    // and z letting it go. In the bouncing case the last contact closes at 0.204 and holds until
    // 0.35, far beyond 20 ms, and the reopening at 0.3505 lasts only 1.5 ms, so one press is
    // counted. The cases ending at 0.2195 and 0.225 bracket the moment of counting: 19.5 ms after
    // the contact closes the panel must still show 0, at 25 ms it must show 1.
    const struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* runFor;
        const char* presses;
        const char* volts;
    } cases[] = {
        {"released, nothing on AN2", {}, "0.5", "Presses: 0", "AN2: 0.00 V"},
        {"one clean press at mid-scale", {"--pin", "RD6=0@0.2", "--pin", "RD6=z@0.3", "--voltage", "AN2=1.65"}, "0.5",
         "Presses: 1", "AN2: 1.65 V"},
        {"contacts that bounce going down and coming up count once",
         {"--pin", "RD6=0@0.2", "--pin", "RD6=1@0.2005", "--pin", "RD6=0@0.201", "--pin", "RD6=z@0.203", "--pin",
          "RD6=0@0.204", "--pin", "RD6=z@0.35", "--pin", "RD6=0@0.3505", "--pin", "RD6=z@0.352"},
         "0.5", "Presses: 1", "AN2: 0.00 V"},
        {"three presses, full scale",
         {"--pin", "RD6=0@0.15", "--pin", "RD6=z@0.2", "--pin", "RD6=0@0.25", "--pin", "RD6=z@0.3", "--pin",
          "RD6=0@0.35", "--pin", "RD6=z@0.4", "--voltage", "AN2=3.3"},
         "0.5", "Presses: 3", "AN2: 3.30 V"},
        {"a 10 ms glitch is shorter than the debounce time", {"--pin", "RD6=0@0.2", "--pin", "RD6=z@0.21"}, "0.5",
         "Presses: 0", "AN2: 0.00 V"},
        {"not yet counted 19.5 ms after the press", {"--pin", "RD6=0@0.2"}, "0.2195", "Presses: 0", "AN2: 0.00 V"},
        {"counted and drawn by 25 ms after it", {"--pin", "RD6=0@0.2"}, "0.225", "Presses: 1", "AN2: 0.00 V"},
        {"a voltage that changes during the run", {"--voltage", "AN2=0.5", "--voltage", "AN2=2.5@0.3"}, "0.5",
         "Presses: 0", "AN2: 2.50 V"},
        {"the earlier voltage before the change", {"--voltage", "AN2=0.5", "--voltage", "AN2=2.5@0.3"}, "0.29",
         "Presses: 0", "AN2: 0.50 V"},
        {"other pins and inputs change nothing", {"--pin", "RD7=0@0.2", "--voltage", "AN3=2.0"}, "0.5",
         "Presses: 0", "AN2: 0.00 V"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The running number and the target name give each case its own file, so a run that writes
        // no picture cannot be judged by the one before it.
        const std::string png = testsupport::scratchDir() + "/button-" + std::to_string(n++) + "-" +
                                testsupport::targetName(GetParam()) + ".png";
        std::vector<std::string> args = c.args;
        for (const char* a : {"--run-for", c.runFor, "--panel", png.c_str()}) args.push_back(a);
        auto r = testsupport::runProgram("Vesko_button", GetParam(), args);
        ASSERT_EQ(r.status, 0) << c.what << ": " << r.errors;
        EXPECT_TRUE(r.warnings.empty()) << c.what << ": " << r.errors;
        std::vector<uint8_t> picture;
        // A true result means the picture could not be read, hence the inverted assertion. It is
        // fatal because the comparison needs the pixels.
        ASSERT_FALSE(sim::readPanelPng(png, picture)) << png;
        // The count is expected on the first text line and the voltage on the second. The whole
        // panel is compared, so stray pixels elsewhere count as a difference too.
        auto difference = sim::comparePanelPictures(textPicture({c.presses, c.volts}), picture, c.what);
        EXPECT_FALSE(difference) << c.what << ": " << *difference;
    }
}

TEST_P(ButtonProgram, MalformedPinsAndVoltagesAreUsageErrors) {
    // The values cover pins and channels that are not accepted, a level other than those used
    // above, missing or non-numeric parts, a negative time, an empty time after the @ and a stray
    // letter behind the channel number.
    const struct {
        const char* option;
        const char* value;
    } cases[] = {
        {"--pin", "RD12=0"},  {"--pin", "RA0=1"},   {"--pin", "RD6=2"},    {"--pin", "RD6"},
        {"--pin", "RD6=0@-1"}, {"--pin", "RD6=0@x"}, {"--voltage", "AN16=1"}, {"--voltage", "AN2=x"},
        {"--voltage", "B2=1"}, {"--voltage", "AN2"},  {"--voltage", "AN2=1@"}, {"--voltage", "AN02x=1"},
    };
    for (const auto& c : cases) {
        // The short run time ends the program soon even if a bad value were accepted, and the
        // status check then reports it.
        auto r = testsupport::runProgram("Vesko_button", GetParam(), {c.option, c.value, "--run-for", "0.01"});
        EXPECT_EQ(r.status, 2) << c.option << " " << c.value;
        EXPECT_NE(r.errors.find(std::string(c.option) + " needs"), std::string::npos)
            << c.option << " " << c.value << ": " << r.errors;
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, ButtonProgram, ::testing::ValuesIn(testsupport::availableTargets()),
                         [](const auto& info) { return testsupport::targetName(info.param); });

}  // namespace
