// Interrupt handlers of the firmware.
//
// A handler is a plain function; it runs with interrupts of its own and lower
// priorities held off, so only a higher priority interrupts it. It must clear
// its source's IFS flag (IFSxCLR), or it runs again as soon as it returns.
//
// On the chip the images' start-up code sets up multi-vectored interrupts
// (image/startup.S): each vector's slot leads to one common entry, which
// saves the interrupted registers and calls the handler installed here. In
// the host build the board model calls it between two register accesses.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*INT_Handler)(void);

// Installs `handler` for `vector` (pic32::Vector) and writes the vector's
// priority (1..7) and subpriority (0..3) into its IPC field. Enables no
// source and clears no flag: the program does that with IECx/IFSx. A vector
// that no source raises, a priority or subpriority out of range, or a null
// handler is dropped whole: nothing changes.
void INT_SetHandler(unsigned int vector, unsigned int priority, unsigned int subpriority, INT_Handler handler);

#ifdef __cplusplus
}
#endif
