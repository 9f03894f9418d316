// The ids of the main window's commands: the menu's and the shortcut keys',
// and those of the window's own buttons and regions. Ids only, so the parts
// that name commands need not know what runs them (host/commands.h).
#pragma once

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
