/*
 * Runs a command as a child process with pipes on its three standard streams and turns what comes
 * back into a result. runProgram() builds the argument list for a host executable or an image,
 * hands it to runCommand(), then parses standard error and the serial log. Paths come from the
 * build's program list, read once per process, with the build folders as the fallback. Logs and
 * test files share one scratch directory that lasts as long as the process.
 */
#include "program_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <poll.h>
#include <sstream>
#include <stdexcept>

namespace testsupport {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string targetName(Target t) { return t == Target::Host ? "Host" : "Image"; }

void PrintTo(Target t, std::ostream* os) { *os << targetName(t); }

const std::vector<ListedProgram>& programList() {
    // Filled on the first call. If the lambda throws, the static stays uninitialised and the next
    // call tries again.
    static const std::vector<ListedProgram> list = [] {
        std::vector<ListedProgram> programs;
        std::ifstream in(VESKO_PROGRAM_LIST);
        if (!in) throw std::runtime_error("cannot read the program list " VESKO_PROGRAM_LIST);
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            std::vector<std::string> fields;
            std::istringstream cells(line);
            for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
            if (fields.size() != 6) throw std::runtime_error("bad line in " VESKO_PROGRAM_LIST ": " + line);
            // A '-' stands for a program without an image and becomes "", which availableTargets()
            // tests for. An empty last cell would not do in the file: getline drops it and the
            // line would count five fields.
            programs.push_back({fields[0], fields[1], fields[2] == "yes", fields[3] == "test", fields[4],
                                fields[5] == "-" ? "" : fields[5]});
        }
        return programs;
    }();
    return list;
}

std::vector<std::string> userPrograms() {
    std::vector<std::string> names;
    for (const auto& p : programList()) {
        if (!p.test) names.push_back(p.name);
    }
    return names;
}

namespace {
const ListedProgram* listed(const std::string& program) {
    for (const auto& p : programList()) {
        if (p.name == program) return &p;
    }
    return nullptr;
}
}  // namespace

std::string hostExecutable(const std::string& program) {
    if (const ListedProgram* p = listed(program)) return p->host;
    return std::string(VESKO_BIN_DIR) + "/" + program;
}

std::string imagePath(const std::string& program) {
    if (const ListedProgram* p = listed(program)) return p->image;
#ifdef VESKO_IMAGE_DIR
    // Not a program of the list: the tests' own images (the bench kernels) are beside them.
    std::string test = std::string(VESKO_IMAGE_TEST_DIR) + "/" + program + ".elf";
    // The temporary stream only asks whether the file opens. A test image found here wins over one
    // of the same name in the image folder.
    if (std::ifstream(test)) return test;
    return std::string(VESKO_IMAGE_DIR) + "/" + program + ".elf";
#else
    return "";
#endif
}

std::string simulatorPath() {
#ifdef VESKO_SIMULATOR
    return VESKO_SIMULATOR;
#else
    return "";
#endif
}

std::vector<Target> availableTargets() {
    // By what the build makes, not by what exists yet: a test for the images
    // that finds them missing must fail, not vanish from the list.
    std::vector<Target> t{Target::Host};
    if (!simulatorPath().empty() && !imagePath("Vesko_part0").empty()) t.push_back(Target::Image);
    return t;
}

