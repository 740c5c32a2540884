// --serial-in from a stream (standard input, a FIFO, a terminal), read byte
// by byte as UART1's receiver takes them and never ahead, so the program
// answers each line before the next is typed. With nothing there the board
// goes on (the program can print, blink, answer); a program that waits has
// the host wait with it, a little at a time, its output flushed first.
//
// Standard input on a terminal is put in raw mode while the run lasts (the
// program echoes; output processing stays on, so line feeds still start a
// line) and restored at the end, on a signal and on a crash. Ctrl-C, Ctrl-Z
// and the rest then reach the program as bytes; the console's own keys start
// with Ctrl-A, as in QEMU: Ctrl-A x ends the run (as Ctrl-C would, status
// 130), Ctrl-A Ctrl-A sends one Ctrl-A, Ctrl-A h lists them.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "sim/uart.h"

namespace sim {

class SerialStream {
public:
    SerialStream() = default;
    ~SerialStream();
    SerialStream(const SerialStream&) = delete;
    SerialStream& operator=(const SerialStream&) = delete;

    // "-" is standard input; else a FIFO or terminal opened by path. On
    // failure a one-line reason.
    std::optional<std::string> open(const std::string& path);
    bool terminal() const { return terminal_; }

    Uart::HostInput next(bool mayWait);
    // Puts a terminal back as it was (also done by the destructor and at exit).
    void restore();

    std::function<void()> beforeWait;
    std::function<void(const std::string&)> note;

    static constexpr unsigned char kEscape = 0x01;  // Ctrl-A

private:
    int fd_ = -1;
    bool ownFd_ = false;
    bool terminal_ = false;
    bool rawSet_ = false;
    bool escaped_ = false;  // the last byte was Ctrl-A
    unsigned idlePolls_ = 0;
    std::chrono::steady_clock::time_point lastLook_{};
};

}  // namespace sim
