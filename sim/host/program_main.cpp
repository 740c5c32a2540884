// main() of every program executable: the firmware's own main runs on the
// board model, and what UART1 sends appears on the host as it leaves the line.
// A crash of the firmware (a null or wild pointer: SIGSEGV, SIGBUS, SIGILL,
// SIGFPE) ends the run as a fault does on the image, status 4, with what the
// line sent written out and a report of the signal and address.
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host_interrupts.h"
#include "sim/host_session.h"
#include "sim/run.h"
#include "sim/stop_signals.h"

// The firmware's main, renamed when it is compiled for the host.
int vesko_program_main();

namespace {

sim::Run* crashRun = nullptr;
char crashName[64];

// Async-signal-safe pieces of the report: write(2) of fixed text and hex.
void put(const char* text) {
    size_t n = std::strlen(text);
    while (n > 0) {
        ssize_t w = ::write(STDERR_FILENO, text, n);
        if (w <= 0) return;
        text += w;
        n -= static_cast<size_t>(w);
    }
}
void putHex(uintptr_t v) {
    char buf[2 + 2 * sizeof v + 1];
    buf[0] = '0';
    buf[1] = 'x';
    for (size_t i = 0; i < 2 * sizeof v; ++i) buf[2 + i] = "0123456789abcdef"[(v >> (4 * (2 * sizeof v - 1 - i))) & 15u];
    buf[sizeof buf - 1] = '\0';
    put(buf);
}

void onCrash(int signal, siginfo_t* info, void* context) {
    if (crashRun != nullptr) crashRun->flushSerialFromSignalHandler();
    sim::restoreTerminal();
    put(crashName);
    put(": fault: ");
    put(signal == SIGSEGV  ? "SIGSEGV (invalid memory access)"
        : signal == SIGBUS ? "SIGBUS (bus error)"
        : signal == SIGILL ? "SIGILL (illegal instruction)"
                           : "SIGFPE (arithmetic exception)");
    if (signal == SIGSEGV || signal == SIGBUS) {
        const char* kind = "access";
#if defined(__x86_64__)
        // The page fault's error code: bit 1 set for a write.
        const auto* uc = static_cast<const ucontext_t*>(context);
        kind = (uc->uc_mcontext.gregs[REG_ERR] & 2) != 0 ? "write" : "read";
#else
        (void)context;
#endif
        put(": ");
        put(kind);
        put(" at address ");
    } else {
        (void)context;
        put(" at ");
    }
    putHex(reinterpret_cast<uintptr_t>(info->si_addr));
    put(" in the host build of the program\n");
    ::_exit(sim::kExitFault);
}

// On a stack of its own, so that a stack overflow is reported too.
void catchCrashes(sim::Run& run, const std::string& name) {
    static char stack[64 * 1024];
    stack_t alt{};
    alt.ss_sp = stack;
    alt.ss_size = sizeof stack;
    ::sigaltstack(&alt, nullptr);
    crashRun = &run;
    std::snprintf(crashName, sizeof crashName, "%s", name.c_str());
    struct sigaction action {};
    action.sa_sigaction = onCrash;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    for (int s : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) ::sigaction(s, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    std::string name = argv[0];
    if (auto slash = name.rfind('/'); slash != std::string::npos) name = name.substr(slash + 1);

    sim::RunOptions options;
    sim::ParseResult parsed = sim::parseRunOptions(argc, argv, options);
    if (parsed.kind == sim::ParseResult::Help) {
        std::printf("usage: %s [options]\nRuns the firmware program on the board model.\n\n%s%s", name.c_str(),
                    sim::runOptionsHelp().c_str(), sim::exitStatusHelp(sim::kHostProgram).c_str());
        return 0;
    }
    if (parsed.kind == sim::ParseResult::Version) {
        std::printf("%s", sim::versionText(name).c_str());
        return 0;
    }
    if (parsed.kind == sim::ParseResult::Error) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), parsed.error.c_str());
        return sim::kExitUsage;
    }

    static sim::Run run(name, options);
    if (auto error = run.open()) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), error->c_str());
        return sim::kExitUsage;
    }
    catchCrashes(run, name);
    static sim::host::Session session;
    session.board = &run.board();
    session.timeLimit = run.timeLimit();
    session.onHalt = [] { std::exit(run.finish(sim::kExitHalted)); };
    session.onTimeLimit = [] { std::exit(run.finish(sim::kExitTimeLimit)); };
    // Ctrl-C, SIGTERM: the run ends at the next register access, as at a time limit.
    session.stopFlag = &sim::stopSignalNumber;
    session.onStop = [] { std::exit(run.finish(sim::Run::stopStatus())); };
    // An interrupt on a vector without a handler: the images end in their
    // fault path, and so does the host build.
    sim::host::setFaultHandler([](const std::string& what) {
        run.setFault(what);
        std::exit(run.finish(sim::kExitFault));
    });
    // A --fail-text text on the line ends the run there.
    run.onFailText = [] { std::exit(run.finish(sim::kExitMismatch)); };
    // Pacing, frames and a scenario's end where the run returns to its loop.
    session.checkAt = run.nextLoopPoint();
    session.onCheck = [] {
        if (auto status = run.loopPoint()) std::exit(run.finish(*status));
        session.checkAt = run.nextLoopPoint();
    };
    run.onLoopPointMoved = [] { session.checkAt = run.nextLoopPoint(); };
    // What the firmware touched; the reads skipped are those a run with
    // VESKO_HOST_NO_SKIP=1 makes on top.
    run.reporters.push_back([](sim::Run&) {
        const sim::host::AccessCounts c = sim::host::accessCounts();
        return "register reads: " + std::to_string(c.readsMade) + " made, " + std::to_string(c.readsSkipped) +
               " skipped; register writes: " + std::to_string(c.writes);
    });
    run.reportFigures = [] {
        const sim::host::AccessCounts c = sim::host::accessCounts();
        return std::vector<std::pair<std::string, uint64_t>>{
            {"register_reads", c.readsMade}, {"skipped_register_reads", c.readsSkipped}, {"register_writes", c.writes}};
    };
    sim::host::attach(&session);

    vesko_program_main();
    // A main that returns ends the program as its final loop would.
    return run.finish(sim::kExitHalted);
}
