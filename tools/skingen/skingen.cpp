// tunelark-skingen: draws a skin bitmap in the player's 300 x 400 layout
// from shapes and the glyph tables, in one of its palettes, and writes it as
// compiled-in pixels (the built-in skin) or as a BMP file (for Skins/).
//
//   tunelark-skingen --palette NAME --cpp FILE
//   tunelark-skingen --palette NAME --bmp FILE
//   tunelark-skingen --palette NAME --icon SIZE --png FILE   (the window icon)
//
// Black is the transparent key of every keyed copy, so the drawing never
// uses it where pixels must show; the generator checks that before writing.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/skin_layout.h"
#include "tools/skingen/glyphs.h"

namespace {

using namespace skin;
using Colour = uint32_t;  // 0x00RRGGBB

// Fields named Top and Bottom are the two ends of a vertical shading. The tables below fill this
// struct by position, so a field added or moved here must be added or moved in both palettes.
struct Palette {
  const char* name;
  Colour panelTop, panelBottom, edgeDark, edgeLight;
  Colour titleTop, titleBottom, titleText, titleGrooveLight, titleGrooveDark;
  Colour inactiveTop, inactiveBottom, inactiveText;
  Colour lcdTop, lcdBottom, lcdDim, lcdGrid;
  Colour textTop, textBottom, highTop, highBottom;
  Colour buttonTop, buttonBottom, buttonLight, buttonDark, icon;
  Colour pressedTop, pressedBottom, iconPressed;
  Colour groove, volumeLow, volumeHigh;
  Colour scopeLow, scopeMid, scopeHigh;
  Colour listBack, listBand, label, labelShadow, accent;
};

// Each line of numbers matches one line of declarations in Palette, in the same order. The name is
// what --palette is compared with.
constexpr Palette kPalettes[] = {
    {"default",
     0x3B4354, 0x232833, 0x111419, 0x5E6880,
     0x4F74A3, 0x2C4A75, 0xEAF2FF, 0x7FA2D0, 0x1F3556,
     0x525761, 0x3A3E47, 0x9CA2AC,
     0x14282D, 0x0B171B, 0x2F5D5E, 0x1B3A3D,
     0x98EDD6, 0x5CBFA5, 0xFFF4BE, 0xFFC652,
     0x65708A, 0x434B5F, 0x8D99B4, 0x191D25, 0xE3EAF4,
     0x232834, 0x363D4D, 0x98EDD6,
     0x0D1317, 0x37C28F, 0xF2C440,
     0x3FE0B0, 0xE9E25E, 0xF2604E,
     0x10191D, 0x152227, 0xA3AEC2, 0x181C24, 0x98EDD6},
    {"ember",
     0x4D3529, 0x2A1C15, 0x140C08, 0x765541,
     0xB8642F, 0x7A3A1A, 0xFFF1DE, 0xE39A66, 0x4E230E,
     0x5C4C43, 0x443730, 0xAE9F95,
     0x2C180D, 0x1A0D07, 0x64402A, 0x3E2516,
     0xFABB74, 0xD98A40, 0xFFF8E6, 0xFFD49A,
     0x80604B, 0x573D2F, 0xA8826A, 0x1E130D, 0xFFEAD4,
     0x2E1E16, 0x432C20, 0xFFB462,
     0x150B06, 0xE0702A, 0xFFD675,
     0xF08A34, 0xFFD463, 0xFFF5C8,
     0x1D110B, 0x28170F, 0xD8B898, 0x1E140E, 0xFFB462},
};

// --- Colours -------------------------------------------------------------

int Channel(Colour c, int shift) { return int(c >> shift & 0xFF); }

// Clamps because callers may brighten past the range: 255 scaled by 1.25 is 319, which would
// otherwise spill into the next channel.
Colour Rgb(int r, int g, int b) {
  auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
  return Colour(clamp(r)) << 16 | Colour(clamp(g)) << 8 | Colour(clamp(b));
}

// Blends channel by channel: t = 0 gives a, t = 1 gives b. Halfway from 0x000000 to 0xFFFFFF is
// 127.5, rounded to 128, so 0x808080.
Colour Mix(Colour a, Colour b, double t) {
  auto ch = [&](int shift) {
    return int(std::lround(Channel(a, shift) * (1 - t) + Channel(b, shift) * t));
  };
  return Rgb(ch(16), ch(8), ch(0));
}

// Factors below 1 darken and factors above 1 brighten up to the clamp in Rgb. A very dark colour
// can round down to 0, the transparent key, so pixels that must show are passed through Opaque as
// well.
Colour Scale(Colour c, double f) {
  return Rgb(int(std::lround(Channel(c, 16) * f)), int(std::lround(Channel(c, 8) * f)),
             int(std::lround(Channel(c, 0) * f)));
}

// A colour that must show through a keyed copy is never the key.
Colour Opaque(Colour c) { return c == 0 ? 0x010101 : c; }

// --- Canvas --------------------------------------------------------------

struct Canvas {
  int w, h;
  // Rows from the top down, with pixel (x, y) at y * w + x. A fresh canvas is all 0, so whatever
  // is not drawn stays transparent in a keyed copy.
  std::vector<Colour> px;
  Canvas(int width, int height) : w(width), h(height), px(size_t(width) * height, 0) {}
  // Pixels outside the canvas are dropped, so shapes may run over an edge.
  void Put(int x, int y, Colour c) {
    if (x >= 0 && y >= 0 && x < w && y < h) px[size_t(y) * w + x] = c;
  }
  // Reads 0 outside the canvas; LargeFont relies on this when it looks at the neighbours of edge
  // pixels.
  Colour Get(int x, int y) const {
    return x >= 0 && y >= 0 && x < w && y < h ? px[size_t(y) * w + x] : 0;
  }
};

void Fill(Canvas& c, int x, int y, int w, int h, Colour colour) {
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) c.Put(x + i, y + j, colour);
}

void VGradient(Canvas& c, int x, int y, int w, int h, Colour top, Colour bottom) {
  for (int j = 0; j < h; ++j) {
    // Dividing by h - 1 makes the first row exactly top and the last exactly bottom: three rows
    // use 0, 0.5 and 1. A single row would divide by zero and takes top instead.
    const Colour row = Mix(top, bottom, h > 1 ? double(j) / (h - 1) : 0);
    for (int i = 0; i < w; ++i) c.Put(x + i, y + j, row);
  }
}

