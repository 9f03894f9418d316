// The command table of the main window and the keyboard shortcuts that
// reach it.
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
};

// Runs one command; unknown ids are ignored. CMD_HAND_OFF opens text (a path
// handed over by a second copy); the others ignore it.
void RunCommand(TlWindow hwnd, int command, const char* text = nullptr);

// The shortcut for a key press: plain keys only, no Shift, Control or Alt.
// Returns 0 when the key is no shortcut. keyval is a GDK key value.
int CommandForKey(unsigned keyval, unsigned modifierState);
