/*
 * Gives the receiver one byte per call from a descriptor and, on a terminal, takes out the
 * console's own keys first. open() settles the descriptor and raw mode, next() is then polled, and
 * restore() undoes raw mode. The old terminal settings are handed to restoreTerminalAtExit(), so
 * they can be put back even if this object is never destroyed.
 */
#include "runner/serial_stream.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "sim/stop_signals.h"

namespace sim {

SerialStream::~SerialStream() {
    restore();
    if (ownFd_ && fd_ >= 0) ::close(fd_);
}

std::optional<std::string> SerialStream::open(const std::string& path) {
    if (path == "-") {
        fd_ = STDIN_FILENO;
    } else {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd_ < 0) return "cannot read " + path + ": " + std::strerror(errno);
        ownFd_ = true;
    }
    termios saved{};
    if (::isatty(fd_) && ::tcgetattr(fd_, &saved) == 0) {
        terminal_ = true;
        termios t = saved;
        t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
        t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        t.c_cflag = (t.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB)) | CS8;
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        // Handed over before the mode changes, so an exit or a signal right after tcsetattr
        // already finds the old settings to put back.
        restoreTerminalAtExit(fd_, &saved);
        if (::tcsetattr(fd_, TCSANOW, &t) == 0) rawSet_ = true;
    }
    return std::nullopt;
}

void SerialStream::restore() {
    if (rawSet_) {
        rawSet_ = false;
        restoreTerminal();
    }
}

Uart::HostInput SerialStream::next(bool mayWait) {
    // The program asks at each read of the UART's status: the stream is
    // looked at every 200 us of wall time, and after many empty polls while
    // idle each look waits up to 2 ms.
    if (!mayWait) idlePolls_ = 0;
    for (;;) {
        int timeout = 0;
        // Throttled calls count too, and a call with mayWait false starts again from 1. So waiting
        // begins on the 20001st call in a row that may wait and brings no byte.
        if (++idlePolls_ > 20000) {
            if (beforeWait) beforeWait();
            timeout = 2;
        } else {
            auto now = std::chrono::steady_clock::now();
            if (now - lastLook_ < std::chrono::microseconds(200)) return {Uart::HostInput::NotYet};
            lastLook_ = now;
        }
        pollfd p{fd_, POLLIN, 0};
        int ready = ::poll(&p, 1, timeout);
        if (ready <= 0 || stopSignal() != 0) return {Uart::HostInput::NotYet};
        uint8_t b;
        ssize_t n = ::read(fd_, &b, 1);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return {Uart::HostInput::NotYet};
        if (n <= 0) return {Uart::HostInput::End};
        idlePolls_ = 0;
        lastLook_ = {};  // the next byte may follow at once
        if (!terminal_) return {Uart::HostInput::Byte, b};
        if (!escaped_) {
            if (b != kEscape) return {Uart::HostInput::Byte, b};
            escaped_ = true;
            // The key may already be there: lastLook_ was cleared above, so the loop polls at
            // once. If it is not, escaped_ carries over to a later call.
            continue;
        }
        escaped_ = false;
        if (b == kEscape) return {Uart::HostInput::Byte, b};
        if (b == 'x' || b == 'X') {
            requestStop(SIGINT);
            return {Uart::HostInput::NotYet};
        }
        if ((b == 'h' || b == 'H' || b == '?') && note) {
            note("console keys: Ctrl-A x ends the run, Ctrl-A Ctrl-A sends Ctrl-A, Ctrl-A h shows this");
        }
    }
}

}  // namespace sim
