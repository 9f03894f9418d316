/*
 * Runs a driver's playback on its own thread and keeps its settings words in the registry. The
 * thread asks the host for room, calls the driver's turn function and passes on its block, until
 * End raises the flag and joins. Settings travel as plain 32-bit words, so TogglesSetting copies
 * its atomic word out and back, and ConfigureToggles leads the dialog's result to Store through
 * one global pointer. The rest turns a playlist entry into a path and a path into an open file.
 */
#include "drivers/common/driver_skeleton.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/registry.h"

// ---- the playback thread ---------------------------------------------------

void PlaybackThread::Start(HostAudioServices* audio, int blockBytes, PlaybackTurn turn,
                           void (*ended)()) {
  // A flag left set by an earlier End would stop the new thread at once. The earlier thread must
  // already be joined: assigning over a joinable std::thread terminates the process.
  stop_ = 0;
  thread_ = std::thread([this, audio, blockBytes, turn, ended] {
    while (!stop_.load()) {
      // The host never blocks us: without room for a whole block we ask again
      // a little later.
      if (audio->GetWritableBytes() < blockBytes) {
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        continue;
      }
      if (void* block = turn()) audio->WriteAudio(block, blockBytes);
    }
    if (ended) ended();
  });
}

void PlaybackThread::End() {
  if (!thread_.joinable()) return;
  stop_ = 1;
  thread_.join();
}

// ---- settings ----------------------------------------------------------------

void LoadSettingWords(const char* key, std::initializer_list<SettingWord> words) {
  platform::RegistryKey* k = platform::RegistryOpen(key, false);
  if (!k) return;
  for (const SettingWord& w : words) {
    uint8_t bytes[4];
    uint32_t type = 0, size = sizeof bytes;
    if (!platform::RegistryQuery(k, w.name, &type, bytes, &size)) continue;
    // Byte i replaces bits 8i to 8i+7: the single byte 0x05 over 0xFFFFFFFF gives 0xFFFFFF05.
    for (uint32_t i = 0; i < size; ++i)
      *w.word = (*w.word & ~(0xFFu << (8 * i))) | uint32_t(bytes[i]) << (8 * i);
  }
  platform::RegistryClose(k);
}

void SaveSettingWords(const char* key, std::initializer_list<SettingWord> words) {
  platform::RegistryKey* k = platform::RegistryOpen(key, true);
  if (!k) return;
  for (const SettingWord& w : words) platform::RegistrySetInt(k, w.name, int32_t(*w.word));
  platform::RegistryClose(k);
}

void TogglesSetting::Load() {
  uint32_t value = word.load();
  LoadSettingWords(key, {{"Toggles", &value}});
  word = value;
}

void TogglesSetting::Store(uint32_t value) {
  word = value;
  SaveSettingWords(key, {{"Toggles", &value}});
}

namespace {

// The toggles the open dialog works on; the dialog is modal, on the window
// thread, so there is one at a time.
TogglesSetting* g_configured = nullptr;

void StoreConfigured(uint32_t value) { g_configured->Store(value); }

}  // namespace

int ConfigureToggles(TlWindow owner, const ToggleDialog& dialog, TogglesSetting& toggles) {
  g_configured = &toggles;
  RunToggleDialog(owner, dialog, toggles.word.load(), StoreConfigured);
  g_configured = nullptr;
  return 1;
}

// ---- playlist entries ------------------------------------------------------

void CopyEntryPath(const PlaylistEntry& entry, char (&path)[PLAYLIST_PATH_SIZE]) {
  size_t n = strnlen(entry.path, sizeof entry.path);
  if (n > sizeof path - 1) n = sizeof path - 1;
  std::memcpy(path, entry.path, n);
  path[n] = 0;
}

std::FILE* OpenModuleFile(const char* path, size_t* size) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return nullptr;
  // fopen can succeed on a folder on some systems, so the file type is tested too. On failure
  // *size stays untouched.
  std::error_code error;
  const bool regular = std::filesystem::is_regular_file(path, error);
  const std::uintmax_t bytes = regular ? std::filesystem::file_size(path, error) : 0;
  if (!regular || error) {
    std::fclose(file);
    return nullptr;
  }
  *size = size_t(bytes);
  return file;
}
