/* The host's window as the emulator plug-ins receive it: the native window
   handle, pointer sized. On Linux it is an X11 window id (0 for none). */
#ifndef TUNELARK_EMU_WINDOW_H
#define TUNELARK_EMU_WINDOW_H

#include <stdint.h>

typedef uintptr_t EmuWindow;

/* Marks an export of an emulator plug-in: undecorated C name, visible. */
#ifdef __cplusplus
#define EMU_EXPORT extern "C" __attribute__((visibility("default")))
#else
#define EMU_EXPORT __attribute__((visibility("default")))
#endif

#endif
