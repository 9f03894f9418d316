// The settings store over GLib's GKeyFile. A key holds a snapshot of the file
// taken when it was opened (for queries) and the values set since; closing it
// re-reads the file, lays those values over what is there now and saves it
// with an atomic replace, so keys written by different modules all survive.
//
// Value formats in the file:
//   binary  hex:0f,00,00,00   (empty binary: "hex:")
//   string  the text, with \\ \n \r \t escaped, a leading blank as \s and a
//           leading "hex:" written "\hex:" so it cannot pass for binary.
#include <glib.h>
#include <glib/gstdio.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/registry.h"

namespace platform {

struct RegistryKey {
  std::string group;
  bool writable = false;
  GKeyFile* snapshot = nullptr;
  // Values set through this key, already in file form, in the order set.
  std::vector<std::pair<std::string, std::string>> pending;
};

namespace {

constexpr GKeyFileFlags kLoadFlags =
    GKeyFileFlags(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS);

// Read afresh every time: the environment decides (tests point it elsewhere).
std::string SettingsFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/tunelark-deck";
  const char* home = std::getenv("HOME");
  std::string base;
  if (home && home[0] == '/') {
    base = home;
  } else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) {
    base = pw->pw_dir;
  } else {
    return "";
  }
  return base + "/.config/tunelark-deck";
}

std::string SettingsFile(const std::string& folder) { return folder + "/settings.ini"; }

enum class LoadResult { Ok, Missing, Unreadable };

LoadResult LoadFile(const std::string& path, GKeyFile* into) {
  GError* error = nullptr;
  if (g_key_file_load_from_file(into, path.c_str(), kLoadFlags, &error)) return LoadResult::Ok;
  bool missing = g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT);
  g_error_free(error);
  return missing ? LoadResult::Missing : LoadResult::Unreadable;
}

bool ValidGroupName(const char* s) {
  if (!s || !*s) return false;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p)
    if (*p < 0x20 || *p == 0x7f || *p == '[' || *p == ']') return false;
  return true;
}

// GKeyFile would refuse these names or read them back differently.
bool ValidValueName(const char* s) {
  if (!s || !*s || s[0] == '#' || s[0] == ' ') return false;
  size_t n = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p, ++n)
    if (*p < 0x20 || *p == 0x7f || *p == '=' || *p == '[' || *p == ']') return false;
  return s[n - 1] != ' ';
}

