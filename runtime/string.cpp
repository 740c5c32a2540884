// The runtime's memory functions: plain loops, memcpy by words where it can.
//
// A compiler may recognise such a loop as a copy or a fill and replace it by
// a call of memcpy or memset, which here would call itself. clang does not
// do that for a file compiled with -fno-builtin or -ffreestanding (both are
// used for the firmware); gcc still does, so the build adds
// -fno-tree-loop-distribute-patterns for this file under gcc
// (runtime/CMakeLists.txt).
#include <stdint.h>
#include <string.h>

// A word that may alias any object, for copying whole words.
typedef uint32_t __attribute__((__may_alias__)) Word;

void* memcpy(void* dst, const void* src, size_t n) {
    unsigned char* d = static_cast<unsigned char*>(dst);
    const unsigned char* s = static_cast<const unsigned char*>(src);
    size_t i = 0;
    // Word by word while both sides are word-aligned (the compiler's own
    // copies of structures are), then the bytes that are left.
    if (((reinterpret_cast<uintptr_t>(d) | reinterpret_cast<uintptr_t>(s)) & 3u) == 0) {
        for (; i + 4 <= n; i += 4) {
            *reinterpret_cast<Word*>(d + i) = *reinterpret_cast<const Word*>(s + i);
        }
    }
    for (; i < n; ++i) {
        d[i] = s[i];
    }
    return dst;
}

// Copies forward when the destination lies below the source and backward
// otherwise, so overlapping ranges are copied as if through a buffer.
void* memmove(void* dst, const void* src, size_t n) {
    unsigned char* d = static_cast<unsigned char*>(dst);
    const unsigned char* s = static_cast<const unsigned char*>(src);
    if (reinterpret_cast<uintptr_t>(d) < reinterpret_cast<uintptr_t>(s)) {
        for (size_t i = 0; i < n; ++i) {
            d[i] = s[i];
        }
    } else {
        for (size_t i = n; i > 0; --i) {
            d[i - 1] = s[i - 1];
        }
    }
    return dst;
}

void* memset(void* dst, int c, size_t n) {
    unsigned char* d = static_cast<unsigned char*>(dst);
    unsigned char byte = static_cast<unsigned char>(c);
    for (size_t i = 0; i < n; ++i) {
        d[i] = byte;
    }
    return dst;
}

int memcmp(const void* a, const void* b, size_t n) {
    const unsigned char* x = static_cast<const unsigned char*>(a);
    const unsigned char* y = static_cast<const unsigned char*>(b);
    for (size_t i = 0; i < n; ++i) {
        if (x[i] != y[i]) {
            return x[i] < y[i] ? -1 : 1;
        }
    }
    return 0;
}

size_t strlen(const char* s) {
    size_t n = 0;
    while (s[n] != '\0') {
        ++n;
    }
    return n;
}
