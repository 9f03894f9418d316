// Loading plug-in libraries and finding files of one kind in a folder.
#pragma once

#include <string>
#include <vector>

#include "plugin_api/common.h"

namespace platform {

// Null when the library cannot be loaded.
TlModule LoadLibraryFile(const std::string& path);
void* FindLibraryExport(TlModule module, const char* name);
void FreeLibraryModule(TlModule module);

// The folder of the loaded library (or program) that holds `address`, e.g.
// a function of the caller's own; empty when it cannot be told.
std::string FolderOfModuleContaining(const void* address);

// Names (not paths) of the regular files in folder ending in suffix, in name
// order so that load order is the same on every run. Empty when the folder
// is missing.
std::vector<std::string> ListFiles(const std::string& folder, const std::string& suffix);

}  // namespace platform
