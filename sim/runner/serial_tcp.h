// UART1 on a TCP port, as raw bytes both ways (QEMU's -serial
// tcp::PORT,server): one client at a time; a client that leaves lets the next
// one in. What the program sent before a client came waits for it, bounded
// (serial_pty.h). Binds 127.0.0.1 unless an address is given.
#pragma once

#include <optional>
#include <string>

#include "sim/serial_pty.h"

namespace sim {

class SerialTcp : public SerialPort {
public:
    SerialTcp() = default;
    ~SerialTcp() override;

    // `where` is PORT (on 127.0.0.1) or HOST:PORT, a numeric IPv4 address;
    // port 0 picks a free one. Listens at once; on failure a one-line reason.
    std::optional<std::string> open(const std::string& where);
    int port() const { return port_; }

    // PORT or HOST:PORT as --serial-tcp takes it; false if malformed.
    static bool validAddress(const std::string& where);

protected:
    int client() override;
    void lost() override;
    void waitInput(int fd, int millis) override;

private:
    int listen_ = -1;
    int client_ = -1;
    int port_ = 0;
};

}  // namespace sim
