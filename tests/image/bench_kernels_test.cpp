// The benchmark kernels (bench/, the fast size of make bench): the chip image
// on vesko-sim, on either engine, prints the same checksum line as the same
// machine code built as a Linux program prints under qemu-mipsel.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <tuple>

#include "program_runner.h"

class BenchKernel : public ::testing::TestWithParam<std::tuple<std::string, std::string>> {};

TEST_P(BenchKernel, ImagePrintsTheChecksumQemuMipselPrints) {
#if defined(VESKO_QEMU_MIPSEL) && defined(VESKO_BENCH_IMAGE_DIR) && defined(VESKO_BENCH_LINUX_DIR)
    const auto [kernel, engine] = GetParam();
    const std::string image = std::string(VESKO_BENCH_IMAGE_DIR) + "/Vesko_bench_" + kernel + ".elf";
    const std::string program = std::string(VESKO_BENCH_LINUX_DIR) + "/vesko_bench_" + kernel + "_linux.elf";
    ASSERT_TRUE(std::ifstream(image)) << image << " not built";
    ASSERT_TRUE(std::ifstream(program)) << program << " not built";
    auto qemu = testsupport::runCommand({VESKO_QEMU_MIPSEL, "-cpu", "4KEm", program});
    ASSERT_EQ(qemu.status, 0) << qemu.err;
    ASSERT_EQ(qemu.out.size(), 20u) << qemu.out;
    EXPECT_EQ(qemu.out.rfind("checksum 0x", 0), 0u) << qemu.out;
    auto sim = testsupport::runCommand(
        {testsupport::simulatorPath(), "run", image, "--engine", engine, "--time-limit", "100"});
    ASSERT_EQ(sim.status, 0) << sim.err;
    EXPECT_EQ(sim.out, qemu.out);
#else
    GTEST_SKIP() << "qemu-mipsel not found (Debian package qemu-user) or no image build";
#endif
}

INSTANTIATE_TEST_SUITE_P(Kernels, BenchKernel,
                         ::testing::Combine(::testing::Values(std::string("softfloat"), std::string("integer")),
                                            ::testing::Values(std::string("translate"), std::string("interpret"))),
                         [](const auto& info) {
                             return std::get<0>(info.param) + "_" + std::get<1>(info.param);
                         });
