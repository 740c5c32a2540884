// libFuzzer target for the debugger protocol: whatever bytes a debugger
// sends, a session against a real core running a real image ends when the
// stream runs out, without a crash, an out-of-bounds access or undefined
// behaviour (built with AddressSanitizer and UBSan), and all it sends back
// is acknowledgements and well-formed packets no longer than the packet
// size it advertises. Input: one byte that sets how many bytes each read
// delivers (1 to 64: packets split across reads and several in one read),
// then the stream.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "iss/debug_target.h"
#include "iss/image.h"
#include "iss/machine.h"
#include "sim/board.h"
#include "sim/gdb_server.h"

namespace {

// Board time per input, in cycles: enough for Vesko_part0 to halt.
constexpr uint64_t kLimit = 200'000;

const iss::Image& image() {
    static const iss::Image loaded = [] {
        const char* path = std::getenv("VESKO_FUZZ_IMAGE");
        if (path == nullptr) path = VESKO_FUZZ_IMAGE_DEFAULT;
        iss::Image i;
        if (auto error = iss::readImage(path, i)) {
            std::fprintf(stderr, "%s: %s\n", path, error->c_str());
            std::abort();
        }
        return i;
    }();
    return loaded;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;  // the server writes lower case
}

// What the server sends, checked one send at a time: each is an ack or one
// whole packet.
void check(std::string_view out) {
    if (out == "+" || out == "-") return;
    if (out.size() < 4 || out[0] != '$' || out[out.size() - 3] != '#') std::abort();
    std::string_view payload = out.substr(1, out.size() - 4);
    if (payload.size() > sim::GdbSession::kPacketSize) std::abort();
    unsigned sum = 0;
    for (char c : payload) {
        if (c == '$' || c == '#' || c == '}') std::abort();  // would need escaping
        sum += static_cast<uint8_t>(c);
    }
    int hi = hexDigit(out[out.size() - 2]), lo = hexDigit(out[out.size() - 1]);
    if (hi < 0 || lo < 0 || static_cast<unsigned>(hi * 16 + lo) != (sum & 0xFF)) std::abort();
}

class FuzzLink : public sim::GdbTransport {
public:
    FuzzLink(const uint8_t* data, size_t size, size_t read) : data_(data), size_(size), read_(read) {}
    size_t receive(char* buffer, size_t size) override {
        size_t n = std::min({size, read_, size_ - at_});
        for (size_t i = 0; i < n; ++i) buffer[i] = static_cast<char>(data_[at_ + i]);
        at_ += n;
        return n;
    }
    // Every other look finds the next read there, so that a continue runs
    // a while before it sees what arrived.
    bool ready() override { return (looks_++ & 1) != 0; }
    bool send(std::string_view bytes) override {
        check(bytes);
        return true;
    }

private:
    const uint8_t* data_;
    size_t size_, at_ = 0, read_;
    unsigned looks_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    sim::Board board;
    iss::Machine machine(board);
    if (machine.load(image())) std::abort();
    iss::MachineDebugTarget target(machine, kLimit);
    FuzzLink link(data + 1, size - 1, 1 + data[0] % 64);
    sim::GdbSession session(target, link);
    session.run();
    return 0;
}
