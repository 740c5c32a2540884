/*
 * Lets GDB inspect and drive a DebugTarget through its remote serial protocol, over a loopback TCP
 * socket. A session takes bytes from its link in chunks, cuts checked packets out of them and
 * picks a handler by the first character. The handler returns an Answer: text to send back, if
 * any, and what the session does next, such as resuming the target. While the target runs, the
 * same input is watched for Ctrl-C, and the stop is then reported as the late reply. A failed link
 * sets gone_, which ends the session. The server must listen before it serves, and takes one
 * session at a time.
 */
#include "sim/gdb_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace sim {

namespace {

// Times a packet is sent again when the debugger says it arrived damaged.
constexpr int kSendAttempts = 5;
// Reads taken per look for a Ctrl-C during a run, so that a debugger that
// floods the link cannot keep the core from running.
constexpr int kReadsPerLook = 64;

// Gives -1 for anything but a hex digit; callers test for that before they combine digits.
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
    // Lowest byte first: 0x12345678 becomes "78563412".
    std::string s;
    for (int i = 0; i < 4; ++i) s += hexByte(static_cast<uint8_t>(v >> (8 * i)));
    return s;
}

// The sum of the bytes modulo 256. "OK" is 0x4F + 0x4B = 0x9A, so it travels as "$OK#9a".
uint8_t checksum(std::string_view payload) {
    unsigned sum = 0;
    for (char c : payload) sum += static_cast<uint8_t>(c);
    return static_cast<uint8_t>(sum);
}

// substr stops at the end of the text, so a text shorter than the prefix compares unequal and does
// not throw.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// A hexadecimal number of 1 to 8 digits at `pos`, which moves past it.
bool parseHex(std::string_view s, size_t& pos, uint32_t& out) {
    size_t start = pos;
    out = 0;
    // Eight digits fill the 32 bits. A ninth stays at pos, where the caller's test for a separator
    // or the end of the packet rejects it.
    while (pos < s.size() && hexDigit(s[pos]) >= 0 && pos - start < 8) {
        out = (out << 4) | static_cast<uint32_t>(hexDigit(s[pos]));
        ++pos;
    }
    return pos > start;
}

// Moves pos only when the character matches, so a failed test leaves the position as it was.
bool expect(std::string_view s, size_t& pos, char c) {
    if (pos >= s.size() || s[pos] != c) return false;
    ++pos;
    return true;
}

// "ADDR,LEN" at `pos`.
bool parseRange(std::string_view s, size_t& pos, uint32_t& address, uint32_t& length) {
    // Both numbers are hexadecimal: "80001000,10" is 16 bytes at 0x80001000. The && chain matters,
    // because each step starts where the one before it left pos.
    return parseHex(s, pos, address) && expect(s, pos, ',') && parseHex(s, pos, length);
}

