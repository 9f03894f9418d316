// The asynchronous key state: whether a key, named by its virtual-key code,
// is down now or has been pressed since the previous query for that key.
// Queries cost no allocation; without a display nothing is ever pressed.
// Backends: linux/keystate_x11.cpp and win32/keystate_user32.cpp in the
// plug-in, keystate_scripted.cpp in tests.
#pragma once

#include <cstdint>

namespace keystate {

// Virtual-key codes of keys that have no character code. A Windows backend
// includes this header before <windows.h>, whose VK_ macros share the names.
enum : int32_t {
  VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12,
  VK_PAUSE = 0x13, VK_CAPITAL = 0x14, VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22,
  VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28,
  VK_INSERT = 0x2D, VK_DELETE = 0x2E, VK_NUMPAD0 = 0x60, VK_MULTIPLY = 0x6A, VK_ADD = 0x6B,
  VK_SUBTRACT = 0x6D, VK_DECIMAL = 0x6E, VK_DIVIDE = 0x6F, VK_F1 = 0x70, VK_NUMLOCK = 0x90,
  VK_SCROLL = 0x91, VK_LSHIFT = 0xA0, VK_RSHIFT = 0xA1, VK_LCONTROL = 0xA2, VK_RCONTROL = 0xA3,
  VK_LMENU = 0xA4, VK_RMENU = 0xA5, VK_OEM_1 = 0xBA, VK_OEM_PLUS = 0xBB, VK_OEM_COMMA = 0xBC,
  VK_OEM_MINUS = 0xBD, VK_OEM_PERIOD = 0xBE, VK_OEM_2 = 0xBF, VK_OEM_3 = 0xC0, VK_OEM_4 = 0xDB,
  VK_OEM_5 = 0xDC, VK_OEM_6 = 0xDD, VK_OEM_7 = 0xDE,
};

// Connects to the source of key events, so that a key pressed from now on is
// seen by the next query; a query makes the connection itself when this was
// not called. Without a display it does nothing.
void Start();

// Non-zero when the key is down now or was pressed since the last query of
// it; 0 otherwise, and for codes outside 1 to 254.
int32_t AsyncKeyState(int32_t virtualKey);

}  // namespace keystate
