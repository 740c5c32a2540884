// libFuzzer target for the image loaders: whatever the bytes, parsing ends
// with an image or a one-line reason, never a crash, an out-of-bounds read
// or undefined behaviour (built with AddressSanitizer and UBSan). Which
// loader: VESKO_FUZZ_ELF or VESKO_FUZZ_HEX.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "iss/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    iss::Image image;
#if defined(VESKO_FUZZ_ELF)
    std::vector<uint8_t> file(data, data + size);
    auto error = iss::parseElf(file, image);
#else
    std::string text(reinterpret_cast<const char*>(data), size);
    auto error = iss::parseHex(text, image);
#endif
    if (error) {
        // A reason is one line.
        if (error->empty() || error->find('\n') != std::string::npos) std::abort();
        return 0;
    }
    for (const iss::ImageSegment& s : image.segments) {
        // Every segment lies in the 32-bit physical space.
        if (s.bytes.size() > 0x100000000ull - s.phys) std::abort();
    }
    return 0;
}