// The reverse of hexWord: "78563412" gives 0x12345678. Here pos is a copy, so a caller that goes
// on behind the word adds the 8 digits itself. After a failure, out may hold part of a value.
bool parseWordLE(std::string_view s, size_t pos, uint32_t& out) {
    if (pos + 8 > s.size()) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
        int hi = hexDigit(s[pos + 2 * i]), lo = hexDigit(s[pos + 2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        out |= static_cast<uint32_t>(hi * 16 + lo) << (8 * i);
    }
    return true;
}

std::string hexNumber(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x", v);
    return buf;
}

// The reply that ends a resumption: S with a signal, T with a signal and a reason, W with an exit
// code. Codes are two hex digits, so only the low 8 bits of the program's exit code reach the
// debugger: 256 shows as 00.
std::string stopReply(DebugTarget& target, DebugTarget::Stop stop) {
    switch (stop) {
        case DebugTarget::Stop::Interrupted: return "S02";  // SIGINT
        case DebugTarget::Stop::Halted: return "W" + hexByte(static_cast<uint8_t>(target.exitCode()));
        case DebugTarget::Stop::Exited: return "W00";
        case DebugTarget::Stop::Breakpoint: return "T05swbreak:;";  // SIGTRAP at a breakpoint
        case DebugTarget::Stop::Watchpoint: {
            DebugTarget::WatchStop w = target.lastWatch();
            // The kinds are numbered like the Z packets that set them: 3 for reads, 4 for any
            // access, otherwise writes. GDB uses the address to find which of its watchpoints was
            // hit.
            const char* kind = w.kind == 3 ? "rwatch" : w.kind == 4 ? "awatch" : "watch";
            return std::string("T05") + kind + ":" + hexNumber(w.address) + ";";
        }
        case DebugTarget::Stop::Fault: return "S" + hexByte(static_cast<uint8_t>(target.faultSignal()));
        case DebugTarget::Stop::TimeLimit: return "S" + hexByte(DebugTarget::kSigXcpu);
        default: return "S05";  // SIGTRAP
    }
}

// The target description: GDB's MIPS features with 32-bit registers, so
// that the PC and the stack pointer are shown as addresses. GDB's MIPS
// support wants the floating-point feature too; the core has none, and
// reads of those registers answer "unavailable".
std::string targetXml() {
    // The regnum values are the numbers that p and P packets carry and the order of g and G. They
    // must agree with DebugTarget's numbering: 37 is the PC here and also in the handlers that
    // resume at an address.
    std::string x =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n<target version=\"1.0\">\n"
        "<architecture>mips:isa32r2</architecture>\n<feature name=\"org.gnu.gdb.mips.cpu\">\n";
    for (int r = 0; r < 32; ++r) {
        const char* type = r == 29 ? "data_ptr" : "int";
        x += "<reg name=\"r" + std::to_string(r) + "\" bitsize=\"32\" regnum=\"" + std::to_string(r) + "\" type=\"" +
             type + "\"/>\n";
    }
    x += "<reg name=\"lo\" bitsize=\"32\" regnum=\"33\"/>\n<reg name=\"hi\" bitsize=\"32\" regnum=\"34\"/>\n"
         "<reg name=\"pc\" bitsize=\"32\" regnum=\"37\" type=\"code_ptr\"/>\n</feature>\n"
         "<feature name=\"org.gnu.gdb.mips.cp0\">\n<reg name=\"status\" bitsize=\"32\" regnum=\"32\"/>\n"
         "<reg name=\"badvaddr\" bitsize=\"32\" regnum=\"35\"/>\n<reg name=\"cause\" bitsize=\"32\" regnum=\"36\"/>\n"
         "</feature>\n<feature name=\"org.gnu.gdb.mips.fpu\">\n";
    // Numbers 38 to 69, directly behind the PC; the two control registers follow as 70 and 71.
    for (int f = 0; f < 32; ++f) {
        x += "<reg name=\"f" + std::to_string(f) + "\" bitsize=\"32\" regnum=\"" + std::to_string(38 + f) +
             "\" type=\"ieee_single\" group=\"float\"/>\n";
    }
    x += "<reg name=\"fcsr\" bitsize=\"32\" regnum=\"70\" group=\"float\"/>\n"
         "<reg name=\"fir\" bitsize=\"32\" regnum=\"71\" group=\"float\"/>\n</feature>\n</target>\n";
    return x;
}

std::string hexText(std::string_view text) {
    std::string s;
    for (char c : text) s += hexByte(static_cast<uint8_t>(c));
    return s;
}

// A connected socket as the session's byte stream; closes it when done.
class SocketLink : public GdbTransport {
public:
    // Takes over the descriptor. Copying is deleted because two copies would close the same
    // descriptor twice.
    explicit SocketLink(int fd) : fd_(fd) {}
    ~SocketLink() override { ::close(fd_); }
    SocketLink(const SocketLink&) = delete;
    SocketLink& operator=(const SocketLink&) = delete;

    size_t receive(char* buffer, size_t size) override {
        for (;;) {
            ssize_t n = ::recv(fd_, buffer, size, 0);
            if (n > 0) return static_cast<size_t>(n);
            if (n < 0 && errno == EINTR) continue;
            return 0;  // closed, or an error (reset): the debugger is gone either way
        }
    }
    // Looks without waiting. A hang-up or an error also sets revents and counts as ready, so the
    // receive that follows finds out that the debugger is gone.
    bool ready() override {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0 && p.revents != 0;
    }
    bool send(std::string_view bytes) override {
        while (!bytes.empty()) {
            // send may take only part of the bytes, so the loop goes on with the rest.
            // MSG_NOSIGNAL turns a write to a closed connection into an error return, where
            // SIGPIPE would by default end the whole process.
            ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }

private:
    int fd_;
};

}  // namespace

// ---- The session: bytes in, bytes out ----

bool GdbSession::fill() {
    // Overwrites the buffer, so it may be called only once all bytes in it are used (inputAt_ ==
    // inputEnd_). The min keeps inputEnd_ inside the buffer whatever count the transport returns.
    if (gone_) return false;
    size_t n = std::min(link_.receive(input_, kChunk), kChunk);
    if (n == 0) {
        gone_ = true;
        return false;
    }
    inputAt_ = 0;
    inputEnd_ = n;
    return true;
}

std::optional<char> GdbSession::next() {
    if (inputAt_ == inputEnd_ && !fill()) return std::nullopt;
    return input_[inputAt_++];
}

// Returns the payload of the next intact packet, without the $ and the checksum, or nullopt when
// the link ends. Damaged and oversized packets are dealt with here and never reach dispatch.
// Escapes in binary data are left in place, as the checksum covers the escaped form.
std::optional<std::string> GdbSession::readPacket() {
    for (;;) {
        // Between packets, acks, a Ctrl-C while stopped and stray bytes mean nothing.
        std::optional<char> c;
        do {
            if (!(c = next())) return std::nullopt;
        } while (*c != '$');
        std::string payload;
        unsigned sum = 0;
        bool tooLong = false;
        for (;;) {
            if (!(c = next())) return std::nullopt;
            if (*c == '#') break;
            // GDB escapes a $ inside binary data, so a bare one can only start a packet.
            if (*c == '$') {  // the packet was cut short and another begins
                payload.clear();
                sum = 0;
                tooLong = false;
                continue;
            }
            sum += static_cast<uint8_t>(*c);
            if (payload.size() < kPacketSize) {
                payload += *c;
            } else {
                tooLong = true;  // counted into the checksum, not kept
            }
        }
        std::optional<char> hi = next();
        std::optional<char> lo = hi ? next() : std::nullopt;
        if (!lo) return std::nullopt;
        // Both digits are tested first, since a -1 from hexDigit would spoil the sum. Only the low
        // 8 bits of sum count, as in checksum.
        bool intact = hexDigit(*hi) >= 0 && hexDigit(*lo) >= 0 &&
                      static_cast<unsigned>(hexDigit(*hi) * 16 + hexDigit(*lo)) == (sum & 0xFF);
        if (!noAck_ && !sendRaw(intact ? "+" : "-")) return std::nullopt;
        if (!intact) continue;  // the debugger sends it again
        // Set by the first intact packet; serve uses it to tell a debugger from a connection that
        // never said anything.
        spoke_ = true;
        if (tooLong) {
            if (!reply("E01")) return std::nullopt;
            continue;
        }
        return payload;
    }
}

// Once a send fails, gone_ stays set and later calls return false without touching the link.
bool GdbSession::sendRaw(std::string_view bytes) {
    if (gone_ || !link_.send(bytes)) {
        gone_ = true;
        return false;
    }
    return true;
}

// Sends the framed payload and, while acknowledgements are on, waits for the debugger's + or -. It
// returns false only when the link is gone; after kSendAttempts refusals it gives up and still
// returns true, so the session goes on.
bool GdbSession::reply(const std::string& payload) {
    std::string framed = "$" + payload + "#" + hexByte(checksum(payload));
    for (int attempt = 0; attempt < kSendAttempts; ++attempt) {
        if (!sendRaw(framed)) return false;
        if (noAck_) return true;
        for (;;) {  // the acknowledgement
            if (inputAt_ == inputEnd_ && !fill()) return false;
            char c = input_[inputAt_];
            // The $ is left in the buffer, because readPacket has to find it there as the start of
            // the next packet.
            if (c == '$') return true;  // a new packet: take the ack as lost
            ++inputAt_;
            if (c == '+') return true;
            if (c == '-') break;  // damaged: send it again
        }
    }
    return true;
}

// The target calls this during a run to learn whether to stop. Bytes already buffered are looked
// at first, so a Ctrl-C received in the same chunk as the continue packet is found. Bytes behind
// the Ctrl-C stay for readPacket.
bool GdbSession::interruptRequested() {
    // During a run only Ctrl-C means anything: the rest is dropped as it is
    // looked at.
    for (int reads = 0;; ++reads) {
        while (inputAt_ < inputEnd_) {
            if (input_[inputAt_++] == 0x03) return true;
        }
        if (reads == kReadsPerLook || !link_.ready()) return false;
        if (!fill()) return true;  // gone: stop, and the session ends
    }
}

// Runs the target until it stops and sends the stop reply. Returns how the session ends, or
// nullopt if the next packet should be read. A step does not look for Ctrl-C.
std::optional<GdbSession::End> GdbSession::runTarget(bool step) {
    DebugTarget::Stop stop;
    if (step) {
        stop = target_.step();
    } else if (interruptRequested()) {
        stop = DebugTarget::Stop::Interrupted;  // the Ctrl-C came with the continue
    } else {
        stop = target_.resume(breakpoints_, [this] { return interruptRequested(); });
    }
    // Tested before gone_ below, so a program that ended counts as TargetStopped even if the
    // debugger vanished meanwhile. The result of reply can be ignored because its failures set
    // gone_.
    bool over = stop == DebugTarget::Stop::Halted || stop == DebugTarget::Stop::Exited;
    if (!gone_) {
        lastStop_ = stopReply(target_, stop);
        reply(lastStop_);
    }
    if (over) return End::TargetStopped;
    if (gone_) return End::Disconnected;
    return std::nullopt;
}

// Sends the answer first and acts on it afterwards: a detach is confirmed before the session ends.
// Handlers that resume the target leave the reply empty, and runTarget sends it once the target
// has stopped.
GdbSession::End GdbSession::run() {
    for (;;) {
        std::optional<std::string> packet = readPacket();
        if (!packet) return End::Disconnected;
        Answer answer = dispatch(*packet);
        if (answer.reply && !reply(*answer.reply)) {
            // Gone while answering: a detach or a kill still counts.
            if (answer.then == Then::Kill) return End::Killed;
            return answer.then == Then::Detach ? End::Detached : End::Disconnected;
        }
        switch (answer.then) {
            case Then::Stay: break;
            case Then::StopAcking: noAck_ = true; break;
            case Then::Detach: return End::Detached;
            case Then::Kill: return End::Killed;
            case Then::Continue:
            case Then::Step:
                if (std::optional<End> end = runTarget(answer.then == Then::Step)) return *end;
                break;
        }
    }
}

// ---- Packets ----

const GdbSession::Command GdbSession::kCommands[] = {
    {'?', &GdbSession::stopReason},
    {'g', &GdbSession::readRegisters},
    {'G', &GdbSession::writeRegisters},
    {'p', &GdbSession::readRegister},
    {'P', &GdbSession::writeRegister},
    {'m', &GdbSession::readMemory},
    {'M', &GdbSession::writeMemoryHex},
    {'X', &GdbSession::writeMemoryBinary},
    {'c', &GdbSession::continueOrStep},
    {'s', &GdbSession::continueOrStep},
    {'C', &GdbSession::continueOrStepWithSignal},
    {'S', &GdbSession::continueOrStepWithSignal},
    {'Z', &GdbSession::breakpoint},  // and watchpoints
    {'z', &GdbSession::breakpoint},
    {'H', &GdbSession::accept},  // one thread: any is fine
    {'T', &GdbSession::accept},  // and it is alive
    {'k', &GdbSession::kill},
    {'D', &GdbSession::detach},
    {'q', &GdbSession::query},
    {'Q', &GdbSession::setting},
    {'v', &GdbSession::verbose},
};

// Handlers get the whole packet with its first character, which is why their parsing starts at
// position 1 or later.
GdbSession::Answer GdbSession::dispatch(std::string_view packet) {
    if (!packet.empty()) {
        for (const Command& c : kCommands) {
            if (c.kind == packet[0]) return (this->*c.handler)(packet);
        }
    }
    return {""};  // not supported: the empty reply
}

// Repeats the stop reply that runTarget last stored, without asking the target again.
GdbSession::Answer GdbSession::stopReason(std::string_view) { return {lastStop_}; }

GdbSession::Answer GdbSession::readRegisters(std::string_view) {
    std::string s;
    for (int r = 0; r < DebugTarget::kRegisters; ++r) s += hexWord(target_.readRegister(r));
    return {s};
}

GdbSession::Answer GdbSession::writeRegisters(std::string_view p) {
    // All values are parsed before the first is written, so a malformed packet changes no
    // register. Register r starts at 1 + 8 * r: register 2 at position 17.
    uint32_t values[DebugTarget::kRegisters];
    for (int r = 0; r < DebugTarget::kRegisters; ++r) {
        if (!parseWordLE(p, 1 + 8 * static_cast<size_t>(r), values[r])) return {"E01"};
    }
    for (int r = 0; r < DebugTarget::kRegisters; ++r) target_.writeRegister(r, values[r]);
    return {"OK"};
}

GdbSession::Answer GdbSession::readRegister(std::string_view p) {
    size_t pos = 1;
    uint32_t n;
    if (!parseHex(p, pos, n) || pos != p.size()) return {"E01"};
    if (n < DebugTarget::kRegisters) return {hexWord(target_.readRegister(static_cast<int>(n)))};
    return {"xxxxxxxx"};  // a register this core does not have (floating point)
}

GdbSession::Answer GdbSession::writeRegister(std::string_view p) {
    size_t pos = 1;
    uint32_t n, value;
    // The register number is hexadecimal too: "P25=78563412" puts 0x12345678 into register 0x25 =
    // 37, the PC. parseWordLE leaves pos alone, hence the + 8 in the length test.
    if (!parseHex(p, pos, n) || !expect(p, pos, '=') || !parseWordLE(p, pos, value) || pos + 8 != p.size()) {
        return {"E01"};
    }
    if (n < DebugTarget::kRegisters) target_.writeRegister(static_cast<int>(n), value);
    return {"OK"};
}

GdbSession::Answer GdbSession::readMemory(std::string_view p) {
    size_t pos = 1;
    uint32_t address, length;
    // Two digits go out for each byte, so half the packet size is the most that fits into one
    // reply.
    if (!parseRange(p, pos, address, length) || pos != p.size() || length > kPacketSize / 2) return {"E01"};
    std::string s;
    for (uint32_t i = 0; i < length; ++i) {
        uint8_t byte;
        // A range that becomes unreadable part-way returns the bytes before that point; E14 is
        // sent only if the first byte fails.
        if (!target_.readMemory(address + i, byte)) return {s.empty() ? "E14" : s};
        s += hexByte(byte);
    }
    return {s};
}

// Both forms of memory write check the whole packet first, then store each
// byte through the target, which knows what a store to memory disturbs.
GdbSession::Answer GdbSession::writeMemoryHex(std::string_view p) {
    size_t pos = 1;
    uint32_t address, length;
    // The product is taken in 64 bits. In 32 bits a length of 0x80000000 would double to 0 and
    // match a packet without data. With the sizes equal, the loop below stays inside the packet.
    if (!parseRange(p, pos, address, length) || !expect(p, pos, ':') || p.size() - pos != 2ull * length) {
        return {"E01"};
    }
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < length; ++i) {
        int hi = hexDigit(p[pos + 2 * i]), lo = hexDigit(p[pos + 2 * i + 1]);
        if (hi < 0 || lo < 0) return {"E01"};
        bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    return writeMemoryBytes(address, bytes);
}

// An empty write succeeds without reaching the target.
GdbSession::Answer GdbSession::writeMemoryBytes(uint32_t address, const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return {"OK"};
    if (!target_.writeMemoryBlock(address, bytes.data(), bytes.size())) return {"E14"};
    return {"OK"};
}

GdbSession::Answer GdbSession::writeMemoryBinary(std::string_view p) {
    size_t pos = 1;
    uint32_t address, length;
    if (!parseRange(p, pos, address, length) || !expect(p, pos, ':')) return {"E01"};
    std::vector<uint8_t> bytes;
    for (; pos < p.size(); ++pos) {
        char c = p[pos];
        // The escape lets $, # and } travel as data: } followed by 0x03 stands for 0x23, a #. An
        // escape with nothing behind it is an error.
        if (c == '}') {  // escaped: the next byte xor 0x20
            if (++pos == p.size()) return {"E01"};
            c = static_cast<char>(p[pos] ^ 0x20);
        }
        bytes.push_back(static_cast<uint8_t>(c));
    }
    // The length counts decoded bytes, so it can be compared only after the escapes are resolved.
    if (bytes.size() != length) return {"E01"};
    return writeMemoryBytes(address, bytes);  // "X ADDR,0:" is the debugger asking whether X is understood
}

// With an address, as in "c80001000", the PC is set first; without one the target goes on from
// where it is. No reply is given here, since the debugger takes the next one as the stop.
GdbSession::Answer GdbSession::continueOrStep(std::string_view p) {
    size_t pos = 1;
    uint32_t address;
    if (pos < p.size()) {
        if (!parseHex(p, pos, address) || pos != p.size()) return {"E01"};
        target_.writeRegister(37, address);
    }
    return {std::nullopt, p[0] == 's' ? Then::Step : Then::Continue};
}

// "Csig[;addr]", "Ssig[;addr]": the core has no signals to deliver; the
// resumption is what counts.
GdbSession::Answer GdbSession::continueOrStepWithSignal(std::string_view p) {
    size_t pos = 1;
    uint32_t signal, address;
    // The signal number is required and parsed to get past it, then not used.
    if (!parseHex(p, pos, signal)) return {"E01"};
    if (pos < p.size()) {
        if (!expect(p, pos, ';') || !parseHex(p, pos, address) || pos != p.size()) return {"E01"};
        target_.writeRegister(37, address);
    }
    return {std::nullopt, p[0] == 'S' ? Then::Step : Then::Continue};
}

// Software breakpoints (type 0), and hardware ones (type 1) served the same
// way; watchpoints (types 2 to 4) are the target's.
GdbSession::Answer GdbSession::breakpoint(std::string_view p) {
    if (p.size() >= 2 && p[1] >= '2' && p[1] <= '4') return watchpoint(p);
    // The empty reply tells the debugger that this type is not supported.
    if (p.size() < 2 || (p[1] != '0' && p[1] != '1')) return {""};
    size_t pos = 2;
    uint32_t address;
    if (!expect(p, pos, ',') || !parseHex(p, pos, address)) return {"E01"};
    // Both types share one set of addresses, so setting a breakpoint twice keeps one entry and a
    // single z removes it. Removing one that is not there is also OK.
    if (p[0] == 'z') {
        breakpoints_.erase(address);
    } else if (breakpoints_.size() >= kMaxBreakpoints && !breakpoints_.count(address)) {
        return {"E01"};
    } else {
        breakpoints_.insert(address);
    }
    return {"OK"};
}

// "Ztype,addr,length" and "ztype,addr,length".
GdbSession::Answer GdbSession::watchpoint(std::string_view p) {
    size_t pos = 2;
    uint32_t address, length;
    // For example "Z2,a0000100,4" watches writes to the 4 bytes from 0xa0000100. An empty range is
    // refused.
    if (!expect(p, pos, ',') || !parseRange(p, pos, address, length) || pos != p.size() || length == 0) {
        return {"E01"};
    }
    int kind = p[1] - '0';
    if (p[0] == 'z') {
        target_.clearWatchpoint(kind, address, length);
        return {"OK"};
    }
    return {target_.setWatchpoint(kind, address, length) ? "OK" : "E01"};
}

// "qRcmd,HEX": the command's text goes out in O packets, then OK.
GdbSession::Answer GdbSession::monitorCommand(std::string_view p) {
    std::string_view hex = p.substr(std::string_view("qRcmd,").size());
    if (hex.size() % 2 != 0) return {"E01"};
    std::string command;
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = hexDigit(hex[i]), lo = hexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0) return {"E01"};
        command += static_cast<char>(hi * 16 + lo);
    }
    std::optional<std::string> text = target_.monitor(command);
    // No text at all gives the empty reply, for an unsupported command; an empty text sends no O
    // packet, just the OK.
    if (!text) return {""};
    // The O takes one character and each byte of text two digits, so a full chunk makes a payload
    // of at most kPacketSize.
    constexpr size_t kChunk = (kPacketSize - 1) / 2;
    for (size_t at = 0; at < text->size(); at += kChunk) {
        // A failed send has set gone_, so no further reply is attempted.
        if (!reply("O" + hexText(std::string_view(*text).substr(at, kChunk)))) return {std::nullopt};
    }
    return {"OK"};
}

