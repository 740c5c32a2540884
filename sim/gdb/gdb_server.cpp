#include "sim/gdb_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace sim {

namespace {

constexpr size_t kMaxPacket = 4096;

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string hexByte(uint8_t b) {
    static const char* const kHex = "0123456789abcdef";
    return {kHex[b >> 4], kHex[b & 15]};
}

// Registers go over the wire in the target's byte order (little-endian).
std::string hexWord(uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += hexByte(static_cast<uint8_t>(v >> (8 * i)));
    return s;
}

bool parseHex(const std::string& s, size_t& pos, uint64_t& out, size_t maxDigits = 16) {
    size_t start = pos;
    out = 0;
    while (pos < s.size() && hexDigit(s[pos]) >= 0 && pos - start < maxDigits) {
        out = (out << 4) | static_cast<uint64_t>(hexDigit(s[pos]));
        ++pos;
    }
    return pos > start;
}

bool parseWordLE(const std::string& s, size_t pos, uint32_t& out) {
    if (pos + 8 > s.size()) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
        int hi = hexDigit(s[pos + 2 * i]), lo = hexDigit(s[pos + 2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        out |= static_cast<uint32_t>(hi * 16 + lo) << (8 * i);
    }
    return true;
}

}  // namespace

GdbServer::~GdbServer() {
    if (clientFd_ >= 0) ::close(clientFd_);
    if (listenFd_ >= 0) ::close(listenFd_);
}

void GdbServer::note(const std::string& message) {
    if (log) {
        log(message);
    } else {
        std::fprintf(stderr, "%s\n", message.c_str());
    }
}

std::optional<std::string> GdbServer::listen(int port) {
    if (port < 0 || port > 65535) return "debugger port " + std::to_string(port) + " is not a port number";
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) return std::string("cannot open a socket: ") + std::strerror(errno);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // loopback only
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        return "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
    }
    if (::listen(listenFd_, 1) != 0) return std::string("cannot listen: ") + std::strerror(errno);
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    return std::nullopt;
}

