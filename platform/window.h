// The program's main window: a fixed-size, undecorated top-level window
// that shows a 32-bit pixel buffer, runs two timers and tells the program of
// its mouse, keys, dropped files, activation and end as plain calls. One
// main window per process. Window thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plugin_api/common.h"

namespace platform {

// Modifier keys held with a key (the accelerator table ignores keys that
// come with any of them).
enum : unsigned {
  KEY_SHIFT = 1,
  KEY_CONTROL = 2,
  KEY_ALT = 4,
};

// What the window tells the program. Coordinates are client pixels, with the
// cursor's screen position beside them where the program needs it.
class WindowEvents {
 public:
  virtual ~WindowEvents() = default;
  virtual void LeftButtonDown(int x, int y, int screenX, int screenY) = 0;
  virtual void LeftButtonUp(int x, int y) = 0;
  virtual void RightButtonDown(int x, int y) = 0;
  virtual void RightButtonUp(int x, int y) = 0;
  virtual void MouseMove(int x, int y, int screenX, int screenY) = 0;
  // A key as a virtual-key code (platform/virtual_keys.h); true when it was
  // used, so the window system does nothing more with it.
  virtual bool Key(int virtualKey, unsigned modifiers) = 0;
  virtual void FileDropped(const char* path) = 0;  // the first file only
  virtual void Timer(int id) = 0;
  virtual void Activated(bool active) = 0;
  // The window system asks the window to close (its close button, the
  // session); the window stays until the program destroys it.
  virtual void Close() = 0;
  // A command posted with PostCommand, delivered from the message loop.
  virtual void Command(int command, const char* text) = 0;
  // The window is gone; no call reaches the program after this one.
  virtual void Destroyed() = 0;
};

struct WindowOptions {
  const char* className;
  const char* title;
  int clientWidth, clientHeight;
  int x, y;  // top-left corner on the screen
  bool topmost;
};

// Icons for every window of the process (main window, dialogs, message
// boxes), as PNG files in increasing size; unreadable ones are skipped.
void SetDefaultWindowIcons(const std::vector<std::string>& pngFiles);

// Creates and shows the window; events receives its calls until Destroyed.
// Null when it cannot be made.
TlWindow CreateMainWindow(const WindowOptions& options, WindowEvents* events);
void DestroyWindow(TlWindow window);

void MoveWindow(TlWindow window, int x, int y);
bool GetWindowPosition(TlWindow window, int* x, int* y);
// A new client size; the top-left corner stays where it is.
void SetClientSize(TlWindow window, int width, int height);
void MinimiseWindow(TlWindow window);
// Brings the window to the front and gives it the focus.
void RaiseWindow(TlWindow window);
void SetTopmost(TlWindow window, bool topmost);

// While the left button is held, moves outside the window keep reaching it.
void CaptureMouse(TlWindow window);
void ReleaseMouseCapture(TlWindow window);

// Shows width x height pixels 0x00RRGGBB, rows width apart. The window may
// keep the pointer and read it whenever it draws, until the next call; null
// leaves the window blank.
void PresentPixels(TlWindow window, const uint32_t* pixels, int width, int height);

// A part of the pixels, in pixels.
struct PixelRect {
  int x, y, width, height;
};

// The part of r inside a width x height picture, as the edges
// x0 <= x < x1, y0 <= y < y1 (64-bit sums: no wrap near the int limits);
// false when nothing is left.
struct PixelEdges {
  int x0, y0, x1, y1;
};
inline bool ClipPixelRect(const PixelRect& r, int width, int height, PixelEdges* e) {
  const long long x1 = 0ll + r.x + r.width, y1 = 0ll + r.y + r.height;
  e->x0 = r.x > 0 ? r.x : 0;
  e->y0 = r.y > 0 ? r.y : 0;
  e->x1 = int(x1 < width ? x1 : width);
  e->y1 = int(y1 < height ? y1 : height);
  return e->x0 < e->x1 && e->y0 < e->y1;
}

// PresentPixels for pixels of the same size as the last present, of which
// only the given rectangles can differ from what it showed. A backend may
// take it as PresentPixels.
void PresentPixelRects(TlWindow window, const uint32_t* pixels, int width, int height,
                       const PixelRect* changed, int count);

// Timers by id: each interval, WindowEvents::Timer(id) from the message loop.
void SetTimer(TlWindow window, int id, int milliseconds);
void KillTimer(TlWindow window, int id);

// Has WindowEvents::Command(command, text) called from the message loop; may
// be called from another place of the window thread (a copy of text is kept).
void PostCommand(TlWindow window, int command, const char* text);

}  // namespace platform