std::string EncodeBinary(const uint8_t* bytes, uint32_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out = "hex:";
  for (uint32_t i = 0; i < size; ++i) {
    if (i) out += ',';
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

std::string EncodeString(const char* text, size_t length) {
  std::string out;
  for (size_t i = 0; i < length; ++i) {
    char c = text[i];
    if (i == 0 && c == ' ') {
      out += "\\s";
    } else if (i == 0 && length >= 4 && std::memcmp(text, "hex:", 4) == 0) {
      out += "\\h";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += c;
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// File form to type and bytes (a string's bytes end with its NUL).
// False for anything we did not write: it then counts as missing.
bool Decode(const char* raw, uint32_t* type, std::string* bytes) {
  bytes->clear();
  if (std::strncmp(raw, "hex:", 4) == 0) {
    const char* p = raw + 4;
    while (*p) {
      int hi = HexDigit(p[0]);
      int lo = hi < 0 ? -1 : HexDigit(p[1]);
      if (lo < 0) return false;
      bytes->push_back(char(hi * 16 + lo));
      p += 2;
      if (*p == ',' && p[1]) {
        ++p;
      } else if (*p) {
        return false;
      }
    }
    *type = REG_TYPE_BINARY;
    return true;
  }
  for (const char* p = raw; *p; ++p) {
    if (*p != '\\') {
      bytes->push_back(*p);
      continue;
    }
    switch (*++p) {
      case 's': bytes->push_back(' '); break;
      case 'h': bytes->push_back('h'); break;
      case 'n': bytes->push_back('\n'); break;
      case 'r': bytes->push_back('\r'); break;
      case 't': bytes->push_back('\t'); break;
      case '\\': bytes->push_back('\\'); break;
      default: return false;  // also a lone backslash at the end
    }
  }
  bytes->push_back('\0');
  *type = REG_TYPE_STRING;
  return true;
}

void SaveWithPending(RegistryKey* key) {
  std::string folder = SettingsFolder();
  if (folder.empty()) return;
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) return;
  std::string path = SettingsFile(folder);
  GKeyFile* current = g_key_file_new();
  if (LoadFile(path, current) == LoadResult::Unreadable) {
    // Keep what we cannot read instead of writing over it; start afresh.
    std::string aside = path + ".bad";
    g_rename(path.c_str(), aside.c_str());
    g_key_file_free(current);
    current = g_key_file_new();
  }
  for (const auto& [name, value] : key->pending)
    g_key_file_set_value(current, key->group.c_str(), name.c_str(), value.c_str());
  g_key_file_save_to_file(current, path.c_str(), nullptr);
  g_key_file_free(current);
}

}  // namespace

RegistryKey* RegistryOpen(const char* keyPath, bool create) {
  if (!ValidGroupName(keyPath)) return nullptr;
  std::string folder = SettingsFolder();
  GKeyFile* snapshot = g_key_file_new();
  LoadResult loaded = folder.empty() ? LoadResult::Missing : LoadFile(SettingsFile(folder), snapshot);
  if (!create && (loaded != LoadResult::Ok || !g_key_file_has_group(snapshot, keyPath))) {
    g_key_file_free(snapshot);
    return nullptr;
  }
  if (loaded != LoadResult::Ok) {
    // A failed load may leave part of the file behind; a writer starts empty.
    g_key_file_free(snapshot);
    snapshot = g_key_file_new();
  }
  auto* key = new RegistryKey;
  key->group = keyPath;
  key->writable = create;
  key->snapshot = snapshot;
  return key;
}

bool RegistryQuery(RegistryKey* key, const char* name, uint32_t* type, void* data, uint32_t* size) {
  if (!key || !size || !ValidValueName(name)) return false;
  gchar* raw = g_key_file_get_value(key->snapshot, key->group.c_str(), name, nullptr);
  if (!raw) return false;
  uint32_t storedType = 0;
  std::string bytes;
  bool ok = Decode(raw, &storedType, &bytes);
  g_free(raw);
  if (!ok || bytes.size() > UINT32_MAX) return false;
  if (data) {
    if (bytes.size() > *size) return false;
    std::memcpy(data, bytes.data(), bytes.size());
  }
  *size = uint32_t(bytes.size());
  if (type) *type = storedType;
  return true;
}

bool RegistrySet(RegistryKey* key, const char* name, uint32_t type, const void* data, uint32_t size) {
  if (!key || !key->writable || !ValidValueName(name) || (size && !data)) return false;
  std::string value;
  if (type == REG_TYPE_BINARY) {
    value = EncodeBinary(static_cast<const uint8_t*>(data), size);
  } else if (type == REG_TYPE_STRING) {
    // The text ends at its NUL or at size, whichever comes first.
    const char* text = static_cast<const char*>(data);
    size_t length = size ? strnlen(text, size) : 0;
    value = EncodeString(text, length);
  } else {
    return false;
  }
  g_key_file_set_value(key->snapshot, key->group.c_str(), name, value.c_str());
  for (auto& entry : key->pending) {
    if (entry.first == name) {
      entry.second = value;
      return true;
    }
  }
  key->pending.emplace_back(name, std::move(value));
  return true;
}

void RegistryClose(RegistryKey* key) {
  if (!key) return;
  if (!key->pending.empty()) SaveWithPending(key);
  g_key_file_free(key->snapshot);
  delete key;
}

}  // namespace platform
