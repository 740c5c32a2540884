// The runtime's standard output: unbuffered, every byte handed to write().
// Its standard input: read(0, ...) a byte at a time, nothing buffered but the
// one byte scanf looks at and leaves for the next reader.
#pragma once

#include <stdarg.h>
#include <stddef.h>

#include "vesko_libc.h"

#ifndef EOF
#define EOF (-1)
#endif

VESKO_EXTERN_C_BEGIN
// A stream: only stdin, for fgets.
typedef struct vesko_file FILE;
extern FILE* const stdin VESKO_LIBC(stdin);

int printf(const char* format, ...) VESKO_LIBC(printf) __attribute__((format(printf, 1, 2)));
int vprintf(const char* format, va_list args) VESKO_LIBC(vprintf);
int sprintf(char* out, const char* format, ...) VESKO_LIBC(sprintf) __attribute__((format(printf, 2, 3)));
int snprintf(char* out, size_t size, const char* format, ...) VESKO_LIBC(snprintf)
    __attribute__((format(printf, 3, 4)));
int vsnprintf(char* out, size_t size, const char* format, va_list args) VESKO_LIBC(vsnprintf);
int puts(const char* text) VESKO_LIBC(puts);
int putchar(int c) VESKO_LIBC(putchar);
int getchar(void) VESKO_LIBC(getchar);
// Reads up to size - 1 bytes, through the first newline (kept), and a zero;
// NULL when the input ends before a byte. Only stdin.
char* fgets(char* out, int size, FILE* stream) VESKO_LIBC(fgets);
// %d %u %x %s %c %%, with * and a field width (runtime/scan.h).
int scanf(const char* format, ...) VESKO_LIBC(scanf) __attribute__((format(scanf, 1, 2)));
int vscanf(const char* format, va_list args) VESKO_LIBC(vscanf);
VESKO_EXTERN_C_END
