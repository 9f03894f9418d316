#include "host/host_resources.h"

// Generated with the resources. Asking for it also keeps the resources'
// object in the program when the library is linked: it registers itself,
// but nothing else would refer to it.
extern "C" GResource* host_resources_get_resource(void);

namespace {

std::string ResourcePath(const char* file) {
  host_resources_get_resource();
  return std::string("/tunelark/host/") + file;
}

}  // namespace

GtkBuilder* HostBuilder(const char* file) {
  return gtk_builder_new_from_resource(ResourcePath(file).c_str());
}

std::string HostResourceText(const char* file) {
  GBytes* bytes =
      g_resources_lookup_data(ResourcePath(file).c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (!bytes) return {};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string text(data, size);
  g_bytes_unref(bytes);
  return text;
}
