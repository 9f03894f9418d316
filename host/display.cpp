#include "host/display.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/window.h"

namespace {

// One DisplayCopy of a frame.
struct CopyCall {
  int dx, dy, dw, dh, sx, sy, sw, sh;
  bool keyed;
  bool operator==(const CopyCall&) const = default;
};

struct Rect {
  int x0, y0, x1, y1;  // x1, y1 exclusive
};

// More than any frame draws (the longest rows and the line scope together
// take under 2,000); a frame with more is drawn whole.
constexpr int MAX_CALLS = 4096;
// At most this many separate changed rectangles; beyond, they are joined.
constexpr int MAX_DIRTY = 8;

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

  // A frame's copies are gathered and compared with the last frame's; only
  // the pixels some differing copy covers are drawn again (a pixel no
  // differing copy covers comes out as it did). The copies of the last
  // frame and of this one, alternately.
  CopyCall calls[2][MAX_CALLS];
  int callCount[2] = {};
  int current = 0;
  bool recording = false;
  bool overflow = false;       // this frame had more than MAX_CALLS
  bool drawWhole = true;       // the next frame is drawn whole (new buffer, skin, or no last frame)
  Rect dirty[MAX_DIRTY];       // where this frame drew again (disjoint)
  int dirtyCount = 0;
  // What changed since the last present: everything, or the rectangles.
  bool presentWhole = false;
  Rect unshown[MAX_DIRTY];
  int unshownCount = 0;
};

DisplayState g_display;

