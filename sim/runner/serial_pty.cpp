#include "sim/serial_pty.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace sim {

SerialPty::~SerialPty() {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
}

std::optional<std::string> SerialPty::open() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        return std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
    }
    const char* name = ::ptsname(master_);
    if (name == nullptr) return std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
    path_ = name;
    slave_ = ::open(name, O_RDWR | O_NOCTTY);
    if (slave_ < 0) return "cannot open " + path_ + ": " + std::strerror(errno);
    // Raw: bytes pass both ways unchanged, as on a serial cable; the
    // program itself echoes and turns a carriage return into a line feed.
    termios t{};
    if (::tcgetattr(slave_, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(slave_, TCSANOW, &t);
    }
    int flags = ::fcntl(master_, F_GETFL);
    ::fcntl(master_, F_SETFL, flags | O_NONBLOCK);
    return std::nullopt;
}

Uart::HostInput SerialPty::next(bool mayWait) {
    // After many empty polls while idle, wait up to 2 ms for input.
    if (!mayWait) idlePolls_ = 0;
    int timeout = idlePolls_ > 20000 ? 2 : 0;
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, timeout) > 0 && (p.revents & POLLIN)) {
        uint8_t b;
        if (::read(master_, &b, 1) == 1) {
            idlePolls_ = 0;
            return {Uart::HostInput::Byte, b};
        }
    }
    ++idlePolls_;
    return {Uart::HostInput::NotYet};
}

void SerialPty::send(uint8_t byte) {
    // A client that is not reading must not stop the board: the byte is
    // dropped if the terminal's buffer is full.
    ssize_t r;
    do {
        r = ::write(master_, &byte, 1);
    } while (r < 0 && errno == EINTR);
    lastSend_ = std::chrono::steady_clock::now();
}

}  // namespace sim

namespace sim {

void SerialPty::drain(double seconds) {
    // The kernel hands bytes from the master to the terminal's input queue
    // a little later: an empty queue right after a write does not yet mean
    // the client has read everything.
    auto sinceSend = [this] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - lastSend_).count();
    };
    for (int waited = 0; waited < seconds * 1000; waited += 10) {
        int pending = 0;
        if (::ioctl(slave_, FIONREAD, &pending) != 0) return;
        if (pending == 0 && sinceSend() >= 0.05) return;
        ::usleep(10000);
    }
}

}  // namespace sim
