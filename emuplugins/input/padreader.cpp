// padreader: four pads of eight buttons and two floor mats of twelve, each
// button bound to a keyboard key by the key map in the host's ini file.
#include <cstdio>
#include <type_traits>

#include "emuplugins/common/message_box.h"
#include "emuplugins/common/profile.h"
#include "emuplugins/input/input_plugin.h"
#include "emuplugins/input/keystate.h"

namespace {

constexpr const char* kSection = "padreader";
constexpr int kPads = 4, kPadButtons = 8, kMats = 2, kMatButtons = 12;

// One key list entry: its name and where its value lives in the map.
struct Setting {
  char name[24];
  int32_t defaultValue;
  int32_t* value;
};

struct State {
  int32_t pad[kPads][kPadButtons + 1];  // buttons A, B, Select, Start, Up, Down, Left, Right; enabled
  int32_t mat[kMats][kMatButtons + 1];  // buttons 1 to 12; enabled
  const char* iniPath;
  Setting settings[kPads * (kPadButtons + 1) + kMats * (kMatButtons + 1)];
  bool listed;
};
State s;  // all zero when loaded: every pad and mat disabled

constexpr int32_t kPadDefaults[kPads][kPadButtons + 1] = {
    {'X', 'Z', keystate::VK_TAB, keystate::VK_RETURN, keystate::VK_UP, keystate::VK_DOWN, keystate::VK_LEFT,
     keystate::VK_RIGHT, 1},
    {'Q', 'W', '1', '2', 'I', 'K', 'J', 'L', 1},
    {0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 0},
};
constexpr int32_t kMatDefaults[kMats][kMatButtons + 1] = {
    {'E', 'R', 'T', 'Y', 'D', 'F', 'G', 'H', 'C', 'V', 'B', 'N', 1},  // three rows of four keys
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};
constexpr const char* kPadButtonNames[kPadButtons + 1] = {"a_button",    "b_button",  "select_button",
                                                          "start_button", "up_button", "down_button",
                                                          "left_button", "right_button", "enabled"};

// The 62 keys in their order: joy1 to joy4, then pad1 and pad2 (the mats).
void ListSettings() {
  if (s.listed) return;
  int n = 0;
  for (int p = 0; p < kPads; ++p)
    for (int b = 0; b <= kPadButtons; ++b) {
      Setting& e = s.settings[n++];
      std::snprintf(e.name, sizeof e.name, "joy%d_%s", p + 1, kPadButtonNames[b]);
      e.defaultValue = kPadDefaults[p][b];
      e.value = &s.pad[p][b];
    }
  for (int m = 0; m < kMats; ++m)
    for (int b = 0; b <= kMatButtons; ++b) {
      Setting& e = s.settings[n++];
      if (b < kMatButtons) std::snprintf(e.name, sizeof e.name, "pad%d_button%02d", m + 1, b + 1);
      else std::snprintf(e.name, sizeof e.name, "pad%d_enabled", m + 1);
      e.defaultValue = kMatDefaults[m][b];
      e.value = &s.mat[m][b];
    }
  s.listed = true;
}

int32_t ReadButtons(const int32_t* keys, int count) {
  int32_t mask = 0;
  for (int b = 0; b < count; ++b)
    if (keystate::AsyncKeyState(keys[b]) != 0) mask |= 1 << b;
  return mask;
}

}  // namespace

EMU_EXPORT int32_t InputInit(int32_t, int32_t, const char* iniPath) {
  // Keys pressed between here and the first read count for that read.
  keystate::Start();
  s.iniPath = iniPath;
  ListSettings();
  for (Setting& e : s.settings) *e.value = profile::ReadInt(kSection, e.name, e.defaultValue, iniPath);
  return 1;
}

EMU_EXPORT int32_t InputShutdown() {
  ListSettings();
  bool written = false;
  for (Setting& e : s.settings) written = profile::WriteInt(kSection, e.name, *e.value, s.iniPath);
  return written ? 1 : 0;
}

EMU_EXPORT int32_t InputReadJoystick(int32_t pad) {
  if (pad < 1 || pad > kPads || s.pad[pad - 1][kPadButtons] == 0) return 0;
  return ReadButtons(s.pad[pad - 1], kPadButtons);
}

EMU_EXPORT int32_t InputReadPowerPad(int32_t mat) {
  if (mat < 1 || mat > kMats || s.mat[mat - 1][kMatButtons] == 0) return 0;
  return ReadButtons(s.mat[mat - 1], kMatButtons);
}

EMU_EXPORT int32_t InputCfg() {
  emu::ShowMessage(0,
                   "Sorry, i'm too lazy to finish the configuration stuff (but its 3/4 done :) so you will have "
                   "to run the \"padreader_cfg.exe\" file to configure it",
                   "Friendly message", emu::MessageIcon::None);
  return 0;
}

static_assert(std::is_same_v<decltype(&InputInit), InputInitProc>);
static_assert(std::is_same_v<decltype(&InputShutdown), InputShutdownProc>);
static_assert(std::is_same_v<decltype(&InputReadJoystick), InputReadJoystickProc>);
static_assert(std::is_same_v<decltype(&InputReadPowerPad), InputReadPowerPadProc>);
static_assert(std::is_same_v<decltype(&InputCfg), InputCfgProc>);
