// registry_probe: the program's settings code on the registry, for
// registry_test.sh, which reads and writes the same values with Wine's
// reg.exe.
//   registry_probe save    writes a set of settings the way the program
//                          does at exit, and a driver's Toggles value
//   registry_probe load    prints the settings as the program reads them
//   registry_probe sizes   prints each value's registry type and size as
//                          the system reports them
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "host/settings.h"
#include "platform/registry.h"

namespace {

constexpr char kKey[] = "Software\\Tunelark Deck";
constexpr char kGbsKey[] = "Software\\Tunelark Deck\\Input\\GBS";

int Save() {
  LoadSettings();
  Settings& s = AppSettings();
  std::strcpy(s.workingDirectory, "C:\\Music\\Game Boy\\");
  std::strcpy(s.skinName, "Ember.bmp");
  s.top = 1;
  s.windowX = -20;
  s.windowY = 300;
  s.volume = 75;
  s.visualization = 3;
  s.miniMode = 1;
  SaveSettings();
  platform::RegistryKey* key = platform::RegistryOpen(kGbsKey, true);
  if (!key) return 1;
  const bool set = platform::RegistrySetInt(key, "Toggles", 0x0B);
  platform::RegistryClose(key);
  return set ? 0 : 1;
}

int Load() {
  LoadSettings();
  const Settings& s = AppSettings();
  std::printf("WorkingDirectory=%s\nSkinName=%s\nTop=%d\nWindowX=%d\nWindowY=%d\nVolume=%d\n"
              "Visualization=%d\nMiniMode=%d\n",
              s.workingDirectory, s.skinName, int(s.top), int(s.windowX), int(s.windowY),
              int(s.volume), int(s.visualization), int(s.miniMode));
  platform::RegistryKey* key = platform::RegistryOpen(kGbsKey, false);
  int32_t toggles = -1;
  if (key && platform::RegistryQueryInt(key, "Toggles", &toggles))
    std::printf("Toggles=%d\n", int(toggles));
  platform::RegistryClose(key);
  return 0;
}

int Sizes(const char* path) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return 1;
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD nameSize = sizeof name, type = 0, size = 0;
    if (RegEnumValueA(key, i, name, &nameSize, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
      break;
    std::printf("%s %lu %lu\n", name, static_cast<unsigned long>(type),
                static_cast<unsigned long>(size));
  }
  RegCloseKey(key);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "save") return Save();
  if (what == "load") return Load();
  if (what == "sizes") return Sizes(argc > 2 ? argv[2] : kKey);
  std::fprintf(stderr, "usage: registry_probe save|load|sizes [KEY]\n");
  return 2;
}
