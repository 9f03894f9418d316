// glideview: the emulator's frames on a 3dfx board through Glide 2.x,
// written straight into the back buffer through a linear frame-buffer lock.
#include "emuplugins/video/glideview.h"

#include <type_traits>

#include "emuplugins/common/message_box.h"
#include "emuplugins/common/profile.h"
#include "emuplugins/video/frame.h"
#include "emuplugins/video/video_plugin.h"
#include "standins/glide/glide2x.h"

namespace glideview {
namespace {

constexpr const char* kSection = "glideview";

// Filled by VideoInit and mostly cleared by VideoShutdown. The palette and the glwidth and
// glheight settings survive a shutdown.
struct State {
  video::Palette palette;
  int32_t frameWidth, frameHeight;
  const uint8_t* frame;
  EmuWindow window;
  int32_t reserved;
  const char* iniPath;
  int32_t glwidth, glheight;
  int windowOpen;
};
State s;

struct Size {
  int32_t width, height, resolution;
};
// The screen sizes that can be asked for in the ini file, each with the constant Glide wants in
// its place.
constexpr Size kSizes[] = {
    {320, 200, GR_RESOLUTION_320x200},   {320, 240, GR_RESOLUTION_320x240},
    {400, 256, GR_RESOLUTION_400x256},   {400, 300, GR_RESOLUTION_400x300},
    {512, 256, GR_RESOLUTION_512x256},   {512, 384, GR_RESOLUTION_512x384},
    {640, 200, GR_RESOLUTION_640x200},   {640, 350, GR_RESOLUTION_640x350},
    {640, 400, GR_RESOLUTION_640x400},   {640, 480, GR_RESOLUTION_640x480},
    {800, 600, GR_RESOLUTION_800x600},   {856, 480, GR_RESOLUTION_856x480},
    {960, 720, GR_RESOLUTION_960x720},   {1024, 768, GR_RESOLUTION_1024x768},
    {1280, 1024, GR_RESOLUTION_1280x1024}, {1600, 1200, GR_RESOLUTION_1600x1200},
};

void Error(const char* text) { emu::ShowMessage(0, text, "Error", emu::MessageIcon::Error); }

}  // namespace

// Matches both dimensions exactly and never picks a near size: 640 x 480 finds its entry, while
// 640 x 481 gives GR_RESOLUTION_NONE.
int32_t ResolutionFor(int32_t width, int32_t height) {
  for (const Size& size : kSizes)
    if (size.width == width && size.height == height) return size.resolution;
  return GR_RESOLUTION_NONE;
}

}  // namespace glideview

using glideview::s;

// Declared ahead because VideoInit calls it to clean up when it fails.
EMU_EXPORT int32_t VideoShutdown();

EMU_EXPORT int32_t VideoInit(int32_t width, int32_t height, EmuWindow window, int32_t reserved,
                             const uint8_t* frame, const char* iniPath) {
  s.frameWidth = width;
  s.frameHeight = height;
  s.window = window;
  s.reserved = reserved;
  s.frame = frame;
  s.iniPath = iniPath;
  // Cleared before anything can fail, so that VideoShutdown does not close a window that was never
  // opened.
  s.windowOpen = 0;
  // Read before the board is looked for, because VideoShutdown writes both values back even after
  // a failed start; read later, they would be overwritten in the ini file with old or zero values.
  s.glwidth = profile::ReadInt(glideview::kSection, "glwidth", 640, iniPath);
  s.glheight = profile::ReadInt(glideview::kSection, "glheight", 480, iniPath);

  GrHwConfiguration hardware{};
  grSstQueryBoards(&hardware);
  grGlideInit();
  grSstQueryHardware(&hardware);
  if (hardware.num_sst <= 0) {
    glideview::Error("There seems to be no 3dfx cards installed");
    VideoShutdown();
    return 0;
  }
  // Glide needs a board selected before a window can be opened on it.
  grSstSelect(0);
  // Glide takes the window as a 32-bit handle; X11 window ids fit in one.
  if (!grSstWinOpen(FxU32(window), glideview::ResolutionFor(s.glwidth, s.glheight), GR_REFRESH_60Hz,
                    GR_COLORFORMAT_RGBA, GR_ORIGIN_UPPER_LEFT, 2, 0)) {
    glideview::Error("Unable to create a main glide window");
    VideoShutdown();
    return 0;
  }
  grDitherMode(GR_DITHER_DISABLE);
  grChromakeyMode(GR_CHROMAKEY_DISABLE);
  grCullMode(GR_CULL_DISABLE);
  grColorCombine(GR_COMBINE_FUNCTION_ZERO, GR_COMBINE_FACTOR_ZERO, GR_COMBINE_LOCAL_CONSTANT,
                 GR_COMBINE_OTHER_CONSTANT, FXFALSE);
  grDisableAllEffects();
  grConstantColorValue(0xFFFFFFFF);
  // From here on VideoShutdown has a window to close.
  s.windowOpen = 1;
  // Drawing and clearing go to the back buffer, which VideoBlit relies on when it clears after the
  // swap.
  grRenderBuffer(GR_BUFFER_BACKBUFFER);
  return 1;
}

