// A scripted gdb-multiarch session against an image on the simulator, as a
// user debugs: break at OledUpdate in Vesko_part3, read the frame buffer,
// step, and continue to the halt.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>

#include "background_process.h"
#include "program_runner.h"

namespace {

bool haveFile(const std::string& p) { return !p.empty() && ::access(p.c_str(), R_OK) == 0; }

TEST(GdbSession, BreakReadStepAndContinueToTheHalt) {
    const std::string gdb = "/usr/bin/gdb-multiarch";
    const std::string image = testsupport::imagePath("Vesko_part3");
    if (!haveFile(gdb) || !haveFile(image) || !haveFile(testsupport::simulatorPath())) {
        GTEST_SKIP() << "needs gdb-multiarch, the images and the simulator";
    }
    testsupport::BackgroundProcess sim;
    std::string port = sim.start({testsupport::simulatorPath(), "run", image, "--gdb", "0", "--gdb-wait"},
                                 "listening on 127\\.0\\.0\\.1:([0-9]+)");
    ASSERT_FALSE(port.empty()) << sim.errText;
    // "break OledUpdate", not "break *OledUpdate": gdb sign-extends the
    // core's KSEG addresses but not a function's value taken as an address,
    // so a breakpoint placed by "*function" never matches the stop.
    auto r = testsupport::runCommand({gdb, "-nx", "-batch", "-ex", "set architecture mips:isa32r2", "-ex",
                                      "set confirm off", "-ex", "file " + image, "-ex",
                                      "target remote 127.0.0.1:" + port, "-ex",
                                      "break OledUpdate", "-ex", "continue", "-ex", "x/6xb (char*)&rgbOledBmp", "-ex",
                                      "stepi", "-ex", "delete", "-ex", "continue"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // Stopped at the breakpoint, in OledUpdate. The panel set-up's own call
    // is inlined into OledInit, so the first stop is main's call, after the
    // greeting has been drawn.
    std::smatch hit;
    ASSERT_TRUE(std::regex_search(r.out, hit, std::regex("Breakpoint 1(\\.[0-9]+)?, 0x([0-9a-f]+) in OledUpdate")))
        << r.out << r.err;
    // The frame buffer holds the first glyph, 'H', by then.
    EXPECT_NE(r.out.find("0x7f\t0x08\t0x08\t0x08\t0x7f\t0x00"), std::string::npos) << r.out;
    // One step moves on: past the prologue, OledUpdate's next instruction
    // may be its tail call, which a step takes together with its delay slot.
    std::smatch stepped;
    std::string after = hit.suffix();
    ASSERT_TRUE(std::regex_search(after, stepped, std::regex("\\n0x([0-9a-f]+) in "))) << r.out;
    EXPECT_NE(stepped[1].str(), hit[2].str()) << r.out;
    // Continue runs to the program's halt, which ends the run.
    EXPECT_NE(r.out.find("exited normally"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(sim.wait(), 0) << sim.errText;
}

}  // namespace
