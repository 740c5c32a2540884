// --web PORT: a live view of the running board in a browser, served on
// 127.0.0.1 only. The page (web/, built into the program) shows the panel as
// its frames come, the serial console, the port pins and the analog inputs,
// and board time; from it one types into UART1, drives or lets go a pin, and
// sets ANn's voltage.
//
// Two threads meet here. The server's threads (cpp-httplib) only queue
// commands and read snapshots, each under the view's mutex; the program's
// thread applies the commands and publishes the snapshots where the run
// returns to its loop (Run::loopPoint: between the image's slices, at the
// host build's check points), frames through the run's frame listeners,
// serial output byte by byte as it leaves. The board is never touched from
// a server thread.
//
// Events reach the page as Server-Sent Events on /events: "frame" (the
// picture, 128 x 32 bits row by row in hex), "state" (board time, pins,
// voltages: JSON, at most kStatesPerSecond a wall second), "serial" (output
// bytes in hex) and "end". Commands are POSTs: /serial (the body's bytes,
// to UART1 at the line rate), /pin?name=RD6&level=0|1|z, /voltage?channel=N&volts=V.
//
// Bounded: at most kMaxQueuedInput typed bytes wait for the line, the last
// kSerialKept output bytes are kept for the page (a page that falls further
// behind is told how many it missed), at most kMaxCommands pin and voltage
// commands wait, request bodies are limited to kMaxBody bytes.
// Leaves out: more than one board, authentication (loopback only), the
// other UART, peripherals' registers.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sim/clock.h"
#include "sim/uart.h"

namespace httplib {
class Server;
struct Response;
}

namespace sim {

class Board;

class WebView {
public:
    static constexpr int kStatesPerSecond = 30;
    static constexpr size_t kMaxQueuedInput = 4096;
    static constexpr size_t kSerialKept = 64 * 1024;
    static constexpr size_t kMaxCommands = 1024;
    static constexpr size_t kMaxBody = 4096;

    WebView();
    ~WebView();
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    // Starts serving on 127.0.0.1:`port` (0: a free port). `consoleInput`
    // says whether typed bytes may go to UART1 (no other source feeds it).
    std::optional<std::string> open(int port, bool consoleInput, const std::string& programName);
    int port() const { return port_; }

    // The program's thread.
    void frame(const std::vector<uint8_t>& picture);
    void serialByte(uint8_t byte);
    // Applies the queued commands to `board` and publishes its state (at
    // most kStatesPerSecond a wall second unless `force`).
    void atLoopPoint(Board& board, bool force = false);
    // UART1's host source: the next typed byte, or nothing yet.
    Uart::HostInput nextInput();
    // The last state, an "end" event to the pages, and the server stopped.
    void close(Board& board);

    // Figures for the report.
    uint64_t commandsApplied() const { return commandsApplied_; }

private:
    struct Command {
        enum Kind { Drive, Release, Voltage } kind;
        std::string pin;
        bool level = false;
        int channel = 0;
        double volts = 0;
    };

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = -1;
    bool consoleInput_ = false;
    std::string programName_;

    // Shared with the server's threads, under mutex_.
    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t version_ = 0;  // moves on at every change the pages see
    std::string frameHex_;
    uint64_t frameVersion_ = 0;
    std::string stateJson_;
    uint64_t stateVersion_ = 0;
    std::deque<uint8_t> serialKept_;
    uint64_t serialTotal_ = 0;  // bytes sent in all; serialKept_ holds the last ones
    std::deque<uint8_t> input_;
    std::vector<Command> commands_;
    std::atomic<bool> commandsWaiting_{false};  // commands_ is not empty (read without the lock)
    bool ended_ = false;

    // The program's thread only.
    std::chrono::steady_clock::time_point lastState_{};
    bool statePublished_ = false;
    bool showNext_ = false;
    std::vector<Command> applying_;
    uint64_t commandsApplied_ = 0;

    void route();
    // Appends `command` to the commands the program's thread applies, or
    // answers 503 when kMaxCommands already wait; answers the request either way.
    void queue(Command command, httplib::Response& res);
    std::string stateOf(Board& board) const;
};

}  // namespace sim
