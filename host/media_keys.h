// The desktop's media keys and player controls: they run the program's own
// commands, as the keys do, and are told what plays.
#pragma once

#include "plugin_api/common.h"

void MediaKeysStart(TlWindow hwnd);
// From the frame timer: publishes the state when it has changed.
void MediaKeysUpdate(TlWindow hwnd);
void MediaKeysStop();
