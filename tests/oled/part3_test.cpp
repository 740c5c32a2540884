// Vesko_part3 as a user runs it: the panel picture it leaves, written as a
// PNG and as text, against a reference picture computed from the font table.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

#include "greeting_picture.h"
#include "program_runner.h"

namespace {

using testsupport::Target;

// The error string doubles as the success flag: it stays empty when the read worked. Callers must
// check it before indexing rgb, which is empty if the header could not be read.
struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    std::string error;
};

// Uses libpng's two-step simplified API. The first call reads the header and fills in the size,
// the second decodes into a buffer the caller has sized from it.
Image readPng(const std::string& path) {
    Image img;
    png_image im{};
    // libpng checks the version field at the start of the read and refuses a structure that leaves
    // it zero.
    im.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&im, path.c_str())) {
        img.error = im.message;
        return img;
    }
    // The format has to be chosen between the two calls, because PNG_IMAGE_SIZE depends on it. At
    // three bytes per pixel a 128 by 32 picture needs 12288 bytes.
    im.format = PNG_FORMAT_RGB;
    img.width = static_cast<int>(im.width);
    img.height = static_cast<int>(im.height);
    img.rgb.resize(PNG_IMAGE_SIZE(im));
    // A row stride of 0 means tightly packed rows, which the (y * width + x) * 3 indexing in the
    // tests relies on.
    if (!png_image_finish_read(&im, nullptr, img.rgb.data(), 0, nullptr)) img.error = im.message;
    return img;
}

std::vector<uint8_t> referencePicture() { return testsupport::greetingPicture(); }

class Part3 : public ::testing::TestWithParam<Target> {
protected:
    std::string path(const std::string& name) {
        return testsupport::scratchPath(name, GetParam()) + ".png";
    }
};

TEST_P(Part3, ShowsTheGreetingInTheTopLineAndNothingElse) {
    std::string png = path("part3-scale1");
    auto r = testsupport::runProgram("Vesko_part3", GetParam(), {"--panel", png, "--panel-scale", "1"});
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.serial, "") << "nothing on the serial console";
    EXPECT_TRUE(r.warnings.empty()) << testing::PrintToString(r.warnings);

    Image img = readPng(png);
    // These three checks are fatal because the loops below index rgb with fixed dimensions and
    // would run past a smaller buffer.
    ASSERT_EQ(img.error, "");
    ASSERT_EQ(img.width, 128);
    ASSERT_EQ(img.height, 32);
    const std::vector<uint8_t> want = referencePicture();
    int litCount = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 128; ++x) {
            const uint8_t* px = &img.rgb[static_cast<size_t>((y * 128 + x) * 3)];
            bool black = px[0] == 0 && px[1] == 0 && px[2] == 0;
            // Lit means an average channel value above 128. A grey of 100,100,100 sums to 300, is
            // neither black nor over 384, and so fails the next assertion.
            bool lit = px[0] + px[1] + px[2] > 3 * 128;
            ASSERT_TRUE(black || lit) << "pixel " << x << "," << y << " is neither lit nor dark";
            EXPECT_EQ(lit, want[static_cast<size_t>(y * 128 + x)] != 0) << "pixel " << x << "," << y;
            litCount += lit;
            // Pages 1 to 3 and the columns right of the text stay dark.
            if (y >= 8 || x >= 77) ASSERT_FALSE(lit) << x << "," << y;
        }
    }
    // Guards against a hollow pass: an all-dark picture would agree with an all-dark reference.
    EXPECT_GT(litCount, 100);
}

TEST_P(Part3, ScaledPictureAndTextShowTheSamePixels) {
    std::string png = path("part3-scale4");
    auto r = testsupport::runProgram("Vesko_part3", GetParam(), {"--panel", png, "--panel-text"});
    ASSERT_EQ(r.status, 0) << r.errors;
    Image img = readPng(png);
    ASSERT_EQ(img.error, "");
    ASSERT_EQ(img.width, 512);
    ASSERT_EQ(img.height, 128);
    const std::vector<uint8_t> want = referencePicture();
    // Without --panel-scale each panel pixel becomes a 4 by 4 block, so dividing by 4 maps back:
    // picture pixel 511,127 belongs to panel pixel 127,31. Only the red channel is compared.
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 512; ++x)
            ASSERT_EQ(img.rgb[static_cast<size_t>((y * 512 + x) * 3)] != 0, want[static_cast<size_t>((y / 4) * 128 + x / 4)] != 0)
                << x << "," << y;

    // The text picture: a frame around 16 lines of half blocks.
    std::string text;
    text += "\xE2\x94\x8C";
    for (int x = 0; x < 128; ++x) text += "\xE2\x94\x80";
    text += "\xE2\x94\x90\n";
    for (int y = 0; y < 32; y += 2) {
        text += "\xE2\x94\x82";
        for (int x = 0; x < 128; ++x) {
            bool top = want[static_cast<size_t>(y * 128 + x)], bottom = want[static_cast<size_t>((y + 1) * 128 + x)];
            // One character stands for two pixels stacked vertically, hence the row step of 2. The
            // four cases are both lit, upper only, lower only and neither.
            text += top && bottom ? "\xE2\x96\x88" : top ? "\xE2\x96\x80" : bottom ? "\xE2\x96\x84" : " ";
        }
        text += "\xE2\x94\x82\n";
    }
    EXPECT_NE(r.errors.find(text), std::string::npos) << r.errors;
}

TEST_P(Part3, UnwritablePictureIsOneLineAndStatus2) {
    auto r = testsupport::runProgram("Vesko_part3", GetParam(), {"--panel", "/nonexistent-dir/panel.png"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.errors.find("cannot write /nonexistent-dir/panel.png"), std::string::npos) << r.errors;
}

INSTANTIATE_TEST_SUITE_P(Targets, Part3, ::testing::ValuesIn(testsupport::availableTargets()),
                         [](const auto& info) { return testsupport::targetName(info.param); });

}  // namespace
