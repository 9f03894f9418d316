// Plug-in libraries through the Win32 loader.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/library.h"
#include "platform/win32/win32_internal.h"

namespace platform {

// Asks the loader which module contains this function's own address, so code linked into a DLL
// gets that DLL, where RunDialog finds its templates. The reference count stays unchanged, so
// callers must not free the handle.
HMODULE win32::OwnModule() {
  HMODULE module = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCSTR>(&win32::OwnModule), &module))
    return GetModuleHandleA(nullptr);
  return module;
}

TlModule LoadLibraryFile(const std::string& path) {
  // A library that fails to load says so through our own message boxes, not
  // through the system's "cannot find" dialog.
  const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE module = LoadLibraryA(path.c_str());
  // The error mode belongs to the whole process, so the previous one is put back whether or not
  // the load succeeded.
  SetErrorMode(previous);
  return reinterpret_cast<TlModule>(module);
}

// Null for a null module or a name it does not export; a found pointer is good only while the
// library stays loaded.
void* FindLibraryExport(TlModule module, const char* name) {
  if (!module) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(module), name));
}

void FreeLibraryModule(TlModule module) {
  if (module) FreeLibrary(reinterpret_cast<HMODULE>(module));
}

std::string FolderOfModuleContaining(const void* address) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCSTR>(address), &module))
    return "";
  char path[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameA(module, path, sizeof path);
  // A path that does not fit is cut and n equals the buffer size, so that counts as failure too.
  if (n == 0 || n >= sizeof path) return "";
  std::string file(path, n);
  const size_t slash = file.find_last_of("\\/");
  // The separator is dropped: "C:\app\x.dll" gives "C:\app".
  return slash == std::string::npos ? "." : file.substr(0, slash);
}

}  // namespace platform
