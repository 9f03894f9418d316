#include "host/hit_regions.h"

#include <cstring>

#include "host/command_ids.h"
#include "host/settings.h"
#include "host/transport.h"
#include "host/wave_out.h"

namespace {

struct HitRegionState {
  HitRegion regions[HIT_REGION_COUNT] = {};
  MouseState mouse = {};
  // Where the window is while it is dragged, so that moves which the window
  // system has not yet carried out are not lost.
  int windowX = 0, windowY = 0;
};

HitRegionState g_hit;

bool Inside(const HitRegion& r, int x, int y) {
  return r.left <= x && x <= r.right && r.top <= y && y <= r.bottom;
}

bool Mini() { return AppSettings().miniMode == 1; }

const HitRegion& VolumeBar() { return g_hit.regions[skin::REGION_VOLUME]; }

int VolumeAt(int x) {
  const int volume = x - VolumeBar().left;
  return Mini() ? volume * 2 : volume;
}

// What each region's release runs, by region index: the same in both
// layouts. The volume bar and the title strip act while the mouse moves.
constexpr int kRegionCommands[HIT_REGION_COUNT] = {
    CMD_EXIT,           CMD_MINIMISE,       CMD_PREVIOUS,       CMD_PLAY,
    CMD_STOP,           CMD_NEXT,           CMD_PAUSE,          CMD_OPEN,
    CMD_POPUP_MENU,     CMD_SCROLL_UP,      CMD_SCROLL_DOWN,    0,  // volume
    0,  // title strip
    CMD_PLAY_ROW_0 + 0, CMD_PLAY_ROW_0 + 1, CMD_PLAY_ROW_0 + 2, CMD_PLAY_ROW_0 + 3,
    CMD_PLAY_ROW_0 + 4, CMD_PLAY_ROW_0 + 5, CMD_PLAY_ROW_0 + 6, CMD_PLAY_ROW_0 + 7,
    CMD_NEXT_SCOPE_STYLE, CMD_TOGGLE_MINI_MODE,
};
static_assert(skin::REGION_ROW_0 == 13 && skin::REGION_SCOPE == 21 &&
                  skin::REGION_MINI_SWITCH == 22 && PLAYLIST_ROWS == 8,
              "the table follows the region order");

}  // namespace

void LayoutRegions(bool mini) {
  std::memset(g_hit.regions, 0, sizeof g_hit.regions);
  const skin::RegionLayout* layout = mini ? skin::MINI_REGIONS : skin::FULL_REGIONS;
  for (int i = 0; i < HIT_REGION_COUNT; ++i) {
    const skin::RegionLayout& l = layout[i];
    g_hit.regions[i] = {l.left,        l.top,          l.right,        l.bottom,
                        l.pressedLeft, l.pressedTop,   l.pressedRight, l.pressedBottom,
                        l.kind,        0,              kRegionCommands[i]};
  }
}

const HitRegion* HitRegions() { return g_hit.regions; }
const MouseState& Mouse() { return g_hit.mouse; }

void MouseLeftDown(int x, int y, int screenX, int screenY, int windowX, int windowY) {
  MouseState& m = g_hit.mouse;
  m.x = x;
  m.y = y;
  m.lastScreenX = screenX;
  m.lastScreenY = screenY;
  // The capture itself is the window system's implicit grab while the
  // button is held; the flag says a press is being followed.
  m.captured = 1;
  m.holdCounter = 1;
  // A release the window system never delivered must not leave the old
  // drag running for a press that hits nothing.
  m.dragMode = 0;
  for (HitRegion& r : g_hit.regions) {
    r.pressed = Inside(r, x, y) ? 1 : 0;
    if (r.pressed) m.dragMode = r.kind;  // the highest index decides
  }
  if (m.dragMode == skin::KIND_DRAG) {
    g_hit.windowX = windowX;
    g_hit.windowY = windowY;
  } else if (m.dragMode == skin::KIND_VOLUME) {
    AppSettings().volume = VolumeAt(x);
    WaveSetVolume(AppSettings().volume);
  }
}

bool MouseMove(int x, int y, int screenX, int screenY, int* windowX, int* windowY) {
  MouseState& m = g_hit.mouse;
  m.x = x;
  m.y = y;
  if (!m.captured) return false;
  switch (m.dragMode) {
    case skin::KIND_BUTTON:
      for (HitRegion& r : g_hit.regions)
        r.pressed = Inside(r, x, y) && r.kind == skin::KIND_BUTTON ? 1 : 0;
      break;
    case skin::KIND_DRAG: {
      g_hit.windowX += screenX - m.lastScreenX;
      g_hit.windowY += screenY - m.lastScreenY;
      Settings& s = AppSettings();
      s.windowX = g_hit.windowX;
      s.windowY = g_hit.windowY;
      m.lastScreenX = screenX;
      m.lastScreenY = screenY;
      *windowX = g_hit.windowX;
      *windowY = g_hit.windowY;
      return true;
    }
    case skin::KIND_VOLUME: {
      const HitRegion& bar = VolumeBar();
      const int clamped = x < bar.left ? bar.left : x > bar.right ? bar.right : x;
      int volume = VolumeAt(clamped);
      if (volume < 0) volume = 0;
      if (volume > 100) volume = 100;
      AppSettings().volume = volume;
      WaveSetVolume(volume);
      break;
    }
    default: break;
  }
  return false;
}

int MouseLeftUp(int x, int y, int* commands) {
  MouseState& m = g_hit.mouse;
  m.x = x;
  m.y = y;
  if (m.captured) {
    m.captured = 0;
    m.dragMode = 0;
    m.holdCounter = 0;
    WaveSetVolume(AppSettings().volume);
  }
  int count = 0;
  for (HitRegion& r : g_hit.regions) {
    if (!r.pressed) continue;
    r.pressed = 0;
    if (r.command) commands[count++] = r.command;
  }
  return count;
}

void MouseFrameTick() {
  MouseState& m = g_hit.mouse;
  if (g_hit.regions[skin::REGION_SCROLL_UP].pressed && ++m.holdCounter % 5 == 0) ScrollUp();
  if (g_hit.regions[skin::REGION_SCROLL_DOWN].pressed && ++m.holdCounter % 5 == 0) ScrollDown();
}
