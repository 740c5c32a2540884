// The start-up code and the exception vector at work, on the instruction-set
// simulator: test images whose output shows that .data was copied, .bss
// zeroed and the static constructors run before main, that main's return
// halts the core, and that an exception is recorded (Cause, EPC, BadVAddr,
// Status) and halts in __exception_halt.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "image_analysis.h"
#include "program_runner.h"

namespace {

std::string image(const std::string& name) { return std::string(VESKO_IMAGE_DIR) + "/" + name + ".elf"; }
// The tests' own images (start-up and fault probes).
std::string testImage(const std::string& name) { return std::string(VESKO_IMAGE_TEST_DIR) + "/" + name + ".elf"; }

class StartUp : public ::testing::Test {
protected:
    void SetUp() override {
        if (testsupport::simulatorPath().empty() || !std::ifstream(testsupport::simulatorPath()))
            GTEST_SKIP() << "no instruction-set simulator in this build";
    }
};

// Run from the HEX file, which holds flash only: whatever .data holds in RAM
// the start-up code must have copied there.
TEST_F(StartUp, InitialisesRamRunsConstructorsAndHaltsWhenMainReturns) {
    std::string hex = std::string(VESKO_IMAGE_TEST_DIR) + "/Vesko_test_startup.hex";
    auto r = testsupport::runCommand({testsupport::simulatorPath(), "run", hex, "--report"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "data 1234 bss 0 0 ctor 80 1\n");
    EXPECT_NE(r.err.find("exceptions taken: 0"), std::string::npos) << r.err;
}

TEST_F(StartUp, ExceptionIsRecordedAndHalts) {
    // The run traces some 900 instructions; the limit keeps a run that misses
    // the fault and goes on to the time limit from writing gigabytes.
    std::string trace = testsupport::scratchDir() + "/fault.trace";
    auto r = testsupport::runCommand({testsupport::simulatorPath(), "run", testImage("Vesko_test_fault"), "--report",
                                      "--trace", trace, "--trace-limit", "100000"});
    EXPECT_EQ(r.out, "before\n");
    EXPECT_NE(r.err.find("exceptions taken: 1"), std::string::npos) << r.err;

    // The values the vector read from coprocessor 0 and stored in the record.
    std::ifstream in(trace);
    std::string line, last;
    std::map<int, uint32_t> stored;  // CP0 register -> value
    uint32_t faultPc = 0;
    static const std::regex mfc0(R"(^bfc00[0-9a-f]{3}(?: <[^>]*>)?: [0-9a-f]{8}\s+mfc0 k1, \$(\d+), 0\s+; k1=([0-9a-f]+))");
    static const std::regex fault(R"(^([0-9a-f]{8})(?: <[^>]*>)?: .*; exception=4)");
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_search(line, m, mfc0)) stored[std::stoi(m[1])] = uint32_t(std::stoul(m[2], nullptr, 16));
        if (std::regex_search(line, m, fault)) faultPc = uint32_t(std::stoul(m[1], nullptr, 16));
        if (!line.empty()) last = line;
    }
    ASSERT_NE(faultPc, 0u) << "no address error in the trace";
    EXPECT_EQ((stored[13] >> 2) & 0x1F, 4u) << "Cause.ExcCode: address error on load";
    EXPECT_EQ(stored[14], faultPc) << "EPC";
    EXPECT_EQ(stored[8], 0x80000101u) << "BadVAddr";
    // The start-up code cleared BEV: the exception came through EBase + 0x180.
    EXPECT_EQ(stored[12] & 0x00400002u, 0x00000002u) << "Status: EXL set, BEV clear";

    imagecheck::Elf elf = imagecheck::readElf(testImage("Vesko_test_fault"));
    const imagecheck::Symbol* halt = elf.symbol("__exception_halt");
    ASSERT_NE(halt, nullptr);
    char where[16];  // the address, then its symbol or the colon
    std::snprintf(where, sizeof where, "%08x", halt->value);
    EXPECT_EQ(last.rfind(where, 0), 0u) << "run ended at " << last;
}

// The stack estimate of the image checks (a walk over the call graph) is an
// upper bound of what a run really uses: the lowest $sp in a trace of the
// whole run.
class StackUse : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (testsupport::simulatorPath().empty() || !std::ifstream(testsupport::simulatorPath()))
            GTEST_SKIP() << "no instruction-set simulator in this build";
    }
};

TEST_P(StackUse, EstimateBoundsTheDeepestStackOfARun) {
    std::string trace = testsupport::scratchDir() + "/" + GetParam() + ".trace";
    auto r = testsupport::runCommand({testsupport::simulatorPath(), "run", image(GetParam()), "--trace", trace});
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream in(trace);
    std::string line;
    static const std::regex sp(R"( sp=([0-9a-f]{8}))");
    const uint32_t top = imagecheck::kRamVirtual + imagecheck::kRamSize;
    uint32_t lowest = top;
    bool started = false;  // from the first time $sp holds the top of RAM
    std::smatch m;
    while (std::getline(in, line)) {
        if (!std::regex_search(line, m, sp)) continue;
        uint32_t v = uint32_t(std::stoul(m[1], nullptr, 16));
        if (v == top) started = true;
        if (started) lowest = std::min(lowest, v);
    }
    ASSERT_TRUE(started);
    imagecheck::Elf elf = imagecheck::readElf(image(GetParam()));
    auto dis = testsupport::runCommand({VESKO_LLVM_OBJDUMP, "-d", "--no-show-raw-insn", image(GetParam())});
    ASSERT_EQ(dis.status, 0);
    auto estimate = imagecheck::estimateStack(dis.out, imagecheck::startupCallees(elf));
    EXPECT_GE(estimate.deepest, top - lowest) << "estimated " << estimate.deepest << ", used " << top - lowest;
    EXPECT_GT(top - lowest, 0u);
}

INSTANTIATE_TEST_SUITE_P(Deliverables, StackUse,
                         ::testing::Values("Vesko_part0", "Vesko_part0_console", "Vesko_part1",
                                           "Vesko_part1_console", "Vesko_part2", "Vesko_part2_console",
                                           "Vesko_part3"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
