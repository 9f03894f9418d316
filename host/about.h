// The about dialog (dialog 118): the version history, modal to its owner.
// Window thread only.
#pragma once

#include "plugin_api/common.h"

// Every line ends in CR LF, as the text control shows it.
extern const char kVersionHistory[];

// Shows the dialog until the user closes it. Does nothing without a
// display, or while it is already open.
void AboutRun(TlWindow owner);
