// Loading plug-in libraries. (Listing the files of a folder: platform/files.h.)
#pragma once

#include <string>

#include "platform/files.h"
#include "plugin_api/common.h"

namespace platform {

// Null when the library cannot be loaded.
TlModule LoadLibraryFile(const std::string& path);
void* FindLibraryExport(TlModule module, const char* name);
void FreeLibraryModule(TlModule module);

// The folder of the loaded library (or program) that holds `address`, e.g.
// a function of the caller's own; empty when it cannot be told.
std::string FolderOfModuleContaining(const void* address);

}  // namespace platform