// A one-pixel bevel: light top and left edges, dark bottom and right ones
// (raised), or the other way round (sunken).
void Bevel(Canvas& c, int x, int y, int w, int h, Colour light, Colour dark) {
  for (int i = 0; i < w; ++i) {
    c.Put(x + i, y, light);
    c.Put(x + i, y + h - 1, dark);
  }
  // The sides come second and so settle two corners: the lower left becomes light and the upper
  // right dark.
  for (int j = 0; j < h; ++j) {
    c.Put(x, y + j, light);
    c.Put(x + w - 1, y + j, dark);
  }
}

// A sunken well: dark outer edge, lighter lower edge, filled inside.
void Well(Canvas& c, const Palette& p, int x, int y, int w, int h, Colour top, Colour bottom) {
  // The order matters: the bevel covers the rim of the gradient, and the shadow then darkens the
  // pixels it finds in the second row. Passing the dark colour as the light one is what makes the
  // well look sunken.
  VGradient(c, x, y, w, h, top, bottom);
  Bevel(c, x, y, w, h, p.edgeDark, Mix(p.edgeLight, p.panelBottom, 0.35));
  // A soft inner shadow under the top edge.
  for (int i = 1; i < w - 1; ++i) c.Put(x + i, y + 1, Mix(c.Get(x + i, y + 1), p.edgeDark, 0.45));
}

// Counts up to the first null row. The limit is tested first, because a table that uses all its
// rows has no null to stop at.
int RowCount(const char* const* rows, int max) {
  int n = 0;
  while (n < max && rows[n]) ++n;
  return n;
}

// Ink of a picture at (x, y), each row shaded from top to bottom.
void Ink(Canvas& c, int x, int y, const char* const* rows, int count, Colour top, Colour bottom) {
  for (int j = 0; j < count; ++j) {
    const Colour colour = Mix(top, bottom, count > 1 ? double(j) / (count - 1) : 0);
    // Characters other than '#' leave the canvas untouched, so a picture can be laid over any
    // background. A row ends at its own closing zero, and rows may differ in length.
    for (int i = 0; rows[j][i]; ++i)
      if (rows[j][i] == '#') c.Put(x + i, y + j, colour);
  }
}

// The first row stands for the whole icon, so it has to be as long as the widest row for the icon
// to be centred properly.
int IconWidth(const glyphs::Icon& icon) { return int(std::strlen(icon.rows[0])); }
int IconHeight(const glyphs::Icon& icon) { return RowCount(icon.rows, 8); }

// Lower case is looked up as upper case. Returns null for a character the table does not hold.
const glyphs::SmallGlyph* FindGlyph(char ch) {
  if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
  for (const glyphs::SmallGlyph& g : glyphs::SMALL)
    if (g.c == ch) return &g;
  return nullptr;
}

// Text in the small font drawn into the picture itself (labels, title).
void Label(Canvas& c, int x, int y, const char* text, Colour top, Colour bottom, Colour shadow = 0) {
  // The position comes from k, so a character without a glyph is not drawn but still takes up its
  // cell.
  for (int k = 0; text[k]; ++k) {
    const glyphs::SmallGlyph* g = FindGlyph(text[k]);
    if (!g) continue;
    // A shadow of 0 means none. It goes down first, one pixel right and below, so that the glyph's
    // own ink covers it.
    if (shadow) Ink(c, x + GLYPH_CELL * k + 1, y + 1, g->rows, 7, shadow, shadow);
    Ink(c, x + GLYPH_CELL * k, y, g->rows, 7, top, bottom);
  }
}

// Leaves out the one-pixel gap after the last cell, so this is the width up to the end of the last
// glyph.
int LabelWidth(const char* text) { return int(std::strlen(text)) * GLYPH_CELL - 1; }

// --- Buttons -------------------------------------------------------------

void Button(Canvas& c, const Palette& p, int x, int y, int w, int h, const glyphs::Icon& icon,
            bool pressed, bool dim = false) {
  const Colour top = pressed ? p.pressedTop : p.buttonTop;
  const Colour bottom = pressed ? p.pressedBottom : p.buttonBottom;
  VGradient(c, x, y, w, h, top, bottom);
  if (pressed)
    Bevel(c, x, y, w, h, p.buttonDark, Mix(p.buttonLight, p.buttonBottom, 0.5));
  else
    Bevel(c, x, y, w, h, p.buttonLight, p.buttonDark);
  // Softened corners.
  const Colour corner = Mix(p.buttonDark, p.panelBottom, 0.5);
  // Written after the bevel, which would otherwise paint the corners over.
  c.Put(x, y, corner);
  c.Put(x + w - 1, y, corner);
  c.Put(x, y + h - 1, corner);
  c.Put(x + w - 1, y + h - 1, corner);

  const int iw = IconWidth(icon), ih = IconHeight(icon);
  // Integer division puts an odd spare pixel on the right or below: a 7-pixel icon in a 20-pixel
  // button starts at 6 and leaves 7.
  int ix = x + (w - iw) / 2, iy = y + (h - ih) / 2;
  // Pressed, the icon sinks by a pixel where the button has room for it.
  if (pressed && h - ih >= 4) {
    ++ix;
    ++iy;
  }
  Colour ink = pressed ? p.iconPressed : p.icon;
  // Pulls the icon towards the inactive title colour; TitleBar asks for this when it draws the
  // inactive bar.
  if (dim) ink = Mix(ink, p.inactiveBottom, 0.45);
  // A raised button's icon gets a darker copy of itself one row lower. It must come before the
  // icon, which covers the overlap, and is left out when pressed so the button looks flat.
  if (!pressed) Ink(c, ix, iy + 1, icon.rows, ih, Scale(bottom, 0.6), Scale(bottom, 0.6));
  Ink(c, ix, iy, icon.rows, ih, ink, Mix(ink, bottom, 0.25));
}

