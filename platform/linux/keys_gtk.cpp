/*
 * Turns GDK key events into virtual-key codes and KEY_* flags. An event is unpacked into plain
 * numbers, and its key value is looked up first. Only when that gives nothing and the value
 * belongs to another script is the key's position looked up in the first layout group and
 * translated by the same table. That second lookup goes through a function pointer, so the
 * translation can run with another source than the display's keymap.
 */
#include "platform/linux/keys_gtk.h"

#include <gdk/gdkkeysyms.h>

#include "platform/virtual_keys.h"
#include "platform/window.h"

namespace platform {

// Letters and digits are consecutive in both code sets, so an offset is enough: GDK_KEY_c is
// GDK_KEY_a + 2 and becomes VK_A + 2. Both letter cases give one code, as Shift is reported apart.
int VirtualKeyOfKeyval(unsigned keyval) {
  if (keyval >= GDK_KEY_KP_0 && keyval <= GDK_KEY_KP_9) return VK_NUMPAD0 + int(keyval - GDK_KEY_KP_0);
  if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) return VK_A + int(keyval - GDK_KEY_a);
  if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) return VK_A + int(keyval - GDK_KEY_A);
  if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return VK_0 + int(keyval - GDK_KEY_0);
  switch (keyval) {
    case GDK_KEY_Escape: return VK_ESCAPE;
    case GDK_KEY_KP_Decimal: return VK_DECIMAL;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter: return VK_RETURN;
    default: return 0;
  }
}

unsigned FirstGroupKeyvalOfKeymap(unsigned hardwareKeycode) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return 0;
  GdkKeymap* keymap = gdk_keymap_get_for_display(display);
  GdkKeymapKey* keys = nullptr;
  guint* keyvals = nullptr;
  gint count = 0;
  unsigned found = 0;
  // Both arrays are allocated by GDK on success and have to be freed here.
  if (gdk_keymap_get_entries_for_keycode(keymap, hardwareKeycode, &keys, &keyvals, &count)) {
    for (gint i = 0; i < count && !found; ++i)
      if (keys[i].group == 0 && keys[i].level == 0) found = keyvals[i];
    g_free(keys);
    g_free(keyvals);
  }
  return found;
}

namespace {

// Key values of the Latin-1 letters and signs end at 0xFF. Other scripts
// (Cyrillic, Greek, ...) come after them, up to the function and keypad
// keys at 0xFE00, and as Unicode key values from 0x1000100.
bool IsLatin(unsigned keyval) { return keyval <= 0xFF; }
bool IsOtherScript(unsigned keyval) {
  return (keyval > 0xFF && keyval < 0xFE00) || (keyval >= 0x1000100 && keyval <= 0x110FFFF);
}

}  // namespace

// Example: the Cyrillic letter with key value 0x6C6 has no code of its own. If the first group has
// "a" (0x61) on that key, the result is VK_A.
int VirtualKeyOfKey(unsigned keyval, unsigned hardwareKeycode, unsigned state, unsigned* modifiers,
                    FirstGroupKeyval firstGroup) {
  unsigned m = 0;
  if (state & GDK_SHIFT_MASK) m |= KEY_SHIFT;
  if (state & GDK_CONTROL_MASK) m |= KEY_CONTROL;
  if (state & GDK_MOD1_MASK) m |= KEY_ALT;
  // Written before the key is known, so the flags are valid even when 0 is returned.
  if (modifiers) *modifiers = m;
  const int key = VirtualKeyOfKeyval(keyval);
  if (key != 0 || !IsOtherScript(keyval) || !firstGroup) return key;
  const unsigned positional = firstGroup(hardwareKeycode);
  // A position without a key value is 0, which counts as Latin here and still comes out as 0.
  return IsLatin(positional) ? VirtualKeyOfKeyval(positional) : 0;
}

int VirtualKeyOfEvent(const GdkEventKey* event, unsigned* modifiers) {
  return VirtualKeyOfKey(event->keyval, event->hardware_keycode, event->state, modifiers);
}

}  // namespace platform
