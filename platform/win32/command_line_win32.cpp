// Windows hands a program its command line whole; the C runtime's argv has
// lost its quotes, so the text is read from the line itself, past the
// program's name and the blanks after it.
#include "platform/command_line.h"

#include "platform/win32/win32_internal.h"

namespace platform {

std::string CommandLineText(int, char**) {
  const char* p = GetCommandLineA();
  if (!p) return {};
  // The name ends at its closing quote, or at the first blank.
  if (*p == '"') {
    ++p;
    while (*p && *p != '"') ++p;
    if (*p == '"') ++p;
  } else {
    while (*p && *p != ' ' && *p != '\t') ++p;
  }
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}

}  // namespace platform
