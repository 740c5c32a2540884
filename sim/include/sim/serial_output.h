// Where UART1's bytes go on the host: standard output or a file.
//
// Bytes are buffered. A regular file is written in large pieces; anything
// else (a pipe, a terminal) is also written by a background thread every few
// milliseconds of wall time, so what the program printed shows at once even
// while it computes quietly for seconds and the run loop has nothing to say.
// A reader that closes its end of a pipe (EPIPE) ends the writing: later
// bytes are dropped, the run goes on, and readerClosed() tells. Any other
// write error is failed().
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sim {

class SerialOutput {
public:
    SerialOutput() = default;
    SerialOutput(const SerialOutput&) = delete;
    SerialOutput& operator=(const SerialOutput&) = delete;
    ~SerialOutput();

    // "-" is standard output; on failure a one-line reason.
    std::optional<std::string> open(const std::string& path);
    bool isOpen() const { return fd_ >= 0; }

    void put(uint8_t byte);
    // Writes what is buffered now (a prompt before the wait for its answer).
    void flush();
    // Flushes, stops the writer thread and closes a file (not standard output).
    void close();
    // From a fatal signal's handler: writes what is buffered with write(2)
    // alone, if the writer thread lets go of the buffer within a few
    // milliseconds.
    void flushFromSignalHandler();

    bool readerClosed() const;
    bool failed() const;

    // Wall time the writer thread lets bytes wait at most.
    static constexpr int kFlushMillis = 10;

private:
    static constexpr size_t kChunk = 64 * 1024;  // written at once when this much waits
    static constexpr size_t kWriterStackBytes = 64 * 1024;

    int fd_ = -1;
    bool ownFd_ = false;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<uint8_t> buffer_;
    bool stopping_ = false;
    bool readerClosed_ = false;
    bool failed_ = false;
    pthread_t writer_{};
    bool writerStarted_ = false;

    void startWriter();  // without it, bytes wait for the next flush, chunk or close
    static void* writerMain(void* self);
    void writeLocked();  // with mutex_ held
};

}  // namespace sim
