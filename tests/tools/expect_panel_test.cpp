// --expect-panel: Vesko_part3's run succeeds only when its final panel
// picture matches a PNG. The reference pictures are computed from the font
// table and written here with libpng, in the forms a user may hand over.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "greeting_picture.h"
#include "program_runner.h"

namespace {

using testsupport::Target;

// Writes a 128 x 32 picture (1 = lit) as a PNG of `scale` pixels a side per
// panel pixel; `height` other than 32 makes a picture of the wrong size.
void writePng(const std::string& path, const std::vector<uint8_t>& picture, int scale, bool grey, uint8_t litLevel,
              uint8_t darkLevel, int height = 32) {
    // libpng's simplified API expects a zeroed struct with its version set; left uninitialised,
    // the opaque pointer and flags inside would hold garbage.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(128 * scale);
    image.height = static_cast<png_uint_32>(height * scale);
    image.format = grey ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB;
    const size_t channels = grey ? 1 : 3;
    // PNG_IMAGE_SIZE works from the width, height and format, so those are set first. A 128 x 32
    // RGB picture at scale 2 needs 256 * 64 * 3 = 49152 bytes.
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    for (size_t y = 0; y < image.height; ++y) {
        for (size_t x = 0; x < image.width; ++x) {
            size_t py = y / static_cast<size_t>(scale), px = x / static_cast<size_t>(scale);
            // The picture holds 32 rows. With a height of 33 the last row has py = 32, and the
            // bound, tested first, keeps the index from running past the vector's end; that row
            // comes out dark.
            bool lit = py < 32 && picture[py * 128 + px] != 0;
            for (size_t c = 0; c < channels; ++c) {
                // In colour a lit pixel is blue-white, the glass's colour.
                uint8_t level = lit ? litLevel : darkLevel;
                // Channel 0 is red: lowering it alone gives the tint, so 255 becomes (215, 255,
                // 255) and 230 becomes (190, 230, 230). The subtraction is done in int and clamped
                // at 0, since a level below 40 would otherwise wrap when cast to a byte.
                if (!grey && lit && c == 0) level = static_cast<uint8_t>(std::max(0, level - 40));
                pixels[(y * image.width + x) * channels + c] = level;
            }
        }
    }
    // A row stride of 0 tells libpng the rows are packed without padding, as the index above lays
    // them out. ASSERT_TRUE returns from this function alone, which must therefore return void;
    // the calling test carries on, already marked failed.
    ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr)) << image.message;
}

