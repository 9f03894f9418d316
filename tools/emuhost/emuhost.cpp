// emuhost: a small stand-in for the console emulator. It loads one video and
// one controller plug-in by path, shows a moving test picture through the
// video plug-in in an X11 window of its own, and prints the pad and mat
// masks whenever they change.
//
//   emuhost [--frames N] [--ini FILE] VIDEO_PLUGIN INPUT_PLUGIN
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "emuplugins/input/input_plugin.h"
#include "emuplugins/video/video_plugin.h"

namespace {

constexpr int kFrameWidth = 256, kFrameHeight = 240;
constexpr int kWindowWidth = 640, kWindowHeight = 480;

volatile std::sig_atomic_t stopRequested = 0;
void RequestStop(int) { stopRequested = 1; }

struct Video {
  VideoInitProc init;
  VideoShutdownProc shutdown;
  VideoBlitProc blit;
  VideoSetPaletteProc setPalette;
  VideoApplyPaletteProc applyPalette;
  VideoFullscreenProc fullscreen;
  VideoCfgProc cfg;
};

struct Input {
  InputInitProc init;
  InputShutdownProc shutdown;
  InputReadJoystickProc readJoystick;
  InputReadPowerPadProc readPowerPad;  // optional
  InputCfgProc cfg;
};

// dlopen reads a bare name as a library to search for; a path is meant.
void* Load(std::string path) {
  if (path.find('/') == std::string::npos) path = "./" + path;
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) std::fprintf(stderr, "emuhost: %s\n", dlerror());
  return library;
}

template <typename Proc>
bool Find(void* library, const char* name, Proc* proc, bool required = true) {
  *proc = reinterpret_cast<Proc>(dlsym(library, name));
  if (!*proc && required) std::fprintf(stderr, "emuhost: the plug-in lacks %s\n", name);
  return *proc != nullptr || !required;
}

// 64 colours: four levels each of red, green and blue (index r*16 + g*4 + b).
void SetPalette(const Video& video) {
  for (int i = 0; i < VIDEO_HOST_COLOURS; ++i) {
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
      if (y < 160) p = uint8_t(kBars[x / 32] + 64 * ((x / 32) % 4));
      else if (y < 200) p = uint8_t(x / 4);
      else p = 21;  // grey
      row[x] = p;
    }
  }
  const int side = 24, span = kFrameWidth - side;
  const int phase = int(n * 2 % (2 * span));
  const int left = phase < span ? phase : 2 * span - phase;
  for (int y = 208; y < 208 + side; ++y) std::memset(frame + y * VIDEO_ROW_BYTES + left, 63, side);
}

Window OpenWindow(Display* display, Atom* deleteAtom) {
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, kWindowWidth, kWindowHeight, 0,
                                      0, BlackPixel(display, DefaultScreen(display)));
  XStoreName(display, window, "emuhost");
  XClassHint hint{const_cast<char*>("emuhost"), const_cast<char*>("emuhost")};
  XSetClassHint(display, window, &hint);
  *deleteAtom = XInternAtom(display, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(display, window, deleteAtom, 1);
  XSelectInput(display, window, StructureNotifyMask);
  XMapWindow(display, window);
  for (int tries = 0; tries < 200; ++tries) {  // until it is on the screen, or 2 s
    XEvent event;
    if (XCheckTypedWindowEvent(display, window, MapNotify, &event)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return window;
}

int Usage() {
  std::fprintf(stderr, "usage: emuhost [--frames N] [--ini FILE] VIDEO_PLUGIN INPUT_PLUGIN\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  long frames = 0;  // 0: until the window is closed or the host is stopped
  std::string ini = "emuhost.ini", videoPath, inputPath;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--frames" && i + 1 < argc) frames = std::atol(argv[++i]);
    else if (arg == "--ini" && i + 1 < argc) ini = argv[++i];
    else if (!arg.empty() && arg[0] == '-') return Usage();
    else if (videoPath.empty()) videoPath = arg;
    else if (inputPath.empty()) inputPath = arg;
    else return Usage();
  }
  if (videoPath.empty() || inputPath.empty() || frames < 0) return Usage();

  void* videoLibrary = Load(videoPath);
  void* inputLibrary = Load(inputPath);
  if (!videoLibrary || !inputLibrary) return 1;
  Video video;
  Input input;
  if (!Find(videoLibrary, "VideoInit", &video.init) || !Find(videoLibrary, "VideoShutdown", &video.shutdown) ||
      !Find(videoLibrary, "VideoBlit", &video.blit) || !Find(videoLibrary, "VideoSetPalette", &video.setPalette) ||
      !Find(videoLibrary, "VideoApplyPalette", &video.applyPalette) ||
      !Find(videoLibrary, "VideoFullscreen", &video.fullscreen) || !Find(videoLibrary, "VideoCfg", &video.cfg) ||
      !Find(inputLibrary, "InputInit", &input.init) || !Find(inputLibrary, "InputShutdown", &input.shutdown) ||
      !Find(inputLibrary, "InputReadJoystick", &input.readJoystick) ||
      !Find(inputLibrary, "InputReadPowerPad", &input.readPowerPad, false) ||
      !Find(inputLibrary, "InputCfg", &input.cfg))
    return 1;

  std::signal(SIGINT, RequestStop);
  std::signal(SIGTERM, RequestStop);

  Display* display = XOpenDisplay(nullptr);
  Window window = 0;
  Atom deleteAtom = None;
  if (display) window = OpenWindow(display, &deleteAtom);
  else std::fprintf(stderr, "emuhost: no display, running without a window\n");

  static uint8_t frame[kFrameHeight * VIDEO_ROW_BYTES];
  DrawTestPicture(frame, 0);
  SetPalette(video);
  int status = 0;
  if (!video.init(kFrameWidth, kFrameHeight, EmuWindow(window), 0, frame, ini.c_str())) {
    std::fprintf(stderr, "emuhost: VideoInit failed\n");
    status = 1;
  }
  input.init(0, 0, ini.c_str());
  if (status == 0) std::fprintf(stderr, "emuhost: video full screen: %d\n", int(video.fullscreen()));

  int32_t pads[4] = {0, 0, 0, 0}, mats[2] = {0, 0};
  auto tick = std::chrono::steady_clock::now();
  for (long n = 0; status == 0 && !stopRequested && (frames == 0 || n < frames); ++n) {
    DrawTestPicture(frame, n);
    video.blit();
    for (int p = 0; p < 4; ++p) {
      const int32_t mask = input.readJoystick(p + 1);
      if (mask != pads[p]) std::printf("pad %d: 0x%02X\n", p + 1, unsigned(mask));
      pads[p] = mask;
    }
    for (int m = 0; input.readPowerPad && m < 2; ++m) {
      const int32_t mask = input.readPowerPad(m + 1);
      if (mask != mats[m]) std::printf("mat %d: 0x%03X\n", m + 1, unsigned(mask));
      mats[m] = mask;
    }
    std::fflush(stdout);
    while (display && XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == ClientMessage && Atom(event.xclient.data.l[0]) == deleteAtom) stopRequested = 1;
    }
    tick += std::chrono::microseconds(16667);
    std::this_thread::sleep_until(tick);
  }

  input.shutdown();
  video.shutdown();
  dlclose(inputLibrary);
  dlclose(videoLibrary);
  if (display) {
    XDestroyWindow(display, window);
    XCloseDisplay(display);
  }
  return status;
}
