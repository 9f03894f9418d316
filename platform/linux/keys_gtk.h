// Key events of GDK as virtual-key codes. Linux backend only.
#pragma once

#include <gdk/gdk.h>

namespace platform {

// The virtual-key code of a key value alone, or 0 when it has none (a key
// of a non-Latin layout, or one the program has no use for).
int VirtualKeyOfKeyval(unsigned keyval);

// The key value the key in the first layout group gives without Shift; 0
// when the keymap has none.
using FirstGroupKeyval = unsigned (*)(unsigned hardwareKeycode);
unsigned FirstGroupKeyvalOfKeymap(unsigned hardwareKeycode);

// A key event as a virtual-key code: by its key value, or, when that is no
// Latin one, by the key's position (the key value of its code in the first
// layout group), as the other platform's virtual keys are. modifiers gets
// the KEY_* flags held.
int VirtualKeyOfKey(unsigned keyval, unsigned hardwareKeycode, unsigned state, unsigned* modifiers,
                    FirstGroupKeyval firstGroup = FirstGroupKeyvalOfKeymap);
int VirtualKeyOfEvent(const GdkEventKey* event, unsigned* modifiers);

}  // namespace platform
