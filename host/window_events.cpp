/*
 * Passes what the window system reports on to the host's mouse, command and window functions. A
 * left press, the moves and the release go through the hit-region functions, and the release
 * yields the commands to run. Keys, the right button and posted commands reach RunCommand
 * directly. The one static receiver keeps no state of its own.
 */
#include "host/window_events.h"

#include "host/commands.h"
#include "host/hit_regions.h"
#include "host/main_window.h"
#include "host/settings.h"
#include "host/transport.h"

namespace {

class MainWindowReceiver : public platform::WindowEvents {
 public:
  void LeftButtonDown(int x, int y, int screenX, int screenY) override {
    // The window's own idea of where it is; without a window, the settings'.
    int windowX = AppSettings().windowX, windowY = AppSettings().windowY;
    MainWindowGetPosition(&windowX, &windowY);
    MouseLeftDown(x, y, screenX, screenY, windowX, windowY);
    // Capture keeps moves and the release coming here when the pointer leaves the window during a
    // drag.
    if (Mouse().captured) platform::CaptureMouse(MainWindowHandle());
  }

  void MouseMove(int x, int y, int screenX, int screenY) override {
    int windowX = 0, windowY = 0;
    // The :: is needed because this method hides the free function of the same name.
    if (::MouseMove(x, y, screenX, screenY, &windowX, &windowY)) MainWindowMoveTo(windowX, windowY);
  }

  void LeftButtonUp(int x, int y) override {
    // Released before the commands run, so none of them starts with the mouse still captured.
    platform::ReleaseMouseCapture(MainWindowHandle());
    int commands[HIT_REGION_COUNT];
    const int count = MouseLeftUp(x, y, commands);
    for (int i = 0; i < count; ++i) RunCommand(MainWindowHandle(), commands[i]);
  }

  void RightButtonDown(int, int) override {}

  void RightButtonUp(int, int) override { RunCommand(MainWindowHandle(), CMD_POPUP_MENU); }

  bool Key(int virtualKey, unsigned modifiers) override {
    const int command = CommandForKey(virtualKey, modifiers);
    // 0 means no command is bound, and false reports the key as unhandled.
    if (command == 0) return false;
    RunCommand(MainWindowHandle(), command);
    return true;
  }

  void FileDropped(const char* path) override {
    if (SetFileName(path)) OpenFile(MainWindowHandle(), false);
  }

  void Timer(int id) override {
    if (id == TIMER_SECOND) MainWindowSecondTimer();
    if (id == TIMER_FRAME) MainWindowFrameTimer();
  }

  void Activated(bool active) override { MainWindowSetActive(active); }

  void Close() override { MainWindowDestroy(); }

  void Command(int command, const char* text) override {
    // A second copy was started: to the front, then its path if it gave one.
    if (command == CMD_HAND_OFF) {
      MainWindowPresent();
      // Null or empty text only brings the window to the front.
      if (text && *text) RunCommand(MainWindowHandle(), CMD_HAND_OFF, text);
      return;
    }
    RunCommand(MainWindowHandle(), command, text);
  }

  void Destroyed() override { MainWindowDestroyed(); }
};

MainWindowReceiver g_receiver;

}  // namespace

platform::WindowEvents* MainWindowEvents() { return &g_receiver; }
