// surfaceview: the emulator's frames on a DirectDraw-shaped display, full
// screen in a mode of its own or, windowed, 1:1 in the middle of the host's
// window.
#include <cstdio>
#include <type_traits>

#include "emuplugins/common/message_box.h"
#include "emuplugins/common/profile.h"
#include "emuplugins/video/ddraw.h"
#include "emuplugins/video/frame.h"
#include "emuplugins/video/video_plugin.h"

using namespace ddraw;

namespace {

// VideoInit reads and VideoShutdown writes under this one section name, so the settings survive
// from one run to the next.
constexpr const char* kSection = "surfaceview";
constexpr int kMaxModes = 256;
// CollectMode applies these upper limits while listing; InitFullscreen applies the lower ones
// below when choosing. 1024x768 is kept, 1280x1024 is dropped.
constexpr uint32_t kMaxModeWidth = 1024, kMaxModeHeight = 768;
constexpr int32_t kMinModeWidth = 256, kMinModeHeight = 240;

struct Settings {
  int32_t videoMode, fullscreen, usermode, userbpp, userw, userh;
};

struct DisplayMode {
  int32_t width, height, bpp;
};

struct State {
  video::Palette palette;
  Settings settings;  // all 0 until the first VideoInit reads them
  int32_t frameWidth, frameHeight;
  EmuWindow window;
  int32_t reserved;
  const uint8_t* frame;
  const char* iniPath;
  int initialised;
  // Only the first modeCount entries are valid, in the order the display system listed them.
  DisplayMode modes[kMaxModes];
  int modeCount;
  DisplayMode chosen;
  // Kept when VideoInit is repeated, whereas draw2 and the surfaces are released and made again.
  IDirectDraw* draw;
  IDirectDraw2* draw2;
  IDirectDrawSurface* primary;
  IDirectDrawSurface* back;  // the back buffer, or the off-screen surface when windowed
  IDirectDrawClipper* clipper;
};
State s;

// Takes the pointer by reference so that it can clear it: a null pointer is skipped, and a second
// call on the same one does nothing.
template <typename T>
void ReleaseObject(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

// A repeated VideoInit replaces what an earlier one left behind.
void ReleaseSurfaces() {
  // The clipper and the back surface go before the primary they are attached to. Each holds a
  // reference of its own, the back buffer of a flip chain included, so each needs its own release.
  ReleaseObject(s.clipper);
  ReleaseObject(s.back);
  ReleaseObject(s.primary);
}

void Error(EmuWindow owner, const char* text) {
  emu::ShowMessage(owner, text, "Error", emu::MessageIcon::Error);
}

HRESULT CollectMode(const SurfaceDesc* mode, void*) {
  // Covers a call that arrives with the list already full. The return at the end normally stops
  // the listing earlier, as soon as entry 256 is stored.
  if (s.modeCount >= kMaxModes) return DDENUMRET_CANCEL;
  if (mode->width <= kMaxModeWidth && mode->height <= kMaxModeHeight &&
      mode->pixelFormat.rgbBitCount == 32)
    s.modes[s.modeCount++] = {int32_t(mode->width), int32_t(mode->height), 32};
  return s.modeCount >= kMaxModes ? DDENUMRET_CANCEL : DDENUMRET_OK;
}

// Sets the mode and builds a flip chain of a primary and one back buffer. On failure it returns 0
// and leaves what it made in s, for the next VideoInit or VideoShutdown to release.
int32_t InitFullscreen() {
  if (s.settings.usermode != 0) {
    s.chosen = {s.settings.userw, s.settings.userh, s.settings.userbpp};
  } else {
    const DisplayMode* found = nullptr;
    // Takes the first mode that is large enough, not the best one: from 320x200, 640x480, 800x600
    // it picks 640x480, because 200 rows are below the minimum of 240.
    for (int i = 0; i < s.modeCount && !found; ++i)
      if (s.modes[i].width >= kMinModeWidth && s.modes[i].height >= kMinModeHeight && s.modes[i].bpp == 32)
        found = &s.modes[i];
    if (!found) {
      Error(s.window, "No suitable video modes were found");
      return 0;
    }
    s.chosen = *found;
  }
  if (s.draw2->SetDisplayMode(uint32_t(s.chosen.width), uint32_t(s.chosen.height), uint32_t(s.chosen.bpp), 0,
                              DDSDM_STANDARDVGAMODE) != DD_OK) {
    // The longest text, with three 11-character numbers, takes 60 bytes with its terminator, so it
    // fits.
    char text[96];
    std::snprintf(text, sizeof text, "Cannot set video mode (%dx%dx%d)", int(s.chosen.width),
                  int(s.chosen.height), int(s.chosen.bpp));
    Error(s.window, text);
    return 0;
  }
  SurfaceDesc desc{};
  desc.size = sizeof desc;
  desc.flags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
  desc.caps.caps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_VIDEOMEMORY;
  desc.backBufferCount = 1;
  SurfaceCaps backCaps{DDSCAPS_BACKBUFFER | DDSCAPS_VIDEOMEMORY};
  if (s.draw2->CreateSurface(&desc, &s.primary, nullptr) != DD_OK) {
    // A display without hardware acceleration (Wine without OpenGL, a basic
    // display driver) has no video memory to flip in: the chain goes where
    // the display system can put it.
    desc.caps.caps &= ~DDSCAPS_VIDEOMEMORY;
    // The back buffer is looked up by these caps, so they must lose the flag together with the
    // chain's description.
    backCaps.caps &= ~DDSCAPS_VIDEOMEMORY;
    s.primary = nullptr;
    if (s.draw2->CreateSurface(&desc, &s.primary, nullptr) != DD_OK) return 0;
  }
  // The back buffer was made along with the primary; this only fetches it, and adds a reference
  // that ReleaseSurfaces gives back.
  if (s.primary->GetAttachedSurface(&backCaps, &s.back) != DD_OK) return 0;
  SurfaceCaps primaryCaps{};
  s.primary->GetCaps(&primaryCaps);
  SurfaceDesc backDesc{};
  backDesc.size = sizeof backDesc;
  s.back->GetSurfaceDesc(&backDesc);
  return 1;
}

int32_t InitWindowed() {
  // The exclusive level is asked for in both modes, but a window that keeps
  // it is taken over by the display system (made topmost and as large as the
  // screen): the frames would no longer go 1:1 into the host's window.
  if (s.draw2->SetCooperativeLevel(s.window, DDSCL_NORMAL) != DD_OK) return 0;
  SurfaceDesc desc{};
  desc.size = sizeof desc;
  desc.flags = DDSD_CAPS;
  desc.caps.caps = DDSCAPS_PRIMARYSURFACE;
  if (s.draw->CreateSurface(&desc, &s.primary, nullptr) != DD_OK) return 0;
  SurfaceDesc off{};
  off.size = sizeof off;
  off.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
  off.caps.caps = DDSCAPS_OFFSCREENPLAIN;
  off.width = uint32_t(s.frameWidth);
  off.height = uint32_t(s.frameHeight);
  // The size is tested before the surface is made because the casts above turn a negative extent
  // into a huge one: -1 becomes 4294967295.
  if (s.frameWidth <= 0 || s.frameHeight <= 0 || s.draw->CreateSurface(&off, &s.back, nullptr) != DD_OK)
    return 0;
  // The clipper keeps the blit inside the visible part of the window. Through it the display layer
  // also learns which window's client area the primary stands for.
  if (s.draw->CreateClipper(0, &s.clipper, nullptr) != DD_OK) return 0;
  if (s.clipper->SetHWnd(0, s.window) != DD_OK) return 0;
  if (s.primary->SetClipper(s.clipper) != DD_OK) return 0;
  return 1;
}

// Converts the frame into a locked surface, centred in width x height.
// Only a 32-bit surface is drawn on: a user mode of another depth would make
// 4-byte stores run past its rows.
HRESULT DrawInto(IDirectDrawSurface* surface, int32_t width, int32_t height) {
  SurfaceDesc desc{};
  desc.size = sizeof desc;
  HRESULT hr = surface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr);
  if (hr != DD_OK) return hr;
  // At any other depth nothing is drawn, yet the result is still DD_OK and the caller goes on to
  // flip or blit.
  if (desc.pixelFormat.rgbBitCount == 32) {
    const video::Surface32 target{static_cast<uint8_t*>(desc.surface), desc.pitch, int32_t(desc.width),
                                  int32_t(desc.height)};
    // A 256x240 frame in 640x480 starts at (320 - 128, 240 - 120) = (192, 120). A frame larger
    // than the area gets negative offsets, and ConvertFrame leaves out what falls outside.
    video::ConvertFrame(s.palette, s.frame, s.frameWidth, s.frameHeight, target,
                        video::CentreOffset(width, s.frameWidth), video::CentreOffset(height, s.frameHeight));
  }
  // Reached whether or not anything was drawn: a surface left locked could not be flipped or
  // blitted.
  surface->Unlock(nullptr);
  return DD_OK;
}

HRESULT BlitFullscreen() {
  HRESULT hr = DrawInto(s.back, s.chosen.width, s.chosen.height);
  if (hr != DD_OK) return hr;
  // Repeats only while an earlier flip is pending; success or any other error ends the loop and is
  // returned.
  do hr = s.primary->Flip(nullptr, DDFLIP_WAIT);
  while (hr == DDERR_WASSTILLDRAWING);
  return hr;
}

// The frame goes to the off-screen surface, then 1:1 into the middle of the
// window's client area.
HRESULT BlitWindowed() {
  HRESULT hr = DrawInto(s.back, s.frameWidth, s.frameHeight);
  if (hr != DD_OK) return hr;
  SurfaceDesc client{};
  client.size = sizeof client;
  // Asked again for every frame, so the picture stays centred after the window is resized.
  hr = s.primary->GetSurfaceDesc(&client);
  if (hr != DD_OK) return hr;
  const int32_t x0 = video::CentreOffset(int32_t(client.width), s.frameWidth);
  const int32_t y0 = video::CentreOffset(int32_t(client.height), s.frameHeight);
  // Right and bottom are exclusive. In an 800x600 client area a 256x240 frame gets {272, 180, 528,
  // 420}, the size of the source, so nothing is scaled.
  const Rect dest{x0, y0, x0 + s.frameWidth, y0 + s.frameHeight};
  do hr = s.primary->Blt(&dest, s.back, nullptr, DDBLT_WAIT, nullptr);
  while (hr == DDERR_WASSTILLDRAWING);
  return hr;
}

}  // namespace