// The mini bar's transport buttons are 7 rows: a flat face, no sinking.
void MiniButton(Canvas& c, const Palette& p, int x, int y, int w, const glyphs::Icon& icon,
                bool pressed) {
  const int h = MINI_TRANSPORT_H;
  VGradient(c, x, y, w, h, pressed ? p.pressedTop : p.buttonTop,
            pressed ? p.pressedBottom : p.buttonBottom);
  const Colour light = pressed ? p.buttonDark : p.buttonLight;
  const Colour dark = pressed ? Mix(p.buttonLight, p.buttonBottom, 0.5) : p.buttonDark;
  for (int i = 0; i < w; ++i) {
    c.Put(x + i, y, light);
    c.Put(x + i, y + h - 1, dark);
  }
  // The lower corners alone are softened here; in so few rows the top edge stays a straight line.
  c.Put(x, y + h - 1, Mix(dark, p.panelBottom, 0.5));
  c.Put(x + w - 1, y + h - 1, Mix(dark, p.panelBottom, 0.5));
  const int iw = IconWidth(icon), ih = IconHeight(icon);
  const Colour ink = pressed ? p.iconPressed : p.icon;
  // The + 1 rounds the other way from Button: a 5-pixel icon in a width of 10 starts at 3 and
  // leaves 2 on the right.
  Ink(c, x + (w - iw + 1) / 2, y + (h - ih) / 2, icon.rows, ih, ink, ink);
}

// --- The window parts ----------------------------------------------------

// Transport buttons in the order of their pressed images.
constexpr int kTransportRegions[6] = {REGION_PREVIOUS, REGION_PLAY, REGION_PAUSE,
                                      REGION_STOP,     REGION_NEXT, REGION_OPEN};

// Draws the background of a window, so it has to run before the parts that sit on it.
void Panel(Canvas& c, const Palette& p, int x, int y, int w, int h) {
  VGradient(c, x, y, w, h, p.panelTop, p.panelBottom);
  // A faint brushed grain: every other row a shade lighter.
  for (int j = 0; j < h; j += 2)
    for (int i = 0; i < w; ++i) c.Put(x + i, y + j, Mix(c.Get(x + i, y + j), p.edgeLight, 0.05));
  // With one colour for both edges the first bevel is a plain dark frame. The second, one pixel
  // further in, gives the raised look. Both follow the grain, which would otherwise lighten every
  // other row of them.
  Bevel(c, x, y, w, h, p.edgeDark, p.edgeDark);
  Bevel(c, x + 1, y + 1, w - 2, h - 2, Mix(p.edgeLight, p.panelTop, 0.3), Scale(p.panelBottom, 0.8));
}

// The title bar of the full window, rows y to y + 14, in the active or the
// inactive colours.
void TitleBar(Canvas& c, const Palette& p, int y, bool active) {
  const Colour top = active ? p.titleTop : p.inactiveTop;
  const Colour bottom = active ? p.titleBottom : p.inactiveBottom;
  // Columns 1 to 298 are filled, leaving the panel's one-pixel frame visible at either side of the
  // 300-pixel window.
  VGradient(c, 1, y + 1, 298, 13, top, bottom);
  for (int i = 1; i < 299; ++i) {
    c.Put(i, y + 1, Mix(top, 0xFFFFFF, 0.18));
    c.Put(i, y + 14, p.edgeDark);
  }
  const char* title = "TUNELARK DECK";
  // Adding 1 brings back the gap LabelWidth leaves out, so whole cells are centred on column 150.
  const int tx = 150 - (LabelWidth(title) + 1) / 2;
  const Colour text = active ? p.titleText : p.inactiveText;
  Label(c, tx, y + 4, title, text, Mix(text, bottom, 0.3), Scale(bottom, 0.55));
  // Grooves either side of the name.
  const Colour light = active ? p.titleGrooveLight : Mix(p.inactiveTop, 0xFFFFFF, 0.15);
  const Colour dark = active ? p.titleGrooveDark : Scale(p.inactiveBottom, 0.7);
  // Two grooves, a dark row with a light one below it: rows 5 and 6, then 8 and 9. They run from
  // column 26, clear of the menu button that ends at 21, to 261, short of the buttons from 266,
  // and break around the name.
  for (int row : {5, 8}) {
    for (int i = 26; i < tx - 6; ++i) {
      c.Put(i, y + row, dark);
      c.Put(i, y + row + 1, light);
    }
    for (int i = tx + LabelWidth(title) + 7; i < 262; ++i) {
      c.Put(i, y + row, dark);
      c.Put(i, y + row + 1, light);
    }
  }
  const bool dim = !active;
  Button(c, p, 2, y + 2, 20, 10, glyphs::MENU, false, dim);
  Button(c, p, 266, y + 2, 10, 10, glyphs::MINI_SWITCH, false, dim);
  Button(c, p, 277, y + 2, 10, 10, glyphs::MINIMISE, false, dim);
  Button(c, p, 288, y + 2, 10, 10, glyphs::CLOSE, false, dim);
}

void Lcd(Canvas& c, const Palette& p, int x, int y, int w, int h) {
  Well(c, p, x, y, w, h, p.lcdTop, p.lcdBottom);
}

// A dotted line of the scope's graticule.
void Dotted(Canvas& c, int x0, int x1, int y, int every, Colour colour) {
  // x1 is included only when a step lands on it: from 75 to 224 in steps of 3 the last dot is at
  // 222.
  for (int x = x0; x <= x1; x += every) c.Put(x, y, colour);
}

