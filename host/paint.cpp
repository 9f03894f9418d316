/*
 * Paints one frame of the window as a series of copies from the skin surface to the back buffer,
 * gathered between DisplayBeginFrame and DisplayEndFrame. PaintFrame takes its state from one
 * PaintInput, lays the opaque background first and then the parts over it, so a later copy covers
 * an earlier one. Text goes through DrawText, which finds each character's picture with
 * GlyphSource. This code keeps nothing from one frame to the next: it describes the picture in
 * full, and the display engine works out which pixels changed. Presenting is left to the caller.
 */
#include "host/paint.h"

#include <cstdio>
#include <cstring>

#include "host/display.h"
#include "host/scope.h"
#include "host/skin_layout.h"
#include "host/transport.h"

namespace {

using namespace skin;

// Source x, y of a small-font glyph, or false for an empty cell.
bool GlyphSource(unsigned char c, int* sx, int* sy) {
  // Small letters share the pictures of the capitals.
  if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
  if (c == '~') c = '-';
  if (c >= 'A' && c <= 'Z') {
    *sx = GLYPH_W * (c - 'A');
    *sy = LETTER_Y;
    return true;
  }
  if (c >= '0' && c <= '9') {
    *sx = GLYPH_W * (c - '0');
    *sy = DIGIT_Y;
    return true;
  }
  // strchr also matches the terminating zero, which would give a cell past the last symbol.
  if (c == 0) return false;
  const char* at = std::strchr(SYMBOLS, c);
  if (!at) return false;
  *sx = GLYPH_W * int(at - SYMBOLS);
  *sy = SYMBOL_Y;
  return true;
}

void SmallDigit(int d, int x, int y) {
  DisplayCopy(x, y, GLYPH_W, GLYPH_H, GLYPH_W * d, DIGIT_Y, GLYPH_W, GLYPH_H, true);
}

void LargeGlyph(int sx, int x, int y) {
  DisplayCopy(x, y, LARGE_GLYPH_W, LARGE_GLYPH_H, sx, LARGE_GLYPH_Y, LARGE_GLYPH_W, LARGE_GLYPH_H,
              true);
}

void DrawTime(bool mini, unsigned seconds) {
  // Two minute digits: past 99 minutes the display wraps like a counter.
  const unsigned m = seconds / 60 % 100, s = seconds % 60;
  // 6,125 seconds give m = 2 and s = 5, so the digits are 0, 2, 0, 5.
  const int digits[4] = {int(m / 10), int(m % 10), int(s / 10), int(s % 10)};
  if (mini) {
    SmallDigit(digits[0], TIME_MINI_X[0], TIME_MINI_Y);
    SmallDigit(digits[1], TIME_MINI_X[1], TIME_MINI_Y);
    DisplayCopy(TIME_MINI_X[2], TIME_MINI_Y, GLYPH_W, GLYPH_H, GLYPH_W * SYMBOL_COLON, SYMBOL_Y,
                GLYPH_W, GLYPH_H, true);
    SmallDigit(digits[2], TIME_MINI_X[3], TIME_MINI_Y);
    SmallDigit(digits[3], TIME_MINI_X[4], TIME_MINI_Y);
  } else {
    LargeGlyph(LARGE_GLYPH_W * digits[0], TIME_FULL_X[0], TIME_FULL_Y);
    LargeGlyph(LARGE_GLYPH_W * digits[1], TIME_FULL_X[1], TIME_FULL_Y);
    LargeGlyph(LARGE_COLON_X, TIME_FULL_X[2], TIME_FULL_Y);
    LargeGlyph(LARGE_GLYPH_W * digits[2], TIME_FULL_X[3], TIME_FULL_Y);
    LargeGlyph(LARGE_GLYPH_W * digits[3], TIME_FULL_X[4], TIME_FULL_Y);
  }
}

void DrawInfoLines(const char* const info[3]) {
  for (int i = 0; i < 3; ++i) {
    const char* text = info[i] ? info[i] : "";
    const int length = int(std::strlen(text));
    // Multiplying before halving keeps the half cell of an odd length: 7 characters start three
    // and a half cells left of the centre.
    DrawText(text, INFO_CENTRE_X - length * GLYPH_CELL / 2, INFO_Y[i], INFO_MAX_CHARS, true);
  }
}

void DrawPressedButtons(const HitRegion* regions) {
  for (int i = 0; i < HIT_REGION_COUNT; ++i) {
    const HitRegion& r = regions[i];
    // A press marks regions of other kinds too, but only buttons have a pressed picture.
    if (r.kind != KIND_BUTTON || !r.pressed) continue;
    // Region edges are inclusive, hence the + 1: left 10 to right 19 is 10 pixels wide.
    DisplayCopy(r.left, r.top, r.right - r.left + 1, r.bottom - r.top + 1, r.pressedLeft,
                r.pressedTop, r.pressedRight - r.pressedLeft + 1, r.pressedBottom - r.pressedTop + 1,
                true);
  }
}

void DrawVolume(bool mini, int volume) {
  // The bar shows what the engine plays, which never leaves 0 to 100.
  if (volume < 0) volume = 0;
  if (volume > 100) volume = 100;
  // One pixel per step, or per two steps in the mini bar, the inverse of VolumeAt in
  // hit_regions.cpp: 75 fills 37 pixels there. Source and destination share the width, so the fill
  // is cut off, not squeezed.
  const int width = mini ? volume / 2 : volume;
  DisplayCopy(mini ? VOLUME_MINI_X : VOLUME_FULL_X, mini ? VOLUME_MINI_Y : VOLUME_FULL_Y, width,
              VOLUME_FILL.h, VOLUME_FILL.x, VOLUME_FILL.y, width, VOLUME_FILL.h, true);
}

void DrawEnteredNumber(int n) {
  DisplayCopy(NUMBER_BOX_X, NUMBER_BOX_Y, NUMBER_BOX.w, NUMBER_BOX.h, NUMBER_BOX.x, NUMBER_BOX.y,
              NUMBER_BOX.w, NUMBER_BOX.h, true);
  // Leading zeros are left out but inner ones stay: 7 draws only the units, 105 draws its zero
  // because n is above 99. From 1,000 up only the last three digits show.
  const int hundreds = n / 100 % 10, tens = n / 10 % 10, units = n % 10;
  if (n / 100 != 0) SmallDigit(hundreds, NUMBER_DIGIT_X[0], NUMBER_DIGIT_Y);
  if (tens != 0 || n > 99) SmallDigit(tens, NUMBER_DIGIT_X[1], NUMBER_DIGIT_Y);
  if (units != 0 || n > 9) SmallDigit(units, NUMBER_DIGIT_X[2], NUMBER_DIGIT_Y);
}

// The row's time uncut: RowText holds only the 5 characters that fit, and
// the ellipsis must show that a time of 100 minutes or more goes on.
void FormatRowTime(int32_t seconds, char (&out)[16]) {
  if (seconds == 0)
    std::snprintf(out, sizeof out, "--:--");
  else
    std::snprintf(out, sizeof out, "%02i:%02i", int(seconds / 60), int(seconds % 60));
}

void DrawRows(const PlaylistBlock& block, int offset) {
  RowText row;
  char time[16];
  for (int i = 0; i < PLAYLIST_ROWS; ++i) {
    const int k = offset + i;
    // Rows follow one another, so the first index outside the list ends the drawing; a negative
    // offset draws no rows at all.
    if (k < 0 || k >= block.count || k >= PLAYLIST_MAX_ENTRIES) break;
    FormatRowText(block, k, &row);
    FormatRowTime(block.entries[k].lengthSeconds, time);
    const int y = ROW_Y0 + ROW_PITCH * i;
    DrawText(row.left, ROW_LEFT_X, y, ROW_LEFT_MAX, row.highlighted);
    DrawText(time, ROW_RIGHT_X, y, ROW_RIGHT_MAX, row.highlighted);
  }
}

}  // namespace

