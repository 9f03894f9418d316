// The command table of the main window: the menu's and the shortcut keys'
// commands, and those of the window's own buttons and regions, all run by
// the one dispatcher.
#pragma once

#include "plugin_api/common.h"

enum Command {
  CMD_HAND_OFF = 40000,
  CMD_EXIT = 40001,
  CMD_OPEN = 40003,
  CMD_PLAY = 40004,
  CMD_PREVIOUS = 40005,
  CMD_NEXT = 40006,
  CMD_STOP = 40007,
  CMD_ABOUT = 40008,
  CMD_PREFERENCES = 40010,
  CMD_DIGIT_0 = 40035,  // to CMD_DIGIT_0 + 9
  CMD_REMOVE_DIGIT = 40045,
  CMD_PLAY_NUMBER = 40046,
  CMD_PAUSE = 40047,
  // The window's regions; no menu item or key gives these.
  CMD_MINIMISE = 40100,
  CMD_POPUP_MENU = 40101,
  CMD_SCROLL_UP = 40102,
  CMD_SCROLL_DOWN = 40103,
  CMD_NEXT_SCOPE_STYLE = 40104,
  CMD_TOGGLE_MINI_MODE = 40105,
  CMD_PLAY_ROW_0 = 40110,  // to CMD_PLAY_ROW_0 + PLAYLIST_ROWS - 1
};

// Runs one command; unknown ids are ignored. CMD_HAND_OFF opens text (a path
// handed over by a second copy); the others ignore it.
void RunCommand(TlWindow hwnd, int command, const char* text = nullptr);

// The accelerator table: the command of a virtual-key code
// (platform/virtual_keys.h) pressed with the platform::KEY_* modifiers.
// Plain keys only, no Shift, Control or Alt. 0 when the key is no shortcut.
int CommandForKey(int virtualKey, unsigned modifiers);
