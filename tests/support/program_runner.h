// Runs a program the way a user does, as a separate process, and collects
// what it produced. The same test can run a program's host executable or its
// image on the instruction-set simulator: the target is a test parameter.
#pragma once

#include <initializer_list>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

enum class Target { Host, Image };
std::string targetName(Target t);
// Test names and messages show a target as Host or Image.
void PrintTo(Target t, std::ostream* os);
// The targets this build makes: Host always, Image when the images and the
// simulator are part of the build.
std::vector<Target> availableTargets();

struct ProgramResult {
    int status = -1;          // exit status
    std::string serial;       // every byte UART1 sent
    std::string errors;       // standard error
    std::string report;       // the --report lines (part of errors)
    std::vector<std::string> warnings;  // "warning:" lines of standard error
    double boardTimeMs = -1;  // from the report
    struct Frame {
        double startUs, endUs;
        int value;
    };
    std::vector<Frame> frames;  // from --serial-log
};

// The command line that runs `program` on `target`, without options: its
// host executable, or vesko-sim run with its image (last word: the file).
std::vector<std::string> programCommand(const std::string& program, Target target);

// Runs `program` (e.g. "Vesko_part0") on `target` with --report,
// --serial-log and `args`; `stdinText` is fed to standard input.
ProgramResult runProgram(const std::string& program, Target target, const std::vector<std::string>& args = {},
                         const std::string& stdinText = "");

// Runs any command line; returns status, standard output and error.
struct CommandResult {
    int status = -1;
    std::string out, err;
};
CommandResult runCommand(const std::vector<std::string>& argv, const std::string& stdinText = "");

// For a child process just forked: `in`, `out` and `err` become its standard
// input, output and error, the descriptors in `closeFds` are closed, and
// `argv` replaces the process (a line on `err` and status 127 if it cannot).
[[noreturn]] void execInChild(const std::vector<std::string>& argv, int in, int out, int err,
                              std::initializer_list<int> closeFds = {});

// A program of the build's list (<build>/programs.txt, which vesko_add_program
// fills): one executable and its image.
struct ListedProgram {
    std::string name;     // Vesko_part0, Vesko_part0_console, ...
    std::string variant;  // board or console
    bool boardOnly = false;
    bool test = false;    // the tests' own (kind "test"), not a user's program
    std::string host;     // host executable
    std::string image;    // .elf, or empty without images
};
// Every program of the build's list, in the order they were declared.
const std::vector<ListedProgram>& programList();
// The names of the user's programs (kind "program"), for the cases of a test.
std::vector<std::string> userPrograms();

// Path of a built program executable, image or tool (a name the list does
// not have: the build's bin/ and image folder).
std::string hostExecutable(const std::string& program);
std::string imagePath(const std::string& program);  // .elf
std::string simulatorPath();
std::string scratchDir();  // a fresh directory per test binary
// A path in the scratch folder for `name` run on `target`, so that a test's
// runs on the two targets keep their files apart: <scratch>/<name>-Host.
std::string scratchPath(const std::string& name, Target target);

// A file's bytes as they stand ("" if it cannot be read).
std::string readFile(const std::string& path);

}  // namespace testsupport