// Draws at most maximum characters, then an ellipsis in the next cell if text remains. With a
// maximum of 5, "12:34" is drawn whole, while "102:05" becomes "102:0" and the ellipsis. A
// character without a picture still takes up its cell, since the position comes from the index.
void DrawText(const char* text, int x, int y, int maximum, bool highlighted) {
  if (!text) return;
  // The highlighted font is laid out like the plain one, a fixed distance further down the skin,
  // so one shift serves glyphs and ellipsis alike.
  const int shift = highlighted ? HIGHLIGHT_OFFSET : 0;
  for (int c = 0; text[c]; ++c) {
    if (c >= maximum) {
      DisplayCopy(x + GLYPH_CELL * maximum, y, ELLIPSIS_W, GLYPH_H, ELLIPSIS_X, SYMBOL_Y + shift,
                  ELLIPSIS_W, GLYPH_H, true);
      return;
    }
    int sx, sy;
    if (GlyphSource(static_cast<unsigned char>(text[c]), &sx, &sy))
      DisplayCopy(x + GLYPH_CELL * c, y, GLYPH_W, GLYPH_H, sx, sy + shift, GLYPH_W, GLYPH_H, true);
  }
}

void PaintFrame(const PaintInput& in) {
  DisplayBeginFrame();
  const Rect& background = in.mini ? MINI_WINDOW : FULL_WINDOW;
  // Not keyed: black background pixels must overwrite what the last frame left, or old text and
  // digits would show through.
  DisplayCopy(0, 0, background.w, background.h, background.x, background.y, background.w,
              background.h, false);
  if (!in.mini && !in.active)
    DisplayCopy(INACTIVE_TITLE_X, INACTIVE_TITLE_Y, INACTIVE_TITLE.w, INACTIVE_TITLE.h,
                INACTIVE_TITLE.x, INACTIVE_TITLE.y, INACTIVE_TITLE.w, INACTIVE_TITLE.h, false);
  if (in.outputStarted) {
    DrawTime(in.mini, in.elapsedSeconds);
    DrawScope(in.visualization, in.mini, in.scope);
  }
  // Info lines, the entered number and the rows lie below the mini bar.
  if (!in.mini && in.info[0]) DrawInfoLines(in.info);
  if (in.regions) DrawPressedButtons(in.regions);
  DrawVolume(in.mini, in.volume);
  if (!in.mini && in.enteredNumber != 0) DrawEnteredNumber(in.enteredNumber);
  if (!in.mini && in.playlist && in.playlist->count != 0) DrawRows(*in.playlist, in.scrollOffset);
  DisplayEndFrame();
}