// Copies with the destination also clipped to [x0, x1) x [y0, y1).
void Copy(const CopyCall& c, long long clipX0, long long clipY0, long long clipX1, long long clipY1) {
  DisplayState& d = g_display;
  const int dx = c.dx, dy = c.dy, dw = c.dw, dh = c.dh, sx = c.sx, sy = c.sy, sw = c.sw, sh = c.sh;
  const bool keyed = c.keyed;
  if (!d.ready || !d.skin) return;
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
  // 64-bit edges: rectangles near the int limits must not wrap.
  using i64 = long long;
  if (sx < 0 || sy < 0 || i64(sx) + sw > d.skinWidth || i64(sy) + sh > d.skinHeight) return;

  const i64 x0 = std::max<i64>(std::max<i64>(dx, 0), clipX0);
  const i64 x1 = std::min<i64>(std::min<i64>(i64(dx) + dw, d.width), clipX1);
  const i64 y0 = std::max<i64>(std::max<i64>(dy, 0), clipY0);
  const i64 y1 = std::min<i64>(std::min<i64>(i64(dy) + dh, d.height), clipY1);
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

constexpr long long NO_CLIP_LO = -(1ll << 40), NO_CLIP_HI = 1ll << 40;

// The part of the back buffer a copy may write, or false for none.
bool Covered(const CopyCall& c, Rect* r) {
  const DisplayState& d = g_display;
  if (c.dw <= 0 || c.dh <= 0) return false;
  using i64 = long long;
  r->x0 = int(std::max<i64>(c.dx, 0));
  r->y0 = int(std::max<i64>(c.dy, 0));
  r->x1 = int(std::min<i64>(i64(c.dx) + c.dw, d.width));
  r->y1 = int(std::min<i64>(i64(c.dy) + c.dh, d.height));
  return r->x0 < r->x1 && r->y0 < r->y1;
}

bool Overlap(const Rect& a, const Rect& b) {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

Rect Join(const Rect& a, const Rect& b) {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// Adds r to a list of rectangles that stay disjoint: a pixel is drawn
// again once, over what the last frame left there.
void AddRect(Rect* list, int& count, Rect r) {
  for (;;) {
    bool joined = false;
    for (int i = 0; i < count; ++i) {
      if (!Overlap(r, list[i])) continue;
      r = Join(r, list[i]);
      list[i] = list[--count];
      joined = true;
      break;
    }
    if (joined) continue;
    if (count < MAX_DIRTY) break;
    r = Join(r, list[--count]);  // full: join with the last and look again
  }
  list[count++] = r;
}

void AddDirty(Rect r) { AddRect(g_display.dirty, g_display.dirtyCount, r); }

}  // namespace

int DisplayInit(TlWindow window, int width, int height) {
  DisplayRelease();
  DisplayState& d = g_display;
  if (width <= 0 || height <= 0 || width > DISPLAY_MAX_WIDTH || height > DISPLAY_MAX_HEIGHT) return 0;
  d.width = width;
  d.height = height;
  std::memset(d.back, 0, sizeof d.back);
  d.recording = false;
  d.drawWhole = true;
  d.presentWhole = false;  // presented as it is just below
  d.unshownCount = 0;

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
  d.recording = false;
  d.drawWhole = true;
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
  g_display.drawWhole = true;  // the caller fills it before the next frame
  return pixels;
}

void ReleaseSkinSurface() {
  delete[] g_display.skin;
  g_display.skin = nullptr;
  g_display.skinWidth = g_display.skinHeight = 0;
  g_display.drawWhole = true;
}

void DisplayCopy(int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh, bool keyed) {
  DisplayState& d = g_display;
  const CopyCall c = {dx, dy, dw, dh, sx, sy, sw, sh, keyed};
  if (d.recording) {
    if (d.callCount[d.current] < MAX_CALLS)
      d.calls[d.current][d.callCount[d.current]++] = c;
    else
      d.overflow = true;
    return;
  }
  // Outside a frame: drawn at once, and the next frame is drawn whole.
  Copy(c, NO_CLIP_LO, NO_CLIP_LO, NO_CLIP_HI, NO_CLIP_HI);
  d.drawWhole = true;
  d.presentWhole = true;
}

void DisplayBeginFrame() {
  DisplayState& d = g_display;
  d.recording = true;
  d.overflow = false;
  d.callCount[d.current] = 0;
}

void DisplayEndFrame() {
  DisplayState& d = g_display;
  if (!d.recording) return;
  d.recording = false;
  const CopyCall* now = d.calls[d.current];
  const CopyCall* last = d.calls[d.current ^ 1];
  const int n = d.callCount[d.current], m = d.callCount[d.current ^ 1];
  d.dirtyCount = 0;
  if (d.drawWhole || d.overflow) {
    for (int i = 0; i < n; ++i) Copy(now[i], NO_CLIP_LO, NO_CLIP_LO, NO_CLIP_HI, NO_CLIP_HI);
    if (d.width > 0 && d.height > 0) AddDirty({0, 0, d.width, d.height});
    // A frame cut short cannot be compared with: the next one is drawn whole too.
    d.drawWhole = d.overflow;
  } else {
    // The copies both frames begin and end with alike are left out; those
    // between them, of either frame, cover what may differ (a row or a
    // scope line of another length shifts every copy after it).
    int head = 0;
    while (head < n && head < m && now[head] == last[head]) ++head;
    int tail = 0;
    while (tail < n - head && tail < m - head && now[n - 1 - tail] == last[m - 1 - tail]) ++tail;
    Rect r;
    for (int i = head; i < n - tail; ++i)
      if (Covered(now[i], &r)) AddDirty(r);
    for (int i = head; i < m - tail; ++i)
      if (Covered(last[i], &r)) AddDirty(r);
    for (int i = 0; i < n; ++i) {
      if (!Covered(now[i], &r)) continue;
      for (int k = 0; k < d.dirtyCount; ++k) {
        const Rect& c = d.dirty[k];
        if (Overlap(r, c)) Copy(now[i], c.x0, c.y0, c.x1, c.y1);
      }
    }
  }
  for (int k = 0; k < d.dirtyCount; ++k) AddRect(d.unshown, d.unshownCount, d.dirty[k]);
  d.current ^= 1;
}

void DisplayPresent() {
  DisplayState& d = g_display;
  if (!d.ready || !d.window) return;
  if (d.presentWhole) {
    platform::PresentPixels(d.window, d.back, d.width, d.height);
  } else if (d.unshownCount) {
    platform::PixelRect rects[MAX_DIRTY];
    for (int i = 0; i < d.unshownCount; ++i) {
      const Rect& r = d.unshown[i];
      rects[i] = {r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0};
    }
    platform::PresentPixelRects(d.window, d.back, d.width, d.height, rects, d.unshownCount);
  }
  d.presentWhole = false;
  d.unshownCount = 0;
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
