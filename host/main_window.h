// The one main window: an undecorated, fixed-size GTK window holding a
// drawing area, its two timers, its key, mouse and drop handling. What the
// area shows is the display's back buffer.
#pragma once

#include <cstdint>

#include "host/wave_out.h"
#include "plugin_api/common.h"

#define WINDOW_WIDTH 300
#define WINDOW_HEIGHT 250
#define MINI_WINDOW_HEIGHT 15

// Creates and shows the window from the settings (size by "MiniMode",
// position, "Top") and starts both timers.
bool MainWindowCreate();
TlWindow MainWindowHandle();  // null before creation and after destruction
// Destroys the window: stops playback, ends the timers and the main loop.
void MainWindowDestroy();
// Brings the window to the front (a second copy was started).
void MainWindowPresent();
bool MainWindowIsActive();

// Window operations of the hit regions; each does nothing without a window.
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

// Timer bodies, also called directly by tests instead of waiting.
void MainWindowSecondTimer();  // 1,000 ms
void MainWindowFrameTimer();   // 33 ms

// What the oscilloscope draws: the last scope tap.
const int8_t* ScopeBuffer();
