// The popup menu of the main window (menu 102), opened at the cursor by a
// right click anywhere on the window or by the menu button. Window thread
// only.
#pragma once

#include "plugin_api/common.h"

// Shows the menu at the cursor over hwnd and waits for it to close.
// Returns the chosen command, or 0 when the menu was dismissed or could not
// be shown (no window, no display, no grab).
int PopupMenuTrack(TlWindow hwnd);
