// tunelark-screenshot: saves what an X window shows, or a picture file, as
// a PNG, optionally enlarged without smoothing so single pixels stay
// visible. Used by the GUI tests for their artifacts.
//
//   tunelark-screenshot --window XID OUT.png [--scale N]
//   tunelark-screenshot --file IN OUT.png [--scale N]
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

GdkPixbuf* GrabWindow(unsigned long xid) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
  GdkWindow* window = gdk_x11_window_foreign_new_for_display(display, xid);
  if (!window) return nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window),
                                                 gdk_window_get_height(window));
  g_object_unref(window);
  return pixbuf;
}

int Usage() {
  std::fprintf(stderr, "usage: tunelark-screenshot (--window XID | --file IN) OUT.png [--scale N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 6) return Usage();
  const std::string mode = argv[1];
  int scale = 1;
  if (argc == 6) {
    if (std::string(argv[4]) != "--scale") return Usage();
    scale = std::atoi(argv[5]);
    if (scale < 1 || scale > 16) return Usage();
  }
  GdkPixbuf* picture = nullptr;
  if (mode == "--window") {
    gdk_set_allowed_backends("x11");
    if (!gdk_init_check(&argc, &argv)) {
      std::fprintf(stderr, "tunelark-screenshot: no display\n");
      return 1;
    }
    picture = GrabWindow(std::strtoul(argv[2], nullptr, 0));
  } else if (mode == "--file") {
    picture = gdk_pixbuf_new_from_file(argv[2], nullptr);
  } else {
    return Usage();
  }
  if (!picture) {
    std::fprintf(stderr, "tunelark-screenshot: nothing to save from %s\n", argv[2]);
    return 1;
  }
  if (scale > 1) {
    GdkPixbuf* big = gdk_pixbuf_scale_simple(picture, gdk_pixbuf_get_width(picture) * scale,
                                             gdk_pixbuf_get_height(picture) * scale, GDK_INTERP_NEAREST);
    g_object_unref(picture);
    picture = big;
  }
  GError* error = nullptr;
  const bool ok = gdk_pixbuf_save(picture, argv[3], "png", &error, nullptr);
  if (!ok) {
    std::fprintf(stderr, "tunelark-screenshot: %s\n", error ? error->message : "cannot save");
    g_clear_error(&error);
  }
  g_object_unref(picture);
  return ok ? 0 : 1;
}
