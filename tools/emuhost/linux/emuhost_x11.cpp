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

Display* g_display = nullptr;
Atom g_deleteAtom = None;

// Between frames: the window's events, and whether to go on.
bool ServeWindow() {
  while (g_display && XPending(g_display) > 0) {
    XEvent event;
    XNextEvent(g_display, &event);
    if (event.type == ClientMessage && Atom(event.xclient.data.l[0]) == g_deleteAtom) stopRequested = 1;
  }
  return !stopRequested;
}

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
  if (display) window = OpenWindow(display, &g_deleteAtom);
  else std::fprintf(stderr, "emuhost: no display, running without a window\n");

  g_display = display;
  const int status = RunPlugins(options, video, input, EmuWindow(window), ServeWindow);

  dlclose(inputLibrary);
  dlclose(videoLibrary);
  if (display) {
    XDestroyWindow(display, window);
    XCloseDisplay(display);
  }
  return status;
}
