// The browser view's files (web/), built into the program as arrays by
// embed_files.cmake, so that the view works offline and from any folder.
#pragma once

#include <cstddef>

namespace sim::web {

struct EmbeddedFile {
    const char* path;  // "/index.html"
    const char* type;  // its Content-Type
    const unsigned char* data;
    size_t size;
};

extern const EmbeddedFile kFiles[];
extern const size_t kFileCount;

}  // namespace sim::web
