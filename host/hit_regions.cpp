#include "host/hit_regions.h"

#include <cstring>

#include "host/display.h"
#include "host/main_window.h"
#include "host/popup_menu.h"
#include "host/scope.h"
#include "host/settings.h"
#include "host/skin.h"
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

void RunAction(TlWindow hwnd, int index) {
  using namespace skin;
  switch (index) {
    case REGION_CLOSE: MainWindowDestroy(); break;
    case REGION_MINIMISE: MainWindowMinimise(); break;
    case REGION_PREVIOUS: TransportPrevious(hwnd); break;
    case REGION_PLAY: TransportPlay(hwnd); break;
    case REGION_STOP: TransportStop(hwnd); break;
    case REGION_NEXT: TransportNext(hwnd); break;
    case REGION_PAUSE: TransportPauseResume(hwnd); break;
    case REGION_OPEN: OpenFile(hwnd, true); break;
    case REGION_MENU: PopupMenuRun(hwnd); break;
    case REGION_SCROLL_UP: ScrollUp(); break;
    case REGION_SCROLL_DOWN: ScrollDown(); break;
    case REGION_SCOPE: {
      int32_t& style = AppSettings().visualization;
      style = (style + 1) % SCOPE_STYLES;
      break;
    }
    case REGION_MINI_SWITCH: ToggleMiniMode(hwnd); break;
    default:
      if (index >= REGION_ROW_0 && index < REGION_ROW_0 + PLAYLIST_ROWS)
        TransportPlayRow(hwnd, index - REGION_ROW_0);
      break;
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
                        l.kind,        0};
  }
}

const HitRegion* HitRegions() { return g_hit.regions; }
const MouseState& Mouse() { return g_hit.mouse; }

void MouseLeftDown(TlWindow, int x, int y, int screenX, int screenY) {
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
    Settings& s = AppSettings();
    g_hit.windowX = s.windowX;
    g_hit.windowY = s.windowY;
    MainWindowGetPosition(&g_hit.windowX, &g_hit.windowY);
  } else if (m.dragMode == skin::KIND_VOLUME) {
    AppSettings().volume = VolumeAt(x);
    WaveSetVolume(AppSettings().volume);
  }
}

void MouseMove(TlWindow, int x, int y, int screenX, int screenY) {
  MouseState& m = g_hit.mouse;
  m.x = x;
  m.y = y;
  if (!m.captured) return;
  switch (m.dragMode) {
    case skin::KIND_BUTTON:
      for (HitRegion& r : g_hit.regions)
        r.pressed = Inside(r, x, y) && r.kind == skin::KIND_BUTTON ? 1 : 0;
      break;
    case skin::KIND_DRAG: {
      g_hit.windowX += screenX - m.lastScreenX;
      g_hit.windowY += screenY - m.lastScreenY;
      MainWindowMoveTo(g_hit.windowX, g_hit.windowY);
      Settings& s = AppSettings();
      s.windowX = g_hit.windowX;
      s.windowY = g_hit.windowY;
      m.lastScreenX = screenX;
      m.lastScreenY = screenY;
      break;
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
}

void MouseLeftUp(TlWindow hwnd, int x, int y) {
  MouseState& m = g_hit.mouse;
  m.x = x;
  m.y = y;
  if (m.captured) {
    m.captured = 0;
    m.dragMode = 0;
    m.holdCounter = 0;
    WaveSetVolume(AppSettings().volume);
  }
  for (int i = 0; i < HIT_REGION_COUNT; ++i) {
    if (!g_hit.regions[i].pressed) continue;
    g_hit.regions[i].pressed = 0;
    RunAction(hwnd, i);
  }
}

void MouseFrameTick() {
  MouseState& m = g_hit.mouse;
  if (g_hit.regions[skin::REGION_SCROLL_UP].pressed && ++m.holdCounter % 5 == 0) ScrollUp();
  if (g_hit.regions[skin::REGION_SCROLL_DOWN].pressed && ++m.holdCounter % 5 == 0) ScrollDown();
}

void ToggleMiniMode(TlWindow hwnd) {
  Settings& s = AppSettings();
  s.miniMode = s.miniMode == 1 ? 0 : 1;
  const bool mini = s.miniMode == 1;
  LayoutRegions(mini);
  ReleaseSkin();
  DisplayRelease();
  MainWindowApplyMode(mini);
  DisplayInit(hwnd, skin::FULL_WIDTH, mini ? skin::MINI_HEIGHT : skin::FULL_HEIGHT);
  ListSkins(true);
}