// "qXfer:features:read:target.xml:OFFSET,LENGTH".
GdbSession::Answer GdbSession::targetDescription(std::string_view p) {
    constexpr std::string_view kPrefix = "qXfer:features:read:";
    std::string_view rest = p.substr(kPrefix.size());
    size_t colon = rest.find(':');
    if (colon == std::string_view::npos) return {"E01"};
    if (rest.substr(0, colon) != "target.xml") return {"E00"};
    size_t pos = colon + 1;
    uint32_t offset, length;
    if (!parseRange(rest, pos, offset, length) || pos != rest.size()) return {"E01"};
    // Built on first use and then kept, so the pieces the debugger fetches by offset belong to one
    // unchanging text.
    static const std::string xml = targetXml();
    if (offset >= xml.size()) return {"l"};
    // Never more than what is left, so offset + n reaches the end exactly with the last piece.
    // That piece is marked l, earlier ones m, which makes the debugger ask for more.
    size_t n = std::min<size_t>({length, kMaxXferChunk, xml.size() - offset});
    return {(offset + n == xml.size() ? "l" : "m") + xml.substr(offset, n)};
}

GdbSession::Answer GdbSession::accept(std::string_view) { return {"OK"}; }

// The k packet gets no reply, unlike vKill below, which is answered with OK.
GdbSession::Answer GdbSession::kill(std::string_view) { return {std::nullopt, Then::Kill}; }

