// One frame of the window: the skin's background and everything drawn over
// it (time, scope, info lines, pressed buttons, volume, entered number,
// playlist rows), from what it is given. Window thread only.
#pragma once

#include <cstdint>

#include "host/hit_regions.h"
#include "plugin_api/input_driver.h"

// Everything a frame shows, gathered from the program's modules by the main
// window (PaintWindow), or made up by tests.
struct PaintInput {
  bool mini;
  bool active;         // inactive: the grey title bar
  bool outputStarted;  // time and scope only once output runs
  unsigned elapsedSeconds;
  int visualization;
  const int8_t* scope;  // 200 bytes
  int volume;
  const char* info[3];  // null: no driver, no info lines
  int enteredNumber;
  const PlaylistBlock* playlist;  // null or empty: no rows
  int scrollOffset;
  const HitRegion* regions;  // HIT_REGION_COUNT, or null
};

// Small-font text in 7-pixel cells; past maximum characters the ellipsis.
void DrawText(const char* text, int x, int y, int maximum, bool highlighted);

// Draws one frame into the back buffer.
void PaintFrame(const PaintInput& in);
