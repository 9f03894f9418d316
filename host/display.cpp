/*
 * Composes the window's picture in memory: DisplayCopy moves rectangles from the skin surface into
 * the back buffer, and DisplayPresent hands that buffer to the window. A copy draws only after
 * DisplayInit has succeeded and a skin surface exists. The two have separate lifetimes, so a new
 * DisplayInit leaves the skin as it was.
 */
#include "host/display.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/window.h"

namespace {

struct DisplayState {
  bool ready = false;
  int width = 0, height = 0;
  // Room for the larger mode, so a mode change allocates nothing either.
  uint32_t back[DISPLAY_MAX_WIDTH * DISPLAY_MAX_HEIGHT] = {};

  // Owned here: made by CreateSkinSurface, freed by ReleaseSkinSurface, and null while there is
  // none.
  uint32_t* skin = nullptr;
  int skinWidth = 0, skinHeight = 0;

  TlWindow window = nullptr;  // where the present goes; null: nowhere
};

DisplayState g_display;

}  // namespace

int DisplayInit(TlWindow window, int width, int height) {
  // Releasing first detaches the old window, so a size refused below leaves the display closed,
  // not half set up.
  DisplayRelease();
  DisplayState& d = g_display;
  if (width <= 0 || height <= 0 || width > DISPLAY_MAX_WIDTH || height > DISPLAY_MAX_HEIGHT) return 0;
  d.width = width;
  d.height = height;
  std::memset(d.back, 0, sizeof d.back);

  // The window shows the back buffer from now on, black until the first
  // frame is drawn.
  d.window = window;
  if (window) platform::PresentPixels(window, d.back, width, height);
  d.ready = true;
  return 1;
}

void DisplayRelease() {
  DisplayState& d = g_display;
  if (d.window) platform::PresentPixels(d.window, nullptr, 0, 0);
  d.window = nullptr;
  d.ready = false;
  d.width = d.height = 0;
}

uint32_t* CreateSkinSurface(int width, int height) {
  ReleaseSkinSurface();
  if (width <= 0 || height <= 0) return nullptr;
  // Widened before the multiplication, so that the product is not limited to the range of int.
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
  // The source is tested whole and not clipped, so the loops below need no bounds checks on the
  // skin.
  if (sx < 0 || sy < 0 || i64(sx) + sw > d.skinWidth || i64(sy) + sh > d.skinHeight) return;

  // Unscaled with dx = -10 and dw = 50, x0 is 0 and x1 is 40: 40 columns are drawn, starting 10
  // pixels into the source.
  const i64 x0 = std::max<i64>(dx, 0), x1 = std::min<i64>(i64(dx) + dw, d.width);
  const i64 y0 = std::max<i64>(dy, 0), y1 = std::min<i64>(i64(dy) + dh, d.height);
  if (x0 >= x1 || y0 >= y1) return;
  const int columns = int(x1 - x0);
  const bool unscaled = sw == dw && sh == dh;

  for (i64 y = y0; y < y1; ++y) {
    // Stretching 10 rows to 20 takes destination row 5 from source row 5 * 10 / 20 = 2. The row
    // offset is below dh, so the scaled one stays below sh.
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
          // A coloured pixel gives keep = 0 and replaces the old one; a black one gives all ones,
          // and the OR with 0 leaves the old pixel.
          const uint32_t keep = s[i] ? 0u : ~0u;
          dst[i] = (dst[i] & keep) | s[i];
        }
      }
    } else {
      for (int i = 0; i < columns; ++i) {
        // x0 is 64-bit, so the product with sw is too and cannot overflow an int.
        const uint32_t p = src[sx + (x0 - dx + i) * sw / dw];
        if (!keyed || p) dst[i] = p;
      }
    }
  }
}

void DisplayPresent() {
  if (g_display.ready && g_display.window)
    platform::PresentPixels(g_display.window, g_display.back, g_display.width, g_display.height);
}

const uint32_t* DisplayBackBuffer(int* width, int* height) {
  if (width) *width = g_display.width;
  if (height) *height = g_display.height;
  // The sizes are filled in even when the result is null; after a release they are 0.
  return g_display.ready ? g_display.back : nullptr;
}

const uint32_t* DisplaySkinPixels(int* width, int* height) {
  if (width) *width = g_display.skinWidth;
  if (height) *height = g_display.skinHeight;
  return g_display.skin;
}
