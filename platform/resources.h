// Files compiled into a module as its resources.
#pragma once

#include <string>

namespace platform {

// The bytes of a compiled-in file (a path such as "/tunelark/host/menu.ui");
// empty when there is none.
std::string ResourceBytes(const char* path);

}  // namespace platform
