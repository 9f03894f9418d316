// What every input driver has beside its format code, its record and its
// dialog resource: the playback thread, its settings words, the path of a
// playlist entry and the opening of a module file. Each driver compiles in
// its own copy.
//
// A driver built on it keeps a TogglesSetting and a PlaybackThread in its
// state; its export calls Load on the toggles, Configure is ConfigureToggles
// over its ToggleDialog, Play copies the entry's path, ends a thread still
// running, readies the song and after OpenAudio starts the thread with its
// turn function (one block, or one step towards one), and Stop ends the
// thread before CloseAudio and before it frees what the thread reads.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <thread>

#include "drivers/common/driver_dialogs.h"
#include "plugin_api/input_driver.h"

// ---- the playback thread ---------------------------------------------------

// One turn of a driver's playback, run when the host has room for a block:
// the block to write (the host's DSP plug-ins may rework it in place), or
// null when the turn finished none.
using PlaybackTurn = void* (*)();

// The driver's playback thread. Start and End are called on the window
// thread only; the stop flag is the one word the two threads share.
class PlaybackThread {
 public:
  // Clears the stop flag and starts the thread. Each turn tests the flag
  // first, then asks the host for room: with less than blockBytes it sleeps
  // 3 ms, otherwise it runs turn() and writes what that made. `ended`, when
  // given, runs on the thread after its last turn.
  void Start(HostAudioServices* audio, int blockBytes, PlaybackTurn turn,
             void (*ended)() = nullptr);
  // Sets the stop flag and waits for the thread without a time limit, so no
  // audio call of the thread follows. Does nothing when none runs.
  void End();
  bool Running() const { return thread_.joinable(); }

 private:
  std::atomic<uint32_t> stop_{0};
  std::thread thread_;
};

// ---- settings ----------------------------------------------------------------

// A 4-byte value under the driver's key in the settings store.
struct SettingWord {
  const char* name;
  uint32_t* word;
};

// Reads each value there is over its word: at most four bytes of any type, a
// shorter value replacing only the low bytes. A missing key or value leaves
// the word as it was; failures are silent.
void LoadSettingWords(const char* key, std::initializer_list<SettingWord> words);
// Writes each word as 4 little-endian bytes, the key made when missing;
// failures are silent.
void SaveSettingWords(const char* key, std::initializer_list<SettingWord> words);

// "Toggles", the channel or chip enable bits a driver keeps alone under its
// key: written on the window thread, read by the playback thread as it mixes.
struct TogglesSetting {
  const char* key;
  std::atomic<uint32_t> word{0xFFFFFFFF};

  void Load();
  // In force from the next block, and saved.
  void Store(uint32_t value);
};

// Runs the driver's settings dialog over the toggles: Ok and Apply store the
// working copy. Returns 1.
int ConfigureToggles(TlWindow owner, const ToggleDialog& dialog, TogglesSetting& toggles);

// ---- playlist entries ------------------------------------------------------

// The entry's path as a terminated text: up to its first NUL, a field the
// host filled to the end losing its last character.
void CopyEntryPath(const PlaylistEntry& entry, char (&path)[PLAYLIST_PATH_SIZE]);

// Opens an existing regular file for reading, its size through *size; null
// for anything else (a missing file, a folder, a device).
std::FILE* OpenModuleFile(const char* path, size_t* size);
