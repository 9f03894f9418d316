// The program's settings record and its load and save under
// "Software\Tunelark Deck".
#include "host/settings.h"

#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/registry.h"

namespace {

constexpr const char* kSettingsKey = "Software\\Tunelark Deck";

Settings g_settings;

// A string of the wrong type or longer than the field keeps what is there.
void ReadString(platform::RegistryKey* key, const char* name, char (&field)[256]) {
  // Read into a local buffer first, so that a refused value leaves the field untouched.
  char buffer[sizeof field];
  uint32_t type = 0, size = sizeof buffer;
  if (!platform::RegistryQuery(key, name, &type, buffer, &size)) return;
  // The last byte has to be the terminator, so the copied text is sure to end inside the field.
  if (type != platform::REG_TYPE_STRING || size == 0 || buffer[size - 1] != '\0') return;
  std::memcpy(field, buffer, size);
}

void ReadInt(platform::RegistryKey* key, const char* name, int32_t* field) {
  int32_t value;
  // A missing value keeps the default that LoadSettings set beforehand.
  if (platform::RegistryQueryInt(key, name, &value)) *field = value;
}

// The stored size includes the terminator that ReadString insists on: abc is written as 4 bytes.
void WriteString(platform::RegistryKey* key, const char* name, const char (&field)[256]) {
  platform::RegistrySet(key, name, platform::REG_TYPE_STRING, field,
                        uint32_t(strnlen(field, sizeof field - 1) + 1));
}

}  // namespace

// Hands out the live record itself, so a change through the reference is seen by the next reader
// without any further call.
Settings& AppSettings() { return g_settings; }

void LoadSettings() {
  Settings& s = g_settings;
  // Zero is the default for what is not set below: empty names, position 0, 0 and the full window.
  // Settings has to remain a plain record for this to be valid.
  std::memset(&s, 0, sizeof s);
  s.top = 0;
  s.visualization = 2;
  s.volume = 50;
  // A folder too long for the field is still the current one: "." names it.
  const std::string folder = platform::StartFolder();
  // Strictly shorter than the field, so that the terminator fits as well.
  if (!folder.empty() && folder.size() < sizeof s.programFolder)
    std::memcpy(s.programFolder, folder.c_str(), folder.size() + 1);
  else
    std::strcpy(s.programFolder, ".");

  platform::RegistryKey* key = platform::RegistryOpen(kSettingsKey, false);
  // The defaults stay in force when the key cannot be opened.
  if (!key) return;
  ReadString(key, "WorkingDirectory", s.workingDirectory);
  ReadString(key, "SkinName", s.skinName);
  ReadInt(key, "Top", &s.top);
  ReadInt(key, "WindowX", &s.windowX);
  ReadInt(key, "WindowY", &s.windowY);
  // Numbers are taken as stored and limited where they are used: DrawVolume holds the bar to 0 to
  // 100, and DrawScope draws nothing for an unknown style.
  ReadInt(key, "Volume", &s.volume);
  ReadInt(key, "Visualization", &s.visualization);
  ReadInt(key, "MiniMode", &s.miniMode);
  platform::RegistryClose(key);
}

void SaveSettings() {
  const Settings& s = g_settings;
  platform::RegistryKey* key = platform::RegistryOpen(kSettingsKey, true);
  if (!key) return;
  // Names and types have to match those in LoadSettings, or a value is not found again at the next
  // start. The program folder is left out because it is worked out anew on each load.
  WriteString(key, "WorkingDirectory", s.workingDirectory);
  WriteString(key, "SkinName", s.skinName);
  platform::RegistrySetInt(key, "Top", s.top);
  platform::RegistrySetInt(key, "WindowX", s.windowX);
  platform::RegistrySetInt(key, "WindowY", s.windowY);
  platform::RegistrySetInt(key, "Volume", s.volume);
  platform::RegistrySetInt(key, "Visualization", s.visualization);
  platform::RegistrySetInt(key, "MiniMode", s.miniMode);
  platform::RegistryClose(key);
}
