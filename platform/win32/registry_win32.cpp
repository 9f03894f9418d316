// The settings in the registry, under HKEY_LOCAL_MACHINE. A 32-bit program
// on 64-bit Windows reads and writes the 32-bit view the system gives it, as
// every 32-bit program does. Writes go to the registry at once; closing a
// key only lets it go.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace platform {

struct RegistryKey {
  HKEY key = nullptr;
  bool writable = false;
};

static_assert(REG_TYPE_STRING == REG_SZ && REG_TYPE_BINARY == REG_BINARY,
              "the store's value types are the registry's own");

RegistryKey* RegistryOpen(const char* keyPath, bool create) {
  if (!keyPath || !*keyPath) return nullptr;
  HKEY key = nullptr;
  LONG status;
  if (create) {
    status = RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, nullptr, REG_OPTION_NON_VOLATILE,
                             KEY_READ | KEY_WRITE, nullptr, &key, nullptr);
  } else {
    status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ, &key);
  }
  if (status != ERROR_SUCCESS) return nullptr;
  return new RegistryKey{key, create};
}

bool RegistryQuery(RegistryKey* key, const char* name, uint32_t* type, void* data, uint32_t* size) {
  if (!key || !size || !name || !*name) return false;
  // Read whole first: a string stored without its NUL (by another program)
  // is handed out with one, as every string of ours has.
  std::vector<char> bytes;
  DWORD storedType = 0;
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD length = DWORD(bytes.size());
    const LONG status = RegQueryValueExA(key->key, name, nullptr, &storedType,
                                         reinterpret_cast<BYTE*>(bytes.data()), &length);
    if (status == ERROR_SUCCESS && (bytes.data() || length == 0)) {
      bytes.resize(length);
      break;
    }
    if (status != ERROR_MORE_DATA && status != ERROR_SUCCESS) return false;
    bytes.resize(length + 1);  // changed in between: ask again
    if (attempt == 3) return false;
  }
  if (storedType == REG_SZ && (bytes.empty() || bytes.back() != '\0')) bytes.push_back('\0');
  if (bytes.size() > UINT32_MAX) return false;
  if (data) {
    if (bytes.size() > *size) return false;
    std::memcpy(data, bytes.data(), bytes.size());
  }
  *size = uint32_t(bytes.size());
  if (type) *type = storedType;
  return true;
}

bool RegistrySet(RegistryKey* key, const char* name, uint32_t type, const void* data, uint32_t size) {
  if (!key || !key->writable || !name || !*name || (size && !data)) return false;
  if (type == REG_TYPE_BINARY) {
    return RegSetValueExA(key->key, name, 0, REG_BINARY, static_cast<const BYTE*>(data), size) ==
           ERROR_SUCCESS;
  }
  if (type != REG_TYPE_STRING) return false;
  // The text ends at its NUL or at size, whichever comes first; it is stored
  // with its NUL counted.
  const char* text = static_cast<const char*>(data);
  const size_t length = size ? strnlen(text, size) : 0;
  std::string stored(text ? text : "", length);
  return RegSetValueExA(key->key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(stored.c_str()),
                        DWORD(length + 1)) == ERROR_SUCCESS;
}

void RegistryClose(RegistryKey* key) {
  if (!key) return;
  RegCloseKey(key->key);
  delete key;
}

}  // namespace platform
