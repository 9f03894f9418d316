// The emulator's ini file as the emulator plug-ins meet it: the input is
// the file. padreader reads its key map (InputInit), answers for every pad
// and mat while a few keys are held on the scripted keyboard, and writes
// the map back (InputShutdown); surfaceview reads its section in VideoInit
// on SDL's dummy display, shows two frames and writes the section back in
// VideoShutdown. What each plug-in wrote must read back as what it read.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "emuplugins/common/profile.h"
#include "emuplugins/input/keystate_scripted.h"
#include "emuplugins/video/video_plugin.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" {
int32_t InputInit(int32_t, int32_t, const char*);
int32_t InputShutdown();
int32_t InputReadJoystick(int32_t);
int32_t InputReadPowerPad(int32_t);
int32_t VideoInit(int32_t, int32_t, EmuWindow, int32_t, const uint8_t*, const char*);
void VideoShutdown();
int32_t VideoBlit();
}

namespace {

struct Key {
  const char* section;
  std::string name;
  int32_t defaultValue;  // what a missing key reads as; only compared, never judged
};

std::vector<Key> AllKeys() {
  std::vector<Key> keys;
  const char* const buttons[] = {"a_button", "b_button",  "select_button", "start_button", "up_button",
                                 "down_button", "left_button", "right_button", "enabled"};
  for (int p = 1; p <= 4; ++p)
    for (const char* b : buttons) keys.push_back({"padreader", "joy" + std::to_string(p) + "_" + b, -7});
  for (int m = 1; m <= 2; ++m) {
    for (int b = 1; b <= 12; ++b) {
      char name[24];
      std::snprintf(name, sizeof name, "pad%d_button%02d", m, b);
      keys.push_back({"padreader", name, -7});
    }
    keys.push_back({"padreader", "pad" + std::to_string(m) + "_enabled", -7});
  }
  for (const char* k : {"video_mode", "fullscreen", "usermode", "userbpp", "userw", "userh"})
    keys.push_back({"surfaceview", k, -7});
  return keys;
}

const std::vector<Key> kKeys = AllKeys();
std::vector<uint8_t> g_frame(256 * 240);

std::vector<int32_t> ReadAll(const std::string& path, const char* section) {
  std::vector<int32_t> values;
  for (const Key& k : kKeys)
    if (std::string(k.section) == section)
      values.push_back(profile::ReadInt(k.section, k.name.c_str(), k.defaultValue, path.c_str()));
  return values;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  for (size_t i = 0; i < g_frame.size(); ++i) g_frame[i] = uint8_t(i * 7);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::WriteScratchFile("emulator.ini", data, size);

  const std::vector<int32_t> pads = ReadAll(path, "padreader");
  keystate::script::Reset();
  for (int32_t key : {int32_t('X'), 38, int32_t('Q'), int32_t('E'), int32_t('N'), size ? int32_t(data[0]) : 0}) keystate::script::Press(key);
  FUZZ_CHECK(InputInit(0, 0, path.c_str()) == 1, "InputInit refused");
  for (int pad = -1; pad <= 6; ++pad)
    FUZZ_CHECK((InputReadJoystick(pad) & ~0xFF) == 0, "pad %d: bits above the eight buttons", pad);
  for (int mat = -1; mat <= 3; ++mat)
    FUZZ_CHECK((InputReadPowerPad(mat) & ~0xFFF) == 0, "mat %d: bits above the twelve buttons", mat);
  InputShutdown();
  const std::vector<int32_t> padsAfter = ReadAll(path, "padreader");
  for (size_t i = 0; i < pads.size(); ++i)
    if (pads[i] != -7) FUZZ_CHECK(padsAfter[i] == pads[i], "padreader key %zu: %d read, %d after", i, pads[i], padsAfter[i]);

  const std::vector<int32_t> video = ReadAll(path, "surfaceview");
  if (VideoInit(256, 240, 0, 0, g_frame.data(), path.c_str())) {
    VideoBlit();
    VideoBlit();
  }
  VideoShutdown();
  const std::vector<int32_t> videoAfter = ReadAll(path, "surfaceview");
  for (size_t i = 0; i < video.size(); ++i)
    if (video[i] != -7) FUZZ_CHECK(videoAfter[i] == video[i], "surfaceview key %zu: %d read, %d after", i, video[i], videoAfter[i]);
  return 0;
}
