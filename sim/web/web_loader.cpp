// The program's side of the web view (web_module.h): WebView's functions
// here hand each call to the view the module made, the module loaded at the
// first open. A run without --web never loads it.
#include <dlfcn.h>
// The declarations only, for the members a program's view never fills;
// nothing of the library is called (the server's destructor is virtual).
#include <httplib.h>

#include <utility>

#include "web/web_module.h"
#include "web/web_view.h"

namespace sim {

namespace {

const web::ModuleApi* api = nullptr;

// Loads the module once; on failure a one-line reason.
std::optional<std::string> loadModule() {
    if (api != nullptr) return std::nullopt;
    void* module = ::dlopen(VESKO_WEB_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) return std::string("cannot load the web view: ") + ::dlerror();
    auto entry = reinterpret_cast<web::ModuleEntry>(::dlsym(module, VESKO_WEB_MODULE_ENTRY_NAME));
    if (entry == nullptr) return std::string("cannot load the web view: ") + ::dlerror();
    api = entry();
    return std::nullopt;  // kept loaded: its server threads may outlive a view's close
}

// The module's view behind each of the program's (one, in a run).
std::vector<std::pair<const WebView*, WebView*>> views;

WebView* viewOf(const WebView* self) {
    for (const auto& [program, module] : views) {
        if (program == self) return module;
    }
    return nullptr;
}

}  // namespace

WebView::WebView() = default;

WebView::~WebView() {
    for (auto it = views.begin(); it != views.end(); ++it) {
        if (it->first == this) {
            api->destroy(it->second);
            views.erase(it);
            return;
        }
    }
}

std::optional<std::string> WebView::open(int port, bool consoleInput, const std::string& programName) {
    if (auto error = loadModule()) return error;
    WebView* view = viewOf(this);
    if (view == nullptr) {
        view = api->create();
        views.emplace_back(this, view);
    }
    auto error = api->open(*view, port, consoleInput, programName);
    port_ = api->port(*view);
    return error;
}

void WebView::frame(const std::vector<uint8_t>& picture) {
    if (WebView* view = viewOf(this)) api->frame(*view, picture);
}

void WebView::serialByte(uint8_t byte) {
    if (WebView* view = viewOf(this)) api->serialByte(*view, byte);
}

void WebView::atLoopPoint(Board& board, bool force) {
    if (WebView* view = viewOf(this)) {
        api->atLoopPoint(*view, board, force);
        commandsApplied_ = api->commandsApplied(*view);
    }
}

Uart::HostInput WebView::nextInput() {
    if (WebView* view = viewOf(this)) return api->nextInput(*view);
    return {Uart::HostInput::End};
}

void WebView::close(Board& board) {
    if (WebView* view = viewOf(this)) {
        api->close(*view, board);
        commandsApplied_ = api->commandsApplied(*view);
    }
}

}  // namespace sim
