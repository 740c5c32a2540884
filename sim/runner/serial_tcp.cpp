/*
 * Gives SerialPort the descriptor of the current TCP client, or -1 when there is none. Once open()
 * has the socket listening, SerialPort's service() calls client() at each pass, and that is where
 * a connection is accepted. When a read or write shows the client gone, SerialPort calls lost(),
 * after which client() can accept again.
 */
#include "runner/serial_tcp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace sim {

namespace {
bool splitAddress(const std::string& where, std::string& host, int& port) {
    std::string portText = where;
    host = "127.0.0.1";
    if (auto colon = where.rfind(':'); colon != std::string::npos) {
        host = where.substr(0, colon);
        portText = where.substr(colon + 1);
        in_addr a{};
        if (::inet_pton(AF_INET, host.c_str(), &a) != 1) return false;
    }
    if (portText.empty() || portText.size() > 5) return false;
    for (char c : portText) {
        if (c < '0' || c > '9') return false;
    }
    port = std::atoi(portText.c_str());
    return port <= 65535;
}
}  // namespace

bool SerialTcp::validAddress(const std::string& where) {
    std::string host;
    int port = 0;
    return splitAddress(where, host, port);
}

SerialTcp::~SerialTcp() {
    if (client_ >= 0) ::close(client_);
    if (listen_ >= 0) ::close(listen_);
}

std::optional<std::string> SerialTcp::open(const std::string& where) {
    std::string host;
    if (!splitAddress(where, host, port_)) return "--serial-tcp needs PORT or HOST:PORT, got '" + where + "'";
    // Non-blocking, so accept4 in client() returns at once when nobody is connecting.
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listen_ < 0) return std::string("cannot open a socket: ") + std::strerror(errno);
    int one = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port_));
    ::inet_pton(AF_INET, host.c_str(), &a.sin_addr);
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 1) != 0) {
        return "cannot listen on " + host + ":" + std::to_string(port_) + ": " + std::strerror(errno);
    }
    socklen_t len = sizeof a;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    // For port 0 the system has picked one; reading it back puts the real number in port() and the
    // name.
    port_ = ntohs(a.sin_port);
    name_ = host + ":" + std::to_string(port_);
    return std::nullopt;
}

int SerialTcp::client() {
    if (client_ < 0) {
        client_ = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client_ >= 0) {
            int one = 1;
            ::setsockopt(client_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            if (note) note("client connected to " + name_);
        }
    }
    return client_;
}

void SerialTcp::lost() {
    if (client_ >= 0) ::close(client_);
    client_ = -1;
    if (note) note("client left " + name_);
}

// With no client, the listening socket turns readable when a connection arrives. That ends the
// wait early, and the service() that follows in SerialPort::next() accepts it.
void SerialTcp::waitInput(int fd, int millis) {
    // Input from the client, or a client coming.
    pollfd p{fd >= 0 ? fd : listen_, POLLIN, 0};
    ::poll(&p, 1, millis);
}

}  // namespace sim
