// What emuhost does on every platform: the command line, the plug-ins'
// exports, the moving test picture in the 64-colour palette, and the pad and
// mat masks printed when they change. The window and the library loading are
// the platform's (linux/emuhost_x11.cpp, win32/emuhost_win32.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "emuplugins/input/input_plugin.h"
#include "emuplugins/video/video_plugin.h"

namespace emuhost {

constexpr int kFrameWidth = 256, kFrameHeight = 240;
constexpr int kWindowWidth = 640, kWindowHeight = 480;

struct Options {
  long frames = 0;  // 0: until the window is closed or the host is stopped
  std::string ini = "emuhost.ini";
  std::string video, input;
};
// False (after the usage line on stderr) for a command line that is wrong.
bool ParseOptions(int argc, char** argv, Options* options);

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

// Looks an export up in a loaded library; the platform's lookup.
using FindExport = void* (*)(void* library, const char* name);
// Fills both tables; false, after saying which export is missing, when a
// required one is.
bool FindExports(void* videoLibrary, void* inputLibrary, FindExport find, Video* video, Input* input);

// 64 colours: four levels each of red, green and blue (index r*16 + g*4 + b).
void SetPalette(const Video& video);
// Frame n of the test picture.
void DrawTestPicture(uint8_t* frame, long n);

// The masks of pads 1 to 4 and mats 1 and 2; Poll prints each that changed.
struct Masks {
  int32_t pads[4] = {0, 0, 0, 0}, mats[2] = {0, 0};
  void Poll(const Input& input);
};

// The plug-ins run in the host's window: VideoInit and InputInit, then the
// moving picture blitted and the masks polled 60 times a second until
// options.frames are done or keepGoing (which also serves the window's
// messages) says stop, then both shutdowns. 1 when VideoInit failed, else 0.
int RunPlugins(const Options& options, const Video& video, const Input& input, EmuWindow window,
               bool (*keepGoing)());

}  // namespace emuhost
