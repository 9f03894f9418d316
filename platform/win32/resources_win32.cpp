// Compiled-in files are RCDATA resources of the module that links this code
// (the program, or a driver), named by the file's name alone: "menu.ui" for
// "/tunelark/host/menu.ui". The menu, dialogs and icon are resources of
// their own kinds and are found by their ids, not through here.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstring>

#include "platform/resources.h"
#include "platform/win32/win32_internal.h"

namespace platform {

std::string ResourceBytes(const char* path) {
  if (!path) return {};
  const char* name = std::strrchr(path, '/');
  name = name ? name + 1 : path;
  if (!*name) return {};
  const HMODULE module = win32::OwnModule();
  HRSRC found = FindResourceA(module, name, MAKEINTRESOURCEA(10));  // RT_RCDATA
  if (!found) return {};
  HGLOBAL loaded = LoadResource(module, found);
  const DWORD size = SizeofResource(module, found);
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes) return {};
  return std::string(static_cast<const char*>(bytes), size);
}

}  // namespace platform
