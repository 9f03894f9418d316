/* The contract between a console emulator and a controller-input plug-in:
   undecorated C exports, looked up by name after loading the library.
   InputReadPowerPad is optional: a plug-in without floor mats lacks it. */
#ifndef TUNELARK_INPUT_PLUGIN_H
#define TUNELARK_INPUT_PLUGIN_H

#include <stdint.h>

#include "emuplugins/common/emu_window.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Pad byte: one bit a button. */
enum {
  PAD_A = 0x01,
  PAD_B = 0x02,
  PAD_SELECT = 0x04,
  PAD_START = 0x08,
  PAD_UP = 0x10,
  PAD_DOWN = 0x20,
  PAD_LEFT = 0x40,
  PAD_RIGHT = 0x80
};
/* Mat word: button k (1 to 12) is bit k - 1. */

/* The first two integers are not read; the plug-in keeps iniPath (the
   emulator's ini file) for InputShutdown. Returns 1. */
typedef int32_t (*InputInitProc)(int32_t unused1, int32_t unused2, const char* iniPath);
/* Writes the key map back; non-zero when the last value was written. */
typedef int32_t (*InputShutdownProc)(void);
/* Buttons held on pad 1 to 4; 0 for a disabled pad or any other number. */
typedef int32_t (*InputReadJoystickProc)(int32_t pad);
/* Buttons held on floor mat 1 or 2; 0 for a disabled mat or another number. */
typedef int32_t (*InputReadPowerPadProc)(int32_t mat);
/* Tells how the keys are configured; returns 0. */
typedef int32_t (*InputCfgProc)(void);

#ifdef __cplusplus
}
#endif

#endif
