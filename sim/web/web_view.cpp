/*
 * Serves the running board to browser pages over HTTP on the local machine, and takes their input
 * back. The simulation publishes pictures, serial bytes and board state under mutex_, raising a
 * version counter each time; every page's /events stream compares those counters with its own and
 * sends what is new. In the other direction, the POST handlers run on server threads and do not
 * touch the board: they queue bytes for nextInput and commands for atLoopPoint, which the
 * simulation calls. open starts the server thread, and close publishes a last state and the end
 * before stopping it.
 */
#include "web/web_view.h"

#include <httplib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/board.h"
#include "sim/panel.h"
#include "web/embedded_files.h"

namespace sim {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void appendHex(std::string& out, uint8_t b) {
    out += kHexDigits[b >> 4];
    out += kHexDigits[b & 15];
}

// One page's place in what was published: what it has been sent so far.
struct Client {
    bool started = false;
    // frame and state hold the last version sent, while serial is a position in the count of all
    // bytes ever published.
    uint64_t frame = 0, state = 0, serial = 0;
    bool endSent = false;
    std::chrono::steady_clock::time_point lastSent{};
};

constexpr auto kMessageInterval = std::chrono::microseconds(1'000'000) / WebView::kStatesPerSecond;

}  // namespace

WebView::WebView() = default;

