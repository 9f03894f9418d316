// The 4-byte values every platform's settings store keeps the same way: a
// little-endian integer of the binary type.
#include "platform/registry.h"

namespace platform {

bool RegistryQueryInt(RegistryKey* key, const char* name, int32_t* value) {
  uint8_t bytes[4];
  uint32_t type = 0, size = sizeof bytes;
  if (!RegistryQuery(key, name, &type, bytes, &size)) return false;
  if (type != REG_TYPE_BINARY || size != 4) return false;
  *value = int32_t(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                   uint32_t(bytes[3]) << 24);
  return true;
}

bool RegistrySetInt(RegistryKey* key, const char* name, int32_t value) {
  uint32_t v = uint32_t(value);
  uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  return RegistrySet(key, name, REG_TYPE_BINARY, bytes, sizeof bytes);
}

}  // namespace platform