namespace {
// The test process's scratch directory, made on first use and removed with
// everything in it when the process ends: every test is a process of its
// own, and some 380 of a run of the suite make one (90 MB in all).
struct ScratchDirectory {
    std::string path;
    ScratchDirectory() {
        // mkdtemp writes the final name into this array, so it must be writable.
        char tmpl[] = "/tmp/vesko-test-XXXXXX";
        char* d = ::mkdtemp(tmpl);
        if (d == nullptr) throw std::runtime_error("mkdtemp failed");
        path = d;
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
};
}  // namespace

std::string scratchDir() {
    // The destructor of this static runs on a normal exit. A forked child leaves by exec or _exit,
    // so it does not delete its parent's directory.
    static const ScratchDirectory dir;
    return dir.path;
}

std::string scratchPath(const std::string& name, Target target) {
    return scratchDir() + "/" + name + "-" + targetName(target);
}

void execInChild(const std::vector<std::string>& argv, int in, int out, int err, std::initializer_list<int> closeFds) {
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    for (int fd : closeFds) {
        // Descriptors 0 to 2 are the child's new standard streams by now and must stay open.
        if (fd > 2) ::close(fd);
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (!argv.empty()) ::execv(args[0], args.data());
    // Reached only when execv failed or there was nothing to run. stderr is already the caller's
    // descriptor, so the reason lands in the captured errors.
    std::fprintf(stderr, "cannot run %s: %s\n", argv.empty() ? "(nothing)" : args[0], std::strerror(errno));
    ::_exit(127);
}

CommandResult runCommand(const std::vector<std::string>& argv, const std::string& stdinText) {
    int in[2], out[2], err[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = ::fork();
    // The child closes both ends of all three pipes after duplicating its own. If it kept in[1],
    // it would never see the end of its input.
    if (pid == 0) execInChild(argv, in[0], out[1], err[1], {in[0], in[1], out[0], out[1], err[0], err[1]});
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    ::signal(SIGPIPE, SIG_IGN);
    size_t written = 0;
    // Never block on the child's standard input: a child that answers as it
    // reads could otherwise fill its output pipe while we wait to write.
    ::fcntl(in[1], F_SETFL, ::fcntl(in[1], F_GETFL) | O_NONBLOCK);
    if (stdinText.empty()) {
        ::close(in[1]);
        in[1] = -1;
    }
    CommandResult r;
    bool outOpen = true, errOpen = true;
    // Runs until both outputs reach end of file, not until the child exits, so text still in the
    // pipes is collected.
    while (outOpen || errOpen) {
        pollfd fds[3];
        int n = 0;
        if (outOpen) fds[n++] = {out[0], POLLIN, 0};
        if (errOpen) fds[n++] = {err[0], POLLIN, 0};
        if (in[1] >= 0) fds[n++] = {in[1], POLLOUT, 0};
        if (::poll(fds, n, -1) < 0) break;
        for (int i = 0; i < n; ++i) {
            // A hang-up or an error sets revents too, and the read or write below then finds it
            // out.
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == in[1]) {
                ssize_t w = ::write(in[1], stdinText.data() + written, stdinText.size() - written);
                if (w > 0) written += static_cast<size_t>(w);
                // A full pipe (EAGAIN) leaves the rest for a later round. Any other error, such as
                // a child that closed its input, ends the feeding; SIGPIPE is ignored above so
                // that this arrives as an error. Closing the pipe gives the child its end of
                // input.
                if ((w < 0 && errno != EAGAIN) || written == stdinText.size()) {
                    ::close(in[1]);
                    in[1] = -1;
                }
                continue;
            }
            char buf[4096];
            ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
            if (got <= 0) {
                if (fds[i].fd == out[0]) outOpen = false;
                else errOpen = false;
                continue;
            }
            (fds[i].fd == out[0] ? r.out : r.err).append(buf, static_cast<size_t>(got));
        }
    }
    if (in[1] >= 0) ::close(in[1]);
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by SIGKILL (9) gives 137, as in a shell.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

std::vector<std::string> programCommand(const std::string& program, Target target) {
    if (target == Target::Host) return {hostExecutable(program)};
    return {simulatorPath(), "run", imagePath(program)};
}

ProgramResult runProgram(const std::string& program, Target target, const std::vector<std::string>& args,
                         const std::string& stdinText) {
    // Numbers the runs within this process, so that each run has a log of its own in the shared
    // scratch directory.
    static int counter = 0;
    std::string log = scratchDir() + "/serial-" + std::to_string(++counter) + ".log";
    std::vector<std::string> argv = programCommand(program, target);
    argv.insert(argv.end(), {"--report", "--serial-log", log});
    argv.insert(argv.end(), args.begin(), args.end());
    CommandResult c = runCommand(argv, stdinText);
    ProgramResult r;
    r.status = c.status;
    r.serial = c.out;
    r.errors = c.err;
    std::istringstream lines(c.err);
    std::string line;
    while (std::getline(lines, line)) {
        // The colon keeps the summary line "warnings:" out of this list.
        if (line.rfind("warning:", 0) == 0) r.warnings.push_back(line);
        if (line.rfind("board time:", 0) == 0) {
            // atof skips leading blanks and stops after the number, so a unit behind it does no
            // harm. Without such a line the time stays -1.
            r.boardTimeMs = std::atof(line.c_str() + std::strlen("board time:"));
        }
        if (line.rfind("board time:", 0) == 0 || line.rfind("serial bytes sent:", 0) == 0 ||
            line.rfind("warnings:", 0) == 0 || line.rfind("instructions", 0) == 0 || line.rfind("cycles", 0) == 0 ||
            line.rfind("register reads:", 0) == 0) {
            r.report += line + "\n";
        }
    }
    std::istringstream frames(readFile(log));
    ProgramResult::Frame f{};
    std::string hex;
    // A frame is three words: start, end and a hexadecimal value, so 48 becomes 72. A missing log
    // reads as "" and leaves no frames.
    while (frames >> f.startUs >> f.endUs >> hex) {
        f.value = static_cast<int>(std::strtol(hex.c_str(), nullptr, 16));
        r.frames.push_back(f);
    }
    return r;
}

}  // namespace testsupport