void FullWindow(Canvas& c, const Palette& p) {
  // The panel covers the whole window area, so everything else is painted over it.
  Panel(c, p, 0, 0, FULL_WIDTH, FULL_HEIGHT);
  TitleBar(c, p, 0, true);

  // The display: time, scope and the three info lines.
  Lcd(c, p, 8, 18, 284, 67);
  Label(c, 16, 26, "STEREO", p.lcdDim, p.lcdDim);
  // Starting at 283 less the width makes the text end at column 282, whatever its length.
  Label(c, 283 - LabelWidth("44.1KHZ"), 26, "44.1KHZ", p.lcdDim, p.lcdDim);
  Dotted(c, 75, 224, 43, 3, p.lcdGrid);
  Dotted(c, 75, 224, 49, 2, p.lcdGrid);
  // Seven upright lines, 25 columns apart, with dots on the even rows from 38 to 48.
  for (int x = 75; x <= 225; x += 25)
    for (int y = 38; y <= 49; y += 2) c.Put(x, y, p.lcdGrid);

  // Transport tray and buttons.
  Well(c, p, 83, 86, 136, 14, Scale(p.panelBottom, 0.75), Scale(p.panelBottom, 0.9));
  // Positions come from the region table rather than from numbers here, so a change of layout
  // moves the pictures too. The glyphs must keep the order of kTransportRegions.
  for (int n = 0; n < 6; ++n) {
    const RegionLayout& r = FULL_REGIONS[kTransportRegions[n]];
    Button(c, p, r.left, r.top, TRANSPORT_W, TRANSPORT_H, glyphs::TRANSPORT[n], false);
  }

  // Volume: label, groove and scale.
  Label(c, 74, 105, "VOL", p.label, Mix(p.label, p.panelBottom, 0.3), p.labelShadow);
  // The well is one pixel larger on all sides than the slider it frames: 102 x 8 around 100 x 6.
  Well(c, p, VOLUME_FULL_X - 1, VOLUME_FULL_Y - 1, 102, 8, p.groove, p.groove);
  for (int i = 0; i <= 10; ++i) {
    // The last tick stands at 99, not 100, to stay over the final column inside the groove. Ticks
    // 0, 5 and 10 are three pixels long, the others two.
    const int x = VOLUME_FULL_X + (i == 10 ? 99 : 10 * i);
    const int length = i % 5 == 0 ? 3 : 2;
    for (int j = 0; j < length; ++j) c.Put(x, VOLUME_FULL_Y + 8 + j, Mix(p.label, p.panelBottom, 0.45));
  }
  Label(c, 206, 105, "+", p.label, p.label, p.labelShadow);

  // The playlist: header, banded rows, scroll track.
  Label(c, 14, 118, "PLAYLIST", p.label, Mix(p.label, p.panelBottom, 0.3), p.labelShadow);
  for (int i = 14 + LabelWidth("PLAYLIST") + 6; i < 287; ++i) {
    c.Put(i, 121, Scale(p.panelBottom, 0.7));
    c.Put(i, 122, Mix(p.edgeLight, p.panelBottom, 0.4));
  }
  Well(c, p, 10, 129, 263, 90, p.listBack, p.listBack);
  // Rows 1, 3, 5 and 7 get the band colour; the rows between keep the well's own background.
  for (int i = 1; i < 8; i += 2)
    Fill(c, 11, ROW_Y0 - 1 + ROW_PITCH * i, 261, ROW_PITCH, p.listBand);
  Well(c, p, 274, 129, 14, 89, p.groove, p.groove);
  Button(c, p, 275, 130, 12, 12, glyphs::SCROLL_UP, false);
  Button(c, p, 275, 205, 12, 12, glyphs::SCROLL_DOWN, false);
  // Six strokes of six pixels, centred on row 173, halfway between the outer edges of the two
  // arrow buttons.
  for (int y = 168; y <= 178; y += 2)
    for (int x = 278; x <= 283; ++x) c.Put(x, y, Mix(p.label, p.groove, 0.6));

  // Foot: a small level-meter emblem, the name, a speaker grille.
  static const int kEmblem[] = {4, 7, 10, 6, 9, 5};
  // The bars grow upwards from row 242, two pixels wide with a gap of one. The tallest has 10
  // steps, so the colour gets nine tenths of the way to scopeMid.
  for (int b = 0; b < 6; ++b)
    for (int j = 0; j < kEmblem[b]; ++j) {
      const Colour colour = Mix(p.scopeLow, p.scopeMid, double(j) / 10);
      Fill(c, 14 + 3 * b, 242 - j, 2, 1, colour);
    }
  Label(c, 36, 233, "TUNELARK", p.label, Mix(p.label, p.panelBottom, 0.25), p.labelShadow);
  // Starts nine cells of 7 pixels after the first word: its eight letters and one blank.
  Label(c, 36 + 7 * 9, 233, "DECK", p.accent, Mix(p.accent, p.panelBottom, 0.3), p.labelShadow);
  // Rows are 4 apart and every other one is shifted by 2: row 228 starts at column 208, row 232 at
  // 206. Two dark pixels with a light one beneath them look like a hole in the panel.
  for (int y = 228; y <= 242; y += 4)
    for (int x = 206 + (y / 4 % 2) * 2; x <= 286; x += 4) {
      c.Put(x, y, Scale(p.panelBottom, 0.45));
      c.Put(x + 1, y, Scale(p.panelBottom, 0.6));
      c.Put(x, y + 1, Mix(p.edgeLight, p.panelBottom, 0.5));
    }
}

void MiniWindow(Canvas& c, const Palette& p, int y0) {
  // All rows are counted from y0, the place of the mini window's picture in the skin. The region
  // table counts from the window's own top, so y0 is added to its values as well.
  Panel(c, p, 0, y0, MINI_WIDTH, MINI_HEIGHT);
  // The drag strip's top rows carry a thin accent line.
  for (int i = 24; i < 264; ++i) c.Put(i, y0 + 1, Mix(p.titleTop, p.panelTop, 0.35));
  Button(c, p, 2, y0 + 2, 20, 10, glyphs::MENU, false);
  Lcd(c, p, 24, y0 + 2, 79, 11);
  Dotted(c, 26, 100, y0 + 7, 3, p.lcdGrid);
  Well(c, p, VOLUME_MINI_X - 1, y0 + VOLUME_MINI_Y - 1, 52, 8, p.groove, p.groove);
  for (int n = 0; n < 6; ++n) {
    const RegionLayout& r = MINI_REGIONS[kTransportRegions[n]];
    // The right edge of a region is its last column, so the width needs the + 1.
    MiniButton(c, p, r.left, y0 + r.top, r.right - r.left + 1, glyphs::MINI_TRANSPORT[n], false);
  }
  Lcd(c, p, 226, y0 + 2, 38, 11);
  Button(c, p, 266, y0 + 2, 10, 10, glyphs::MINI_SWITCH, false);
  Button(c, p, 277, y0 + 2, 10, 10, glyphs::MINIMISE, false);
  Button(c, p, 288, y0 + 2, 10, 10, glyphs::CLOSE, false);
}

