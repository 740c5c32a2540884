// Attaches a board to firmware built against the model backend: the program
// executables and the tests hold a Session while firmware code runs.
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>

#include "sim/board.h"
#include "sim/clock.h"

namespace sim::host {

// System-clock cycles that one register or coprocessor-0 access costs.
inline constexpr Cycles kCyclesPerAccess = 4;

struct Session {
    Board* board = nullptr;
    std::optional<Cycles> timeLimit;
    // Called when the program reaches its final loop, after the lines have
    // gone idle; may end the process. If it returns, the loop goes on.
    std::function<void()> onHalt;
    // Called once board time reaches timeLimit.
    std::function<void()> onTimeLimit;
    // Read at each register access and idle step (a signal handler sets
    // it): once non-zero, onStop is called; it may end the process.
    const volatile std::sig_atomic_t* stopFlag = nullptr;
    std::function<void()> onStop;
    // The runner's look at the run (pacing, frames, the end a scenario
    // asks for): called at the first register access or idle step at or
    // after board time checkAt, which idle steps and skipped polls do not
    // jump over; it moves checkAt on, or ends the process.
    Cycles checkAt = UINT64_MAX;
    std::function<void()> onCheck;
};

void attach(Session* session);
Session* attached();

// Poll skipping: a loop that reads status registers and nothing else (UxSTA,
// SPIxSTAT) sees the same values until the board's next event, so the reads
// in between are not made: board time jumps to the last of them, in whole
// kCyclesPerAccess steps, and the read that meets the event is made as usual.
// Every board time and output is that of the run without skipping; only the
// program sees fewer reads. On unless VESKO_HOST_NO_SKIP is set to anything
// but 0 when the first register is read; tests may switch it.
void setPollSkipping(bool on);
bool pollSkipping();
// Reads skipped so far.
uint64_t skippedPollReads();

// The firmware's register and coprocessor-0 accesses so far, as the report
// gives them. Reads skipped are not among the reads made: with skipping,
// made + skipped is what the run without it makes.
struct AccessCounts {
    uint64_t readsMade = 0;
    uint64_t readsSkipped = 0;
    uint64_t writes = 0;
};
AccessCounts accessCounts();

// Attaches `board` for the lifetime of the object (tests), and has it keep
// its logs of the serial lines, SPI and pins for the test to read.
class ScopedBoard {
public:
    explicit ScopedBoard(Board& board) : previous_(attached()) {
        board.recordLogs();
        session_.board = &board;
        attach(&session_);
    }
    ~ScopedBoard() { attach(previous_); }
    Session& session() { return session_; }

private:
    Session session_;
    Session* previous_;
};

}  // namespace sim::host
