// Every input file, pointed at something endless, blocking or too large: one
// line on standard error naming the file, status 2, before the run starts,
// within a fixed memory bound, on both targets. The inputs: --serial-in,
// --expect-serial, --expect-panel and the image vesko-sim runs. A FIFO for
// --serial-in is a stream, read as the program receives, like '-'.
#include <gtest/gtest.h>
#include <png.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "program_runner.h"

namespace {

using testsupport::Target;

constexpr long long kMiB = 1 << 20;
// The limits the simulator documents.
constexpr long long kImageLimit = 16 * kMiB, kSerialLimit = 64 * kMiB, kPngLimit = 16 * kMiB;

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VESKO_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VESKO_TEST_ASAN 1
#endif

// argv under a 512 MB address-space limit (setrlimit RLIMIT_AS, by the
// shell's ulimit), so that an input read by its size ends in a failed
// allocation rather than passing slowly. None under AddressSanitizer, which
// reserves terabytes of address space.
std::vector<std::string> withMemoryLimit(std::vector<std::string> argv) {
#ifndef VESKO_TEST_ASAN
    argv.insert(argv.begin(), {"/bin/sh", "-c", "ulimit -v 524288 && exec \"$0\" \"$@\""});
#endif
    return argv;
}

// A file of `size` zero bytes that takes no disk space.
std::string sparseFile(const std::string& name, Target target, long long size) {
    std::string path = testsupport::scratchPath(name, target);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0) << path;
    EXPECT_EQ(::ftruncate(fd, size), 0) << path;
    ::close(fd);
    return path;
}

std::string fifo(const std::string& name, Target target) {
    std::string path = testsupport::scratchPath(name, target);
    ::unlink(path.c_str());
    EXPECT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
    return path;
}

// A PNG of a few dozen bytes declaring 51200 x 12800 RGB pixels (1.9 GB
// decoded): signature and header by libpng, then a token image data chunk.
std::string hugeDeclaredPng(Target target) {
    std::string path = testsupport::scratchPath("huge-declared.png", target);
    FILE* file = std::fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr) << path;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        ADD_FAILURE() << "libpng failed writing " << path;
    } else {
        png_init_io(png, file);
        png_set_IHDR(png, info, 51200, 12800, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        const png_byte idat[] = {0x78, 0x9C, 0x03, 0x00};
        png_write_chunk(png, reinterpret_cast<png_const_bytep>("IDAT"), idat, sizeof idat);
        png_write_chunk(png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
    }
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return path;
}

class BadInput : public ::testing::TestWithParam<Target> {};

TEST_P(BadInput, IsRefusedWithOneLineAndStatus2WithinAMemoryBound) {
    const Target target = GetParam();
    std::vector<std::string> base = testsupport::programCommand("Vesko_part0", target);
    if (::access(base.back().c_str(), R_OK) != 0) GTEST_SKIP() << base.back() << " is not built";
    const std::string atLimit = sparseFile("at-limit", target, kSerialLimit);
    struct Case {
        std::string option;  // "" : the file is the image
        std::string file;
        int status;
        std::string message;  // after the file's name
    } cases[] = {
        {"--serial-in", "/dev/zero", 2, ": not a regular file (a character device)"},
        {"--expect-serial", "/dev/zero", 2, ": not a regular file (a character device)"},
        {"--expect-panel", "/dev/zero", 2, ": not a regular file (a character device)"},
        {"--expect-serial", fifo("expect.fifo", target), 2, ": not a regular file (a FIFO)"},
        {"--expect-panel", fifo("panel.fifo", target), 2, ": not a regular file (a FIFO)"},
        {"--expect-serial", testsupport::scratchDir(), 2, ": not a regular file (a directory)"},
        {"--serial-in", sparseFile("serial-in-over", target, kSerialLimit + 1), 2, ": larger than 67108864 bytes"},
        {"--expect-serial", sparseFile("expect-over", target, kSerialLimit + 1), 2, ": larger than 67108864 bytes"},
        {"--expect-panel", sparseFile("panel-over.png", target, kPngLimit + 1), 2, ": larger than 16777216 bytes"},
        {"--expect-panel", hugeDeclaredPng(target), 2, " is 51200x12800 pixels, not 128x32"},
        // At the limit a file is read: the run goes on and the output differs.
        {"--expect-serial", atLimit, 1, ""},
        {"", "/dev/zero", 2, ": not a regular file (a character device)"},
        {"", fifo("image.fifo", target), 2, ": not a regular file (a FIFO)"},
        {"", testsupport::scratchDir(), 2, ": not a regular file (a directory)"},
        {"", sparseFile("image-over.elf", target, kImageLimit + 1), 2, ": larger than 16777216 bytes"},
        {"", sparseFile("image-at-limit.elf", target, kImageLimit), 2, ": neither an ELF file nor an Intel HEX file"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = base;
        if (c.option.empty()) {
            if (target != Target::Image) continue;
            argv.back() = c.file;
        } else {
            argv.insert(argv.end(), {c.option, c.file});
        }
        SCOPED_TRACE((c.option.empty() ? "the image" : c.option) + " " + c.file);
        auto r = testsupport::runCommand(withMemoryLimit(argv));
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status != 2) continue;
        EXPECT_EQ(r.out, "") << "the run started";
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(c.file + c.message), std::string::npos) << r.err;
    }
}

TEST_P(BadInput, FifoForSerialInIsReadAsAStream) {
    const Target target = GetParam();
    std::vector<std::string> argv = testsupport::programCommand("Vesko_test_answer", target);
    if (::access(argv.back().c_str(), R_OK) != 0) GTEST_SKIP() << argv.back() << " is not built";
    const std::string path = fifo("answer.fifo", target);
    // The writer waits (without blocking) for the program to open its end.
    std::thread writer([path] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int fd = -1;
        while (fd < 0 && std::chrono::steady_clock::now() < deadline) {
            fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (fd < 0) return;
        const char text[] = "Vesko\r";
        EXPECT_EQ(::write(fd, text, sizeof text - 1), static_cast<ssize_t>(sizeof text - 1));
        ::close(fd);
    });
    argv.insert(argv.end(), {"--serial-in", path});
    auto r = testsupport::runCommand(withMemoryLimit(argv));
    writer.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "name? Vesko\nhello, Vesko (5 characters)\n");
}

INSTANTIATE_TEST_SUITE_P(Targets, BadInput, ::testing::ValuesIn(testsupport::availableTargets()),
                         [](const auto& info) { return testsupport::targetName(info.param); });

}  // namespace