WebView::~WebView() {
    // Stopping comes first because the thread sits in listen_after_bind until then. The join is
    // needed too: destroying a joinable std::thread ends the program.
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::optional<std::string> WebView::open(int port, bool consoleInput, const std::string& programName) {
    consoleInput_ = consoleInput;
    programName_ = programName;
    server_ = std::make_unique<httplib::Server>();
    server_->set_payload_max_length(kMaxBody);
    server_->set_keep_alive_timeout(1);  // the server stops within a second of the run's end
    // The handlers are registered before the thread starts listening, so the first request already
    // finds them.
    route();
    const char* host = "127.0.0.1";
    if (port == 0) {
        // Binding happens on the caller's thread, so a failure can be returned as text and no
        // thread is started. Port 0 takes a free port, which port_ then reports.
        port_ = server_->bind_to_any_port(host);
        if (port_ < 0) return std::string("cannot serve the web view on 127.0.0.1: no free port");
    } else {
        if (!server_->bind_to_port(host, port)) {
            return "cannot serve the web view on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
        }
        port_ = port;
    }
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    return std::nullopt;
}

void WebView::route() {
    for (size_t i = 0; i < web::kFileCount; ++i) {
        const web::EmbeddedFile& f = web::kFiles[i];
        // Capturing by reference is sound because kFiles is a global array that outlives the
        // server.
        auto serve = [&f](const httplib::Request&, httplib::Response& res) {
            res.set_content(reinterpret_cast<const char*>(f.data), f.size, f.type);
            res.set_header("Cache-Control", "no-store");
        };
        server_->Get(f.path, serve);
        if (std::strcmp(f.path, "/index.html") == 0) server_->Get("/", serve);
    }

    server_->Get("/events", [this](const httplib::Request&, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        // Shared, because the provider is called again and again after this handler has returned
        // and needs the same position each time.
        auto client = std::make_shared<Client>();
        res.set_chunked_content_provider("text/event-stream", [this, client](size_t, httplib::DataSink& sink) {
            // At most kStatesPerSecond messages a second to each page: what
            // changed in between goes in one.
            const auto since = std::chrono::steady_clock::now() - client->lastSent;
            // Sleeps before taking the lock, so a waiting page does not hold up the simulation.
            if (client->started && since < kMessageInterval) std::this_thread::sleep_for(kMessageInterval - since);
            std::string out;
            {
                std::unique_lock lock(mutex_);
                if (client->started) {
                    const uint64_t seen = version_;
                    // The 500 ms limit lets a quiet stream go on to the idle line below. Once
                    // ended_ is set there is no wait.
                    changed_.wait_for(lock, std::chrono::milliseconds(500),
                                      [&] { return version_ != seen || ended_; });
                }
                if (!client->started) {
                    client->started = true;
                    out += "event: hello\ndata: {\"program\":\"" + programName_ + "\",\"input\":" +
                           (consoleInput_ ? "true" : "false") + "}\n\n";
                    // What the page missed before it came: as much as is kept.
                    client->serial = serialTotal_ - serialKept_.size();
                }
                if (client->frame != frameVersion_) {
                    client->frame = frameVersion_;
                    out += "event: frame\ndata: " + frameHex_ + "\n\n";
                }
                if (client->state != stateVersion_) {
                    client->state = stateVersion_;
                    out += "event: state\ndata: " + stateJson_ + "\n\n";
                }
                // Position of the oldest byte still kept. With 10 published and 4 kept it is 6: a
                // page at 5 is told it missed 1 and goes on from 6, and a page at 8 gets the kept
                // bytes from index 2.
                const uint64_t first = serialTotal_ - serialKept_.size();
                if (client->serial < first) {
                    out += "event: missed\ndata: " + std::to_string(first - client->serial) + "\n\n";
                    client->serial = first;
                }
                if (client->serial < serialTotal_) {
                    out += "event: serial\ndata: ";
                    for (size_t i = client->serial - first; i < serialKept_.size(); ++i) appendHex(out, serialKept_[i]);
                    out += "\n\n";
                    client->serial = serialTotal_;
                }
                // Comes last in the message, so the final picture, state and serial bytes precede
                // the end.
                if (ended_ && !client->endSent) {
                    client->endSent = true;
                    out += "event: end\ndata: {}\n\n";
                }
            }
            // A line starting with a colon is a comment in an event stream, which the page
            // ignores.
            if (out.empty()) out = ": idle\n\n";  // finds a page that went away
            client->lastSent = std::chrono::steady_clock::now();
            if (!sink.write(out.data(), out.size())) return false;
            if (client->endSent) sink.done();
            return true;
        });
    });

    server_->Post("/serial", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex_);
        if (!consoleInput_) {
            res.status = 409;
            res.set_content("another source feeds UART1 (--serial-in, --serial-pty, --serial-tcp or a scenario)\n",
                            "text/plain");
            return;
        }
        // The body is queued whole or refused whole, so a page can send the same text again after
        // a 503.
        if (input_.size() + req.body.size() > kMaxQueuedInput) {
            res.status = 503;
            res.set_content("the line is busy: too many bytes wait for it\n", "text/plain");
            return;
        }
        input_.insert(input_.end(), req.body.begin(), req.body.end());
        res.set_content("queued\n", "text/plain");
    });

    server_->Post("/pin", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string name = req.get_param_value("name"), level = req.get_param_value("level");
        if (!Board::parsePin(name) || (level != "0" && level != "1" && level != "z")) {
            res.status = 400;
            res.set_content("want name=RB0 … RG9 (an implemented pin) and level=0, 1 or z\n", "text/plain");
            return;
        }
        // For level z the last value is false and unused, as a release carries no level.
        queue(Command{level == "z" ? Command::Release : Command::Drive, name, level == "1"}, res);
    });

    server_->Post("/voltage", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string channel = req.get_param_value("channel"), volts = req.get_param_value("volts");
        char* end = nullptr;
        const long n = std::strtol(channel.c_str(), &end, 10);
        // Must be worked out before strtod reuses end. Text such as 3x is refused because end then
        // stops at the x.
        const bool channelOk = !channel.empty() && *end == '\0' && n >= 0 && n <= 15;
        const double v = std::strtod(volts.c_str(), &end);
        // The finite check is needed for nan, which strtod accepts and which neither range
        // comparison would catch.
        if (!channelOk || volts.empty() || *end != '\0' || !std::isfinite(v) || v < 0 || v > 3.3) {
            res.status = 400;
            res.set_content("want channel=0 … 15 and volts=0 … 3.3\n", "text/plain");
            return;
        }
        queue(Command{Command::Voltage, {}, false, static_cast<int>(n), v}, res);
    });
}

void WebView::queue(Command command, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    if (commands_.size() >= kMaxCommands) {
        res.status = 503;
        res.set_content("too many commands wait for the board\n", "text/plain");
        return;
    }
    commands_.push_back(std::move(command));
    // Set while the lock is held and after the push, so atLoopPoint finds the command once it sees
    // the flag and takes the lock.
    commandsWaiting_.store(true, std::memory_order_release);
    res.set_content("queued\n", "text/plain");
}

void WebView::frame(const std::vector<uint8_t>& picture) {
    std::string hex;
    hex.reserve(picture.size() / 4);
    // Eight picture entries make one byte, the first in the highest bit: 1,0,1,0,0,1,0,1 gives
    // 0xA5, sent as a5. Entries left over after the last full eight are not sent.
    for (size_t i = 0; i + 8 <= picture.size(); i += 8) {
        uint8_t b = 0;
        for (size_t k = 0; k < 8; ++k) b = static_cast<uint8_t>(b << 1 | (picture[i + k] != 0));
        appendHex(hex, b);
    }
    std::lock_guard lock(mutex_);
    frameHex_ = std::move(hex);
    ++frameVersion_;
    ++version_;
    changed_.notify_all();
}