// The ASCII picture as the mismatch report draws it, without the markers.
std::vector<std::string> asciiRows(const std::vector<uint8_t>& picture) {
    std::vector<std::string> rows;
    for (size_t y = 0; y < 32; ++y) {
        std::string row;
        for (size_t x = 0; x < 128; ++x) row += picture[y * 128 + x] ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

class ExpectPanel : public ::testing::TestWithParam<Target> {
protected:
    std::string path(const std::string& name) {
        return testsupport::scratchPath(name, GetParam()) + ".png";
    }
};

TEST_P(ExpectPanel, MatchingPicturesInTheFormsAUserHasPass) {
    const std::vector<uint8_t> want = testsupport::greetingPicture();
    // Each form must come down to the same lit and dark pixels. Levels 128 and 127 are neighbours,
    // so that form pins the cut between them; 200 and 60 show that full white and black are not
    // required.
    struct Form {
        const char* name;
        int scale;
        bool grey;
        uint8_t lit, dark;
    } forms[] = {
        {"rgb-scale1", 1, false, 255, 0},
        {"grey-scale3-either-side-of-half", 3, true, 128, 127},
        {"grey-scale2-mid-tones", 2, true, 200, 60},
    };
    for (const Form& f : forms) {
        std::string png = path(f.name);
        writePng(png, want, f.scale, f.grey, f.lit, f.dark);
        auto r = testsupport::runProgram("Vesko_part3", GetParam(), {"--expect-panel", png});
        EXPECT_EQ(r.status, 0) << f.name << "\n" << r.errors;
    }
    // What --panel writes, at a scale other than the default, is accepted back.
    std::string own = path("own-scale5");
    // Scale 5 makes a 640 x 160 file. The second run takes that file as its expectation, so it
    // means nothing unless this one succeeded, hence the ASSERT below.
    auto first = testsupport::runProgram("Vesko_part3", GetParam(), {"--panel", own, "--panel-scale", "5"});
    ASSERT_EQ(first.status, 0) << first.errors;
    auto again = testsupport::runProgram("Vesko_part3", GetParam(), {"--expect-panel", own});
    EXPECT_EQ(again.status, 0) << again.errors;
}

TEST_P(ExpectPanel, OnePixelOffFailsWithTheFirstDifferenceAndBothPictures) {
    const std::vector<uint8_t> actual = testsupport::greetingPicture();
    // The missing-pixel case flips (0, 0) and relies on it being lit here, or its message would
    // not read "expected dark, got lit".
    ASSERT_EQ(actual[0], 1) << "the top-left pixel of 'H' is lit";
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> flipped;  // x, y
        const char* message;
    } cases[] = {
        {"extra-pixel", {{100, 20}}, "at pixel x=100, y=20: expected lit, got dark; 1 pixel of 4096 differs"},
        {"missing-pixel", {{0, 0}}, "at pixel x=0, y=0: expected dark, got lit; 1 pixel of 4096 differs"},
        // The first difference in reading order: rows first.
        {"two-pixels", {{5, 25}, {100, 20}}, "at pixel x=100, y=20: expected lit, got dark; 2 pixels of 4096 differ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> expected = actual;
        // The flip goes into the expectation, while the program still draws the plain greeting.
        // XOR with 1 needs cells of 0 or 1. Offsets run row by row: (100, 20) is 2660 and (5, 25)
        // is 3205, so the former is reported first though listed second.
        for (auto [x, y] : c.flipped) expected[static_cast<size_t>(y * 128 + x)] ^= 1;
        std::string png = path(c.name);
        writePng(png, expected, 2, false, 230, 10);
        auto r = testsupport::runProgram("Vesko_part3", GetParam(), {"--expect-panel", png});
        EXPECT_EQ(r.status, 1) << r.errors;
        EXPECT_NE(r.errors.find("panel picture differs from " + png + " " + c.message), std::string::npos)
            << r.errors;
        // The expected picture, then the actual one, each 32 rows of 128;
        // the rows with a difference are marked.
        size_t at = r.errors.find("expected (" + png + "):");
        ASSERT_NE(at, std::string::npos) << r.errors;
        // The search position moves forward through the report: the first title matches where it
        // already stands, and "actual:" is sought after the last expected row, so the order of the
        // two pictures is checked too.
        for (const auto& [title, picture] : {std::pair{"expected", expected}, std::pair{"actual:", actual}}) {
            at = r.errors.find(title, at);
            ASSERT_NE(at, std::string::npos) << title << "\n" << r.errors;
            std::vector<std::string> rows = asciiRows(picture);
            for (size_t y = 0; y < rows.size(); ++y) {
                // A row is marked in both pictures if a flipped pixel lies in it; two-pixels marks
                // rows 20 and 25.
                bool marked = std::any_of(c.flipped.begin(), c.flipped.end(),
                                          [&](auto xy) { return static_cast<size_t>(xy.second) == y; });
                std::string line = "|" + rows[y] + (marked ? "|<\n" : "|\n");
                size_t found = r.errors.find(line, at);
                ASSERT_NE(found, std::string::npos) << title << " row " << y << "\n" << r.errors;
                // Stepping past the match makes equal rows, such as blank ones, each need a line
                // of their own.
                at = found + line.size();
            }
        }
    }
}

TEST_P(ExpectPanel, UnusablePictureIsOneLineAndStatus2) {
    const std::vector<uint8_t> want = testsupport::greetingPicture();
    std::string tall = path("128x33");
    // The width is right and 33 is no multiple of 32, so the height alone rules this picture out.
    writePng(tall, want, 1, true, 255, 0, 33);
    std::string notPng = testsupport::scratchDir() + "/not-a-png-" + testsupport::targetName(GetParam()) + ".png";
    // This file can be opened but lacks the PNG signature, unlike the missing file in the last
    // case. The temporary stream is destroyed at the end of the statement, which flushes the text
    // before the program runs.
    std::ofstream(notPng) << "P1\n128 32\n";
    struct Case {
        std::string file;
        std::string message;
    } cases[] = {
        {tall, tall + " is 128x33 pixels, not 128x32 or a whole multiple of it"},
        {notPng, "cannot read " + notPng + ": "},
        {"/nonexistent-dir/panel.png", "cannot read /nonexistent-dir/panel.png: "},
    };
    // Messages ending in a colon are prefixes that leave the reason open. Status 2 sets an
    // unusable expectation apart from a mismatch, which gives 1.
    for (const Case& c : cases) {
        auto r = testsupport::runProgram("Vesko_part3", GetParam(), {"--expect-panel", c.file});
        EXPECT_EQ(r.status, 2) << c.file << "\n" << r.errors;
        EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
        EXPECT_EQ(std::count(r.errors.begin(), r.errors.end(), '\n'), 1) << r.errors;
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, ExpectPanel, ::testing::ValuesIn(testsupport::availableTargets()),
                         [](const auto& info) { return testsupport::targetName(info.param); });

}  // namespace
