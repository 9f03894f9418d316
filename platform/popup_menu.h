// Popup menus from the resources of the module that owns them.
#pragma once

#include "plugin_api/common.h"

namespace platform {

// Shows menu menuId of the resource file at the cursor over owner, with the
// owner in front, and waits for it to close. Returns the chosen item's
// command id, or 0 when it was dismissed or could not be shown (no window,
// no display, no grab).
int TrackPopupMenu(TlWindow owner, const char* file, int menuId);

}  // namespace platform