GdbSession::Answer GdbSession::detach(std::string_view) { return {"OK", Then::Detach}; }

GdbSession::Answer GdbSession::query(std::string_view p) {
    if (startsWith(p, "qSupported")) {
        char size[16];
        // In hexadecimal, as the protocol's numbers are: 4096 would be sent as 1000.
        std::snprintf(size, sizeof size, "%zx", kPacketSize);
        return {std::string("PacketSize=") + size + ";QStartNoAckMode+;swbreak+;qXfer:features:read+"};
    }
    if (startsWith(p, "qRcmd,")) return monitorCommand(p);
    if (startsWith(p, "qXfer:features:read:")) return targetDescription(p);
    if (startsWith(p, "qSymbol")) return {"OK"};  // no symbols wanted
    static const std::pair<std::string_view, std::string_view> kAnswers[] = {
        {"qAttached", "1"},  // attached to a running program: quitting detaches
        {"qC", "QC1"},
        {"qfThreadInfo", "m1"},
        {"qsThreadInfo", "l"},
        {"qOffsets", "Text=0;Data=0;Bss=0"},
    };
    // Whole packets are compared here, since a prefix test for "qC" would also catch "qCRC:".
    for (const auto& [question, answer] : kAnswers) {
        if (p == question) return {std::string(answer)};
    }
    return {""};
}

