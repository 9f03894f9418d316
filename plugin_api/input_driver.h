// The binary contract between the player and its input drivers: the record a
// driver exports, the playlist block it fills and the audio services the
// player lends it. Drivers are built apart from the player, so offsets,
// widths and sizes here are part of the contract.
#pragma once

#include <stddef.h>

#include "plugin_api/common.h"

#ifdef __cplusplus
extern "C" {
#endif

// Format flags of OpenAudio. Other bits are ignored.
#define AUDIO_STEREO 0x10  // two channels, else one
#define AUDIO_16BIT 0x02   // 16-bit signed samples, else 8-bit unsigned

#define PLAYLIST_MAX_ENTRIES 256
#define PLAYLIST_PATH_SIZE 256
#define PLAYLIST_TITLE_SIZE 256
#define FILE_TYPES_SIZE 256

typedef struct PlaylistEntry {
  char path[PLAYLIST_PATH_SIZE];    // file of the song, at most 255 characters
  char title[PLAYLIST_TITLE_SIZE];  // row text
  int32_t track;                    // the driver's own song number
  int32_t lengthSeconds;            // 0: no length, no automatic advance
  int32_t driverData;               // the driver's; the player never reads it
} PlaylistEntry;

typedef struct PlaylistBlock {
  PlaylistEntry entries[PLAYLIST_MAX_ENTRIES];
  int32_t count;    // valid entries, 0 to 256
  int32_t current;  // current entry, 0 to count - 1
} PlaylistBlock;

// The player's audio services, one table shared by every driver. All four run
// on the driver's side; GetWritableBytes and WriteAudio on its playback thread.
typedef struct HostAudioServices {
  // Returns the rate on success, 0 on failure (already reported to the user).
  int (*OpenAudio)(int rate, int flags, int bufferCount);
  void (*CloseAudio)(void);
  // Bytes the next WriteAudio may pass; never negative.
  int (*GetWritableBytes)(void);
  // Interleaved PCM, left first; DSP plug-ins may rework it in place.
  void (*WriteAudio)(void* samples, int byteCount);
} HostAudioServices;

typedef struct InputDriverRecord {
  int (*AddToPlaylist)(TlWindow hwnd, const char* path, PlaylistBlock* block);
  int (*Play)(TlWindow hwnd, PlaylistEntry* entry, int track);
  int (*Stop)(TlWindow hwnd);
  int (*Configure)(TlWindow hwnd);  // may be null
  int (*About)(TlWindow hwnd);      // may be null
  // Info line 0, 1 or 2 of the current song, at most 32 characters, valid
  // until the next call.
  const char* (*GetInfoText)(TlWindow hwnd, int selector);
  TlModule moduleHandle;  // written by the player
  // Description, NUL, patterns ("*.gbs;"), NUL, zero fill.
  char fileTypes[FILE_TYPES_SIZE];
  HostAudioServices* audio;  // written by the player
  uint8_t reserved[128];
} InputDriverRecord;

// The export every input driver provides under TL_PLUGIN_EXPORT_NAME.
typedef InputDriverRecord* (*InputDriverInterfaceFn)(void);

#ifdef __cplusplus
}  // extern "C"
#endif

TL_LAYOUT_ASSERT(sizeof(PlaylistEntry) == 524, "PlaylistEntry is 524 bytes");
TL_LAYOUT_ASSERT(offsetof(PlaylistEntry, title) == 256, "title at 256");
TL_LAYOUT_ASSERT(offsetof(PlaylistEntry, track) == 512, "track at 512");
TL_LAYOUT_ASSERT(offsetof(PlaylistEntry, lengthSeconds) == 516, "lengthSeconds at 516");
TL_LAYOUT_ASSERT(offsetof(PlaylistEntry, driverData) == 520, "driverData at 520");
TL_LAYOUT_ASSERT(sizeof(PlaylistBlock) == 134152, "PlaylistBlock is 134,152 bytes");
TL_LAYOUT_ASSERT(offsetof(PlaylistBlock, count) == 134144, "count at 134,144");
TL_LAYOUT_ASSERT(offsetof(PlaylistBlock, current) == 134148, "current at 134,148");

TL_LAYOUT_ASSERT(sizeof(HostAudioServices) == 4 * sizeof(void*), "four entries");
TL_LAYOUT_ASSERT(offsetof(HostAudioServices, CloseAudio) == 1 * sizeof(void*), "order");
TL_LAYOUT_ASSERT(offsetof(HostAudioServices, GetWritableBytes) == 2 * sizeof(void*), "order");
TL_LAYOUT_ASSERT(offsetof(HostAudioServices, WriteAudio) == 3 * sizeof(void*), "order");

// Field order on every platform: six entry points, then the handle, the
// texts, the services pointer and the reserved tail.
TL_LAYOUT_ASSERT(offsetof(InputDriverRecord, moduleHandle) == 6 * sizeof(void*), "order");
TL_LAYOUT_ASSERT(offsetof(InputDriverRecord, fileTypes) == 7 * sizeof(void*), "order");
TL_LAYOUT_ASSERT(offsetof(InputDriverRecord, audio) == 7 * sizeof(void*) + 256, "order");
TL_LAYOUT_ASSERT(offsetof(InputDriverRecord, reserved) == 8 * sizeof(void*) + 256, "order");
TL_LAYOUT_ASSERT(!TL_POINTERS_ARE_32BIT || sizeof(InputDriverRecord) == 416,
                 "InputDriverRecord is 416 bytes with 4-byte pointers");
TL_LAYOUT_ASSERT(!TL_POINTERS_ARE_32BIT || sizeof(HostAudioServices) == 16,
                 "HostAudioServices is 16 bytes with 4-byte pointers");
TL_LAYOUT_ASSERT(!TL_POINTERS_ARE_32BIT || (offsetof(InputDriverRecord, moduleHandle) == 24 &&
                                            offsetof(InputDriverRecord, fileTypes) == 28 &&
                                            offsetof(InputDriverRecord, audio) == 284 &&
                                            offsetof(InputDriverRecord, reserved) == 288),
                 "published offsets with 4-byte pointers");
