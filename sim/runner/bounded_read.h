// Input files read whole, with a size limit: a program image, a serial input
// or expectation, an expected panel picture. Only a regular file is read
// whole; a FIFO, a device or a directory is refused at once (opened without
// blocking, so a FIFO nobody writes to does not hang the run), and a file
// larger than its limit is refused after reading at most one byte past the
// limit. The limits, for a chip with 128 KiB of program flash and 12 KiB of
// boot flash, are here together.
//
// The one input that may be a stream is --serial-in: '-' (standard input),
// a FIFO or a terminal is read byte by byte as the program receives, never
// held whole (isStreamInput).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sim {

inline constexpr size_t kMiB = size_t{1} << 20;
// A program image, ELF or Intel HEX. The chip's 140 KiB of flash is some
// 400 KB as HEX text; an ELF with its debug information is a few MB.
inline constexpr size_t kMaxImageBytes = 16 * kMiB;
// --serial-in (a file) and --expect-serial.
inline constexpr size_t kMaxSerialFileBytes = 64 * kMiB;
// --expect-panel's PNG file.
inline constexpr size_t kMaxPngBytes = 16 * kMiB;
// --scenario's YAML file.
inline constexpr size_t kMaxScenarioBytes = 1 * kMiB;
// --expect-panel's picture is 128 x 32 pixels times a whole scale up to this.
inline constexpr unsigned kMaxPanelPngScale = 64;

// Reads `path` whole into `out`. On failure, returns a one-line reason that
// names the file: "cannot read PATH: ...", "PATH: not a regular file (a
// FIFO)", "PATH: larger than N bytes".
std::optional<std::string> readFileBounded(const std::string& path, size_t maxBytes, std::vector<uint8_t>& out);

// A regular file opened to be read in parts: an ELF image, of which a run
// needs only the headers and the loaded segments. Opened and refused as
// readFileBounded opens and refuses, with its reasons; size() is the size
// the file had when opened, within the limit.
class BoundedFile {
public:
    BoundedFile() = default;
    BoundedFile(BoundedFile&& other) noexcept
        : fd_(std::exchange(other.fd_, -1)), size_(other.size_), maxBytes_(other.maxBytes_),
          path_(std::move(other.path_)) {}
    BoundedFile& operator=(BoundedFile&&) = delete;
    ~BoundedFile();

    std::optional<std::string> open(const std::string& path, size_t maxBytes);
    uint64_t size() const { return size_; }
    // `n` bytes at `offset`, all of them; false if the file has fewer there
    // or cannot be read.
    bool readAt(uint64_t offset, void* out, size_t n) const;
    // The whole file into `out`, at most the limit: a file that has grown
    // past it since it was opened is refused after one byte past the limit.
    std::optional<std::string> readAll(std::vector<uint8_t>& out) const;

private:
    int fd_ = -1;
    uint64_t size_ = 0;
    size_t maxBytes_ = 0;
    std::string path_;
};

// True when `path` names a FIFO or a terminal (checked without blocking).
bool isStreamInput(const std::string& path);

}  // namespace sim
