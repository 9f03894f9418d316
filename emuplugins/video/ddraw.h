// A small DirectDraw-shaped display layer: the objects, calls, flag values
// and result codes surfaceview works with, over backends of our own (on
// Linux SDL2 in the plug-in, linux/ddraw_sdl.cpp; a scripted display in the
// tests). Every object starts with one reference; Release drops one and
// frees the object at zero.
//
// Two choices of this layer differ from the platform's: surfaces are 32-bit
// 0x00RRGGBB unless a display mode of another depth was set (on Windows,
// win32/ddraw_directdraw.cpp, they are the platform's), and a windowed
// primary surface with a clipper is the clipper window's client area, in
// client coordinates, rather than the whole desktop. On Windows, leaving the
// exclusive level also puts the window back where and as large as it was.
#pragma once

#include <cstdint>

namespace ddraw {

using HRESULT = int32_t;
using Window = uintptr_t;  // the native window handle (on Linux an X11 window id)

constexpr HRESULT MakeError(uint32_t code) { return HRESULT(0x88760000u | code); }
constexpr HRESULT DD_OK = 0;
constexpr HRESULT DDERR_GENERIC = HRESULT(0x80004005u);
constexpr HRESULT DDERR_NOINTERFACE = HRESULT(0x80004002u);
constexpr HRESULT DDERR_OUTOFMEMORY = HRESULT(0x8007000Eu);
constexpr HRESULT DDERR_INVALIDPARAMS = HRESULT(0x80070057u);
constexpr HRESULT DDERR_NOEXCLUSIVEMODE = MakeError(225);
constexpr HRESULT DDERR_NOTFOUND = MakeError(255);
constexpr HRESULT DDERR_SURFACEBUSY = MakeError(430);
constexpr HRESULT DDERR_SURFACELOST = MakeError(450);
constexpr HRESULT DDERR_WASSTILLDRAWING = MakeError(540);
constexpr HRESULT DDERR_NODIRECTDRAWHW = MakeError(563);
constexpr HRESULT DDERR_WRONGMODE = MakeError(587);
constexpr HRESULT DDERR_UNSUPPORTEDMODE = MakeError(590);

// Cooperative levels.
constexpr uint32_t DDSCL_FULLSCREEN = 0x01;
constexpr uint32_t DDSCL_NORMAL = 0x08;
constexpr uint32_t DDSCL_EXCLUSIVE = 0x10;
constexpr uint32_t DDSCL_ALLOWMODEX = 0x40;

// Which fields of a SurfaceDesc are meaningful.
constexpr uint32_t DDSD_CAPS = 0x1;
constexpr uint32_t DDSD_HEIGHT = 0x2;
constexpr uint32_t DDSD_WIDTH = 0x4;
constexpr uint32_t DDSD_PITCH = 0x8;
constexpr uint32_t DDSD_BACKBUFFERCOUNT = 0x20;
constexpr uint32_t DDSD_PIXELFORMAT = 0x1000;
constexpr uint32_t DDSD_REFRESHRATE = 0x40000;

// Surface capabilities.
constexpr uint32_t DDSCAPS_BACKBUFFER = 0x4;
constexpr uint32_t DDSCAPS_COMPLEX = 0x8;
constexpr uint32_t DDSCAPS_FLIP = 0x10;
constexpr uint32_t DDSCAPS_OFFSCREENPLAIN = 0x40;
constexpr uint32_t DDSCAPS_PRIMARYSURFACE = 0x200;
constexpr uint32_t DDSCAPS_SYSTEMMEMORY = 0x800;
constexpr uint32_t DDSCAPS_VIDEOMEMORY = 0x4000;

constexpr uint32_t DDEDM_REFRESHRATES = 0x1;
constexpr uint32_t DDEDM_STANDARDVGAMODES = 0x2;
constexpr uint32_t DDSDM_STANDARDVGAMODE = 0x1;
constexpr uint32_t DDLOCK_WAIT = 0x1;
constexpr uint32_t DDFLIP_WAIT = 0x1;
constexpr uint32_t DDBLT_WAIT = 0x01000000;
constexpr uint32_t DDPF_RGB = 0x40;
constexpr HRESULT DDENUMRET_CANCEL = 0;
constexpr HRESULT DDENUMRET_OK = 1;

// A capability record; only its size is fixed here, the rest is opaque.
struct Caps {
  uint32_t size;
  uint32_t capabilities;
  uint8_t rest[356];
};
static_assert(sizeof(Caps) == 364);

struct PixelFormat {
  uint32_t size;
  uint32_t flags;
  uint32_t fourCC;
  uint32_t rgbBitCount;
  uint32_t redMask, greenMask, blueMask, alphaMask;
};

struct SurfaceCaps {
  uint32_t caps;
};

struct SurfaceDesc {
  uint32_t size;
  uint32_t flags;
  uint32_t height;
  uint32_t width;
  int32_t pitch;
  uint32_t backBufferCount;
  uint32_t refreshRate;
  void* surface;
  PixelFormat pixelFormat;
  SurfaceCaps caps;
};

struct Rect {
  int32_t left, top, right, bottom;
};

enum class InterfaceId { IDirectDraw2 };

class IDirectDrawClipper {
 public:
  virtual HRESULT SetHWnd(uint32_t flags, Window window) = 0;
  virtual uint32_t Release() = 0;

