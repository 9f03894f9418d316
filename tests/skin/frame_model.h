// What the back buffer should hold, built the slow and obvious way from the
// loaded skin: the mode's background with 1:1 keyed copies laid over it.
// Comparing the whole frame catches stray drawing as well as missing one.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/display.h"

namespace skintest {

inline uint32_t SkinPixel(int x, int y) {
  int w = 0, h = 0;
  const uint32_t* skin = DisplaySkinPixels(&w, &h);
  return skin && x >= 0 && y >= 0 && x < w && y < h ? skin[y * w + x] : 0;
}

inline uint32_t BackPixel(int x, int y) {
  int w = 0, h = 0;
  const uint32_t* back = DisplayBackBuffer(&w, &h);
  return back && x >= 0 && y >= 0 && x < w && y < h ? back[y * w + x] : 0xDEADBEEF;
}

// Small-font glyph sources by the skin layout: letters, digits, symbol k.
struct Source {
  int x, y;
};
inline Source Letter(char c, bool high) { return {6 * (c - 'A'), 276 + (high ? 21 : 0)}; }
inline Source Digit(int d, bool high) { return {6 * d, 283 + (high ? 21 : 0)}; }
inline Source Symbol(int k, bool high) { return {6 * k, 290 + (high ? 21 : 0)}; }

class Model {
 public:
  // The background of a mode; or, with blank, whatever the buffer holds now.
  explicit Model(bool mini, bool blank = false) : h_(mini ? 15 : 250), px_(300 * h_) {
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < 300; ++x)
        px_[y * 300 + x] = blank ? BackPixel(x, y) : SkinPixel(x, mini ? 376 + y : y);
  }

  Model& Copy(int dx, int dy, int sx, int sy, int w, int h, bool keyed = true) {
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) {
        const uint32_t p = SkinPixel(sx + i, sy + j);
        const int x = dx + i, y = dy + j;
        if ((p || !keyed) && x >= 0 && y >= 0 && x < 300 && y < h_) px_[y * 300 + x] = p;
      }
    return *this;
  }
  Model& Glyph(int x, int y, Source s) { return Copy(x, y, s.x, s.y, 6, 7); }

  // Letters (either case), digits, spaces, '.', ':' and '-' in 7-pixel cells.
  Model& Text(const std::string& text, int x, int y, bool high) {
    for (size_t c = 0; c < text.size(); ++c) {
      char ch = text[c];
      if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
      const int cx = x + 7 * int(c);
      if (ch >= 'A' && ch <= 'Z') Glyph(cx, y, Letter(ch, high));
      else if (ch >= '0' && ch <= '9') Glyph(cx, y, Digit(ch - '0', high));
      else if (ch == '.') Glyph(cx, y, Symbol(0, high));
      else if (ch == ':') Glyph(cx, y, Symbol(1, high));
      else if (ch == '-') Glyph(cx, y, Symbol(4, high));
    }
    return *this;
  }
  Model& Ellipsis(int x, int y, bool high) { return Copy(x, y, 138, high ? 311 : 290, 8, 7); }

  ::testing::AssertionResult Matches() const {
    int w = 0, h = 0;
    const uint32_t* back = DisplayBackBuffer(&w, &h);
    if (!back || w != 300 || h != h_) return ::testing::AssertionFailure() << "no back buffer of 300 x " << h_;
    int wrong = 0;
    std::string first;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (back[y * w + x] != px_[y * 300 + x]) {
          if (wrong++ == 0) {
            char text[96];
            std::snprintf(text, sizeof text, "first at (%d, %d): 0x%06X, want 0x%06X", x, y,
                          back[y * w + x], px_[y * 300 + x]);
            first = text;
          }
        }
    if (wrong == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << wrong << " pixels differ; " << first;
  }

 private:
  int h_;
  std::vector<uint32_t> px_;
};

}  // namespace skintest
