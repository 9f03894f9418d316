#include "host/display.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

struct DisplayState {
  bool ready = false;
  int width = 0, height = 0;
  // Room for the larger mode, so a mode change allocates nothing either.
  uint32_t back[DISPLAY_MAX_WIDTH * DISPLAY_MAX_HEIGHT] = {};

  uint32_t* skin = nullptr;
  int skinWidth = 0, skinHeight = 0;

  // Present: a cairo surface over the back buffer, made once per init.
  GtkWidget* area = nullptr;  // cleared by GTK when the widget goes
  gulong drawHandler = 0;
  cairo_surface_t* surface = nullptr;
  cairo_pattern_t* pattern = nullptr;
};

DisplayState g_display;

gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer) {
  if (!g_display.pattern) return FALSE;
  cairo_surface_mark_dirty(g_display.surface);
  cairo_set_source(cr, g_display.pattern);
  cairo_paint(cr);
  return TRUE;
}

void ForgetArea() {
  DisplayState& d = g_display;
  if (!d.area) return;
  if (d.drawHandler) g_signal_handler_disconnect(d.area, d.drawHandler);
  g_object_remove_weak_pointer(G_OBJECT(d.area), reinterpret_cast<gpointer*>(&d.area));
  d.area = nullptr;
  d.drawHandler = 0;
}

}  // namespace

int DisplayInit(TlWindow window, int width, int height) {
  DisplayRelease();
  DisplayState& d = g_display;
  if (width <= 0 || height <= 0 || width > DISPLAY_MAX_WIDTH || height > DISPLAY_MAX_HEIGHT) return 0;
  d.width = width;
  d.height = height;
  std::memset(d.back, 0, sizeof d.back);

  // The back buffer's rows are width pixels apart; cairo must agree.
  const int stride = width * 4;
  if (cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width) != stride) return 0;
  d.surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(d.back),
                                                  CAIRO_FORMAT_RGB24, width, height, stride);
  if (cairo_surface_status(d.surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(d.surface);
    d.surface = nullptr;
    return 0;
  }
  d.pattern = cairo_pattern_create_for_surface(d.surface);

  if (window && GTK_IS_BIN(window)) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
    if (child) {
      d.area = child;
      g_object_add_weak_pointer(G_OBJECT(child), reinterpret_cast<gpointer*>(&d.area));
      d.drawHandler = g_signal_connect(child, "draw", G_CALLBACK(OnDraw), nullptr);
    }
  }
  d.ready = true;
  return 1;
}

void DisplayRelease() {
  DisplayState& d = g_display;
  ForgetArea();
  if (d.pattern) cairo_pattern_destroy(d.pattern);
  if (d.surface) cairo_surface_destroy(d.surface);
  d.pattern = nullptr;
  d.surface = nullptr;
  d.ready = false;
  d.width = d.height = 0;
}

uint32_t* CreateSkinSurface(int width, int height) {
  ReleaseSkinSurface();
  if (width <= 0 || height <= 0) return nullptr;
  const size_t count = size_t(width) * size_t(height);
  uint32_t* pixels = new (std::nothrow) uint32_t[count];
  if (!pixels) return nullptr;
  std::memset(pixels, 0, count * sizeof *pixels);
  g_display.skin = pixels;
  g_display.skinWidth = width;
  g_display.skinHeight = height;
  return pixels;
}

void ReleaseSkinSurface() {
  delete[] g_display.skin;
  g_display.skin = nullptr;
  g_display.skinWidth = g_display.skinHeight = 0;
}

void DisplayCopy(int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh, bool keyed) {
  DisplayState& d = g_display;
  if (!d.ready || !d.skin) return;
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
  // 64-bit edges: rectangles near the int limits must not wrap.
  using i64 = long long;
  if (sx < 0 || sy < 0 || i64(sx) + sw > d.skinWidth || i64(sy) + sh > d.skinHeight) return;

  const i64 x0 = std::max<i64>(dx, 0), x1 = std::min<i64>(i64(dx) + dw, d.width);
  const i64 y0 = std::max<i64>(dy, 0), y1 = std::min<i64>(i64(dy) + dh, d.height);
  if (x0 >= x1 || y0 >= y1) return;
  const int columns = int(x1 - x0);
  const bool unscaled = sw == dw && sh == dh;

  for (i64 y = y0; y < y1; ++y) {
    const i64 srcY = unscaled ? sy + (y - dy) : sy + (y - dy) * sh / dh;
    const uint32_t* src = d.skin + srcY * d.skinWidth;
    uint32_t* dst = d.back + y * d.width + x0;
    if (unscaled) {
      const uint32_t* s = src + sx + (x0 - dx);
      if (!keyed) {
        std::memcpy(dst, s, size_t(columns) * sizeof *dst);
      } else {
        // Branch-free: glyph ink is too irregular for the branch predictor.
        for (int i = 0; i < columns; ++i) {
          const uint32_t keep = s[i] ? 0u : ~0u;
          dst[i] = (dst[i] & keep) | s[i];
        }
      }
    } else {
      for (int i = 0; i < columns; ++i) {
        const uint32_t p = src[sx + (x0 - dx + i) * sw / dw];
        if (!keyed || p) dst[i] = p;
      }
    }
  }
}

void DisplayPresent() {
  if (g_display.ready && g_display.area) gtk_widget_queue_draw(g_display.area);
}

const uint32_t* DisplayBackBuffer(int* width, int* height) {
  if (width) *width = g_display.width;
  if (height) *height = g_display.height;
  return g_display.ready ? g_display.back : nullptr;
}

const uint32_t* DisplaySkinPixels(int* width, int* height) {
  if (width) *width = g_display.skinWidth;
  if (height) *height = g_display.skinHeight;
  return g_display.skin;
}
