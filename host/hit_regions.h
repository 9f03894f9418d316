// The 23 hit regions of the window and the mouse over them: press, move and
// release, the window drag by the title strip, the volume bar, buttons that
// let go when slid off and the scroll auto-repeat. A region names the
// command its release runs; the caller runs it. Window thread only.
#pragma once

#include <cstdint>

#include "host/skin_layout.h"

#define HIT_REGION_COUNT 23

struct HitRegion {
  int32_t left, top, right, bottom;  // client pixels, edges inclusive
  int32_t pressedLeft, pressedTop, pressedRight, pressedBottom;  // skin; buttons only
  int32_t kind;  // skin::KIND_DRAG, KIND_CLICK, KIND_BUTTON, KIND_VOLUME
  int32_t pressed;
  int32_t command;  // run on release (host/commands.h); 0 for none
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
// beside them. windowX, windowY: where the window is now.
void MouseLeftDown(int x, int y, int screenX, int screenY, int windowX, int windowY);
// True when the window is to move to *windowX, *windowY (a drag by the
// title strip, also kept in the settings).
bool MouseMove(int x, int y, int screenX, int screenY, int* windowX, int* windowY);
// The commands of the regions let go, in region order, into
// commands[HIT_REGION_COUNT]; returns how many.
int MouseLeftUp(int x, int y, int* commands);

// Timer 2's first step: while a scroll button is held, one row every fifth
// tick.
void MouseFrameTick();
