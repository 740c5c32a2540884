// The runtime's formatted-input engine behind scanf, and the byte source
// getchar, fgets and scanf share. Freestanding: no C library, no heap, no
// buffer; bytes come one at a time from a read() hook, and the one byte that
// scanf looks at and does not use is kept for the next reader.
#pragma once

#include <stdarg.h>

namespace runtime {

// A byte source on top of a read() hook (the board library's read() for
// standard input; a test's own in the host tests).
struct Input {
    int (*read)(int handle, char* buffer, unsigned int len);
    int handle;
    int pushed;  // the byte given back, or -1: none
};

// The next byte (0..255), or -1 when read() gives none.
int inputGet(Input& in);
// Gives back `c` (a byte from inputGet), for the next inputGet. One at most.
void inputUnget(Input& in, int c);

// Reads from `in` by `format`: %d, %u, %x, %s, %c and %%, each with an
// optional assignment-suppressing * and a field width; white space in the
// format skips any white space in the input; other characters must match.
// Returns the number of fields assigned, or -1 when the input ends before
// the first conversion.
int scanFrom(Input& in, const char* format, va_list args);

}  // namespace runtime
