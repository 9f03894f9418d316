// The 23 hit regions of the window and the mouse over them: press, move and
// release, the window drag by the title strip, the volume bar, buttons that
// let go when slid off, the scroll auto-repeat, and the switch between the
// full window and the mini bar. Window thread only.
#pragma once

#include <cstdint>

#include "host/skin_layout.h"
#include "plugin_api/common.h"

#define HIT_REGION_COUNT 23

struct HitRegion {
  int32_t left, top, right, bottom;  // client pixels, edges inclusive
  int32_t pressedLeft, pressedTop, pressedRight, pressedBottom;  // skin; buttons only
  int32_t kind;  // skin::KIND_DRAG, KIND_CLICK, KIND_BUTTON, KIND_VOLUME
  int32_t pressed;
};

struct MouseState {
  int captured;
  int dragMode;  // kind of the region that took the press; 0 when idle
  int lastScreenX, lastScreenY;
  int x, y;         // client position last seen
  int holdCounter;  // scroll auto-repeat
};

// Clears all regions and lays out those of one mode.
void LayoutRegions(bool mini);
const HitRegion* HitRegions();
const MouseState& Mouse();

// Client x, y as the window reports them; the screen position of the cursor
// beside them.
void MouseLeftDown(TlWindow hwnd, int x, int y, int screenX, int screenY);
void MouseMove(TlWindow hwnd, int x, int y, int screenX, int screenY);
void MouseLeftUp(TlWindow hwnd, int x, int y);

// Timer 2's first step: while a scroll button is held, one row every fifth
// tick.
void MouseFrameTick();

// Full window <-> mini bar: regions, display, window size, skin.
void ToggleMiniMode(TlWindow hwnd);
