// --panel-live: the panel redrawn in place on a terminal as its frames come
// (the run's frame listeners, at most Run::kFramesPerSecond a wall second):
// the text picture of panelText, two panel rows a line, with the board time
// under it. The cursor goes home before each redraw (ANSI escapes), so the
// picture stays where it is, also over SSH. On standard error, or on the
// terminal named by --panel-live-to; not on a file or pipe unless
// --panel-live-force says so (then every redraw is written there).
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/clock.h"

namespace sim {

class Panel;

class PanelLive {
public:
    ~PanelLive();
    // Opens the view on `path` (nothing: standard error). Nothing to draw
    // on (not a terminal, not forced) is not an error: false, with a note.
    std::optional<std::string> open(const std::optional<std::string>& path, bool force, bool& drawing,
                                    const std::function<void(const std::string&)>& note);
    void draw(const Panel& panel, Cycles now);
    // Leaves the cursor under the picture.
    void close();
    uint64_t redraws() const { return redraws_; }

private:
    FILE* out_ = nullptr;
    bool own_ = false;
    uint64_t redraws_ = 0;
};

}  // namespace sim
