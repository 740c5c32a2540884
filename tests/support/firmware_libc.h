// The firmware's C library and runtime hooks as host code calls them. In the
// host build each of these carries a `vesko_` symbol (runtime/include/
// vesko_libc.h) so that it never meets the host's C library; tests, which
// use the host's, call them under those names.
#pragma once

#include <cstdarg>
#include <cstddef>

extern "C" {
int vesko_printf(const char* format, ...);
int vesko_vprintf(const char* format, va_list args);
int vesko_sprintf(char* out, const char* format, ...);
int vesko_snprintf(char* out, size_t size, const char* format, ...);
int vesko_vsnprintf(char* out, size_t size, const char* format, va_list args);
int vesko_puts(const char* text);
int vesko_putchar(int c);
int vesko_getchar(void);
struct vesko_file;
extern vesko_file* const vesko_stdin;
char* vesko_fgets(char* out, int size, vesko_file* stream);
int vesko_scanf(const char* format, ...);
int vesko_rand(void);
void vesko_srand(unsigned int seed);
void* vesko_memcpy(void* dst, const void* src, size_t n);
void* vesko_memmove(void* dst, const void* src, size_t n);
void* vesko_memset(void* dst, int c, size_t n);
int vesko_memcmp(const void* a, const void* b, size_t n);
size_t vesko_strlen(const char* s);
extern int vesko_xc_uart;  // __XC_UART
void vesko_mon_putc(char c);
int vesko_write(int handle, const void* buffer, unsigned int len);
int vesko_read(int handle, char* buffer, unsigned int len);
}