 protected:
  virtual ~IDirectDrawClipper() = default;
};

class IDirectDrawSurface {
 public:
  virtual HRESULT GetAttachedSurface(const SurfaceCaps* caps, IDirectDrawSurface** attached) = 0;
  virtual HRESULT GetCaps(SurfaceCaps* caps) = 0;
  virtual HRESULT GetSurfaceDesc(SurfaceDesc* desc) = 0;
  // DD_OK, or DDERR_SURFACELOST when the memory behind it was taken away.
  virtual HRESULT IsLost() = 0;
  virtual HRESULT Restore() = 0;
  // rect null: the whole surface. Fills desc's pointer, pitch, size, format.
  virtual HRESULT Lock(const Rect* rect, SurfaceDesc* desc, uint32_t flags, void* event) = 0;
  virtual HRESULT Unlock(void* pointer) = 0;
  // Shows the attached back buffer (target null: the next in the chain).
  virtual HRESULT Flip(IDirectDrawSurface* target, uint32_t flags) = 0;
  virtual HRESULT SetClipper(IDirectDrawClipper* clipper) = 0;
  // Copies source (srcRect null: all of it) to dest at the same size,
  // clipped to this surface; on a windowed primary the copy is shown at once.
  virtual HRESULT Blt(const Rect* dest, IDirectDrawSurface* source, const Rect* srcRect,
                      uint32_t flags, void* fx) = 0;
  virtual uint32_t Release() = 0;

 protected:
  virtual ~IDirectDrawSurface() = default;
};

// Returns DDENUMRET_OK to go on, DDENUMRET_CANCEL to stop.
using EnumModesCallback = HRESULT (*)(const SurfaceDesc* mode, void* context);

class IDirectDraw2 {
 public:
  virtual HRESULT SetCooperativeLevel(Window window, uint32_t flags) = 0;
  virtual HRESULT EnumDisplayModes(uint32_t flags, const SurfaceDesc* filter, void* context,
                                   EnumModesCallback callback) = 0;
  virtual HRESULT SetDisplayMode(uint32_t width, uint32_t height, uint32_t bitsPerPixel,
                                 uint32_t refreshRate, uint32_t flags) = 0;
  virtual HRESULT CreateSurface(const SurfaceDesc* desc, IDirectDrawSurface** surface,
                                void* outer) = 0;
  virtual HRESULT RestoreDisplayMode() = 0;
  virtual uint32_t Release() = 0;

 protected:
  virtual ~IDirectDraw2() = default;
};

class IDirectDraw {
 public:
  virtual HRESULT GetCaps(Caps* driver, Caps* emulation) = 0;
  virtual HRESULT SetCooperativeLevel(Window window, uint32_t flags) = 0;
  virtual HRESULT QueryInterface(InterfaceId id, void** object) = 0;
  virtual HRESULT CreateSurface(const SurfaceDesc* desc, IDirectDrawSurface** surface,
                                void* outer) = 0;
  virtual HRESULT CreateClipper(uint32_t flags, IDirectDrawClipper** clipper, void* outer) = 0;
  virtual uint32_t Release() = 0;

 protected:
  virtual ~IDirectDraw() = default;
};

// The display object of the default display device (guid null).
HRESULT DirectDrawCreate(void* guid, IDirectDraw** object, void* outer);

}  // namespace ddraw
