// Popup menus from the menu resources of the module that shows them (this
// file is linked into each module that has menus). The first popup of the
// menu is tracked at the cursor and the chosen command returned, not posted.
#include "platform/popup_menu.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/win32/win32_internal.h"

namespace platform {

int TrackPopupMenu(TlWindow owner, const char*, int menuId) {
  HWND window = static_cast<HWND>(owner);
  if (!window || !IsWindow(window)) return 0;
  HMENU menu = LoadMenuA(win32::OwnModule(), MAKEINTRESOURCEA(menuId));
  if (!menu) return 0;
  int command = 0;
  if (HMENU popup = GetSubMenu(menu, 0)) {
    POINT at = {};
    GetCursorPos(&at);
    // A popup whose owner is not in front does not close when the user
    // clicks elsewhere.
    SetForegroundWindow(window);
    command = static_cast<int>(::TrackPopupMenu(popup, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y,
                                                0, window, nullptr));
    // Lets the owner see a message once the menu is gone, so the next
    // popup opens at the first click.
    PostMessageA(window, WM_NULL, 0, 0);
  }
  DestroyMenu(menu);
  return command;
}

}  // namespace platform
