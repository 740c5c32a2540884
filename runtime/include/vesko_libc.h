// Linkage of the runtime's C library functions.
//
// On the chip the runtime's functions carry their standard names. In the host
// build the firmware runs inside a host process whose own C library already
// owns those names (and `read`/`write` are system calls there), so each
// function keeps its name in the source and gets a `vesko_` symbol instead.
#pragma once

#if defined(VESKO_BACKEND_MODEL)
#define VESKO_LIBC(name) __asm__("vesko_" #name)
#else
#define VESKO_LIBC(name)
#endif

#ifdef __cplusplus
#define VESKO_EXTERN_C_BEGIN extern "C" {
#define VESKO_EXTERN_C_END }
#else
#define VESKO_EXTERN_C_BEGIN
#define VESKO_EXTERN_C_END
#endif
