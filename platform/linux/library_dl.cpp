/*
 * Loads shared libraries, looks up their exports and releases them, with a null module accepted by
 * both later steps, and finds the folder of the loaded module an address lies in.
 */
#include <dlfcn.h>

#include "platform/library.h"

namespace platform {

TlModule LoadLibraryFile(const std::string& path) {
  // RTLD_LOCAL: each plug-in keeps its symbols to itself.
  return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* FindLibraryExport(TlModule module, const char* name) {
  return module ? dlsym(module, name) : nullptr;
}

void FreeLibraryModule(TlModule module) {
  if (module) dlclose(module);
}

std::string FolderOfModuleContaining(const void* address) {
  Dl_info info;
  if (!dladdr(address, &info) || !info.dli_fname) return "";
  std::string path = info.dli_fname;
  const size_t slash = path.rfind('/');
  // A name without a slash gives the current folder.
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace platform