GdbSession::Answer GdbSession::setting(std::string_view p) {
    // Acknowledged as usual; the acknowledgements stop after the answer.
    if (p == "QStartNoAckMode") return {"OK", Then::StopAcking};
    return {""};
}

GdbSession::Answer GdbSession::verbose(std::string_view p) {
    if (p == "vCont?") return {"vCont;c;s"};
    // A thread id behind the action is ignored, as there is just one thread.
    if (startsWith(p, "vCont;c")) return {std::nullopt, Then::Continue};
    if (startsWith(p, "vCont;s")) return {std::nullopt, Then::Step};
    if (startsWith(p, "vKill")) return {"OK", Then::Kill};
    return {""};
}

// ---- The server: a listening socket and one session at a time ----

GdbServer::~GdbServer() {
    if (listenFd_ >= 0) ::close(listenFd_);
}

void GdbServer::note(const std::string& message) {
    if (log) {
        log(message);
    } else {
        std::fprintf(stderr, "%s\n", message.c_str());
    }
}

// Returns nullopt on success and otherwise the error text. Port 0 lets the system choose a free
// port.
std::optional<std::string> GdbServer::listen(int port) {
    if (port < 0 || port > 65535) return "debugger port " + std::to_string(port) + " is not a port number";
    // Non-blocking, so that accepting never waits for a client that gave up.
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd_ < 0) return std::string("cannot open a socket: ") + std::strerror(errno);
    // The previous run's connections may linger in TIME_WAIT on this port.
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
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
    // Read back from the socket, so that port_ holds the real number even when 0 was asked for.
    port_ = ntohs(addr.sin_port);
    return std::nullopt;
}

