// The preferences dialog (dialog 107), modal to the main window: it edits
// a working copy of the settings that Apply and Ok put in force, loads a
// picked skin at once, and reaches the input drivers' and DSP plug-ins' own
// dialogs with itself as their owner. Window thread only.
#pragma once

#include "plugin_api/common.h"

// Shows the dialog until Ok, Cancel or the window is closed. Does nothing
// without a display, or while it is already open.
void PreferencesRun(TlWindow owner);