// The flag initialised is cleared first and set only at the very end, so after a failure at any
// step VideoBlit does nothing.
EMU_EXPORT int32_t VideoInit(int32_t width, int32_t height, EmuWindow window, int32_t reserved,
                             const uint8_t* frame, const char* iniPath) {
  s.frameWidth = width;
  s.frameHeight = height;
  s.window = window;
  s.reserved = reserved;
  s.frame = frame;
  s.iniPath = iniPath;
  s.initialised = 0;
  s.chosen = {};

  // Read before any step that can fail, because VideoShutdown writes these values back even when
  // the display never came up.
  s.settings.videoMode = profile::ReadInt(kSection, "video_mode", 0, iniPath);
  s.settings.fullscreen = profile::ReadInt(kSection, "fullscreen", 1, iniPath);
  s.settings.usermode = profile::ReadInt(kSection, "usermode", 0, iniPath);
  s.settings.userbpp = profile::ReadInt(kSection, "userbpp", 32, iniPath);
  s.settings.userw = profile::ReadInt(kSection, "userw", 640, iniPath);
  s.settings.userh = profile::ReadInt(kSection, "userh", 480, iniPath);

  if (s.settings.usermode == 1 && s.settings.userbpp != 32) {
    Error(0, "The userbpp should be 32 only");
    return 0;
  }
  if (!s.draw && DirectDrawCreate(nullptr, &s.draw, nullptr) != DD_OK) {
    s.draw = nullptr;
    return 0;
  }
  Caps driverCaps{}, emulationCaps{};
  // DirectDraw refuses a caps record whose size field is not filled in.
  driverCaps.size = emulationCaps.size = sizeof(Caps);
  if (s.draw->GetCaps(&driverCaps, &emulationCaps) != DD_OK) return 0;
  if (s.draw->SetCooperativeLevel(window, DDSCL_NORMAL) != DD_OK) return 0;
  // Surfaces of an earlier VideoInit go before the interface that full-screen ones were created
  // from.
  ReleaseSurfaces();
  ReleaseObject(s.draw2);
  void* second = nullptr;
  if (s.draw->QueryInterface(InterfaceId::IDirectDraw2, &second) != DD_OK || !second) return 0;
  s.draw2 = static_cast<IDirectDraw2*>(second);
  if (s.draw2->SetCooperativeLevel(window, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE | DDSCL_ALLOWMODEX) != DD_OK) {
    Error(window, "Cannot set cooperation level");
    return 0;
  }
  // Without this reset a repeated VideoInit would append to the old list.
  s.modeCount = 0;
  s.draw2->EnumDisplayModes(DDEDM_REFRESHRATES | DDEDM_STANDARDVGAMODES, nullptr, nullptr, CollectMode);

  if ((s.settings.fullscreen != 0 ? InitFullscreen() : InitWindowed()) == 0) return 0;
  s.initialised = 1;
  return 1;
}

