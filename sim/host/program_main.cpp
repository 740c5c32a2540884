// main() of every program executable: the firmware's own main runs on the
// board model, and what UART1 sends appears on the host as it leaves the line.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host_interrupts.h"
#include "sim/host_session.h"
#include "sim/run.h"

// The firmware's main, renamed when it is compiled for the host.
int vesko_program_main();

int main(int argc, char** argv) {
    std::string name = argv[0];
    if (auto slash = name.rfind('/'); slash != std::string::npos) name = name.substr(slash + 1);

    sim::RunOptions options;
    sim::ParseResult parsed = sim::parseRunOptions(argc, argv, options);
    if (parsed.kind == sim::ParseResult::Help) {
        std::printf("usage: %s [options]\nRuns the firmware program on the board model.\n\n%s", name.c_str(),
                    sim::runOptionsHelp().c_str());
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
    static sim::host::Session session;
    session.board = &run.board();
    session.timeLimit = run.timeLimit();
    session.onHalt = [] { std::exit(run.finish(sim::kExitHalted)); };
    session.onTimeLimit = [] { std::exit(run.finish(sim::kExitTimeLimit)); };
    // An interrupt on a vector without a handler: the images end in their
    // fault path, and so does the host build.
    sim::host::setFaultHandler([name](const std::string& what) {
        std::fprintf(stderr, "%s: fault: %s\n", name.c_str(), what.c_str());
        std::exit(run.finish(sim::kExitFault));
    });
    sim::host::attach(&session);

    vesko_program_main();
    // A main that returns ends the program as its final loop would.
    return run.finish(sim::kExitHalted);
}
