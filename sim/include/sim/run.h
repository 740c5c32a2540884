// One run of a program on the board model, as the command line asked: the
// serial line's host ends, the time limit, and what is written when the
// program stops (serial output flushed, report, panel picture).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/panel.h"
#include "sim/run_options.h"
#include "sim/serial_output.h"
#include "sim/serial_pty.h"
#include "sim/text_watch.h"

namespace sim {
class SerialStream;
class Scenario;
class RealtimePacer;
class PanelLive;
class WebView;
}

namespace sim {

class Run {
public:
    Run(std::string programName, RunOptions options);
    ~Run();

    // Opens the files the options name; on failure a one-line reason. From
    // then on a closed pipe is a write error (EPIPE), not a signal.
    std::optional<std::string> open();

    Board& board() { return board_; }
    // The OLED panel on SPI2 and ports F/G; its picture is written at the end.
    Panel& panel() { return panel_; }
    const RunOptions& options() const { return options_; }
    const std::string& programName() const { return programName_; }
    // The board-time limit: --run-for's time, or --time-limit's if given and
    // shorter; without --run-for the time limit (none for a live terminal
    // unless one was given).
    std::optional<Cycles> timeLimit() const {
        const bool live = options_.serialPty || options_.serialTcp || liveConsole_ || options_.webPort;
        if (options_.runForSeconds) {
            Cycles runFor = cyclesFromSeconds(*options_.runForSeconds);
            if (!options_.timeLimitGiven) return runFor;
            return std::min(runFor, cyclesFromSeconds(options_.timeLimitSeconds));
        }
        if (live && !options_.timeLimitGiven) return std::nullopt;
        return cyclesFromSeconds(options_.timeLimitSeconds);
    }

    // Ends the run with `status` (kExitHalted, kExitTimeLimit, kExitFault, or
    // exitStatusForSignal(n) for a stop signal, stop_signals.h): lets the
    // lines settle after a halt, runs the finishers, prints the report. A
    // time limit reached at --run-for's time is the run's normal end
    // (kExitHalted, the board left as it stands at that time).
    // Returns the process exit status (an output that cannot be written,
    // standard output closed by its reader among them, turns success into
    // kExitUsage; every other output is still written).
    int finish(int status);
    // The status to end with now if a stop signal (or the console's quit
    // key) asked for the end, else 0: where the run returns to its loop.
    static int stopStatus();

    // Of each kind of warning the first few are shown; the rest are counted,
    // and the counts shown at the end (every kind's with --report).
    static constexpr uint64_t kShownWarningsPerKind = 3;

    // Work to do at the end of a run, before the report (panel pictures).
    // A finisher returns an error line or nothing.
    std::vector<std::function<std::optional<std::string>(Run&)>> finishers;
    // The core's Status and Cause for --registers; the host core's unless
    // the image simulator supplies its own.
    std::function<std::pair<uint32_t, uint32_t>()> coreStatusCause;
    // Extra report lines (instruction counts of the image simulator).
    std::vector<std::function<std::string(Run&)>> reporters;
    // The same figures by name, for --report-json.
    std::function<std::vector<std::pair<std::string, uint64_t>>()> reportFigures;

    // Frame listeners: called with the panel and its picture when the
    // picture has changed, where the run returns to its loop, at most
    // kFramesPerSecond times a wall second, and once more at the end if it
    // changed since (--panel-live; a browser view).
    static constexpr int kFramesPerSecond = 30;
    std::vector<std::function<void(const Panel&, const std::vector<uint8_t>& picture)>> frameListeners;

    // Where the run returns to its loop: the image between slices of its
    // run, the host build when board time reaches nextLoopPoint() (its idle
    // steps and skipped polls stop there). Paces board time (--realtime),
    // hands frames to the frame listeners, and gives the status to end the
    // run with now (a scenario passed or failed), if any.
    std::optional<int> loopPoint();
    // The board time of the next loop point wanted: every kLoopPointCycles
    // while pacing or with frame listeners, 0 once the run is to end, else never.
    static constexpr Cycles kLoopPointCycles = kSysClockHz / 1000;
    Cycles nextLoopPoint() const;
    // Called when nextLoopPoint() moves earlier (the run is to end).
    std::function<void()> onLoopPointMoved;
    // Whether a scenario runs (the image then stops its slices often).
    bool hasScenario() const { return scenario_ != nullptr; }

    // The fault that ends the run (finish(kExitFault), or any status: a
    // fault makes it kExitFault unless an output failed): shown after the
    // report and written to --report-json.
    void setFault(std::string report) { fault_ = std::move(report); }
    // Called as the byte completing a --fail-text text leaves the line; the
    // run is to end at once with finish(kExitMismatch). The image simulator
    // looks at failTextSeen() instead, between slices of its run.
    std::function<void()> onFailText;
    bool failTextSeen() const { return failTextSeen_.has_value(); }
    // From a fatal signal's handler (a crash of host-built firmware): the
    // bytes the line has sent, written out; nothing else of the run is.
    void flushSerialFromSignalHandler() { serialOut_.flushFromSignalHandler(); }

private:
    std::optional<std::string> compareSerial() const;
    std::optional<std::string> writeJsonReport(int status, int requested, bool ranFor) const;
    std::vector<TextWatch> expectTexts_, failTexts_;  // --expect-text, --fail-text
    std::optional<std::string> failTextSeen_;
    std::optional<std::string> fault_;
    std::optional<std::string> writeRegisters() const;

    std::string programName_;
    RunOptions options_;
    Board board_;
    Panel panel_{board_};
    SerialOutput serialOut_;  // not open while the terminal takes the output
    void flushSerialOut() { serialOut_.flush(); }
    FILE* serialLog_ = nullptr;  // --serial-log, a line as each frame ends
    // --expect-serial, compared as the bytes leave: the first byte that
    // differs (its index and value), and the first beyond the expected ones.
    std::optional<std::pair<uint64_t, uint8_t>> serialDifference_;
    std::optional<uint8_t> serialExtra_;
    void showWarning(const Warning& w);
    void summarizeWarnings();
    std::unique_ptr<SerialStream> serialIn_;  // --serial-in from a stream
    bool liveConsole_ = false;                // ... on a terminal
    std::vector<uint8_t> inputBytes_;
    std::vector<uint8_t> expectedSerial_;
    std::vector<uint8_t> expectedPanel_;  // --expect-panel, 128 x 32, 1 for lit
    FILE* spiLog_ = nullptr;              // --spi-log, opened up front, written at the end
    std::unique_ptr<SerialPort> port_;  // --serial-pty
    size_t inputPos_ = 0;

    std::unique_ptr<Scenario> scenario_;      // --scenario
    std::unique_ptr<RealtimePacer> pacer_;    // --realtime
    std::unique_ptr<PanelLive> panelLive_;    // --panel-live
    std::unique_ptr<WebView> web_;            // --web
    std::optional<int> endStatus_;            // the run is to end with it at the next loop point
    Cycles lastLoopPoint_ = 0;
    std::vector<uint8_t> lastFrame_;
    bool frameSent_ = false;
    std::chrono::steady_clock::time_point lastFrameCheck_{};
    void requestEnd(int status);
    void sendFrame(bool atEnd);
    void endScenario(int status, bool ranFor);
    // The steps of finish, in order.
    struct Verdict;
    void closeLiveOutputs(int stoppedBy);
    void writeOutputs(Verdict& verdict);
    void checkExpectations(Verdict& verdict);
    void writeLogs(Verdict& verdict);
    void printEnd(int status, int stoppedBy);
};

}  // namespace sim
