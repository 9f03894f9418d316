// Settings in the emulator's ini file, with the semantics emulator ini files
// are written for: section and key names match without regard to case, ';'
// comment lines and every other section and line stay as they were, and the
// file is created on the first write. Each call reads the file afresh, and
// each write replaces the file whole, so a crash never leaves half a file.
#pragma once

#include <cstdint>
#include <string>

namespace profile {

// The text after "key=", trimmed. False when the file, the section or the
// key is missing (the first of several same-named sections or keys counts).
bool ReadString(const char* section, const char* key, std::string* value, const char* path);

// The decimal integer at the start of the value (an optional sign, then
// digits; out-of-range values are clamped). A missing key or an empty value
// gives defaultValue; a value with no digits gives 0.
int32_t ReadInt(const char* section, const char* key, int32_t defaultValue, const char* path);

// Sets key=value in section: in place when the key exists, else at the end
// of the section, which is appended to the file when it is missing. False
// when the file cannot be written; a null path writes nothing.
bool WriteString(const char* section, const char* key, const char* value, const char* path);
bool WriteInt(const char* section, const char* key, int32_t value, const char* path);

}  // namespace profile
