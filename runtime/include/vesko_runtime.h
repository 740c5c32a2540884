// The runtime's low-level I/O hooks: write() hands bytes to _mon_putc(), which
// sends them on the UART that __XC_UART selects; read() is the standard-input
// hook, supplied by the board library.
#pragma once

#include "vesko_libc.h"

VESKO_EXTERN_C_BEGIN
// 1 selects UART1, 2 UART2 (the initial value).
extern int __XC_UART VESKO_LIBC(xc_uart);
void _mon_putc(char c) VESKO_LIBC(mon_putc);
int write(int handle, const void* buffer, unsigned int len) VESKO_LIBC(write);
int read(int handle, char* buffer, unsigned int len) VESKO_LIBC(read);
VESKO_EXTERN_C_END
