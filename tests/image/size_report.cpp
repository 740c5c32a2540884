// Size report of the chip images: program flash, boot flash, static RAM and
// the deepest stack of each, against the chip's capacity and the size each
// program is meant to stay within.
//
//   vesko-image-size-report [--objdump PATH] [IMAGE.elf...]
//
// Without images: every program image of the build's list (programs.txt).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "image_analysis.h"
#include "program_runner.h"

namespace {

// Program-flash budgets of the deliverables, in bytes (0: none set).
unsigned budgetOf(const std::string& name) {
    // Matching by prefix gives a console variant the same budget as its plain image. A name that
    // fits none of the three, such as Vesko_part1, gets 0.
    if (name.rfind("Vesko_part0", 0) == 0) return 4096;
    if (name.rfind("Vesko_part3", 0) == 0) return 8192;
    if (name.rfind("Vesko_part2", 0) == 0) return 16384;
    return 0;
}

void usage(FILE* to) {
    std::fprintf(to,
                 "usage: vesko-image-size-report [--objdump PATH] [IMAGE.elf...]\n"
                 "Prints the flash and RAM use of each image and its deepest stack\n"
                 "(without images: of every program the build lists in programs.txt).\n");
}

}  // namespace

// Exits with 0 after a full report or --help, and with 2 for a bad option, an empty image list or
// an image that could not be analysed. Going over budget or having an unbounded stack only marks
// the row and leaves the status alone.
int main(int argc, char** argv) {
    std::string objdump = VESKO_LLVM_OBJDUMP;
    std::vector<std::string> images;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            usage(stdout);
            return 0;
        }
        if (a == "--objdump") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "vesko-image-size-report: --objdump needs a path\n");
                return 2;
            }
            // Steps over the path, so that the loop doesn't take it for an image.
            objdump = argv[++i];
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "vesko-image-size-report: unknown option %s\n", a.c_str());
            return 2;
        } else {
            images.push_back(a);
        }
    }
    if (images.empty()) {
        // The images of the user's programs, from the build's list.
        for (const std::string& name : testsupport::userPrograms()) {
            std::string image = testsupport::imagePath(name);
            // Listed programs for which imagePath gives an empty string are left out without a
            // message.
            if (!image.empty()) images.push_back(image);
        }
    }
    if (images.empty()) {
        std::fprintf(stderr, "vesko-image-size-report: no image given and none in the build's list (try --help)\n");
        return 2;
    }
    std::printf("Images built with clang -Os (MIPS32r2, soft-float). Bytes used of the chip's\n"
                "program flash (128 KB), boot flash (12 KB) and RAM (16 KB).\n\n");
    std::printf("%-22s %14s %8s %10s %8s %10s %9s\n", "image", "program flash", "budget", "boot flash", "RAM data",
                "max stack", "RAM free");
    int status = 0;
    for (const std::string& path : images) {
        // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is
        // kept. "out/Vesko_part1.elf" becomes "Vesko_part1" after the next line.
        std::string name = path.substr(path.find_last_of('/') + 1);
        name = name.substr(0, name.rfind(".elf"));
        try {
            imagecheck::Elf elf = imagecheck::readElf(path);
            imagecheck::Sizes sizes = imagecheck::sizesOf(elf);
            auto dis = testsupport::runCommand({objdump, "-d", "--no-show-raw-insn", path});
            if (dis.status != 0) {
                std::fprintf(stderr, "vesko-image-size-report: %s failed on %s\n", objdump.c_str(), path.c_str());
                // A failing disassembler ends the report at once, whereas an exception below costs
                // only the one image.
                return 2;
            }
            imagecheck::StackEstimate stack = imagecheck::estimateStack(dis.out, imagecheck::startupCallees(elf));
            unsigned budget = budgetOf(name);
            char budgetText[32] = "-";
            if (budget) {
                // An image of exactly its budget is not marked. With 5000 bytes against 4096 the
                // column reads "4096!".
                std::snprintf(budgetText, sizeof budgetText, "%u%s", budget, sizes.programFlash > budget ? "!" : "");
            }
            // Subtracts in signed arithmetic so that an overfull RAM shows as negative: 16384 -
            // 12000 - 6000 gives -1616, where unsigned values would wrap to a huge number.
            long freeRam = long(imagecheck::kRamSize) - long(sizes.ramStatic) - long(stack.deepest);
            std::printf("%-22s %14u %8s %10u %8u %10u%s %9ld\n", name.c_str(), sizes.programFlash, budgetText,
                        sizes.bootFlash, sizes.ramStatic, stack.deepest, stack.problems.empty() ? " " : "?", freeRam);
            // Problems are listed under the row because they qualify its stack figure, which may
            // then be too low.
            for (const std::string& p : stack.problems) std::printf("    stack estimate: %s\n", p.c_str());
            std::string chain;
            for (const std::string& f : stack.path) chain += (chain.empty() ? "" : " > ") + f;
            std::printf("    deepest call chain: %s\n", chain.c_str());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "vesko-image-size-report: %s\n", e.what());
            // Remembers the failure for the exit status while the remaining images are still
            // reported.
            status = 2;
        }
    }
    std::printf("\n'!' marks an image over its budget; '?' a stack estimate the call graph could not bound.\n");
    return status;
}
