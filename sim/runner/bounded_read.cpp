#include "runner/bounded_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace sim {

namespace {

const char* kindOf(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a file";
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

std::optional<std::string> readFileBounded(const std::string& path, size_t maxBytes, std::vector<uint8_t>& out) {
    out.clear();
    // Without O_NONBLOCK, opening a FIFO waits for a writer.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) return "cannot read " + path + ": " + std::strerror(errno);
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return "cannot read " + path + ": " + std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return path + ": not a regular file (" + kindOf(st.st_mode) + ")";
    const std::string tooLarge = path + ": larger than " + std::to_string(maxBytes) + " bytes";
    if (st.st_size > 0 && static_cast<uint64_t>(st.st_size) > maxBytes) return tooLarge;
    // The size is a hint only: a file may grow while it is read, and some
    // (those of /proc) report none.
    out.reserve(static_cast<size_t>(st.st_size) + 1);
    constexpr size_t kChunk = 64 * 1024;
    for (;;) {
        const size_t want = std::min(kChunk, maxBytes + 1 - out.size());
        const size_t at = out.size();
        out.resize(at + want);
        const ssize_t got = ::read(fd.get(), out.data() + at, want);
        if (got < 0 && errno == EINTR) {
            out.resize(at);
            continue;
        }
        if (got < 0) {
            const int error = errno;
            out.clear();
            return "cannot read " + path + ": " + std::strerror(error);
        }
        out.resize(at + static_cast<size_t>(got));
        if (out.size() > maxBytes) {
            out.clear();
            return tooLarge;
        }
        if (got == 0) return std::nullopt;  // want is at least 1
    }
}

bool isStreamInput(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    if (S_ISFIFO(st.st_mode)) return true;
    if (!S_ISCHR(st.st_mode)) return false;
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    return fd.get() >= 0 && ::isatty(fd.get());
}

}  // namespace sim
