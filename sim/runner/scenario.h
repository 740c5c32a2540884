// A scenario: the outside of the board acting and checking in steps, read
// from a YAML file (--scenario). Steps run in order, each at a board time
// or when a condition it waits for comes true:
//   - wait-serial: TEXT     until TEXT has appeared in the serial output since
//                           the previous step ended
//   - write-serial: TEXT    the bytes arrive on UART1 at the line rate from now
//   - set-pin: {pin: RD8, level: 0}   (or "RD8 0"): the outside drives the pin
//   - release-pin: RD8      and lets it go
//   - set-voltage: {pin: AN2, volts: 1.65}   (or "AN2 1.65")
//   - wait-pin: {pin: RF6, level: 1}   until the pin is at that level
//   - expect-serial: TEXT   the serial output so far contains TEXT
//   - expect-panel: FILE.png   the panel picture now matches (as --expect-panel)
//   - delay: 20ms           (us, ms or s)
// A waiting step may have `timeout: 2s` beside it (else it may wait until the
// run's time limit). TEXT takes C escapes (\n, \r, \t, \\, \xHH) when written
// unquoted; in double quotes YAML's own escapes apply; single quotes keep it
// as it is. An expect-panel file is found beside the scenario file.
//
// Everything is driven from the board: bytes as they leave UART1 (the
// runner's transmit hook calls serialByte), pin changes through the ports'
// listeners, delays and timeouts as clock events, actions after a delay
// handed to the board at their exact board time. So a scenario does the same
// on the host build and on the image, and gives the same bytes every run.
// Nothing of the serial output is kept: each text is watched as bytes pass.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/clock.h"
#include "sim/text_watch.h"

namespace sim {

class Board;
class Panel;

class Scenario {
public:
    enum class Kind { WaitSerial, WriteSerial, SetPin, ReleasePin, SetVoltage, WaitPin, ExpectSerial, ExpectPanel, Delay };
    struct Step {
        Kind kind;
        std::string source;  // the step as the file has it, one line: "wait-serial: \"> \""
        int line = 0;        // in the file, from 1
        std::string text;    // serial text (escapes applied), or the PNG's path
        char port = 0;       // pins: 'B' … 'G'
        int pin = 0;
        int level = 0;
        std::string pinName;
        int channel = 0;  // set-voltage: ANn
        double volts = 0;
        Cycles duration = 0;             // delay
        std::optional<Cycles> timeout;   // waiting steps
        std::vector<uint8_t> picture;    // expect-panel: 128 x 32, 1 for lit
    };
    enum class Outcome { NotReached, Passed, Failed };
    struct Result {
        Outcome outcome = Outcome::NotReached;
        Cycles time = 0;     // board time it passed or failed
        std::string reason;  // why it failed
    };

    // Reads and checks `path` (bounded); on failure one line naming the file,
    // and the line of the step where there is one.
    static std::optional<std::string> load(const std::string& path, Scenario& out);
    // The same from text (tests); `dir` is where expect-panel files are found.
    static std::optional<std::string> parse(const std::string& text, const std::string& name, const std::string& dir,
                                            Scenario& out);

    const std::vector<Step>& steps() const { return steps_; }
    const std::vector<Result>& results() const { return results_; }
    bool writesSerial() const;
    // A write-serial step is still to come: the program may still receive.
    bool mayWriteSerial() const;

    // Starts the first step now (board time 0 before the program runs).
    // `onEnd` is called once, as the last step passes or a step fails.
    void start(Board& board, Panel& panel, std::function<void()> onEnd);
    // A byte that has left UART1 (at its stop bit's end).
    void serialByte(uint8_t byte);

    bool running() const { return started_ && !finished(); }
    bool passed() const { return done_; }
    bool failed() const { return failed_.has_value(); }
    bool finished() const { return passed() || failed(); }
    // The step under way is waiting for a condition (not for a time to come).
    bool waiting() const { return waiting_; }
    // The board time of the next step already scheduled, if the scenario
    // waits for a time to come.
    std::optional<Cycles> scheduledAt() const;
    // The run ends while the scenario still runs: the step under way fails
    // with `reason`, at the board time now.
    void failNow(const std::string& reason);
    // The failure as one line: "step 3 (wait-serial: \"x\") failed at 1.000000 s board time: timed out after 1 s".
    std::string failureLine() const;
    // Per step: number, source, outcome and board time, as a JSON array.
    std::string resultsJson() const;

private:
    std::vector<Step> steps_;
    std::vector<Result> results_;
    std::vector<TextWatch> expectWatches_;  // one per expect-serial step, fed from the start
    std::vector<size_t> expectWatchOf_;     // step index -> its watch
    std::unique_ptr<TextWatch> waitWatch_;  // wait-serial's, from its start
    Board* board_ = nullptr;
    Panel* panel_ = nullptr;
    std::function<void()> onEnd_;
    bool started_ = false;
    bool done_ = false;  // every step passed
    size_t index_ = 0;
    Cycles cursor_ = 0;      // when the step under way starts
    Cycles serialFree_ = 0;  // when UART1's receive line is free of the scenario's frames
    bool waiting_ = false;
    Clock::EventId resumeEvent_ = 0, timeoutEvent_ = 0;
    bool resumeScheduled_ = false;
    std::optional<size_t> failed_;

    void advance();
    void resumeAt(Cycles at);
    void pass(Cycles at);
    void fail(Cycles at, const std::string& reason);
    void beginWait();
    void pinChanged(char port, int pin, bool level, Cycles at);
};

}  // namespace sim
