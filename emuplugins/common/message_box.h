// Message boxes of the emulator plug-ins, modal, with an OK button. They live
// in a foreign host, so a box uses only what the host already has or what
// needs no toolkit: on Windows the platform's MessageBox
// (win32/message_box_user32.cpp); on Linux (linux/message_box_gtk_sdl.cpp) a
// GTK dialog when the host has GTK loaded, otherwise SDL's box on the host's
// display, and "caption: text" on stderr, returning at once, when there is
// no display.
#pragma once

#include "emuplugins/common/emu_window.h"

namespace emu {

enum class MessageIcon { None, Information, Error };

// owner is the host's window, or 0 for a box without an owner.
void ShowMessage(EmuWindow owner, const char* text, const char* caption, MessageIcon icon);

}  // namespace emu
