// The web view's module: web_view.cpp and the server it needs (cpp-httplib,
// with OpenSSL, zlib, brotli and the shared C++ runtime behind it) built as a
// shared module of its own, which a program loads only when --web is given.
// A run without it then starts without loading, relocating and initialising
// those libraries, which would cost a short run many times its own work.
//
// Both sides are built from the same sources by the same compiler in one
// build, so the module's functions take the board model's own types. The
// module keeps its symbols to itself and exports only VESKO_WEB_MODULE_ENTRY; the
// board model's functions it calls are the program's (exported to it).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/uart.h"

namespace sim {

class Board;
class WebView;

namespace web {

// What the program calls in the module, each on a view the module made.
struct ModuleApi {
    WebView* (*create)();
    void (*destroy)(WebView*);
    std::optional<std::string> (*open)(WebView&, int port, bool consoleInput, const std::string& programName);
    int (*port)(const WebView&);
    void (*frame)(WebView&, const std::vector<uint8_t>& picture);
    void (*serialByte)(WebView&, uint8_t byte);
    void (*atLoopPoint)(WebView&, Board&, bool force);
    Uart::HostInput (*nextInput)(WebView&);
    void (*close)(WebView&, Board&);
    uint64_t (*commandsApplied)(const WebView&);
};

using ModuleEntry = const ModuleApi* (*)();

}  // namespace web
}  // namespace sim

// The module's one export, a web::ModuleEntry, by name.
#define VESKO_WEB_MODULE_ENTRY vesko_web_view_module
#define VESKO_WEB_STRINGIFY_(x) #x
#define VESKO_WEB_STRINGIFY(x) VESKO_WEB_STRINGIFY_(x)
#define VESKO_WEB_MODULE_ENTRY_NAME VESKO_WEB_STRINGIFY(VESKO_WEB_MODULE_ENTRY)
