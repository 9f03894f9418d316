// The contract with DSP plug-ins: libraries in DSP/ that rework each PCM
// block on its way into the output ring. They export the same function name
// as input drivers but return this record.
#pragma once

#include <stddef.h>

#include "plugin_api/common.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DSP_ORDER_KEYS 10  // order keys 0 to 9 run; any other key never runs

typedef struct DspPluginRecord {
  // Reworks a block in place and may change *byteCount. Runs on the playing
  // driver's thread. Must be present.
  int (*Process)(void* samples, int* byteCount, int channels, int bits);
  int (*Shutdown)(int zero);  // once, before unloading; must be present
  int (*Configure)(TlWindow hwnd);      // may be null
  int (*About)(TlWindow hwnd);          // may be null
  int (*ToggleEnabled)(TlWindow hwnd);  // may be null; flips enabled
  TlModule moduleHandle;                // written by the player
  // Read on the audio thread while the plug-in's dialog may change them:
  // whole aligned words, owned by the plug-in.
  int32_t order;    // run order key, lower first
  int32_t enabled;  // nonzero: runs
  int (*NewSong)(TlWindow hwnd);  // may be null
  // Whatever follows is the plug-in's own.
} DspPluginRecord;

typedef DspPluginRecord* (*DspPluginInterfaceFn)(void);

#ifdef __cplusplus
}  // extern "C"
#endif

TL_LAYOUT_ASSERT(offsetof(DspPluginRecord, Shutdown) == 1 * sizeof(void*), "order");
TL_LAYOUT_ASSERT(offsetof(DspPluginRecord, Configure) == 2 * sizeof(void*), "order");
TL_LAYOUT_ASSERT(offsetof(DspPluginRecord, About) == 3 * sizeof(void*), "order");
TL_LAYOUT_ASSERT(offsetof(DspPluginRecord, ToggleEnabled) == 4 * sizeof(void*), "order");
TL_LAYOUT_ASSERT(offsetof(DspPluginRecord, moduleHandle) == 5 * sizeof(void*), "order");
TL_LAYOUT_ASSERT(offsetof(DspPluginRecord, order) == 6 * sizeof(void*), "order");
TL_LAYOUT_ASSERT(offsetof(DspPluginRecord, enabled) == 6 * sizeof(void*) + 4, "order");
TL_LAYOUT_ASSERT(offsetof(DspPluginRecord, NewSong) >= 6 * sizeof(void*) + 8, "order");
TL_LAYOUT_ASSERT(!TL_POINTERS_ARE_32BIT || (offsetof(DspPluginRecord, moduleHandle) == 20 &&
                                            offsetof(DspPluginRecord, order) == 24 &&
                                            offsetof(DspPluginRecord, enabled) == 28 &&
                                            offsetof(DspPluginRecord, NewSong) == 32 &&
                                            sizeof(DspPluginRecord) == 36),
                 "published offsets with 4-byte pointers");