EMU_EXPORT void VideoShutdown() {
  const char* ini = s.iniPath;
  profile::WriteInt(kSection, "video_mode", s.settings.videoMode, ini);
  profile::WriteInt(kSection, "fullscreen", s.settings.fullscreen, ini);
  profile::WriteInt(kSection, "usermode", s.settings.usermode, ini);
  profile::WriteInt(kSection, "userbpp", s.settings.userbpp, ini);
  profile::WriteInt(kSection, "userw", s.settings.userw, ini);
  profile::WriteInt(kSection, "userh", s.settings.userh, ini);
  if (s.draw2) {
    // The mode is restored and the exclusive level given up while draw2 and the window handle are
    // still there; both are dropped below.
    s.draw2->RestoreDisplayMode();
    s.draw2->SetCooperativeLevel(s.window, DDSCL_NORMAL);
  }
  ReleaseSurfaces();
  ReleaseObject(s.draw2);
  ReleaseObject(s.draw);
  // The palette and the settings are left alone, so colours set earlier still hold after the next
  // VideoInit.
  s.frameWidth = s.frameHeight = 0;
  s.window = 0;
  s.frame = nullptr;
  s.reserved = 0;
  s.initialised = 0;
}

EMU_EXPORT int32_t VideoBlit() {
  if (!s.initialised) return 0;
  // Surface memory can be taken away, for instance by a mode change. Restore brings back the
  // memory but not the picture, which the next call draws.
  if (s.primary->IsLost() == DDERR_SURFACELOST) {
    s.primary->Restore();
    return 0;  // this frame is skipped
  }
  return s.settings.fullscreen != 0 ? BlitFullscreen() : BlitWindowed();
}

