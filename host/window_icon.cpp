#include "host/window_icon.h"

#include <gtk/gtk.h>

#include <cstdio>

#include "host/host_resources.h"

const int kWindowIconSizes[] = {16, 32, 48, 256, 0};

std::string WindowIconPng(int size) {
  char name[40];
  std::snprintf(name, sizeof name, WINDOW_ICON_NAME "-%d.png", size);
  return HostResourceText(name);
}

void SetDefaultWindowIcons() {
  GList* icons = nullptr;
  for (const int* size = kWindowIconSizes; *size; ++size) {
    const std::string png = WindowIconPng(*size);
    if (png.empty()) continue;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) continue;
    const bool written = gdk_pixbuf_loader_write(
        loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr);
    const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (pixbuf) icons = g_list_append(icons, g_object_ref(pixbuf));
    g_object_unref(loader);
  }
  if (!icons) return;
  gtk_window_set_default_icon_list(icons);
  g_list_free_full(icons, g_object_unref);
}
