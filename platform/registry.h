// The settings store: on Windows the registry under HKEY_LOCAL_MACHINE. On
// Linux it stands in for the registry: one file per user
// ($XDG_CONFIG_HOME/tunelark-deck/settings.ini, else ~/.config/...), one group
// per key path ("Software\Tunelark Deck", "Software\Tunelark Deck\Input\GBS"),
// binary values as "hex:" and comma-separated bytes, strings as text.
// Closing a key that was changed re-reads the file and replaces it
// atomically, so modules that write their own keys never clobber each other.
#pragma once

#include <cstdint>

namespace platform {

enum : uint32_t {
  REG_TYPE_STRING = 1,  // stored with its terminating NUL counted
  REG_TYPE_BINARY = 3,
};

struct RegistryKey;

// Opens a key for reading (create false: null when the key or the file does
// not exist or cannot be read) or for writing (create true).
RegistryKey* RegistryOpen(const char* keyPath, bool create);
// Copies a value into data. False when the value is missing, unreadable or
// longer than *size; *size is set to the stored size on success.
bool RegistryQuery(RegistryKey* key, const char* name, uint32_t* type, void* data, uint32_t* size);
bool RegistrySet(RegistryKey* key, const char* name, uint32_t type, const void* data, uint32_t size);
// Saves what was set (failures are silent) and frees the key.
void RegistryClose(RegistryKey* key);

// Helpers for the common 4-byte little-endian binary value.
bool RegistryQueryInt(RegistryKey* key, const char* name, int32_t* value);
bool RegistrySetInt(RegistryKey* key, const char* name, int32_t value);

}  // namespace platform
