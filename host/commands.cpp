/*
 * Turns command ids into calls on the transport, the playlist, the dialogs and the window, and
 * turns shortcut keys into those same ids. CommandForKey only looks an id up; RunCommand is what
 * carries it out. Single commands have their own case, while the ids that stand for a digit or a
 * playlist row are worked out in the default branch.
 */
#include "host/commands.h"

#include "host/about.h"
#include "host/main_window.h"
#include "host/popup_menu.h"
#include "host/preferences.h"
#include "host/scope.h"
#include "host/settings.h"
#include "host/transport.h"
#include "platform/virtual_keys.h"
#include "platform/window.h"

namespace {

struct Accelerator {
  int virtualKey;
  int command;
};

using namespace platform;

// Letters are offsets from VK_A, so 'L' is VK_A + 11. The lookup stops at the first match, so a
// key listed twice would only give its first command.
constexpr Accelerator kAccelerators[] = {
    {VK_A + ('A' - 'A'), CMD_PAUSE},  {VK_A + ('L' - 'A'), CMD_OPEN},
    {VK_A + ('N' - 'A'), CMD_NEXT},   {VK_A + ('P' - 'A'), CMD_PLAY},
    {VK_A + ('R' - 'A'), CMD_PREFERENCES}, {VK_A + ('S' - 'A'), CMD_STOP},
    {VK_A + ('V' - 'A'), CMD_PREVIOUS}, {VK_ESCAPE, CMD_EXIT},
    {VK_NUMPAD0 + 0, CMD_DIGIT_0 + 0}, {VK_NUMPAD0 + 1, CMD_DIGIT_0 + 1},
    {VK_NUMPAD0 + 2, CMD_DIGIT_0 + 2}, {VK_NUMPAD0 + 3, CMD_DIGIT_0 + 3},
    {VK_NUMPAD0 + 4, CMD_DIGIT_0 + 4}, {VK_NUMPAD0 + 5, CMD_DIGIT_0 + 5},
    {VK_NUMPAD0 + 6, CMD_DIGIT_0 + 6}, {VK_NUMPAD0 + 7, CMD_DIGIT_0 + 7},
    {VK_NUMPAD0 + 8, CMD_DIGIT_0 + 8}, {VK_NUMPAD0 + 9, CMD_DIGIT_0 + 9},
    {VK_DECIMAL, CMD_REMOVE_DIGIT},   {VK_RETURN, CMD_PLAY_NUMBER},
};

}  // namespace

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
    case CMD_MINIMISE: MainWindowMinimise(); break;
    // A result of 0 runs nothing; any other id goes back through this same switch, without a text.
    case CMD_POPUP_MENU:
      // The chosen item's command runs once the menu has closed.
      if (const int chosen = PopupMenuTrack(hwnd)) RunCommand(hwnd, chosen);
      break;
    case CMD_SCROLL_UP: ScrollUp(); break;
    case CMD_SCROLL_DOWN: ScrollDown(); break;
    case CMD_NEXT_SCOPE_STYLE: {
      // The reference makes the step write straight into the settings, and the remainder takes the
      // last style, SCOPE_STYLES - 1, back to 0.
      int32_t& style = AppSettings().visualization;
      style = (style + 1) % SCOPE_STYLES;
      break;
    }
    case CMD_TOGGLE_MINI_MODE: ToggleMiniMode(hwnd); break;
    default:
      // Id 40038 is digit 3 and id 40112 is row 2. The two ranges do not meet, so at most one test
      // holds.
      if (command >= CMD_DIGIT_0 && command <= CMD_DIGIT_0 + 9) NumericEntry(hwnd, command - CMD_DIGIT_0);
      if (command >= CMD_PLAY_ROW_0 && command < CMD_PLAY_ROW_0 + PLAYLIST_ROWS)
        TransportPlayRow(hwnd, command - CMD_PLAY_ROW_0);
      break;
  }
}

int CommandForKey(int virtualKey, unsigned modifiers) {
  // One of these modifiers is enough to turn the key away; other bits are ignored.
  if (modifiers & (KEY_SHIFT | KEY_CONTROL | KEY_ALT)) return 0;
  for (const Accelerator& a : kAccelerators)
    if (a.virtualKey == virtualKey) return a.command;
  return 0;
}
