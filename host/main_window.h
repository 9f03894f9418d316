// The one main window: fixed size, undecorated, its two timers and what it
// shows each frame. Its events reach the program through window_events.
#pragma once

#include <cstdint>

#include "platform/window.h"
#include "plugin_api/common.h"

#define WINDOW_WIDTH 300
#define WINDOW_HEIGHT 250
#define MINI_WINDOW_HEIGHT 15

// Timer ids of the window.
enum : int { TIMER_SECOND = 1, TIMER_FRAME = 2 };

// Creates and shows the window from the settings (size by "MiniMode",
// position, "Top") with events as its receiver, and starts both timers.
bool MainWindowCreate(platform::WindowEvents* events);
TlWindow MainWindowHandle();  // null before creation and after destruction
// Destroys the window: stops playback, ends the timers and the main loop.
void MainWindowDestroy();
// The window is gone (its receiver's last call).
void MainWindowDestroyed();
// Brings the window to the front (a second copy was started).
void MainWindowPresent();
bool MainWindowIsActive();
void MainWindowSetActive(bool active);

// Window operations of the commands; each does nothing without a window.
void MainWindowMinimise();
// The window's top-left corner on the screen; false without a window.
bool MainWindowGetPosition(int* x, int* y);
void MainWindowMoveTo(int x, int y);
// Gives the window the size of a mode (300 x 15 mini, else 300 x 250)
// without moving it, in or out of the topmost band as "Top" says.
void MainWindowApplyMode(bool mini);
// Puts the window in or out of the topmost band as "Top" says, where it is
// and at its size.
void MainWindowApplyTopmost();

// Full window <-> mini bar: regions, display, window size, skin.
void ToggleMiniMode(TlWindow hwnd);

// Timer bodies, also called directly by tests instead of waiting.
void MainWindowSecondTimer();  // 1,000 ms
void MainWindowFrameTimer();   // 33 ms

// The frame of the running program, then the present; skipped while a
// paint is in progress.
void PaintWindow(TlWindow hwnd);
