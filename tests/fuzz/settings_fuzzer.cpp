// The settings file as the program and the drivers meet it at start-up:
// the input is settings.ini. The program loads its settings, each driver
// key's Toggles is queried the way the drivers read it, the program saves
// its settings over the file, and loading them again must give back what
// was loaded.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "host/settings.h"
#include "platform/registry.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

const char* const kDriverKeys[] = {"Software\\Tunelark Deck\\Input\\GBS",
                                   "Software\\Tunelark Deck\\Input\\GYM",
                                   "Software\\Tunelark Deck\\Input\\SPC"};

void QueryDriverKeys() {
  for (const char* path : kDriverKeys) {
    platform::RegistryKey* key = platform::RegistryOpen(path, false);
    if (!key) continue;
    for (const char* name : {"Toggles", "Timer"}) {
      uint8_t bytes[4];
      uint32_t type = 0, size = sizeof bytes;
      if (platform::RegistryQuery(key, name, &type, bytes, &size))
        FUZZ_CHECK(size <= sizeof bytes, "%s gave %u bytes into 4", name, size);
    }
    platform::RegistryClose(key);
  }
}

bool SameSettings(const Settings& a, const Settings& b) {
  return std::strcmp(a.workingDirectory, b.workingDirectory) == 0 &&
         std::strcmp(a.skinName, b.skinName) == 0 && a.top == b.top && a.windowX == b.windowX &&
         a.windowY == b.windowY && a.volume == b.volume && a.visualization == b.visualization &&
         a.miniMode == b.miniMode;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("XDG_CONFIG_HOME", fuzz::ScratchDir().c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string folder = fuzz::ScratchDir() + "/tunelark-deck";
  // A fresh folder: a save may have set an unreadable file aside.
  std::error_code error;
  std::filesystem::remove_all(folder, error);
  FUZZ_CHECK(std::filesystem::create_directory(folder, error), "cannot make %s", folder.c_str());
  fuzz::WriteScratchFile("tunelark-deck/settings.ini", data, size);

  LoadSettings();
  const Settings loaded = AppSettings();
  FUZZ_CHECK(std::memchr(loaded.workingDirectory, 0, 256) && std::memchr(loaded.skinName, 0, 256),
             "an unterminated string setting");
  QueryDriverKeys();
  SaveSettings();
  LoadSettings();
  FUZZ_CHECK(SameSettings(loaded, AppSettings()), "the settings read back differ from those saved");
  return 0;
}
