// The program's resources on Windows: the menu, the dialogs and the icon are
// resources of the program file (.rc), found by their ids; a path here only
// names the file it stood for, and other files are RCDATA of that name.
#include "host/host_resources.h"

#include "platform/resources.h"

std::string HostResourcePath(const char* file) { return std::string("/tunelark/host/") + file; }

std::string HostResourceText(const char* file) {
  return platform::ResourceBytes(HostResourcePath(file).c_str());
}
