// x11shot: saves a screenshot of the X screen (or one window) as PNG and
// prints the colours at the points asked for, so a test can both keep the
// picture and check it.
//
//   x11shot [--window ID] OUT.png [X,Y ...]      prints "X,Y RRGGBB" per point
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
  int arg = 1;
  Window window = 0;
  if (arg + 1 < argc && std::strcmp(argv[arg], "--window") == 0) {
    window = Window(std::strtoul(argv[arg + 1], nullptr, 0));
    arg += 2;
  }
  if (arg >= argc) {
    std::fprintf(stderr, "usage: x11shot [--window ID] OUT.png [X,Y ...]\n");
    return 2;
  }
  const char* out = argv[arg++];
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "x11shot: no display\n");
    return 1;
  }
  if (!window) window = DefaultRootWindow(display);
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return 1;
  const int w = attributes.width, h = attributes.height;
  XImage* image = XGetImage(display, window, 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
  if (!image) {
    std::fprintf(stderr, "x11shot: cannot read the window\n");
    return 1;
  }
  std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const unsigned long p = XGetPixel(image, x, y);  // a 24-bit TrueColor screen
      uint8_t* d = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
      d[0] = uint8_t(p >> 16), d[1] = uint8_t(p >> 8), d[2] = uint8_t(p);
    }
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_data(rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, w, h, w * 3, nullptr, nullptr);
  GError* error = nullptr;
  if (!gdk_pixbuf_save(pixbuf, out, "png", &error, nullptr)) {
    std::fprintf(stderr, "x11shot: %s\n", error ? error->message : "cannot save");
    return 1;
  }
  g_object_unref(pixbuf);
  int status = 0;
  for (; arg < argc; ++arg) {
    int x, y;
    if (std::sscanf(argv[arg], "%d,%d", &x, &y) != 2 || x < 0 || y < 0 || x >= w || y >= h) {
      std::printf("%s outside\n", argv[arg]);
      status = 1;
      continue;
    }
    const uint8_t* p = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
    std::printf("%d,%d %02X%02X%02X\n", x, y, p[0], p[1], p[2]);
  }
  XDestroyImage(image);
  XCloseDisplay(display);
  return status;
}
