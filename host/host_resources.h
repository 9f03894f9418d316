// The program's own resources: the descriptions of its menu and dialogs, its
// icons and the desktop files it registers, compiled in under
// /tunelark/host/.
#pragma once

#include <string>

// The resource path of a compiled-in file (e.g. "menu.ui"), for the
// platform's dialogs and menus.
std::string HostResourcePath(const char* file);
// The bytes of a compiled-in file; empty when there is none of that name.
std::string HostResourceText(const char* file);
