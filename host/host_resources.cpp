#include "host/host_resources.h"

#include "platform/resources.h"

// Generated with the resources. Asking for it also keeps the resources'
// object in the program when the library is linked: it registers itself,
// but nothing else would refer to it.
extern "C" struct _GResource* host_resources_get_resource(void);

std::string HostResourcePath(const char* file) {
  host_resources_get_resource();
  return std::string("/tunelark/host/") + file;
}

std::string HostResourceText(const char* file) {
  return platform::ResourceBytes(HostResourcePath(file).c_str());
}
