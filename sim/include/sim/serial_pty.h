// UART1 on a serial port that a terminal program opens while the firmware
// runs: a pseudo-terminal (picocom, screen, a script) or, in serial_tcp.h, a
// TCP socket (nc). Both directions are raw bytes, as on a serial cable.
//
// What the program sends before a client is there, or faster than it reads,
// waits in a bounded backlog (the oldest bytes dropped and counted past
// kBacklogBytes) and is delivered when it connects. With CR LF on, each bare
// line feed the program sends reaches the client as CR LF, as a terminal
// wants it; logs and --serial-out keep the bytes as sent.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "sim/uart.h"

namespace sim {

class SerialPort {
public:
    static constexpr size_t kBacklogBytes = 64 * 1024;

    SerialPort() = default;
    virtual ~SerialPort() = default;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // What a client opens: the pseudo-terminal's path, or HOST:PORT.
    const std::string& name() const { return name_; }
    void setCrLf(bool on) { crlf_ = on; }

    // The next byte the client typed, if one is there. With `mayWait` (the
    // board is not sending), after a while without input the call waits a
    // little, so a program waiting for input does not spin the host at full
    // speed; `beforeWait` runs first (other output flushed).
    Uart::HostInput next(bool mayWait);
    void send(uint8_t byte);
    // Delivers the backlog and waits until the client has read it, at most
    // `seconds`; with `waitForClient` also while no client is there yet.
    void drain(double seconds, bool waitForClient = true);
    // After the program's end: while a client is there the port stays open,
    // what it types is dropped, until it leaves or `stop` says so. A
    // terminal program (picocom) then ends as its user chooses, not with a
    // read error. Returns at once if no client is there.
    void holdWhileConnected(const std::function<bool()>& stop);

    std::function<void()> beforeWait;
    // A line for the user (a client came, bytes were dropped), on standard error.
    std::function<void(const std::string&)> note;

protected:
    // The client's descriptor, once one is there (noticing or accepting
    // it, without blocking), or -1.
    virtual int client() = 0;
    // The client went away (end of file, a hang-up, a reset).
    virtual void lost() = 0;
    // Bytes written to the client that it has not read yet, if known.
    virtual int unread() { return 0; }
    // Waits up to `millis` for input from the client, or for one to come.
    virtual void waitInput(int fd, int millis);

    std::string name_;

private:
    std::deque<uint8_t> backlog_;
    uint64_t dropped_ = 0;
    bool crlf_ = false;
    bool afterCr_ = false;
    bool connected_ = false;
    unsigned idlePolls_ = 0;
    unsigned unsent_ = 0;  // bytes queued since the backlog was last written out
    std::chrono::steady_clock::time_point lastSend_{}, lastService_{}, lastLook_{};

    void queue(uint8_t byte);
    int service();  // the client's descriptor after writing what it takes, or -1
};

class SerialPty : public SerialPort {
public:
    SerialPty() = default;
    ~SerialPty() override;

    // Opens the pseudo-terminal (raw mode); on failure a one-line reason.
    std::optional<std::string> open();
    const std::string& path() const { return name_; }

protected:
    int client() override;
    void lost() override {}
    int unread() override;
    void waitInput(int fd, int millis) override;

private:
    int master_ = -1;
};

}  // namespace sim