// --- The sprite rows -----------------------------------------------------

void SmallFont(Canvas& c, const Palette& p) {
  // Draws the alphabet twice, in the normal colours and then HIGHLIGHT_OFFSET rows lower in the
  // highlight colours. The glyph table must hold A to Z, 0 to 9 and every entry of SYMBOLS,
  // because the lookups are used without a test for null.
  for (int set = 0; set < 2; ++set) {
    const int shift = set * HIGHLIGHT_OFFSET;
    const Colour top = set ? p.highTop : p.textTop;
    const Colour bottom = set ? p.highBottom : p.textBottom;
    for (char ch = 'A'; ch <= 'Z'; ++ch)
      Ink(c, GLYPH_W * (ch - 'A'), LETTER_Y + shift, FindGlyph(ch)->rows, 7, top, bottom);
    for (char ch = '0'; ch <= '9'; ++ch)
      Ink(c, GLYPH_W * (ch - '0'), DIGIT_Y + shift, FindGlyph(ch)->rows, 7, top, bottom);
    for (int k = 0; k < SYMBOL_COUNT; ++k)
      Ink(c, GLYPH_W * k, SYMBOL_Y + shift, FindGlyph(SYMBOLS[k])->rows, 7, top, bottom);
    Ink(c, ELLIPSIS_X, SYMBOL_Y + shift, glyphs::ELLIPSIS, 7, top, bottom);
  }
}

// Clock digits with a faint glow around the ink, as on a lit display.
void LargeFont(Canvas& c, const Palette& p) {
  // Each glyph is inked in a scratch cell first. The glow is worked out from that cell but written
  // to the skin, so glow pixels are not taken for ink and the halo stays one pixel wide.
  Canvas cell(LARGE_GLYPH_W, LARGE_GLYPH_H);
  const Colour glow = Opaque(Mix(Mix(p.lcdTop, p.lcdBottom, 0.3), p.textTop, 0.22));
  // Steps 0 to 9 are the digits and 10 is the colon. Digits start one column in, which leaves room
  // for the glow on their left.
  for (int d = 0; d <= 10; ++d) {
    std::fill(cell.px.begin(), cell.px.end(), 0);
    if (d < 10)
      Ink(cell, 1, 0, glyphs::LARGE[d], 12, p.textTop, p.textBottom);
    else
      Ink(cell, 0, 0, glyphs::LARGE_COLON, 12, p.textTop, p.textBottom);
    const int x0 = d < 10 ? LARGE_GLYPH_W * d : LARGE_COLON_X;
    for (int y = 0; y < LARGE_GLYPH_H; ++y)
      for (int x = 0; x < LARGE_GLYPH_W; ++x) {
        Colour v = cell.Get(x, y);
        // Looks at the four direct neighbours; a pixel that touches ink just at a corner gets no
        // glow.
        if (!v && (cell.Get(x - 1, y) || cell.Get(x + 1, y) || cell.Get(x, y - 1) || cell.Get(x, y + 1)))
          v = glow;
        // Pixels with neither ink nor glow are skipped, so the skin keeps what it had there.
        if (v) c.Put(x0 + x, LARGE_GLYPH_Y + y, v);
      }
  }
}

void PressedImages(Canvas& c, const Palette& p) {
  // These pictures replace the raised buttons of TitleBar, FullWindow and MiniWindow, so the sizes
  // here must stay equal to the ones used there.
  Button(c, p, PRESSED_MENU.x, PRESSED_MENU.y, 20, 10, glyphs::MENU, true);
  Button(c, p, PRESSED_MINI_SWITCH.x, PRESSED_MINI_SWITCH.y, 10, 10, glyphs::MINI_SWITCH, true);
  Button(c, p, PRESSED_MINIMISE.x, PRESSED_MINIMISE.y, 10, 10, glyphs::MINIMISE, true);
  Button(c, p, PRESSED_CLOSE.x, PRESSED_CLOSE.y, 10, 10, glyphs::CLOSE, true);
  Button(c, p, PRESSED_SCROLL_UP.x, PRESSED_SCROLL_UP.y, 12, 12, glyphs::SCROLL_UP, true);
  Button(c, p, PRESSED_SCROLL_DOWN.x, PRESSED_SCROLL_DOWN.y, 12, 12, glyphs::SCROLL_DOWN, true);
  // The six images lie side by side without gaps, image n starting at TRANSPORT_W * n. CheckSolid
  // tests them as one strip and would report a gap left black.
  for (int n = 0; n < 6; ++n)
    Button(c, p, TRANSPORT_W * n, PRESSED_TRANSPORT_Y, TRANSPORT_W, TRANSPORT_H,
           glyphs::TRANSPORT[n], true);
  for (int n = 0; n < 6; ++n)
    MiniButton(c, p, MINI_TRANSPORT_X[n], PRESSED_MINI_TRANSPORT_Y, MINI_TRANSPORT_W[n],
               glyphs::MINI_TRANSPORT[n], true);
}

void NumberBox(Canvas& c, const Palette& p) {
  const Rect& b = NUMBER_BOX;
  // CheckSolid accepts no black in the box, so the colours that could round down to 0 are passed
  // through Opaque.
  VGradient(c, b.x, b.y, b.w, b.h, Opaque(Scale(p.lcdTop, 1.25)), Opaque(Scale(p.lcdBottom, 1.25)));
  Bevel(c, b.x, b.y, b.w, b.h, p.accent, Mix(p.accent, p.lcdBottom, 0.45));
  // A small notch under the digits marks it as an entry.
  for (int i = 3; i < b.w - 3; ++i) c.Put(b.x + i, b.y + b.h - 2, Opaque(Mix(p.accent, p.lcdBottom, 0.7)));
}

