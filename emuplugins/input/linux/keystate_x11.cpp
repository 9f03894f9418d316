// The key state over X11, on a connection of our own: "down now" from
// XQueryKeymap, "pressed since the last query" latched per key code from
// XInput2 raw key presses, which arrive whichever window has the focus.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

#include "emuplugins/input/keystate.h"

namespace keystate {
namespace {

// VK_MENU and its three keysyms set this size; shorter entries are padded with NoSymbol, which is
// 0.
constexpr int kCodesPerKey = 3;

struct KeyNames {
  int32_t vk;
  KeySym syms[kCodesPerKey];
};

// Virtual keys without a character code, by the keysyms of their keys.
constexpr KeyNames kNamed[] = {
    {VK_BACK, {XK_BackSpace}}, {VK_TAB, {XK_Tab}}, {VK_RETURN, {XK_Return, XK_KP_Enter}},
    {VK_SHIFT, {XK_Shift_L, XK_Shift_R}}, {VK_CONTROL, {XK_Control_L, XK_Control_R}},
    {VK_MENU, {XK_Alt_L, XK_Alt_R, XK_ISO_Level3_Shift}}, {VK_PAUSE, {XK_Pause}},
    {VK_CAPITAL, {XK_Caps_Lock}}, {VK_ESCAPE, {XK_Escape}}, {VK_SPACE, {XK_space}},
    {VK_PRIOR, {XK_Prior}}, {VK_NEXT, {XK_Next}}, {VK_END, {XK_End}}, {VK_HOME, {XK_Home}},
    {VK_LEFT, {XK_Left}}, {VK_UP, {XK_Up}}, {VK_RIGHT, {XK_Right}}, {VK_DOWN, {XK_Down}},
    {0x2C, {XK_Print}}, {VK_INSERT, {XK_Insert}}, {VK_DELETE, {XK_Delete}},
    {0x5B, {XK_Super_L}}, {0x5C, {XK_Super_R}}, {0x5D, {XK_Menu}},
    {VK_MULTIPLY, {XK_KP_Multiply}}, {VK_ADD, {XK_KP_Add}}, {0x6C, {XK_KP_Separator}},
    {VK_SUBTRACT, {XK_KP_Subtract}}, {VK_DECIMAL, {XK_KP_Decimal}}, {VK_DIVIDE, {XK_KP_Divide}},
    {VK_NUMLOCK, {XK_Num_Lock}}, {VK_SCROLL, {XK_Scroll_Lock}},
    {VK_LSHIFT, {XK_Shift_L}}, {VK_RSHIFT, {XK_Shift_R}}, {VK_LCONTROL, {XK_Control_L}},
    {VK_RCONTROL, {XK_Control_R}}, {VK_LMENU, {XK_Alt_L}}, {VK_RMENU, {XK_Alt_R, XK_ISO_Level3_Shift}},
    {VK_OEM_1, {XK_semicolon}}, {VK_OEM_PLUS, {XK_equal}}, {VK_OEM_COMMA, {XK_comma}},
    {VK_OEM_MINUS, {XK_minus}}, {VK_OEM_PERIOD, {XK_period}}, {VK_OEM_2, {XK_slash}},
    {VK_OEM_3, {XK_grave}}, {VK_OEM_4, {XK_bracketleft}}, {VK_OEM_5, {XK_backslash}},
    {VK_OEM_6, {XK_bracketright}}, {VK_OEM_7, {XK_apostrophe}},
};

// Fills every slot; a code without a known key gets only NoSymbol. Letters and digits map by
// offset, as do the keypad digits and function keys: VK_F1 + 4 gives XK_F5.
void SymsFor(int32_t vk, KeySym syms[kCodesPerKey]) {
  for (int i = 0; i < kCodesPerKey; ++i) syms[i] = NoSymbol;
  if (vk >= 'A' && vk <= 'Z') syms[0] = XK_a + (vk - 'A');
  else if (vk >= '0' && vk <= '9') syms[0] = XK_0 + (vk - '0');
  else if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) syms[0] = XK_KP_0 + (vk - VK_NUMPAD0);
  else if (vk >= VK_F1 && vk < VK_F1 + 24) syms[0] = XK_F1 + (vk - VK_F1);
  else
    for (const KeyNames& k : kNamed)
      if (k.vk == vk)
        for (int i = 0; i < kCodesPerKey; ++i) syms[i] = k.syms[i];
}

struct Connection {
  Display* display = nullptr;
  // Set before the attempt, so a failed open is not repeated and later queries return 0 at once.
  bool tried = false;
  int xiOpcode = -1;
  // Key codes of each virtual key, packed to the front; 0 marks a free slot, as X key codes start
  // at 8.
  KeyCode codes[256][kCodesPerKey] = {};
  // Indexed by X key code, not virtual key: VK_SHIFT and VK_LSHIFT share the latch of the left
  // Shift key.
  bool latched[256] = {};

