/*
 * Drives a video and an input plug-in through tables of function pointers, with no windowing or
 * library-loading calls of its own. FindExports fills the tables through a lookup the caller
 * supplies, and RunPlugins then uses them. One frame buffer links the parts: DrawTestPicture
 * rewrites it in place, and the video plug-in, given its address once at VideoInit, is told to
 * show it by each blit.
 */
#include "tools/emuhost/host.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace emuhost {

bool ParseOptions(int argc, char** argv, Options* options) {
  bool ok = true;
  // An option in last place has no value to take, so it falls through to the '-' test and is
  // rejected.
  for (int i = 1; i < argc && ok; ++i) {
    std::string arg = argv[i];
    if (arg == "--frames" && i + 1 < argc) options->frames = std::atol(argv[++i]);
    else if (arg == "--ini" && i + 1 < argc) options->ini = argv[++i];
    else if (!arg.empty() && arg[0] == '-') ok = false;
    else if (options->video.empty()) options->video = arg;
    else if (options->input.empty()) options->input = arg;
    else ok = false;
  }
  if (!ok || options->video.empty() || options->input.empty() || options->frames < 0) {
    std::fprintf(stderr, "usage: emuhost [--frames N] [--ini FILE] VIDEO_PLUGIN INPUT_PLUGIN\n");
    return false;
  }
  return true;
}

namespace {

template <typename Proc>
bool Find(void* library, FindExport find, const char* name, Proc* proc, bool required = true) {
  *proc = reinterpret_cast<Proc>(find(library, name));
  if (!*proc && required) std::fprintf(stderr, "emuhost: the plug-in lacks %s\n", name);
  return *proc != nullptr || !required;
}

}  // namespace

// The && chain stops at the first required export that is missing, so just that one is reported
// and the later pointers stay unset.
bool FindExports(void* v, void* i, FindExport find, Video* video, Input* input) {
  return Find(v, find, "VideoInit", &video->init) && Find(v, find, "VideoShutdown", &video->shutdown) &&
         Find(v, find, "VideoBlit", &video->blit) && Find(v, find, "VideoSetPalette", &video->setPalette) &&
         Find(v, find, "VideoApplyPalette", &video->applyPalette) &&
         Find(v, find, "VideoFullscreen", &video->fullscreen) && Find(v, find, "VideoCfg", &video->cfg) &&
         Find(i, find, "InputInit", &input->init) && Find(i, find, "InputShutdown", &input->shutdown) &&
         Find(i, find, "InputReadJoystick", &input->readJoystick) &&
         Find(i, find, "InputReadPowerPad", &input->readPowerPad, false) &&
         Find(i, find, "InputCfg", &input->cfg);
}

void SetPalette(const Video& video) {
  for (int i = 0; i < VIDEO_HOST_COLOURS; ++i) {
    // Spreads a two-bit level over the byte range: 0, 85, 170, 255. Index 27 (01 10 11) becomes
    // red 85, green 170, blue 255.
    auto level = [](int v) { return uint8_t(v * 85); };
    video.setPalette(i, level(i >> 4 & 3), level(i >> 2 & 3), level(i & 3));
  }
  video.applyPalette();
}

// Eight colour bars (drawn with the four aliases of each colour, which look
// the same), a strip of all 64 colours, and a white square moving across a
// grey floor.
void DrawTestPicture(uint8_t* frame, long n) {
  static const uint8_t kBars[8] = {63, 60, 15, 12, 51, 48, 3, 0};  // white yellow cyan green magenta red blue black
  for (int y = 0; y < kFrameHeight; ++y) {
    uint8_t* row = frame + y * VIDEO_ROW_BYTES;
    for (int x = 0; x < kFrameWidth; ++x) {
      uint8_t p;
      // Adding a multiple of 64 leaves the low six bits, the colour, unchanged: at x = 40 the
      // second bar gives 60 + 64 = 124.
      if (y < 160) p = uint8_t(kBars[x / 32] + 64 * ((x / 32) % 4));
      else if (y < 200) p = uint8_t(x / 4);
      else p = 21;  // grey
      row[x] = p;
    }
  }
  const int side = 24, span = kFrameWidth - side;
  const int phase = int(n * 2 % (2 * span));
  // Folds the phase into a back-and-forth path. With span 232, frame 116 puts the square at 232,
  // touching the right edge, and frame 117 at 230.
  const int left = phase < span ? phase : 2 * span - phase;
  for (int y = 208; y < 208 + side; ++y) std::memset(frame + y * VIDEO_ROW_BYTES + left, 63, side);
}

void Masks::Poll(const Input& input) {
  for (int p = 0; p < 4; ++p) {
    const int32_t mask = input.readJoystick(p + 1);
    if (mask != pads[p]) std::printf("pad %d: 0x%02X\n", p + 1, unsigned(mask));
    pads[p] = mask;
  }
  // A null readPowerPad, the optional export, ends this loop before its first pass.
  for (int m = 0; input.readPowerPad && m < 2; ++m) {
    const int32_t mask = input.readPowerPad(m + 1);
    if (mask != mats[m]) std::printf("mat %d: 0x%03X\n", m + 1, unsigned(mask));
    mats[m] = mask;
  }
  // Output to a pipe or file is buffered, so without this changes would show up late.
  std::fflush(stdout);
}

int RunPlugins(const Options& options, const Video& video, const Input& input, EmuWindow window,
               bool (*keepGoing)()) {
  // Static, so the address handed to VideoInit stays valid for every later blit.
  static uint8_t frame[kFrameHeight * VIDEO_ROW_BYTES];
  DrawTestPicture(frame, 0);
  SetPalette(video);
  int status = 0;
  if (!video.init(kFrameWidth, kFrameHeight, window, 0, frame, options.ini.c_str())) {
    std::fprintf(stderr, "emuhost: VideoInit failed\n");
    status = 1;
  }
  // Runs even after VideoInit failed, since both shutdowns below are called in either case; only
  // the loop is skipped.
  input.init(0, 0, options.ini.c_str());
  if (status == 0) std::fprintf(stderr, "emuhost: video full screen: %d\n", int(video.fullscreen()));

  Masks masks;
  auto tick = std::chrono::steady_clock::now();
  for (long n = 0; status == 0 && (options.frames == 0 || n < options.frames); ++n) {
    DrawTestPicture(frame, n);
    video.blit();
    masks.Poll(input);
    if (!keepGoing()) break;
    // Deadlines advance by a fixed step from the start, not from the time now, so small oversleeps
    // do not add up.
    tick += std::chrono::microseconds(16667);
    std::this_thread::sleep_until(tick);
  }

  input.shutdown();
  video.shutdown();
  return status;
}

}  // namespace emuhost