// A segmented meter: four lit pixels, one dark, shaded top to bottom.
void VolumeFill(Canvas& c, const Palette& p) {
  // One factor per row, from a bright top to a dark bottom. The table has six entries, so
  // VOLUME_FILL must not be higher than 6.
  static const double kShade[6] = {1.25, 1.1, 1.0, 0.95, 0.85, 0.7};
  const Rect& v = VOLUME_FILL;
  for (int x = 0; x < v.w; ++x) {
    // The hue runs from left to right, so a bar cut off at the current volume shows its colours up
    // to that level.
    const Colour base = Mix(p.volumeLow, p.volumeHigh, double(x) / (v.w - 1));
    for (int y = 0; y < v.h; ++y) {
      const Colour lit = Scale(base, kShade[y]);
      // Columns 4, 9, 14 and so on are the dark gaps, three quarters of the way to the groove
      // colour.
      c.Put(v.x + x, v.y + y, Opaque(x % 5 == 4 ? Mix(lit, p.groove, 0.75) : lit));
    }
  }
}

void ScopeColours(Canvas& c, const Palette& p) {
  const int rows = SCOPE_COLOUR_BOTTOM - SCOPE_COLOUR_TOP + 1;
  for (int col = 0; col < SCOPE_COLOUR_COLUMNS; ++col)
    for (int r = 0; r < rows; ++r) {  // r counts up from the bottom row
      const double t = double(r) / (rows - 1);
      // Two blends joined at the middle: t = 0.25 is halfway from low to mid, t = 0.75 halfway
      // from mid to high.
      Colour colour = t < 0.5 ? Mix(p.scopeLow, p.scopeMid, t / 0.5) : Mix(p.scopeMid, p.scopeHigh, (t - 0.5) / 0.5);
      // Brightness climbs across the columns from 0.92 to 1.08, so neighbouring columns differ
      // slightly.
      colour = Scale(colour, 0.92 + 0.16 * col / (SCOPE_COLOUR_COLUMNS - 1));
      c.Put(col, SCOPE_COLOUR_BOTTOM - r, Opaque(colour));
    }
}

Canvas DrawSkin(const Palette& p) {
  Canvas c(SKIN_WIDTH, SKIN_HEIGHT);
  // Comes first because it paints a large solid area; the sprites and the mini window are then
  // placed at their own positions in the same bitmap.
  FullWindow(c, p);

  // TitleBar draws at fixed columns of a full-width window, so the inactive bar is made on a
  // canvas of its own, 15 rows high. The part from INACTIVE_TITLE_X on is then copied to its place
  // in the skin.
  Canvas inactive(SKIN_WIDTH, 15);
  TitleBar(inactive, p, 0, false);
  for (int y = 0; y < INACTIVE_TITLE.h; ++y)
    for (int x = 0; x < INACTIVE_TITLE.w; ++x)
      c.Put(INACTIVE_TITLE.x + x, INACTIVE_TITLE.y + y, inactive.Get(INACTIVE_TITLE_X + x, y));

  LargeFont(c, p);
  SmallFont(c, p);
  PressedImages(c, p);
  NumberBox(c, p);
  VolumeFill(c, p);
  ScopeColours(c, p);
  MiniWindow(c, p, MINI_WINDOW.y);
  return c;
}

// Keyed elements whose every pixel must show.
bool CheckSolid(const Canvas& c) {
  // Lists the elements drawn as full rectangles. The font glyphs are left out because the gaps
  // between their strokes have to stay transparent. The first black pixel found ends the check and
  // is reported with its position.
  const Rect solid[] = {PRESSED_MENU, PRESSED_MINI_SWITCH, PRESSED_MINIMISE, PRESSED_CLOSE,
                        PRESSED_SCROLL_UP, PRESSED_SCROLL_DOWN, NUMBER_BOX,
                        {0, PRESSED_TRANSPORT_Y, 6 * TRANSPORT_W, TRANSPORT_H},
                        VOLUME_FILL,
                        {0, SCOPE_COLOUR_TOP, SCOPE_COLOUR_COLUMNS, SCOPE_COLOUR_BOTTOM - SCOPE_COLOUR_TOP + 1},
                        {0, PRESSED_MINI_TRANSPORT_Y, 56, MINI_TRANSPORT_H}};
  for (const Rect& r : solid)
    for (int y = r.y; y < r.y + r.h; ++y)
      for (int x = r.x; x < r.x + r.w; ++x)
        if (c.Get(x, y) == 0) {
          std::fprintf(stderr, "tunelark-skingen: black at %d,%d in a solid element\n", x, y);
          return false;
        }
  return true;
}

bool WriteCpp(const Canvas& c, const char* path) {
  FILE* f = std::fopen(path, "w");
  if (!f) return false;
  std::fprintf(f,
               "// Generated by tunelark-skingen from tools/skingen; edit the generator, not this.\n"
               "#include \"host/skin.h\"\n\n"
               "const int kBuiltinSkinWidth = %d;\n"
               "const int kBuiltinSkinHeight = %d;\n"
               "const uint32_t kBuiltinSkinPixels[] = {\n",
               c.w, c.h);
  // Twelve pixels go on a line, in the order of px: left to right, top row first.
  for (size_t i = 0; i < c.px.size(); ++i)
    std::fprintf(f, "0x%06X,%s", unsigned(c.px[i]), i % 12 == 11 ? "\n" : "");
  std::fprintf(f, "\n};\n");
  return std::fclose(f) == 0;
}

// Takes the low 16 bits and ignores the rest, lowest byte first.
void Le16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void Le32(std::vector<uint8_t>& out, uint32_t v) {
  Le16(out, v & 0xFFFF);
  Le16(out, v >> 16);
}

