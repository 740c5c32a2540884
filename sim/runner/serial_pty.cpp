#include "sim/serial_pty.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace sim {

namespace {
// The backlog is written out once this much waits, or this long after the
// last write, or when the program waits for input: not a system call per byte.
constexpr unsigned kWriteBatch = 256;
constexpr auto kWriteDelay = std::chrono::milliseconds(2);
constexpr auto kLookInterval = std::chrono::microseconds(200);
}  // namespace

void SerialPort::queue(uint8_t byte) {
    if (backlog_.size() >= kBacklogBytes) {
        backlog_.pop_front();
        ++dropped_;
    }
    backlog_.push_back(byte);
    ++unsent_;
}

void SerialPort::send(uint8_t byte) {
    if (crlf_ && byte == '\n' && !afterCr_) queue('\r');
    afterCr_ = byte == '\r';
    queue(byte);
    auto now = std::chrono::steady_clock::now();
    if (unsent_ >= kWriteBatch || now - lastService_ >= kWriteDelay) service();
}

int SerialPort::service() {
    lastService_ = std::chrono::steady_clock::now();
    int fd = client();
    if (fd < 0) {
        connected_ = false;
        return -1;
    }
    if (!connected_) {
        connected_ = true;
        if (dropped_ > 0 && note) {
            note(std::to_string(dropped_) + " bytes sent before " + name_ +
                 " was read were dropped; the last " + std::to_string(backlog_.size()) + " follow");
        }
        dropped_ = 0;
    }
    unsent_ = 0;
    while (!backlog_.empty()) {
        uint8_t chunk[4096];
        size_t n = std::min(backlog_.size(), sizeof chunk);
        std::copy_n(backlog_.begin(), n, chunk);
        ssize_t w = ::write(fd, chunk, n);
        if (w > 0) {
            backlog_.erase(backlog_.begin(), backlog_.begin() + w);
            lastSend_ = lastService_;
        } else if (w < 0 && errno == EINTR) {
            continue;
        } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;  // a client that is not reading: the rest waits, bounded
        } else {
            lost();
            connected_ = false;
            return -1;
        }
    }
    return fd;
}

void SerialPort::waitInput(int fd, int millis) {
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, millis);
}

Uart::HostInput SerialPort::next(bool mayWait) {
    // The program asks at each read of the UART's status, millions of times
    // a second: the client is looked at every kLookInterval of wall time,
    // and after many empty polls while idle each look waits up to 2 ms.
    if (!mayWait) idlePolls_ = 0;
    bool waiting = ++idlePolls_ > 20000;
    auto now = std::chrono::steady_clock::now();
    if (!waiting && now - lastLook_ < kLookInterval) return {Uart::HostInput::NotYet};
    lastLook_ = now;
    if (waiting && beforeWait) beforeWait();
    int fd = service();
    if (waiting) {
        waitInput(fd, 2);
        fd = service();
    }
    if (fd >= 0) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0) {
            uint8_t b;
            ssize_t n = ::read(fd, &b, 1);
            if (n == 1) {
                idlePolls_ = 0;
                lastLook_ = {};  // the next byte may follow at once
                return {Uart::HostInput::Byte, b};
            }
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                lost();
                connected_ = false;
            }
        }
    }
    return {Uart::HostInput::NotYet};
}

void SerialPort::drain(double seconds, bool waitForClient) {
    // The kernel hands bytes to the client a little later: an empty queue
    // right after a write does not yet mean the client has read everything.
    auto since = [](std::chrono::steady_clock::time_point t) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
    };
    for (int waited = 0; waited < seconds * 1000; waited += 10) {
        int fd = service();
        if (fd < 0 && !waitForClient) return;
        if (fd >= 0 && backlog_.empty() && unread() == 0 && since(lastSend_) >= 0.05) return;
        if (fd < 0 && backlog_.empty()) return;  // nothing for a client that may come
        ::usleep(10000);
    }
}

void SerialPort::holdWhileConnected(const std::function<bool()>& stop) {
    int fd = service();
    if (fd < 0) return;
    if (note) note("the program has ended; " + name_ + " stays open until the terminal leaves it (or Ctrl-C)");
    for (; fd >= 0 && !stop(); fd = service()) {
        waitInput(fd, 20);
        uint8_t buf[256];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            lost();
            return;
        }
    }
}

SerialPty::~SerialPty() {
    if (master_ >= 0) ::close(master_);
}

std::optional<std::string> SerialPty::open() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        return std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
    }
    const char* name = ::ptsname(master_);
    if (name == nullptr) return std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
    name_ = name;
    // Raw: bytes pass both ways unchanged, as on a serial cable; the
    // program itself echoes and turns a carriage return into a line feed.
    // The settings stay with the terminal while the master is open. Once
    // opened and closed here, the master reports a hang-up for as long as
    // no client has the terminal open: what is sent meanwhile waits in the
    // backlog (a terminal program flushes what it finds queued on opening).
    int slave = ::open(name, O_RDWR | O_NOCTTY);
    if (slave < 0) return "cannot open " + name_ + ": " + std::strerror(errno);
    termios t{};
    if (::tcgetattr(slave, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(slave, TCSANOW, &t);
    }
    ::close(slave);
    int flags = ::fcntl(master_, F_GETFL);
    ::fcntl(master_, F_SETFL, flags | O_NONBLOCK);
    return std::nullopt;
}

int SerialPty::client() {
    pollfd p{master_, 0, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & POLLHUP)) return -1;
    return master_;
}

int SerialPty::unread() {
    // What waits in the terminal's input queue, seen from its side: a
    // descriptor of our own opened for the look only.
    int slave = ::open(name_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (slave < 0) return 0;
    int pending = 0;
    if (::ioctl(slave, FIONREAD, &pending) != 0) pending = 0;
    ::close(slave);
    return pending;
}

void SerialPty::waitInput(int fd, int millis) {
    // No client: the master reports a hang-up at once, so poll cannot wait.
    if (fd < 0) {
        ::usleep(static_cast<useconds_t>(millis) * 1000);
        return;
    }
    SerialPort::waitInput(fd, millis);
}

}  // namespace sim
