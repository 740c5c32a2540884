// The module's side of web_module.h: the view's functions behind its one
// export.
#include "web/web_module.h"

#include "web/web_view.h"

namespace sim::web {
namespace {

// The entries are matched to ModuleApi's fields by position, so both must keep the same order.
// Creation and deletion both happen inside the module.
const ModuleApi kApi = {
    [] { return new WebView; },
    [](WebView* v) { delete v; },
    [](WebView& v, int port, bool consoleInput, const std::string& programName) {
        return v.open(port, consoleInput, programName);
    },
    [](const WebView& v) { return v.port(); },
    [](WebView& v, const std::vector<uint8_t>& picture) { v.frame(picture); },
    [](WebView& v, uint8_t byte) { v.serialByte(byte); },
    [](WebView& v, Board& board, bool force) { v.atLoopPoint(board, force); },
    [](WebView& v) { return v.nextInput(); },
    [](WebView& v, Board& board) { v.close(board); },
    [](const WebView& v) { return v.commandsApplied(); },
};

}  // namespace
}  // namespace sim::web

// C linkage keeps the name unmangled, so dlsym finds it. The returned table is static and stays
// valid while the module is loaded.
extern "C" __attribute__((visibility("default"))) const sim::web::ModuleApi* VESKO_WEB_MODULE_ENTRY() {
    return &sim::web::kApi;
}