// A 24-bit uncompressed BMP, rows bottom-up, each padded to 4 bytes.
bool WriteBmp(const Canvas& c, const char* path) {
  // Rounds up to a multiple of 4: a width of 299 needs 897 bytes and takes 900, while a width of
  // 300 needs exactly 900.
  const uint32_t rowBytes = (uint32_t(c.w) * 3 + 3) & ~3u;
  const uint32_t imageBytes = rowBytes * uint32_t(c.h);
  std::vector<uint8_t> out;
  out.push_back('B');
  out.push_back('M');
  // 54 is the 14-byte file header plus the 40-byte info header. It appears again below as the
  // offset of the pixels.
  Le32(out, 54 + imageBytes);
  Le32(out, 0);
  Le32(out, 54);
  Le32(out, 40);
  Le32(out, uint32_t(c.w));
  // A positive height tells readers that the bottom row comes first, which is why the pixel loop
  // starts at the last row.
  Le32(out, uint32_t(c.h));
  Le16(out, 1);
  Le16(out, 24);
  Le32(out, 0);  // no compression
  Le32(out, imageBytes);
  Le32(out, 2835);  // 72 dpi
  Le32(out, 2835);
  Le32(out, 0);
  Le32(out, 0);
  for (int y = c.h - 1; y >= 0; --y) {
    for (int x = 0; x < c.w; ++x) {
      const Colour v = c.Get(x, y);
      // BMP stores blue, green, red, which is the colour value from its low byte up.
      out.push_back(uint8_t(v));
      out.push_back(uint8_t(v >> 8));
      out.push_back(uint8_t(v >> 16));
    }
    for (uint32_t pad = uint32_t(c.w) * 3; pad < rowBytes; ++pad) out.push_back(0);
  }
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  // fclose is called first so that the file is closed even when the write fell short.
  return std::fclose(f) == 0 && ok;
}

// --- The window icon -----------------------------------------------------

// A small cassette in the skin's colours, drawn from shapes in a unit square
// and sampled 8 x 8 times per pixel, so every size gets its own clean edges.
struct RgbaImage {
  int size;
  std::vector<uint32_t> px;  // 0xAARRGGBB, straight alpha
};

struct IconPoint {
  double x, y;
};

bool InRoundRect(IconPoint p, double x0, double y0, double x1, double y1, double r) {
  if (p.x < x0 || p.x > x1 || p.y < y0 || p.y > y1) return false;
  // Finds the nearest point of the box shrunk by r and measures the distance to it. Along the
  // sides that distance is at most r; near a corner the test becomes a circle around the corner's
  // centre. Twice r must not exceed either side, or clamp would get its limits in the wrong order.
  const double cx = std::clamp(p.x, x0 + r, x1 - r), cy = std::clamp(p.y, y0 + r, y1 - r);
  return (p.x - cx) * (p.x - cx) + (p.y - cy) * (p.y - cy) <= r * r;
}

bool InCircle(IconPoint p, double cx, double cy, double r) {
  return (p.x - cx) * (p.x - cx) + (p.y - cy) * (p.y - cy) <= r * r;
}

// The colour of the cassette at p, and false where the icon is clear.
bool IconColour(const Palette& pal, IconPoint p, double pixel, Colour* out) {
  // The outline stays at least a pixel wide at the small sizes.
  const double line = std::max(pixel, 0.035);
  // The shapes are tested from the outside in, and the first match returns, so a detail must be
  // tested before the area it lies on.
  if (!InRoundRect(p, 0.03, 0.15, 0.97, 0.85, 0.09)) return false;
  // Whatever lies in the outer shape but not in this smaller one is outline. At 8 pixels line is
  // 0.125 and the radius comes out as -0.035; the clamp then changes nothing and the inner shape
  // simply has square corners.
  if (!InRoundRect(p, 0.03 + line, 0.15 + line, 0.97 - line, 0.85 - line, 0.09 - line)) {
    *out = pal.edgeDark;
    return true;
  }
  // The head end: a trapezoid at the bottom edge with two capstan holes.
  if (p.y >= 0.67) {
    // t goes from 0 at 0.67 to 1 at 0.85, the cassette's lower edge. Over that height the
    // trapezoid widens from 0.25-0.75 to 0.19-0.81.
    const double t = (p.y - 0.67) / 0.18;
    const double left = 0.25 - 0.06 * t, right = 0.75 + 0.06 * t;
    if (p.x >= left && p.x <= right) {
      if (InCircle(p, 0.36, 0.77, 0.035) || InCircle(p, 0.64, 0.77, 0.035)) {
        *out = pal.edgeDark;
        return true;
      }
      *out = Mix(pal.panelTop, pal.panelBottom, t);
      return true;
    }
  }
  // The label, with a stripe of the highlight colour and the tape window.
  if (InRoundRect(p, 0.11, 0.23, 0.89, 0.61, 0.05)) {
    if (InRoundRect(p, 0.25, 0.37, 0.75, 0.56, 0.09)) {
      // The hub centres are tested before the larger circles of the same centre, which would
      // otherwise hide them.
      if (InCircle(p, 0.365, 0.465, 0.03) || InCircle(p, 0.635, 0.465, 0.03)) {
        *out = pal.lcdTop;
        return true;
      }
      if (InCircle(p, 0.365, 0.465, 0.075) || InCircle(p, 0.635, 0.465, 0.075)) {
        *out = pal.icon;
        return true;
      }
      *out = Mix(pal.lcdTop, pal.lcdBottom, (p.y - 0.37) / 0.19);
      return true;
    }
    if (p.y >= 0.27 && p.y <= 0.32 && p.x >= 0.16 && p.x <= 0.84) {
      *out = pal.highBottom;
      return true;
    }
    *out = Mix(pal.textTop, pal.textBottom, (p.y - 0.23) / 0.38);
    return true;
  }
  *out = Mix(pal.buttonTop, pal.buttonBottom, (p.y - 0.15) / 0.7);
  return true;
}

RgbaImage DrawIcon(const Palette& pal, int size) {
  constexpr int kSamples = 8;
  RgbaImage image{size, std::vector<uint32_t>(size_t(size) * size, 0)};
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      double r = 0, g = 0, b = 0, covered = 0;
      for (int sy = 0; sy < kSamples; ++sy)
        for (int sx = 0; sx < kSamples; ++sx) {
          // Samples sit at the middle of their 8 x 8 sub-cells and are scaled to the unit square.
          // For a 16-pixel icon the first is at 0.5 / 8 / 16, about 0.004.
          const IconPoint p{(x + (sx + 0.5) / kSamples) / size, (y + (sy + 0.5) / kSamples) / size};
          Colour c;
          if (!IconColour(pal, p, 1.0 / size, &c)) continue;
          r += Channel(c, 16), g += Channel(c, 8), b += Channel(c, 0), covered += 1;
        }
      // A pixel no sample hits stays 0, fully clear, and the division by covered below is avoided.
      if (covered == 0) continue;
      // Alpha is the share of samples hit: 32 of 64 give 127.5, rounded to 128. The colour is
      // averaged over the hit samples alone, as straight alpha needs; dividing by 64 would darken
      // the edges.
      const uint32_t alpha = uint32_t(std::lround(255.0 * covered / (kSamples * kSamples)));
      image.px[size_t(y) * size + x] =
          alpha << 24 | Rgb(int(std::lround(r / covered)), int(std::lround(g / covered)),
                            int(std::lround(b / covered)));
    }
  return image;
}