EMU_EXPORT void VideoSetPalette(int32_t index, uint8_t red, uint8_t green, uint8_t blue) {
  video::SetPaletteColour(&s.palette, index, red, green, blue);
}

// VideoBlit converts through the palette each time, so a new colour shows with the next frame and
// nothing is left to apply.
EMU_EXPORT int32_t VideoApplyPalette() { return 1; }

EMU_EXPORT int32_t VideoFullscreen() { return s.settings.fullscreen; }

EMU_EXPORT int32_t VideoCfg() {
  emu::ShowMessage(s.window, "Nothing to configure...yet", "Message", emu::MessageIcon::None);
  return 0;
}

// The host finds the exports by name, where no linker compares signatures; these checks stop the
// build if one drifts from the contract.
static_assert(std::is_same_v<decltype(&VideoInit), VideoInitProc>);
static_assert(std::is_same_v<decltype(&VideoShutdown), VideoShutdownProc>);
static_assert(std::is_same_v<decltype(&VideoBlit), VideoBlitProc>);
static_assert(std::is_same_v<decltype(&VideoSetPalette), VideoSetPaletteProc>);
static_assert(std::is_same_v<decltype(&VideoApplyPalette), VideoApplyPaletteProc>);
static_assert(std::is_same_v<decltype(&VideoFullscreen), VideoFullscreenProc>);
static_assert(std::is_same_v<decltype(&VideoCfg), VideoCfgProc>);
