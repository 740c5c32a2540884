// The runtime's standard output: unbuffered, every byte handed to write().
#pragma once

#include <stdarg.h>
#include <stddef.h>

#include "vesko_libc.h"

#ifndef EOF
#define EOF (-1)
#endif

VESKO_EXTERN_C_BEGIN
int printf(const char* format, ...) VESKO_LIBC(printf) __attribute__((format(printf, 1, 2)));
int vprintf(const char* format, va_list args) VESKO_LIBC(vprintf);
int sprintf(char* out, const char* format, ...) VESKO_LIBC(sprintf) __attribute__((format(printf, 2, 3)));
int snprintf(char* out, size_t size, const char* format, ...) VESKO_LIBC(snprintf)
    __attribute__((format(printf, 3, 4)));
int vsnprintf(char* out, size_t size, const char* format, va_list args) VESKO_LIBC(vsnprintf);
int puts(const char* text) VESKO_LIBC(puts);
int putchar(int c) VESKO_LIBC(putchar);
VESKO_EXTERN_C_END
