// The runtime's memory and string functions.
#pragma once

#include <stddef.h>

#include "vesko_libc.h"

VESKO_EXTERN_C_BEGIN
void* memcpy(void* dst, const void* src, size_t n) VESKO_LIBC(memcpy);
// Overlapping ranges are allowed here, unlike in memcpy.
void* memmove(void* dst, const void* src, size_t n) VESKO_LIBC(memmove);
void* memset(void* dst, int c, size_t n) VESKO_LIBC(memset);
// Compares unsigned bytes; the first difference gives -1 or 1.
int memcmp(const void* a, const void* b, size_t n) VESKO_LIBC(memcmp);
size_t strlen(const char* s) VESKO_LIBC(strlen);
VESKO_EXTERN_C_END