bool GdbServer::clientWaiting() const {
    if (listenFd_ < 0) return false;
    pollfd p{listenFd_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

bool GdbServer::acceptClient() {
    for (;;) {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // Bound to loopback already; check the peer all the same.
        if (peer.sin_family != AF_INET || (ntohl(peer.sin_addr.s_addr) >> 24) != 127) {
            note("gdb: refused a connection that is not from loopback");
            ::close(fd);
            continue;
        }
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        clientFd_ = fd;
        noAck_ = false;
        pending_.clear();
        note("gdb: debugger connected");
        return true;
    }
}

std::optional<std::string> GdbServer::readPacket() {
    for (;;) {
        // Parse what has arrived: skip acks and stray bytes up to '$'.
        size_t dollar = pending_.find('$');
        if (dollar != std::string::npos) {
            size_t hash = pending_.find('#', dollar);
            if (hash != std::string::npos && hash + 2 < pending_.size()) {
                std::string payload = pending_.substr(dollar + 1, hash - dollar - 1);
                int hi = hexDigit(pending_[hash + 1]), lo = hexDigit(pending_[hash + 2]);
                pending_.erase(0, hash + 3);
                unsigned sum = 0;
                for (char c : payload) sum += static_cast<uint8_t>(c);
                bool ok = hi >= 0 && lo >= 0 && static_cast<unsigned>(hi * 16 + lo) == (sum & 0xFF);
                if (!noAck_) {
                    const char* ack = ok ? "+" : "-";
                    if (::send(clientFd_, ack, 1, MSG_NOSIGNAL) != 1) return std::nullopt;
                }
                if (!ok) continue;  // the client sends it again
                return payload;
            }
            if (pending_.size() - dollar > kMaxPacket + 4) {
                pending_.clear();  // an endless packet: drop it
            }
        } else {
            pending_.clear();
        }
        char buf[1024];
        ssize_t n = ::recv(clientFd_, buf, sizeof buf, 0);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return std::nullopt;
        }
        pending_.append(buf, static_cast<size_t>(n));
    }
}

bool GdbServer::sendPacket(const std::string& payload) {
    unsigned sum = 0;
    for (char c : payload) sum += static_cast<uint8_t>(c);
    std::string out = "$" + payload + "#" + hexByte(static_cast<uint8_t>(sum));
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (::send(clientFd_, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) return false;
        if (noAck_) return true;
        // Wait for the acknowledgement.
        for (;;) {
            if (!pending_.empty()) {
                char c = pending_[0];
                if (c == '+') {
                    pending_.erase(0, 1);
                    return true;
                }
                if (c == '-') {
                    pending_.erase(0, 1);
                    break;  // send again
                }
                if (c == '$') return true;  // a new packet: take the ack as lost
                pending_.erase(0, 1);
                continue;
            }
            char buf[256];
            ssize_t n = ::recv(clientFd_, buf, sizeof buf, 0);
            if (n <= 0) return false;
            pending_.append(buf, static_cast<size_t>(n));
        }
    }
    return true;
}

bool GdbServer::clientInterrupted() {
    pollfd p{clientFd_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    char buf[256];
    ssize_t n = ::recv(clientFd_, buf, sizeof buf, 0);
    if (n <= 0) return true;  // gone: stop and let serve() notice
    for (ssize_t i = 0; i < n; ++i) {
        if (buf[i] == 0x03) return true;
    }
    pending_.append(buf, static_cast<size_t>(n));
    return false;
}

std::string GdbServer::stopReply(DebugTarget::Stop stop) const {
    switch (stop) {
        case DebugTarget::Stop::Interrupted: return "S02";  // SIGINT
        case DebugTarget::Stop::Halted:
        case DebugTarget::Stop::Exited: return "W00";
        case DebugTarget::Stop::Breakpoint: return "T05swbreak:;";  // SIGTRAP at a breakpoint
        default: return "S05";  // SIGTRAP
    }
}

std::string GdbServer::handle(const std::string& p, bool& resume, bool& step, bool& finish, End& end) {
    if (p.empty()) return "";
    size_t pos = 1;
    uint64_t a = 0, b = 0;
    switch (p[0]) {
        case '?': return "S05";
        case 'g': {
            std::string s;
            for (int r = 0; r < DebugTarget::kRegisters; ++r) s += hexWord(target_.readRegister(r));
            return s;
        }
        case 'G': {
            if (p.size() < 1 + 8 * DebugTarget::kRegisters) return "E01";
            for (int r = 0; r < DebugTarget::kRegisters; ++r) {
                uint32_t v;
                if (!parseWordLE(p, 1 + 8 * static_cast<size_t>(r), v)) return "E01";
                target_.writeRegister(r, v);
            }
            return "OK";
        }
        case 'p': {
            if (!parseHex(p, pos, a) || pos != p.size()) return "E01";
            if (a < DebugTarget::kRegisters) return hexWord(target_.readRegister(static_cast<int>(a)));
            return "xxxxxxxx";  // a register this core does not have (floating point)
        }
        case 'P': {
            uint32_t v;
            if (!parseHex(p, pos, a) || pos >= p.size() || p[pos] != '=' || !parseWordLE(p, pos + 1, v)) return "E01";
            if (a < DebugTarget::kRegisters) target_.writeRegister(static_cast<int>(a), v);
            return "OK";
        }
        case 'm': {
            if (!parseHex(p, pos, a, 8) || pos >= p.size() || p[pos++] != ',' || !parseHex(p, pos, b, 8) ||
                pos != p.size() || b > kMaxPacket / 2) {
                return "E01";
            }
            std::string s;
            for (uint64_t i = 0; i < b; ++i) {
                uint8_t byte;
                if (!target_.readMemory(static_cast<uint32_t>(a + i), byte)) {
                    return s.empty() ? "E14" : s;
                }
                s += hexByte(byte);
            }
            return s;
        }
        case 'M': {
            if (!parseHex(p, pos, a, 8) || pos >= p.size() || p[pos++] != ',' || !parseHex(p, pos, b, 8) ||
                pos >= p.size() || p[pos++] != ':' || p.size() - pos != 2 * b) {
                return "E01";
            }
            for (uint64_t i = 0; i < b; ++i) {
                int hi = hexDigit(p[pos + 2 * i]), lo = hexDigit(p[pos + 2 * i + 1]);
                if (hi < 0 || lo < 0) return "E01";
                if (!target_.writeMemory(static_cast<uint32_t>(a + i), static_cast<uint8_t>(hi * 16 + lo))) return "E14";
            }
            return "OK";
        }
        case 'c':
        case 's': {
            if (pos < p.size()) {
                uint64_t addr;
                if (!parseHex(p, pos, addr, 8)) return "E01";
                target_.writeRegister(37, static_cast<uint32_t>(addr));
            }
            (p[0] == 'c' ? resume : step) = true;
            return "";
        }
        case 'Z':
        case 'z': {
            // Software breakpoints only (type 0); hardware ones are left to the
            // debugger's fallback.
            if (p.size() < 2 || (p[1] != '0' && p[1] != '1')) return "";
            pos = 2;
            if (pos >= p.size() || p[pos++] != ',' || !parseHex(p, pos, a, 8)) return "E01";
            if (p[0] == 'Z') breakpoints_.insert(static_cast<uint32_t>(a));
            else breakpoints_.erase(static_cast<uint32_t>(a));
            return "OK";
        }
        case 'H': return "OK";
        case 'T': return "OK";
        case 'k':
            finish = true;
            end = End::Killed;
            return "";
        case 'D':
            finish = true;
            end = End::Detached;
            return "OK";
        case 'q':
            if (p.rfind("qSupported", 0) == 0) return "PacketSize=" + std::to_string(kMaxPacket) + ";QStartNoAckMode+;swbreak+";
            if (p == "qAttached") return "1";
            if (p == "qC") return "QC1";
            if (p == "qfThreadInfo") return "m1";
            if (p == "qsThreadInfo") return "l";
            if (p == "qOffsets") return "Text=0;Data=0;Bss=0";
            if (p.rfind("qSymbol", 0) == 0) return "OK";
            return "";
        case 'Q':
            if (p == "QStartNoAckMode") {
                sendPacket("OK");
                noAck_ = true;
                return std::string(1, '\0');  // already answered
            }
            return "";
        case 'v':
            if (p == "vCont?") return "vCont;c;s";
            if (p.rfind("vCont;c", 0) == 0) {
                resume = true;
                return "";
            }
            if (p.rfind("vCont;s", 0) == 0) {
                step = true;
                return "";
            }
            if (p.rfind("vKill", 0) == 0) {
                finish = true;
                end = End::Killed;
                return "OK";
            }
            return "";
        default: return "";
    }
}

GdbServer::End GdbServer::serve() {
    for (;;) {
        if (clientFd_ < 0 && !acceptClient()) return End::Detached;
        std::optional<std::string> packet = readPacket();
        if (!packet) {
            note("gdb: debugger disconnected");
            ::close(clientFd_);
            clientFd_ = -1;
            continue;  // wait for the next one
        }
        bool resume = false, step = false, finish = false;
        End end = End::Detached;
        std::string reply = handle(*packet, resume, step, finish, end);
        if (resume || step) {
            DebugTarget::Stop stop =
                step ? target_.step() : target_.resume(breakpoints_, [this] { return clientInterrupted(); });
            if (!sendPacket(stopReply(stop))) {
                ::close(clientFd_);
                clientFd_ = -1;
            }
            if (stop == DebugTarget::Stop::Halted || stop == DebugTarget::Stop::Exited) {
                if (clientFd_ >= 0) ::close(clientFd_);
                clientFd_ = -1;
                return End::TargetStopped;
            }
            continue;
        }
        if (!(reply.size() == 1 && reply[0] == '\0') && (!finish || end == End::Detached)) {
            if (!sendPacket(reply)) {
                ::close(clientFd_);
                clientFd_ = -1;
            }
        }
        if (finish) {
            if (clientFd_ >= 0) ::close(clientFd_);
            clientFd_ = -1;
            return end;
        }
    }
}

}  // namespace sim
