/*
 * Shows menu 102 from menu.ui and returns the platform's result.
 */
#include "host/popup_menu.h"

#include "host/host_resources.h"
#include "platform/popup_menu.h"

int PopupMenuTrack(TlWindow hwnd) {
  return platform::TrackPopupMenu(hwnd, HostResourcePath("menu.ui").c_str(), 102);
}
