/* The contract between a console emulator and a video plug-in: seven
   undecorated C exports, looked up by name after loading the library.

   The frame buffer belongs to the host. It holds `height` rows of `width`
   pixels, one palette index a byte, and row y starts at byte y * 256 whatever
   the width. The host sets 64 colours; each is kept at entries i, i + 64,
   i + 128 and i + 192 of a 256-entry table of 0x00RRGGBB values, so any pixel
   byte p shows colour p mod 64. Integers are 32-bit. Every export is called
   on the thread that owns the host's window. */
#ifndef TUNELARK_VIDEO_PLUGIN_H
#define TUNELARK_VIDEO_PLUGIN_H

#include <stdint.h>

#include "emuplugins/common/emu_window.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { VIDEO_ROW_BYTES = 256, VIDEO_HOST_COLOURS = 64, VIDEO_PALETTE_ENTRIES = 256 };

/* 1 when the display is ready, 0 on failure (the plug-in has told the user).
   `reserved` is not read. The plug-in keeps `frame` and `iniPath` (the
   emulator's ini file, where each plug-in keeps a section named after
   itself) and uses them until VideoShutdown. */
typedef int32_t (*VideoInitProc)(int32_t width, int32_t height, EmuWindow window,
                                 int32_t reserved, const uint8_t* frame, const char* iniPath);
/* Writes the settings back and releases the display. */
typedef void (*VideoShutdownProc)(void);
/* Shows the frame buffer as it is now. surfaceview: 0, or the display
   system's error code; the other plug-ins return no defined value. */
typedef int32_t (*VideoBlitProc)(void);
/* Colour index 0 to 63; any other index changes nothing. */
typedef void (*VideoSetPaletteProc)(int32_t index, uint8_t red, uint8_t green, uint8_t blue);
/* 1, without further effect. */
typedef int32_t (*VideoApplyPaletteProc)(void);
/* Whether the plug-in shows the frames full screen. */
typedef int32_t (*VideoFullscreenProc)(void);
/* Shows what there is to configure; returns 0. */
typedef int32_t (*VideoCfgProc)(void);

#ifdef __cplusplus
}
#endif

#endif
