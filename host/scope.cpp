/*
 * Keeps the latest output samples and draws them as bars or as a connected line. ScopeCapture
 * refreshes the shared buffer; DrawScope picks a layout by style and mode, and the drawing helpers
 * scale the sum of each left/right pair to pixels. Drawing only reads the buffer, so the same
 * samples can be shown again in later frames.
 */
#include "host/scope.h"

#include <cstdlib>

#include "host/display.h"
#include "host/skin_layout.h"
#include "host/wave_out.h"

namespace {

struct BarLayout {
  int bars;
  int pairStep;  // pair for bar b is pairStep * b
  int cap;       // height before + 1
  int x0, pitch, width;
  int baseRow;
  int columnDivisor;  // skin column is b / columnDivisor
};

// Indexed [mini][style - 1].
constexpr BarLayout kBars[2][2] = {
    {{50, 2, 9, 75, 3, 2, 48, 1}, {25, 4, 9, 75, 6, 4, 48, 2}},
    {{38, 2, 7, 26, 2, 1, 10, 1}, {25, 2, 7, 26, 3, 2, 10, 4}},
};

struct LineLayout {
  int points, pairStep, divisor, range, x0, x1, step, centre;
};

constexpr LineLayout kLines[2] = {
    {75, 1, 6, 5, 75, 77, 2, 43},
    {38, 2, 8, 3, 26, 27, 2, 7},
};

int Level(const int8_t* buffer, int pair) { return buffer[2 * pair] + buffer[2 * pair + 1]; }

int Sign(int v) { return (v > 0) - (v < 0); }

void DrawBars(const BarLayout& l, const int8_t* buffer) {
  // The pairs read must stay below 100: 50 bars at step 2 end with pair 98, which is bytes 196 and
  // 197.
  for (int b = 0; b < l.bars; ++b) {
    int v = std::abs(Level(buffer, l.pairStep * b) / 6);
    if (v > l.cap) v = l.cap;
    // Even silence shows one row: a level of 40 gives 6 and then 7, and a cap of 9 allows 10 at
    // most.
    v += 1;
    // Bars grow upwards from baseRow: with base 48 and v = 7 they cover rows 42 to 48. The source
    // is aligned at its bottom too, so a given height has the same colour in short and tall bars.
    DisplayCopy(l.x0 + l.pitch * b, l.baseRow - v + 1, l.width, v, b / l.columnDivisor,
                skin::SCOPE_COLOUR_BOTTOM + 1 - v, 1, v, true);
  }
}

void DrawLine(const LineLayout& l, const int8_t* buffer) {
  int previous = 0;
  for (int p = 0; p < l.points; ++p) {
    int v = Level(buffer, l.pairStep * p) / l.divisor;
    if (v < -l.range) v = -l.range;
    if (v > l.range) v = l.range;
    // Each segment starts at the height where the last one ended, the first at the centre row.
    // Levels are subtracted because rows count downwards.
    DrawScopeLine(l.x0 + l.step * p, l.centre - previous, l.x1 + l.step * p, l.centre - v);
    previous = v;
  }
}

int8_t g_scope[WAVE_SCOPE_BYTES] = {};

}  // namespace

void ScopeCapture() { WaveScopeTap(g_scope); }

const int8_t* ScopeSamples() { return g_scope; }

void DrawScopeLine(int x0, int y0, int x1, int y1) {
  const int dx = x1 - x0, dy = y1 - y0;
  const int sx = Sign(dx), sy = Sign(dy);
  int n, m, stepX, stepY;
  if (std::abs(dy) >= std::abs(dx)) {
    n = std::abs(dy);
    m = std::abs(dx);
    stepX = 0;
    stepY = sy;
  } else {
    n = std::abs(dx);
    m = std::abs(dy);
    stepX = sx;
    stepY = 0;
  }
  // Steps along the longer axis and moves diagonally whenever the error reaches n. From 0,0 to 4,2
  // it draws 0,0, then 1,1, 2,1 and 3,2. Equal end points give n = 0 and draw nothing.
  int error = n / 2, x = x0, y = y0;
  for (int i = 0; i < n; ++i) {
    DisplayCopy(x, y, 1, 1, skin::SCOPE_LINE_X, skin::SCOPE_LINE_Y, 1, 1, false);
    error += m;
    if (error < n) {
      x += stepX;
      y += stepY;
    } else {
      error -= n;
      x += sx;
      y += sy;
    }
  }
}

void DrawScope(int style, bool mini, const int8_t* buffer) {
  if (!buffer) return;
  if (style == SCOPE_THIN_BARS || style == SCOPE_THICK_BARS)
    DrawBars(kBars[mini][style - 1], buffer);
  else if (style == SCOPE_LINE)
    DrawLine(kLines[mini], buffer);
}
