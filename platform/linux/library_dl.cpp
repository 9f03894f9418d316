#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>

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
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::vector<std::string> ListFiles(const std::string& folder, const std::string& suffix) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return names;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name.size() <= suffix.size() ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    struct stat st;
    if (stat((folder + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace platform
