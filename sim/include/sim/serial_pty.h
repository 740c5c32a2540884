// UART1 on a pseudo-terminal, so that picocom, screen or a script can talk to
// the running program in both directions.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "sim/uart.h"

namespace sim {

class SerialPty {
public:
    SerialPty() = default;
    ~SerialPty();
    SerialPty(const SerialPty&) = delete;
    SerialPty& operator=(const SerialPty&) = delete;

    // Opens the pseudo-terminal (raw mode); on failure a one-line reason.
    std::optional<std::string> open();
    const std::string& path() const { return path_; }

    // The next byte typed, if one is there. With `mayWait` (the board is not
    // sending), after a while without input the call waits a little, so a
    // program waiting for input does not spin the host at full speed.
    Uart::HostInput next(bool mayWait);
    void send(uint8_t byte);
    // Waits until a client has read everything sent, at most `seconds`.
    void drain(double seconds);

private:
    int master_ = -1;
    int slave_ = -1;  // held open so a client may come and go
    std::string path_;
    unsigned idlePolls_ = 0;
    std::chrono::steady_clock::time_point lastSend_{};
};

}  // namespace sim
