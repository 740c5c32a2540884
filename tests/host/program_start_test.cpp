// What a program executable loads when it starts: only the C library (and a
// sanitizer's runtime). The web view's server, its TLS and compression
// libraries, the shared C++ runtime, libpng and zlib would each cost every
// short run more than its own work; the web view comes as a module of its
// own that only --web loads, and it must find in the program every board
// model symbol it calls.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "program_runner.h"

namespace {

// The NEEDED entries of an ELF file's dynamic section (readelf -d).
std::vector<std::string> neededLibraries(const std::string& file) {
    testsupport::CommandResult r = testsupport::runCommand({"/usr/bin/readelf", "-d", "--wide", file});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> needed;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("(NEEDED)") == std::string::npos) continue;
        const size_t open = line.find('['), close = line.find(']');
        if (open != std::string::npos && close > open) needed.push_back(line.substr(open + 1, close - open - 1));
    }
    return needed;
}

bool startupLibrary(const std::string& name) {
    static const std::set<std::string> kLibraries = {"libc.so.6", "libm.so.6", "ld-linux-x86-64.so.2"};
    return kLibraries.count(name) != 0 || name.rfind("libasan.so", 0) == 0 || name.rfind("libubsan.so", 0) == 0;
}

TEST(ProgramStart, EveryProgramOfTheBuildLoadsNoSharedLibraryButTheCLibrary) {
    ASSERT_FALSE(testsupport::programList().empty());
    for (const testsupport::ListedProgram& p : testsupport::programList()) {
        SCOPED_TRACE(p.name);
        if (!std::ifstream(p.host)) continue;  // not built (a build of some targets only)
        const std::vector<std::string> needed = neededLibraries(p.host);
        EXPECT_FALSE(needed.empty());  // a dynamic executable: the web view's module needs its C library
        for (const std::string& library : needed) EXPECT_TRUE(startupLibrary(library)) << library;
    }
}

TEST(ProgramStart, TheWebViewsModuleLoadsIntoAProgramAndServes) {
    // Port 0: a free one. The run halts at once and the view closes with it.
    testsupport::CommandResult r =
        testsupport::runCommand({testsupport::hostExecutable("Vesko_part0"), "--web", "0"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Hello World\n");
    EXPECT_NE(r.err.find("web view on http://127.0.0.1:"), std::string::npos) << r.err;
}

}  // namespace