void WebView::serialByte(uint8_t byte) {
    std::lock_guard lock(mutex_);
    // Drops the oldest byte when full, while serialTotal_ keeps counting; the difference tells a
    // slow page how much it missed.
    if (serialKept_.size() >= kSerialKept) serialKept_.pop_front();
    serialKept_.push_back(byte);
    ++serialTotal_;
    ++version_;
    changed_.notify_all();
}

Uart::HostInput WebView::nextInput() {
    std::lock_guard lock(mutex_);
    // Reports NotYet and not End, so the UART keeps asking and later typing still arrives.
    if (input_.empty()) return {Uart::HostInput::NotYet};
    const uint8_t b = input_.front();
    input_.pop_front();
    return {Uart::HostInput::Byte, b};
}

// Reads the board directly and so belongs on the simulation's thread. Each port becomes 16-bit
// masks, bit n for pin n: pins 0 and 3 driven give outputs 9.
std::string WebView::stateOf(Board& board) const {
    std::string j;
    char buf[160];
    std::snprintf(buf, sizeof buf, "{\"time\":%.6f,\"ports\":[", secondsFromCycles(board.clock.now()));
    j += buf;
    for (size_t i = 0; i < board.ports.size(); ++i) {
        const Port& p = *board.ports[i];
        uint32_t out = 0, ext = 0;
        for (int pin = 0; pin < 16; ++pin) {
            if (p.driven(pin)) out |= 1u << pin;
            if (p.externallyDriven(pin)) ext |= 1u << pin;
        }
        std::snprintf(buf, sizeof buf, "%s{\"port\":\"%c\",\"pins\":%u,\"levels\":%u,\"outputs\":%u,\"outside\":%u}",
                      i == 0 ? "" : ",", p.letter(), p.implemented() & 0xFFFFu, p.levels() & 0xFFFFu, out, ext);
        j += buf;
    }
    j += "],\"volts\":[";
    for (int ch = 0; ch < 16; ++ch) {
        std::snprintf(buf, sizeof buf, "%s%.4f", ch == 0 ? "" : ",", board.adc.voltage(ch));
        j += buf;
    }
    j += "]}";
    return j;
}

void WebView::atLoopPoint(Board& board, bool force) {
    // Most loop points find nothing queued: no lock then.
    std::vector<Command>& commands = applying_;
    // Emptied before the swap, which hands this vector to commands_; otherwise the commands of the
    // last round would be applied again.
    commands.clear();
    if (commandsWaiting_.load(std::memory_order_acquire)) {
        std::lock_guard lock(mutex_);
        commands.swap(commands_);
        commandsWaiting_.store(false, std::memory_order_relaxed);
    }
    // All commands of one batch take effect at the same board time, in the order they were queued.
    const Cycles now = board.clock.now();
    for (const Command& c : commands) {
        switch (c.kind) {
        case Command::Drive: board.drivePin(c.pin, c.level, now); break;
        case Command::Release: board.releasePin(c.pin, now); break;
        case Command::Voltage: board.setVoltageAt(c.channel, c.volts, now); break;
        }
        ++commandsApplied_;
    }
    const auto wall = std::chrono::steady_clock::now();
    // A command's effect shows at once: a pin driven now has its level from
    // the clock's next advance, so the next loop point is published too.
    const bool afterCommands = showNext_;
    showNext_ = !commands.empty();
    // Without force or commands, states are spaced by wall time, not board time, so a fast
    // simulation does not flood the pages. The first state goes out at once.
    if (!force && !afterCommands && commands.empty() && statePublished_ &&
        wall - lastState_ < kMessageInterval) {
        return;
    }
    lastState_ = wall;
    statePublished_ = true;
    // Built before the lock is taken, so pages and handlers wait only for the move.
    std::string state = stateOf(board);
    std::lock_guard lock(mutex_);
    stateJson_ = std::move(state);
    ++stateVersion_;
    ++version_;
    changed_.notify_all();
}

void WebView::close(Board& board) {
    if (!server_) return;
    // Forced, so commands still queued are applied and the last state goes out whatever the
    // interval.
    atLoopPoint(board, true);
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
        ++version_;
        changed_.notify_all();
    }
    // The pages get the last state and the end before the server stops.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    server_->stop();
    // After this join the thread is no longer joinable, so the destructor does not join it again.
    if (thread_.joinable()) thread_.join();
}

}  // namespace sim
