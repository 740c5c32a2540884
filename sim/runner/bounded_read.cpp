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

BoundedFile::~BoundedFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> BoundedFile::open(const std::string& path, size_t maxBytes) {
    if (fd_ >= 0) ::close(fd_);
    size_ = 0;
    maxBytes_ = maxBytes;
    path_ = path;
    // Without O_NONBLOCK, opening a FIFO waits for a writer.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) return "cannot read " + path + ": " + std::strerror(errno);
    struct stat st;
    std::optional<std::string> error;
    if (::fstat(fd_, &st) != 0) {
        error = "cannot read " + path + ": " + std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        error = path + ": not a regular file (" + kindOf(st.st_mode) + ")";
    } else if (st.st_size > 0 && static_cast<uint64_t>(st.st_size) > maxBytes) {
        error = path + ": larger than " + std::to_string(maxBytes) + " bytes";
    }
    if (error) {
        ::close(fd_);
        fd_ = -1;
        return error;
    }
    size_ = static_cast<uint64_t>(st.st_size);
    return std::nullopt;
}

bool BoundedFile::readAt(uint64_t offset, void* out, size_t n) const {
    auto* to = static_cast<uint8_t*>(out);
    while (n > 0) {
        const ssize_t got = ::pread(fd_, to, n, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        to += got;
        offset += static_cast<uint64_t>(got);
        n -= static_cast<size_t>(got);
    }
    return true;
}

std::optional<std::string> BoundedFile::readAll(std::vector<uint8_t>& out) const {
    out.clear();
    // The size is a hint only: a file may grow while it is read, and some
    // (those of /proc) report none. What the hint promises is read in place;
    // past it, in small pieces through a buffer of its own, so that the check
    // for the end (often a read of nothing) touches no fresh memory: a run is
    // a millisecond, and each page that a larger buffer first touches (zeroed
    // by resize) costs a page fault.
    out.reserve(static_cast<size_t>(size_) + 1);
    constexpr size_t kPiece = 4096;
    uint8_t piece[kPiece];
    for (;;) {
        const size_t at = out.size();
        const size_t room = maxBytes_ + 1 - at;  // one byte past the limit tells a file that grew past it
        const bool inPlace = at < size_;
        const size_t want = inPlace ? std::min<size_t>(static_cast<size_t>(size_) - at, room) : std::min(kPiece, room);
        if (inPlace) out.resize(at + want);
        const ssize_t got = ::pread(fd_, inPlace ? out.data() + at : piece, want, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) {
            out.resize(at);
            continue;
        }
        if (got < 0) {
            const int error = errno;
            out.clear();
            return "cannot read " + path_ + ": " + std::strerror(error);
        }
        if (inPlace) out.resize(at + static_cast<size_t>(got));
        else out.insert(out.end(), piece, piece + got);
        if (out.size() > maxBytes_) {
            out.clear();
            return path_ + ": larger than " + std::to_string(maxBytes_) + " bytes";
        }
        if (got == 0) return std::nullopt;  // want is at least 1
    }
}

std::optional<std::string> readFileBounded(const std::string& path, size_t maxBytes, std::vector<uint8_t>& out) {
    out.clear();
    BoundedFile file;
    if (auto error = file.open(path, maxBytes)) return error;
    return file.readAll(out);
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
