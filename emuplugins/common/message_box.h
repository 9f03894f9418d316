// Message boxes of the emulator plug-ins. They live in a foreign host, so a
// box uses only what the host already has: on Linux (linux/message_box_gtk.cpp)
// it is a modal GTK dialog when the host has GTK loaded with a display open,
// otherwise "caption: text" goes to stderr and the call returns at once.
#pragma once

#include "emuplugins/common/emu_window.h"

namespace emu {

enum class MessageIcon { None, Information, Error };

// owner is the host's window, or 0 for a box without an owner.
void ShowMessage(EmuWindow owner, const char* text, const char* caption, MessageIcon icon);

}  // namespace emu
