// The platform message box. With a display open it is a modal message
// dialog; with none (the render tool, tests; on Windows, any console
// program) it prints "caption: text" on stderr and returns at once, so it
// never blocks.
#pragma once

#include "plugin_api/common.h"

namespace platform {

enum class MessageIcon { None, Information, Warning, Error, Question };

// owner may be null. Returns when the user has dismissed the box.
void ShowMessageBox(TlWindow owner, const char* text, const char* caption, MessageIcon icon);

}  // namespace platform