uint32_t Crc32(const uint8_t* data, size_t n, uint32_t crc = 0) {
  static uint32_t table[256];
  // Entry 1 is nonzero once the table is built, so it doubles as the "built" mark. Entry 0 could
  // not, since its proper value is 0.
  if (!table[1])
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// PNG numbers have the highest byte first, the reverse of the BMP helpers above.
void Be32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

// The length counts the body alone, while the CRC covers the type and the body. An empty body, as
// for IEND, still gives a chunk with length 0 and a CRC over the four letters. type must have at
// least four characters.
void PngChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& body) {
  Be32(out, uint32_t(body.size()));
  std::vector<uint8_t> typed(type, type + 4);
  typed.insert(typed.end(), body.begin(), body.end());
  out.insert(out.end(), typed.begin(), typed.end());
  Be32(out, Crc32(typed.data(), typed.size()));
}

// An 8-bit RGBA PNG. The image data goes into stored (uncompressed)
// deflate blocks: icons are small, and no compressor is needed to write it.
bool WritePng(const RgbaImage& image, const char* path) {
  std::vector<uint8_t> raw;
  for (int y = 0; y < image.size; ++y) {
    raw.push_back(0);  // no filter
    for (int x = 0; x < image.size; ++x) {
      const uint32_t v = image.px[size_t(y) * image.size + x];
      // PNG wants red, green, blue, alpha, so the alpha in the top byte goes last.
      raw.push_back(uint8_t(v >> 16));
      raw.push_back(uint8_t(v >> 8));
      raw.push_back(uint8_t(v));
      raw.push_back(uint8_t(v >> 24));
    }
  }
  // The zlib header for deflate with a 32 KiB window. Read as one number, 30721, it is a multiple
  // of 31, as the format demands.
  std::vector<uint8_t> zlib = {0x78, 0x01};
  // A stored block's length has 16 bits, so the data is cut into pieces of at most 65535 bytes. A
  // 256-pixel icon has 262,400 bytes and takes five blocks, the last of 260. Empty data would
  // still get one block, and the break then ends the loop.
  for (size_t at = 0; at < raw.size() || at == 0;) {
    const size_t n = std::min<size_t>(65535, raw.size() - at);
    // The lowest bit marks the last block and the two type bits of 0 mean stored. A stored block's
    // length starts on a byte boundary, so this header can fill a whole byte.
    zlib.push_back(at + n == raw.size() ? 1 : 0);
    Le16(zlib, uint32_t(n));
    // Deflate repeats the length with its bits inverted, which lets a decoder notice a damaged
    // block.
    Le16(zlib, uint32_t(~n & 0xFFFF));
    zlib.insert(zlib.end(), raw.begin() + long(at), raw.begin() + long(at + n));
    at += n;
    if (n == 0) break;
  }
  // The Adler-32 checksum that ends a zlib stream. It is taken over the data before it was packed,
  // and the remainder after each byte keeps both sums below 65521, so b fits the upper 16 bits.
  uint32_t a = 1, b = 0;
  for (uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  Be32(zlib, b << 16 | a);

  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  Be32(header, uint32_t(image.size));
  Be32(header, uint32_t(image.size));
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter, no interlace
  PngChunk(out, "IHDR", header);
  PngChunk(out, "IDAT", zlib);
  PngChunk(out, "IEND", {});
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  return std::fclose(f) == 0 && ok;
}

int Usage() {
  std::fprintf(stderr,
               "usage: tunelark-skingen --palette NAME (--cpp FILE | --bmp FILE | --icon SIZE --png FILE)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const char* palette = "default";
  const char* cppPath = nullptr;
  const char* bmpPath = nullptr;
  const char* pngPath = nullptr;
  int iconSize = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Every option takes a value, so an argument with nothing after it is an error whatever it
    // says.
    if (i + 1 >= argc) return Usage();
    if (arg == "--palette") palette = argv[++i];
    else if (arg == "--cpp") cppPath = argv[++i];
    else if (arg == "--bmp") bmpPath = argv[++i];
    else if (arg == "--icon") iconSize = std::atoi(argv[++i]);
    else if (arg == "--png") pngPath = argv[++i];
    else return Usage();
  }
  if (!cppPath && !bmpPath && !pngPath) return Usage();
  // iconSize stays 0 when --icon is missing, so --png without a size is refused here too.
  if (pngPath && (iconSize < 8 || iconSize > 1024)) return Usage();
  const Palette* chosen = nullptr;
  for (const Palette& p : kPalettes)
    if (palette == std::string(p.name)) chosen = &p;
  if (!chosen) {
    std::fprintf(stderr, "tunelark-skingen: no palette named %s\n", palette);
    return 2;
  }
  if (pngPath) {
    if (!WritePng(DrawIcon(*chosen, iconSize), pngPath)) {
      std::fprintf(stderr, "tunelark-skingen: cannot write %s\n", pngPath);
      return 1;
    }
    // The icon is drawn from the palette alone, so the skin is not needed unless one of its
    // outputs was asked for as well.
    if (!cppPath && !bmpPath) return 0;
  }
  const Canvas skin = DrawSkin(*chosen);
  // Stands before both writers, so a skin that fails the check does not replace an existing
  // output.
  if (!CheckSolid(skin)) return 1;
  if (cppPath && !WriteCpp(skin, cppPath)) {
    std::fprintf(stderr, "tunelark-skingen: cannot write %s\n", cppPath);
    return 1;
  }
  if (bmpPath && !WriteBmp(skin, bmpPath)) {
    std::fprintf(stderr, "tunelark-skingen: cannot write %s\n", bmpPath);
    return 1;
  }
  return 0;
}
