// The runtime's formatted-output engine, shared by printf and the snprintf
// family. Freestanding: no C library, no heap, no floating-point arithmetic
// (doubles are taken apart with integer operations, so the chip needs no
// soft-float calls to print them), and a few hundred bytes of stack.
#pragma once

#include <stdarg.h>
#include <stddef.h>

namespace runtime {

// Where formatted characters go: a caller-owned buffer of `capacity` bytes.
// In a string sink, characters past the capacity are counted but dropped; in
// a stream sink (`toStdout`), a full buffer is handed to write(1, ...) and
// reused, and the caller hands over the rest when formatting ends.
struct FormatSink {
    char* buffer;
    size_t capacity;
    bool toStdout;
    size_t used;   // bytes now in buffer
    size_t total;  // bytes produced so far
};

void sinkPut(FormatSink& sink, char c);
// Hands a stream sink's buffered bytes to write(1, ...); nothing for a string sink.
void sinkFlush(FormatSink& sink);

// Formats `format` with the arguments into `sink`. Returns the number of
// characters produced, or -1 if that does not fit in an int.
int formatTo(FormatSink& sink, const char* format, va_list args);

}  // namespace runtime