// Returns 0, which hosts do not read.
EMU_EXPORT int32_t VideoShutdown() {
  // Has to come before iniPath is reset below. A first run thus also leaves the default 640 and
  // 480 in the ini file.
  profile::WriteInt(glideview::kSection, "glwidth", s.glwidth, s.iniPath);
  profile::WriteInt(glideview::kSection, "glheight", s.glheight, s.iniPath);
  // The window is closed while Glide is still running; grGlideShutdown ends the library and comes
  // last.
  if (s.windowOpen) grSstWinClose();
  grGlideShutdown();
  s.iniPath = nullptr;
  s.frame = nullptr;
  s.window = 0;
  s.reserved = 0;
  s.frameWidth = s.frameHeight = 0;
  s.windowOpen = 0;
  return 0;
}

// Shows one frame: lock the back buffer, convert the host's frame into it, unlock, swap. If the
// lock fails the swap still happens, so the screen shows the cleared buffer instead of a new
// frame.
EMU_EXPORT int32_t VideoBlit() {
  GrLfbInfo_t info{};
  info.size = sizeof info;
  if (grLfbLock(GR_LFB_WRITE_ONLY, GR_BUFFER_BACKBUFFER, GR_LFBWRITEMODE_8888, GR_ORIGIN_UPPER_LEFT, FXFALSE,
                &info)) {
    // Rows are written from the top down, so a buffer with another origin gets no frame; it is
    // still unlocked below.
    if (info.origin == GR_ORIGIN_UPPER_LEFT) {
      // The lock tells no size; the screen is the one opened, glwidth x glheight.
      const video::Surface32 target{static_cast<uint8_t*>(info.lfbPtr), int32_t(info.strideInBytes), s.glwidth,
                                    s.glheight};
      // A 256 x 240 frame on a 640 x 480 screen starts at column 320 - 128 = 192 and row 240 - 120
      // = 120. A frame larger than the screen gets negative offsets and is clipped.
      video::ConvertFrame(s.palette, s.frame, s.frameWidth, s.frameHeight, target,
                          video::CentreOffset(s.glwidth, s.frameWidth),
                          video::CentreOffset(s.glheight, s.frameHeight));
    }
    grLfbUnlock(GR_LFB_WRITE_ONLY, GR_BUFFER_BACKBUFFER);
  }
  // The interval of 1 ties the swap to the vertical retrace, which paces the caller.
  grBufferSwap(1);
  // Blackens the new back buffer, since ConvertFrame touches only the frame's area and would leave
  // old pixels in the border.
  grBufferClear(0, 0, 0);
  return 0;
}

// Only changes the table; the new colour shows with the next VideoBlit, which looks up each pixel
// again.
EMU_EXPORT void VideoSetPalette(int32_t index, uint8_t red, uint8_t green, uint8_t blue) {
  video::SetPaletteColour(&s.palette, index, red, green, blue);
}

// Nothing to do, because VideoBlit reads the table directly.
EMU_EXPORT int32_t VideoApplyPalette() { return 1; }

EMU_EXPORT int32_t VideoFullscreen() { return 1; }

EMU_EXPORT int32_t VideoCfg() {
  emu::ShowMessage(s.window, "Nothing to configure...yet (use the snorvik ini file for setting the res)", "Message",
                   emu::MessageIcon::None);
  return 0;
}

// Compares each exported function with the type the plug-in interface declares, so a changed
// signature stops the build instead of breaking calls at run time.
static_assert(std::is_same_v<decltype(&VideoInit), VideoInitProc>);
static_assert(std::is_same_v<decltype(&VideoBlit), VideoBlitProc>);
static_assert(std::is_same_v<decltype(&VideoSetPalette), VideoSetPaletteProc>);
static_assert(std::is_same_v<decltype(&VideoApplyPalette), VideoApplyPaletteProc>);
static_assert(std::is_same_v<decltype(&VideoFullscreen), VideoFullscreenProc>);
static_assert(std::is_same_v<decltype(&VideoCfg), VideoCfgProc>);