  ~Connection() {
    if (display) XCloseDisplay(display);
  }

  // Rewrites every slot, so it can run again after a mapping change; the latches are left alone.
  void MapKeys() {
    for (int vk = 1; vk < 255; ++vk) {
      KeySym syms[kCodesPerKey];
      SymsFor(vk, syms);
      int n = 0;
      for (KeySym sym : syms) {
        if (sym == NoSymbol) continue;
        KeyCode code = XKeysymToKeycode(display, sym);
        // Code 0 means no key carries this keysym; it is skipped like a key code already stored
        // for this virtual key.
        bool seen = code == 0;
        for (int i = 0; i < n; ++i) seen = seen || codes[vk][i] == code;
        if (!seen) codes[vk][n++] = code;
      }
      for (int i = n; i < kCodesPerKey; ++i) codes[vk][i] = 0;
    }
  }

  bool Open() {
    if (tried) return display != nullptr;
    tried = true;
    display = XOpenDisplay(nullptr);
    if (!display) return false;
    MapKeys();
    int event, error, major = 2, minor = 0;
    if (XQueryExtension(display, "XInputExtension", &xiOpcode, &event, &error) &&
        XIQueryVersion(display, &major, &minor) == Success) {
      unsigned char bits[XIMaskLen(XI_RawKeyPress)] = {};
      XISetMask(bits, XI_RawKeyPress);
      XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
      XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
      // A round trip: the server sends us every press from here on.
      XSync(display, False);
    } else {
      xiOpcode = -1;  // only "down now" is known
    }
    return true;
  }

  // Takes in every event that has arrived: presses are latched, a changed
  // keyboard mapping maps the keys again.
  void Drain() {
    // The keys are mapped once after the loop, however many mapping events arrive together.
    bool remap = false;
    // XNextEvent blocks on an empty queue, so it is called only while events are pending.
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MappingNotify) {
        // Refreshes the tables Xlib keeps for XKeysymToKeycode; MapKeys would otherwise look up
        // the old mapping.
        XRefreshKeyboardMapping(&event.xmapping);
        remap = true;
      } else if (event.xcookie.type == GenericEvent && event.xcookie.extension == xiOpcode &&
                 XGetEventData(display, &event.xcookie)) {
        if (event.xcookie.evtype == XI_RawKeyPress) {
          const int code = static_cast<XIRawEvent*>(event.xcookie.data)->detail;
          if (code > 0 && code < 256) latched[code] = true;
        }
        // Data fetched by XGetEventData must be freed whatever the event type was.
        XFreeEventData(display, &event.xcookie);
      }
    }
    if (remap) MapKeys();
  }
};
Connection connection;

}  // namespace

void Start() { connection.Open(); }

int32_t AsyncKeyState(int32_t vk) {
  if (vk <= 0 || vk >= 255 || !connection.Open()) return 0;
  // 256 bits, one for each key code.
  char keys[32];
  // A round trip: every press the server saw before it is read in by now.
  XQueryKeymap(connection.display, keys);
  // Must come before codes is read below, since it may map the keys again.
  connection.Drain();
  bool down = false, pressed = false;
  for (KeyCode code : connection.codes[vk]) {
    if (code == 0) continue;
    // The byte is code / 8 and the bit code % 8: key code 38 is bit 6 of keys[4].
    down = down || (keys[code >> 3] & (1 << (code & 7)));
    pressed = pressed || connection.latched[code];
    // Each key code's latch is cleared, so the loop does not stop at the first key found down.
    connection.latched[code] = false;
  }
  return (down ? 0x8000 : 0) | (pressed ? 1 : 0);
}

}  // namespace keystate
