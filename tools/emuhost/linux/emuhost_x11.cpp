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
#include <string>
#include <thread>

#include "tools/emuhost/host.h"

using namespace emuhost;

namespace {

volatile std::sig_atomic_t stopRequested = 0;
void RequestStop(int) { stopRequested = 1; }

// dlopen reads a bare name as a library to search for; a path is meant.
void* Load(std::string path) {
  if (path.find('/') == std::string::npos) path = "./" + path;
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) std::fprintf(stderr, "emuhost: %s\n", dlerror());
  return library;
}

void* Lookup(void* library, const char* name) { return dlsym(library, name); }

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

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) return 2;

  void* videoLibrary = Load(options.video);
  void* inputLibrary = Load(options.input);
  if (!videoLibrary || !inputLibrary) return 1;
  Video video;
  Input input;
  if (!FindExports(videoLibrary, inputLibrary, Lookup, &video, &input)) return 1;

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
  if (!video.init(kFrameWidth, kFrameHeight, EmuWindow(window), 0, frame, options.ini.c_str())) {
    std::fprintf(stderr, "emuhost: VideoInit failed\n");
    status = 1;
  }
  input.init(0, 0, options.ini.c_str());
  if (status == 0) std::fprintf(stderr, "emuhost: video full screen: %d\n", int(video.fullscreen()));

  Masks masks;
  auto tick = std::chrono::steady_clock::now();
  for (long n = 0; status == 0 && !stopRequested && (options.frames == 0 || n < options.frames); ++n) {
    DrawTestPicture(frame, n);
    video.blit();
    masks.Poll(input);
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
