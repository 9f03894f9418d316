#include "host/hit_regions.h"

#include <cstring>

#include "host/commands.h"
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

// What each region's release runs, by region index.
int RegionCommand(int index) {
  using namespace skin;
  switch (index) {
    case REGION_CLOSE: return CMD_EXIT;
    case REGION_MINIMISE: return CMD_MINIMISE;
    case REGION_PREVIOUS: return CMD_PREVIOUS;
    case REGION_PLAY: return CMD_PLAY;
    case REGION_STOP: return CMD_STOP;
    case REGION_NEXT: return CMD_NEXT;
    case REGION_PAUSE: return CMD_PAUSE;
    case REGION_OPEN: return CMD_OPEN;
    case REGION_MENU: return CMD_POPUP_MENU;
    case REGION_SCROLL_UP: return CMD_SCROLL_UP;
    case REGION_SCROLL_DOWN: return CMD_SCROLL_DOWN;
    case REGION_SCOPE: return CMD_NEXT_SCOPE_STYLE;
    case REGION_MINI_SWITCH: return CMD_TOGGLE_MINI_MODE;
    default:
      if (index >= REGION_ROW_0 && index < REGION_ROW_0 + PLAYLIST_ROWS)
        return CMD_PLAY_ROW_0 + (index - REGION_ROW_0);
      return 0;
  }
}

}  // namespace

void LayoutRegions(bool mini) {
  std::memset(g_hit.regions, 0, sizeof g_hit.regions);
  const skin::RegionLayout* layout = mini ? skin::MINI_REGIONS : skin::FULL_REGIONS;
  for (int i = 0; i < HIT_REGION_COUNT; ++i) {
    const skin::RegionLayout& l = layout[i];
    g_hit.regions[i] = {l.left,        l.top,          l.right,        l.bottom,
                        l.pressedLeft, l.pressedTop,   l.pressedRight, l.pressedBottom,
                        l.kind,        0,              RegionCommand(i)};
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
