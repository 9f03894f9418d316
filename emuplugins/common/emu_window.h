/* The host's window as the emulator plug-ins receive it: the native window
   handle, pointer sized: on Windows an HWND, on Linux an X11 window id (0
   for none). */
#ifndef TUNELARK_EMU_WINDOW_H
#define TUNELARK_EMU_WINDOW_H

#include <stdint.h>

typedef uintptr_t EmuWindow;

/* Marks an export of an emulator plug-in: undecorated C name, visible. */
#ifdef _WIN32
#define EMU_EXPORT_VISIBLE __declspec(dllexport)
#else
#define EMU_EXPORT_VISIBLE __attribute__((visibility("default")))
#endif
#ifdef __cplusplus
#define EMU_EXPORT extern "C" EMU_EXPORT_VISIBLE
#else
#define EMU_EXPORT EMU_EXPORT_VISIBLE
#endif

#endif
