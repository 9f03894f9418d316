// The drivers' 4-byte settings ("Toggles", "Timer") in the settings store.
#pragma once

#include <cstdint>

#include "platform/registry.h"

// Reads a value of any type over *word: at most four bytes, a shorter value
// replacing only the low bytes. A missing value leaves *word as it was.
inline void ReadSettingWord(platform::RegistryKey* key, const char* name, uint32_t* word) {
  uint8_t bytes[4];
  uint32_t type = 0, size = sizeof bytes;
  if (!platform::RegistryQuery(key, name, &type, bytes, &size)) return;
  for (uint32_t i = 0; i < size; ++i)
    *word = (*word & ~(0xFFu << (8 * i))) | uint32_t(bytes[i]) << (8 * i);
}