// Polls with a zero timeout, so it can be called between other work without holding it up.
bool GdbServer::clientWaiting() const {
    if (listenFd_ < 0) return false;
    pollfd p{listenFd_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

// A connection from loopback, or -1 if none is waiting.
int GdbServer::acceptClient() {
    for (;;) {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        // The accepted socket does not take over the listener's non-blocking mode on Linux, so the
        // session's recv waits for data as SocketLink expects.
        int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            // Nothing may change errno before the return: serve reads it to tell an empty queue
            // from a real failure.
            return -1;
        }
        // Bound to loopback already; check the peer all the same.
        if (peer.sin_family != AF_INET || (ntohl(peer.sin_addr.s_addr) >> 24) != 127) {
            note("gdb: refused a connection that is not from loopback");
            ::close(fd);
            continue;
        }
        // Packets are small and wait for one another; without this, Nagle's algorithm could hold
        // back a short one until earlier data is acknowledged.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return fd;
    }
}

// Serves one debugger and returns how its session ended. With hold it waits for a connection;
// without it, it returns Disconnected at once if none is queued.
GdbServer::End GdbServer::serve(bool hold) {
    if (listenFd_ < 0) return End::Disconnected;
    for (;;) {
        if (hold) {
            pollfd p{listenFd_, POLLIN, 0};
            if (::poll(&p, 1, -1) < 0 && errno != EINTR) return End::Disconnected;
        }
        int fd = acceptClient();
        if (fd < 0) {
            // The client may have given up between the poll and the accept, or a signal cut the
            // poll short; both lead back to waiting.
            if (hold && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
            return End::Disconnected;
        }
        note("gdb: debugger connected");
        // Declared before the session so that it outlives it; its destructor closes the connection
        // on return and on the continue below.
        SocketLink link(fd);
        GdbSession session(target_, link);
        End end = session.run();
        switch (end) {
            case End::Detached: note("gdb: debugger detached"); break;
            case End::Killed:
            case End::TargetStopped: break;
            case End::Disconnected:
                if (hold && !session.spoke()) {
                    note("gdb: a connection closed without a word (a port probe); still waiting for a debugger");
                    continue;
                }
                note("gdb: debugger gone without detaching; the program runs on");
                break;
        }
        return end;
    }
}

}  // namespace sim
