#include "host/commands.h"

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include "host/about.h"
#include "host/main_window.h"
#include "host/preferences.h"
#include "host/transport.h"

void RunCommand(TlWindow hwnd, int command, const char* text) {
  switch (command) {
    case CMD_HAND_OFF:
      if (SetFileName(text)) OpenFile(hwnd, false);
      break;
    case CMD_EXIT: MainWindowDestroy(); break;
    case CMD_OPEN: OpenFile(hwnd, true); break;
    case CMD_PLAY: TransportPlay(hwnd); break;
    case CMD_PREVIOUS: TransportPrevious(hwnd); break;
    case CMD_NEXT: TransportNext(hwnd); break;
    case CMD_STOP: TransportStop(hwnd); break;
    case CMD_ABOUT: AboutRun(hwnd); break;
    case CMD_PREFERENCES: PreferencesRun(hwnd); break;
    case CMD_REMOVE_DIGIT: NumericEntry(hwnd, NUMERIC_REMOVE_DIGIT); break;
    case CMD_PLAY_NUMBER: NumericEntry(hwnd, NUMERIC_PLAY); break;
    case CMD_PAUSE: TransportPauseResume(hwnd); break;
    default:
      if (command >= CMD_DIGIT_0 && command <= CMD_DIGIT_0 + 9) NumericEntry(hwnd, command - CMD_DIGIT_0);
      break;
  }
}

int CommandForKey(unsigned keyval, unsigned modifierState) {
  if (modifierState & (GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_MOD1_MASK)) return 0;
  if (keyval >= GDK_KEY_KP_0 && keyval <= GDK_KEY_KP_9) return CMD_DIGIT_0 + int(keyval - GDK_KEY_KP_0);
  switch (gdk_keyval_to_lower(keyval)) {
    case GDK_KEY_a: return CMD_PAUSE;
    case GDK_KEY_l: return CMD_OPEN;
    case GDK_KEY_n: return CMD_NEXT;
    case GDK_KEY_p: return CMD_PLAY;
    case GDK_KEY_r: return CMD_PREFERENCES;
    case GDK_KEY_s: return CMD_STOP;
    case GDK_KEY_v: return CMD_PREVIOUS;
    case GDK_KEY_Escape: return CMD_EXIT;
    case GDK_KEY_KP_Decimal: return CMD_REMOVE_DIGIT;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter: return CMD_PLAY_NUMBER;
    default: return 0;
  }
}
