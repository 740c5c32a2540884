#include "sim/serial_output.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace sim {

SerialOutput::~SerialOutput() { close(); }

std::optional<std::string> SerialOutput::open(const std::string& path) {
    if (path == "-") {
        fd_ = STDOUT_FILENO;
    } else {
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd_ < 0) return "cannot write " + path + ": " + std::strerror(errno);
        ownFd_ = true;
    }
    struct stat st {};
    bool regular = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
    buffer_.reserve(kChunk);
    if (!regular) startWriter();
    return std::nullopt;
}

// The writer thread is started by hand, not as a std::thread: a std::thread
// frees its start state on the new thread, and the first free there gives
// that thread a malloc arena of its own (128 MiB of address space mapped
// and trimmed, a quarter of a short run's system calls). This one allocates
// nothing, and waits on a stack of its own size.
void SerialOutput::startWriter() {
    pthread_attr_t attr;
    if (::pthread_attr_init(&attr) != 0) return;
    ::pthread_attr_setstacksize(&attr, kWriterStackBytes);
    writerStarted_ = ::pthread_create(&writer_, &attr, &SerialOutput::writerMain, this) == 0;
    ::pthread_attr_destroy(&attr);
}

void* SerialOutput::writerMain(void* self) {
    auto& out = *static_cast<SerialOutput*>(self);
    std::unique_lock lock(out.mutex_);
    while (!out.stopping_) {
        out.wake_.wait_for(lock, std::chrono::milliseconds(kFlushMillis));
        if (!out.buffer_.empty()) out.writeLocked();
    }
    return nullptr;
}

void SerialOutput::put(uint8_t byte) {
    std::lock_guard lock(mutex_);
    if (fd_ < 0 || readerClosed_ || failed_) return;
    buffer_.push_back(byte);
    if (buffer_.size() >= kChunk) writeLocked();
}

void SerialOutput::flush() {
    std::lock_guard lock(mutex_);
    if (!buffer_.empty()) writeLocked();
}

void SerialOutput::writeLocked() {
    size_t done = 0;
    while (done < buffer_.size() && !readerClosed_ && !failed_ && fd_ >= 0) {
        ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n >= 0) {
            done += static_cast<size_t>(n);
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // A descriptor left non-blocking by whoever started us: wait for room.
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, -1);
        } else if (errno == EPIPE) {
            readerClosed_ = true;
        } else {
            failed_ = true;
        }
    }
    buffer_.clear();
}

void SerialOutput::close() {
    {
        std::lock_guard lock(mutex_);
        if (!buffer_.empty()) writeLocked();
        stopping_ = true;
    }
    wake_.notify_all();
    if (writerStarted_) {
        ::pthread_join(writer_, nullptr);
        writerStarted_ = false;
    }
    std::lock_guard lock(mutex_);
    if (ownFd_ && fd_ >= 0 && ::close(fd_) != 0 && !readerClosed_) failed_ = true;
    ownFd_ = false;
    fd_ = -1;
}

void SerialOutput::flushFromSignalHandler() {
    for (int tries = 0; tries < 50; ++tries) {
        if (mutex_.try_lock()) {
            size_t done = 0;
            while (fd_ >= 0 && done < buffer_.size()) {
                ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                done += static_cast<size_t>(n);
            }
            buffer_.clear();
            mutex_.unlock();
            return;
        }
        struct timespec pause {0, 1'000'000};
        ::nanosleep(&pause, nullptr);
    }
}

bool SerialOutput::readerClosed() const {
    std::lock_guard lock(mutex_);
    return readerClosed_;
}

bool SerialOutput::failed() const {
    std::lock_guard lock(mutex_);
    return failed_;
}

}  // namespace sim
