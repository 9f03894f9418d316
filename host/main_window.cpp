/*
 * Holds the main window's handle, its active flag and the guard against nested painting in one
 * static record. A frame tick runs the mouse tick, takes fresh scope samples while sound is
 * running, paints, and then updates the media keys. PaintWindow gathers a PaintInput from
 * settings, transport, playlist and driver, then hands it to PaintFrame and DisplayPresent.
 * Creation comes first; MainWindowDestroyed resets the record and ends the message loop.
 */
#include "host/main_window.h"

#include <cstring>

#include "host/display.h"
#include "host/hit_regions.h"
#include "host/media_keys.h"
#include "host/paint.h"
#include "host/plugins.h"
#include "host/scope.h"
#include "host/settings.h"
#include "host/skin.h"
#include "host/transport.h"
#include "host/wave_out.h"
#include "host/window_icon.h"
#include "platform/message_loop.h"

namespace {

struct MainWindowState {
  TlWindow window = nullptr;
  bool active = false;
  bool painting = false;
  // Info lines copied out of the driver: each call may reuse its text.
  char info[3][256] = {};
};

MainWindowState g_main;

// The driver's text, copied while it is valid, at most 255 characters.
const char* CopyInfo(const char* text, char (&out)[256]) {
  if (!text) text = "";
  // Stops at 255 so that out[n] stays inside the array: a 300-character text gives n = 255 and the
  // terminator lands in out[255].
  const size_t n = strnlen(text, sizeof out - 1);
  std::memcpy(out, text, n);
  out[n] = 0;
  return out;
}

}  // namespace

bool MainWindowCreate(platform::WindowEvents* events) {
  const Settings& s = AppSettings();
  SetDefaultWindowIcons();
  platform::WindowOptions options = {};
  options.className = "TunelarkPlayerWnd";
  options.title = "Tunelark Deck";
  options.clientWidth = WINDOW_WIDTH;
  options.clientHeight = s.miniMode == 1 ? MINI_WINDOW_HEIGHT : WINDOW_HEIGHT;
  options.x = s.windowX;
  options.y = s.windowY;
  options.topmost = s.top == 1;
  // The creation handler: active, both timers, topmost or not.
  g_main.active = true;
  // Until this returns, g_main.window is still null, so an event delivered during creation gets no
  // handle from MainWindowHandle.
  g_main.window = platform::CreateMainWindow(options, events);
  if (!g_main.window) {
    g_main.active = false;
    return false;
  }
  // The timers need the window, so they start only after creation has succeeded; 33 ms gives about
  // 30 frames a second.
  platform::SetTimer(g_main.window, TIMER_SECOND, 1000);
  platform::SetTimer(g_main.window, TIMER_FRAME, 33);
  return true;
}

TlWindow MainWindowHandle() { return g_main.window; }

void MainWindowDestroy() {
  // The record is left as it is here; MainWindowDestroyed clears the handle.
  if (g_main.window) platform::DestroyWindow(g_main.window);
}

void MainWindowDestroyed() {
  // Playback is stopped while the handle is still stored, because the reset that follows clears
  // it.
  TransportStop(MainWindowHandle());
  g_main = MainWindowState{};
  platform::QuitMessageLoop();
}

void MainWindowPresent() { platform::RaiseWindow(g_main.window); }

bool MainWindowIsActive() { return g_main.active; }
void MainWindowSetActive(bool active) { g_main.active = active; }

void MainWindowSecondTimer() { TransportSecondTick(MainWindowHandle()); }

void MainWindowMinimise() { platform::MinimiseWindow(g_main.window); }

bool MainWindowGetPosition(int* x, int* y) { return platform::GetWindowPosition(g_main.window, x, y); }

void MainWindowMoveTo(int x, int y) { platform::MoveWindow(g_main.window, x, y); }

void MainWindowApplyMode(bool mini) {
  if (!g_main.window) return;
  platform::SetClientSize(g_main.window, WINDOW_WIDTH, mini ? MINI_WINDOW_HEIGHT : WINDOW_HEIGHT);
  MainWindowApplyTopmost();
}

void MainWindowApplyTopmost() { platform::SetTopmost(g_main.window, AppSettings().top == 1); }

void ToggleMiniMode(TlWindow hwnd) {
  Settings& s = AppSettings();
  // Any stored value other than 1 counts as the full window, as it does at creation and in
  // PaintWindow, so toggling from 7 gives 1.
  s.miniMode = s.miniMode == 1 ? 0 : 1;
  const bool mini = s.miniMode == 1;
  LayoutRegions(mini);
  ReleaseSkin();
  DisplayRelease();
  MainWindowApplyMode(mini);
  DisplayInit(hwnd, skin::FULL_WIDTH, mini ? skin::MINI_HEIGHT : skin::FULL_HEIGHT);
  ListSkins(true);
}

void MainWindowFrameTimer() {
  MouseFrameTick();
  // While paused the buffer keeps its last samples, so the scope stands still instead of going
  // blank.
  if (WaveIsStarted() && !Transport().paused) ScopeCapture();
  if (!g_main.painting) PaintWindow(MainWindowHandle());
  MediaKeysUpdate(MainWindowHandle());
}

void PaintWindow(TlWindow hwnd) {
  // A call that arrives while a frame is being built returns at once, so g_main.info is not
  // rewritten under the frame that points into it.
  if (g_main.painting) return;
  g_main.painting = true;
  const Settings& s = AppSettings();
  const TransportState& t = Transport();
  const PlaylistBlock* block = Playlist();

  // Zeroed so that the info pointers stay null in mini mode or without a driver, which makes
  // PaintFrame leave the info lines out.
  PaintInput in = {};
  in.mini = s.miniMode == 1;
  in.active = MainWindowIsActive();
  in.outputStarted = WaveIsStarted() != 0;
  in.elapsedSeconds = t.elapsedSeconds;
  in.visualization = s.visualization;
  in.scope = ScopeSamples();
  in.volume = s.volume;
  in.enteredNumber = t.enteredNumber;
  in.playlist = block;
  in.scrollOffset = t.scrollOffset;
  in.regions = HitRegions();
  if (!in.mini && DriverCount() > 0) {
    const DriverSlot* slot = DriverAt(ChooseDriver(block->entries[block->current].path));
    InputDriverRecord* driver = slot ? slot->record : nullptr;
    if (driver && driver->GetInfoText) {
      for (int i = 0; i < 3; ++i) in.info[i] = CopyInfo(driver->GetInfoText(hwnd, i), g_main.info[i]);
    }
  }
  PaintFrame(in);
  DisplayPresent();
  g_main.painting = false;
}
