// The profile functions on Windows are the platform's own, which already
// keep other sections and comments and match names without regard to case.
#include <windows.h>

#include <string>

#include "emuplugins/common/profile.h"

namespace profile {
namespace {

// The platform reads a name without a folder as a file in the Windows
// folder; the host means the current folder, as everywhere else.
std::string FullPath(const char* path) {
  char full[MAX_PATH * 2];
  const DWORD n = GetFullPathNameA(path, sizeof full, full, nullptr);
  return n > 0 && n < sizeof full ? std::string(full, n) : std::string(path);
}

}  // namespace

bool ReadString(const char* section, const char* key, std::string* value, const char* path) {
  if (!path) return false;
  // A default no file can hold tells a missing key from an empty one.
  static const char kMissing[] = "\x01missing\x01";
  char text[4096];
  GetPrivateProfileStringA(section, key, kMissing, text, sizeof text, FullPath(path).c_str());
  if (std::string(text) == kMissing) return false;
  *value = text;
  return true;
}

int32_t ReadInt(const char* section, const char* key, int32_t defaultValue, const char* path) {
  if (!path) return defaultValue;
  return int32_t(GetPrivateProfileIntA(section, key, INT(defaultValue), FullPath(path).c_str()));
}

bool WriteString(const char* section, const char* key, const char* value, const char* path) {
  if (!path) return false;
  return WritePrivateProfileStringA(section, key, value, FullPath(path).c_str()) != 0;
}

bool WriteInt(const char* section, const char* key, int32_t value, const char* path) {
  return WriteString(section, key, std::to_string(value).c_str(), path);
}

}  // namespace profile
