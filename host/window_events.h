// What the main window tells the program, as the window system delivers it:
// the mouse over the hit regions, the right-click menu, keys through the
// accelerator table, a dropped file, the timers, activation, posted
// commands and the window's end. Window thread only.
#pragma once

#include "platform/window.h"

// The receiver the main window is created with.
platform::WindowEvents* MainWindowEvents();
