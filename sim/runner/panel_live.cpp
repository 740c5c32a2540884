#include "runner/panel_live.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sim/panel.h"
#include "sim/panel_picture.h"

namespace sim {

PanelLive::~PanelLive() { close(); }

std::optional<std::string> PanelLive::open(const std::optional<std::string>& path, bool force, bool& drawing,
                                           const std::function<void(const std::string&)>& note) {
    drawing = false;
    FILE* f = stderr;
    if (path) {
        f = std::fopen(path->c_str(), "w");
        if (f == nullptr) return "cannot write " + *path + ": " + std::strerror(errno);
    }
    if (!force && ::isatty(fileno(f)) == 0) {
        note(std::string("--panel-live: ") + (path ? *path : "standard error") +
             " is not a terminal, no live view (--panel-live-force draws it anyway)");
        if (path) std::fclose(f);
        return std::nullopt;
    }
    out_ = f;
    own_ = path.has_value();
    drawing = true;
    return std::nullopt;
}

void PanelLive::draw(const Panel& panel, Cycles now) {
    if (out_ == nullptr) return;
    // Home, the picture with each line cleared to its end and ended CR LF
    // (a terminal in raw mode for the serial console too), then the rest of
    // the screen cleared.
    std::string frame = redraws_ == 0 ? "\x1b[2J\x1b[H" : "\x1b[H";
    const std::string text = panelText(panel);
    for (char c : text) {
        if (c == '\n') frame += "\x1b[K\r\n";
        else frame += c;
    }
    char line[64];
    std::snprintf(line, sizeof line, "board time %.3f s\x1b[K\r\n\x1b[J", secondsFromCycles(now));
    frame += line;
    std::fwrite(frame.data(), 1, frame.size(), out_);
    std::fflush(out_);
    ++redraws_;
}

void PanelLive::close() {
    if (out_ == nullptr) return;
    std::fflush(out_);
    if (own_) std::fclose(out_);
    out_ = nullptr;
}

}  // namespace sim
