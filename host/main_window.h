// The one main window: an undecorated, fixed-size GTK window holding a
// drawing area, its two timers, its key, mouse and drop handling.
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

// Timer bodies, also called directly by tests instead of waiting.
void MainWindowSecondTimer();  // 1,000 ms
void MainWindowFrameTimer();   // 33 ms

// What the oscilloscope draws: the last scope tap.
const int8_t* ScopeBuffer();
