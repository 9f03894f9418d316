// The one dispatcher of the main window's commands (host/command_ids.h),
// whether they come from the menu, a shortcut key or the window's regions,
// and the accelerator table of the shortcut keys.
#pragma once

#include "host/command_ids.h"
#include "plugin_api/common.h"

// Runs one command; unknown ids are ignored. CMD_HAND_OFF opens text (a path
// handed over by a second copy); the others ignore it.
void RunCommand(TlWindow hwnd, int command, const char* text = nullptr);

// The accelerator table: the command of a virtual-key code
// (platform/virtual_keys.h) pressed with the platform::KEY_* modifiers.
// Plain keys only, no Shift, Control or Alt. 0 when the key is no shortcut.
int CommandForKey(int virtualKey, unsigned modifiers);
