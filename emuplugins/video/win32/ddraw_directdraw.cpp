// The display layer on Windows: each object wraps the platform's DirectDraw
// object of the same name and passes the calls on. Flag values and result
// codes are the platform's, so they go through unchanged; records are copied
// field by field between the layer's and the platform's.
//
// The one translation: the layer's windowed primary surface is the client
// area of the clipper's window in client coordinates, while the platform's
// primary surface is the whole desktop. So that surface reports the client
// area's size, and a blit's target rectangle is moved to where the client
// area lies on the screen.
#include "emuplugins/video/ddraw.h"

#include <windows.h>
#include <ddraw.h>

namespace ddraw {
namespace {

// The platform's caps record of this version: the size the plug-in asks for.
static_assert(sizeof(Caps) == 364);

// Clears the whole record first, so platform fields without a counterpart in the layer are 0. The
// flags are copied as they are and tell DirectDraw which fields count.
void ToPlatform(const ::ddraw::SurfaceDesc& from, DDSURFACEDESC* to) {
  *to = DDSURFACEDESC{};
  // The sizes are those of the platform's records, not the layer's from.size; DirectDraw checks
  // them.
  to->dwSize = sizeof *to;
  to->dwFlags = from.flags;
  to->dwHeight = from.height;
  to->dwWidth = from.width;
  to->lPitch = from.pitch;
  to->dwBackBufferCount = from.backBufferCount;
  to->dwRefreshRate = from.refreshRate;
  to->lpSurface = from.surface;
  to->ddpfPixelFormat.dwSize = sizeof to->ddpfPixelFormat;
  to->ddpfPixelFormat.dwFlags = from.pixelFormat.flags;
  to->ddpfPixelFormat.dwFourCC = from.pixelFormat.fourCC;
  to->ddpfPixelFormat.dwRGBBitCount = from.pixelFormat.rgbBitCount;
  to->ddpfPixelFormat.dwRBitMask = from.pixelFormat.redMask;
  to->ddpfPixelFormat.dwGBitMask = from.pixelFormat.greenMask;
  to->ddpfPixelFormat.dwBBitMask = from.pixelFormat.blueMask;
  to->ddpfPixelFormat.dwRGBAlphaBitMask = from.pixelFormat.alphaMask;
  to->ddsCaps.dwCaps = from.caps.caps;
}

// Leaves to->size alone, as that belongs to whoever supplied the record; only the nested pixel
// format gets its size here.
void FromPlatform(const DDSURFACEDESC& from, ::ddraw::SurfaceDesc* to) {
  to->flags = from.dwFlags;
  to->height = from.dwHeight;
  to->width = from.dwWidth;
  to->pitch = int32_t(from.lPitch);
  to->backBufferCount = from.dwBackBufferCount;
  to->refreshRate = from.dwRefreshRate;
  to->surface = from.lpSurface;
  to->pixelFormat.size = sizeof to->pixelFormat;
  to->pixelFormat.flags = from.ddpfPixelFormat.dwFlags;
  to->pixelFormat.fourCC = from.ddpfPixelFormat.dwFourCC;
  to->pixelFormat.rgbBitCount = from.ddpfPixelFormat.dwRGBBitCount;
  to->pixelFormat.redMask = from.ddpfPixelFormat.dwRBitMask;
  to->pixelFormat.greenMask = from.ddpfPixelFormat.dwGBitMask;
  to->pixelFormat.blueMask = from.ddpfPixelFormat.dwBBitMask;
  to->pixelFormat.alphaMask = from.ddpfPixelFormat.dwRGBAlphaBitMask;
  to->caps.caps = from.ddsCaps.dwCaps;
}

// Holds one platform reference and remembers the window, which Surface needs to translate
// coordinates.
class Clipper final : public ::ddraw::IDirectDrawClipper {
 public:
  explicit Clipper(LPDIRECTDRAWCLIPPER real) : real_(real) {}
  HRESULT SetHWnd(uint32_t flags, Window window) override {
    window_ = reinterpret_cast<HWND>(window);
    return real_->SetHWnd(flags, window_);
  }
  // The wrapper has no count of its own: one Release deletes it, even if the platform's clipper
  // lives on through the surface it is set on. Afterwards that surface may only be released, since
  // its GetSurfaceDesc and Blt still read the wrapper.
  uint32_t Release() override {
    const ULONG left = real_->Release();
    delete this;
    return left;
  }
  LPDIRECTDRAWCLIPPER real() const { return real_; }
  HWND window() const { return window_; }

 private:
  LPDIRECTDRAWCLIPPER real_;
  HWND window_ = nullptr;
};

// Wraps one platform surface and owns one reference to it. Coordinates are translated only for a
// primary with a clipper whose window is set; full-screen, attached and off-screen surfaces pass
// through unchanged.
class Surface final : public ::ddraw::IDirectDrawSurface {
 public:
  Surface(LPDIRECTDRAWSURFACE real, bool primary) : real_(real), primary_(primary) {}

  HRESULT GetAttachedSurface(const SurfaceCaps* caps, ::ddraw::IDirectDrawSurface** attached) override {
    DDSCAPS wanted{caps ? caps->caps : 0};
    LPDIRECTDRAWSURFACE found = nullptr;
    // The reference this call adds passes to the new wrapper. An attached surface never counts as
    // primary, so its size and rectangles are not translated.
    const HRESULT hr = real_->GetAttachedSurface(&wanted, &found);
    *attached = hr == DD_OK ? new Surface(found, false) : nullptr;
    return hr;
  }
  HRESULT GetCaps(SurfaceCaps* caps) override {
    DDSCAPS got{};
    const HRESULT hr = real_->GetCaps(&got);
    caps->caps = got.dwCaps;
    return hr;
  }
  HRESULT GetSurfaceDesc(::ddraw::SurfaceDesc* desc) override {
    DDSURFACEDESC got{};
    got.dwSize = sizeof got;
    const HRESULT hr = real_->GetSurfaceDesc(&got);
    if (hr != DD_OK) return hr;
    FromPlatform(got, desc);
    RECT client;
    // Only the size is replaced; pitch and pixel format stay those of the desktop surface. If the
    // client area cannot be read, the desktop's size stands.
    if (HWND window = ClientWindow(); window && GetClientRect(window, &client)) {
      desc->width = uint32_t(client.right - client.left);
      desc->height = uint32_t(client.bottom - client.top);
    }
    return DD_OK;
  }
  HRESULT IsLost() override { return real_->IsLost(); }
  HRESULT Restore() override { return real_->Restore(); }
  HRESULT Lock(const ::ddraw::Rect* rect, ::ddraw::SurfaceDesc* desc, uint32_t flags, void* event) override {
    RECT area;
    // Filled only when a rectangle is given; otherwise null is passed on, which locks the whole
    // surface.
    if (rect) area = RECT{rect->left, rect->top, rect->right, rect->bottom};
    DDSURFACEDESC got{};
    got.dwSize = sizeof got;
    const HRESULT hr = real_->Lock(rect ? &area : nullptr, &got, flags, static_cast<HANDLE>(event));
    // After a failed lock the caller's record is left as it was.
    if (hr == DD_OK) FromPlatform(got, desc);
    return hr;
  }
  HRESULT Unlock(void* pointer) override { return real_->Unlock(pointer); }
  HRESULT Flip(::ddraw::IDirectDrawSurface* target, uint32_t flags) override {
    // The cast relies on every surface handed in having been made by this layer. A null target
    // means the next buffer in the chain.
    return real_->Flip(target ? static_cast<Surface*>(target)->real_ : nullptr, flags);
  }
  HRESULT SetClipper(::ddraw::IDirectDrawClipper* clipper) override {
    // Kept beside the platform's own setting because ClientWindow needs the wrapper. Null detaches
    // the clipper and ends the translation.
    clipper_ = static_cast<Clipper*>(clipper);
    return real_->SetClipper(clipper_ ? clipper_->real() : nullptr);
  }
  HRESULT Blt(const ::ddraw::Rect* dest, ::ddraw::IDirectDrawSurface* source, const ::ddraw::Rect* srcRect,
              uint32_t flags, void* fx) override {
    RECT target{}, from{};
    bool haveTarget = dest != nullptr;
    if (dest) target = RECT{dest->left, dest->top, dest->right, dest->bottom};
    if (HWND window = ClientWindow()) {
      // No target means the whole surface, which here is the client area; passed on as null it
      // would mean the whole desktop.
      if (!dest && !GetClientRect(window, &target)) return DDERR_GENERIC;
      // The rectangle is mapped as two points, its top left and bottom right corners. With the
      // client area at (100, 80) on the screen, {272, 180, 528, 420} becomes {372, 260, 628, 500}.
      MapWindowPoints(window, HWND_DESKTOP, reinterpret_cast<POINT*>(&target), 2);
      haveTarget = true;
    }
    // The source rectangle is not moved: it is in the source surface's own coordinates.
    if (srcRect) from = RECT{srcRect->left, srcRect->top, srcRect->right, srcRect->bottom};
    return real_->Blt(haveTarget ? &target : nullptr, source ? static_cast<Surface*>(source)->real_ : nullptr,
                      srcRect ? &from : nullptr, flags, static_cast<LPDDBLTFX>(fx));
  }
  uint32_t Release() override {
    const ULONG left = real_->Release();
    delete this;
    return left;
  }

 private:
  // The window whose client area this surface stands for: a primary surface
  // clipped to a window.
  HWND ClientWindow() const { return primary_ && clipper_ ? clipper_->window() : nullptr; }

  LPDIRECTDRAWSURFACE real_;
  bool primary_;
  Clipper* clipper_ = nullptr;  // owned by the plug-in, which releases it first
};

// The caps field means something only when DDSD_CAPS is set, so the flag is tested first.
bool IsPrimary(const ::ddraw::SurfaceDesc* desc) {
  return (desc->flags & DDSD_CAPS) && (desc->caps.caps & DDSCAPS_PRIMARYSURFACE);
}

// Lives on the stack of EnumDisplayModes, which is enough because DirectDraw makes all the
// callbacks before that call returns.
struct EnumContext {
  EnumModesCallback callback;
  void* context;
};

::HRESULT WINAPI EachMode(LPDDSURFACEDESC mode, LPVOID context) {
  const auto* c = static_cast<EnumContext*>(context);
  ::ddraw::SurfaceDesc desc{};
  // Set here because FromPlatform does not fill it in.
  desc.size = sizeof desc;
  FromPlatform(*mode, &desc);
  // The callback's answer goes straight back, so DDENUMRET_CANCEL ends the platform's listing. The
  // record is a local: a callback must copy what it wants to keep.
  return c->callback(&desc, c->context);
}

// The exclusive level makes the window topmost and as large as the screen;
// going back to the normal level gives the style back but not the place and
// size, so they are kept here and put back then.
class Draw2 final : public ::ddraw::IDirectDraw2 {
 public:
  explicit Draw2(::IDirectDraw2* real) : real_(real) {}
  HRESULT SetCooperativeLevel(Window window, uint32_t flags) override {
    HWND hwnd = reinterpret_cast<HWND>(window);
    // Done before the platform call, which resizes the window. The test of saved_ keeps a second
    // exclusive request from recording the full-screen rectangle over the original one.
    if ((flags & DDSCL_EXCLUSIVE) && !saved_ && hwnd && GetWindowRect(hwnd, &place_)) {
      saved_ = hwnd;
      topmost_ = (GetWindowLongA(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
    }
    const HRESULT hr = real_->SetCooperativeLevel(hwnd, flags);
    // Puts the place back only for the window it was taken from, and only once the platform has
    // left the exclusive level. Clearing saved_ then lets the next exclusive request record a new
    // place.
    if (hr == DD_OK && !(flags & DDSCL_EXCLUSIVE) && saved_ == hwnd && hwnd) {
      // A window saved as (100, 80) to (740, 560) goes back to (100, 80) with size 640x480. It
      // rejoins the topmost windows only if it was one before, and is not activated.
      SetWindowPos(hwnd, topmost_ ? HWND_TOPMOST : HWND_NOTOPMOST, place_.left, place_.top,
                   place_.right - place_.left, place_.bottom - place_.top, SWP_NOACTIVATE);
      saved_ = nullptr;
    }
    return hr;
  }
  HRESULT EnumDisplayModes(uint32_t flags, const ::ddraw::SurfaceDesc* filter, void* context,
                           EnumModesCallback callback) override {
    DDSURFACEDESC wanted;
    // Without a filter the record stays unfilled and null is passed, which lists every mode.
    if (filter) ToPlatform(*filter, &wanted);
    EnumContext c{callback, context};
    return real_->EnumDisplayModes(flags, filter ? &wanted : nullptr, &c, EachMode);
  }
  HRESULT SetDisplayMode(uint32_t width, uint32_t height, uint32_t bitsPerPixel, uint32_t refreshRate,
                         uint32_t flags) override {
    return real_->SetDisplayMode(width, height, bitsPerPixel, refreshRate, flags);
  }
  HRESULT CreateSurface(const ::ddraw::SurfaceDesc* desc, ::ddraw::IDirectDrawSurface** surface,
                        void*) override {
    DDSURFACEDESC wanted;
    ToPlatform(*desc, &wanted);
    LPDIRECTDRAWSURFACE made = nullptr;
    // Success hands the new reference to a wrapper; on failure the caller's pointer becomes null.
    // Whether the surface is primary is settled here, from the request, for the wrapper's whole
    // life.
    const HRESULT hr = real_->CreateSurface(&wanted, &made, nullptr);
    *surface = hr == DD_OK ? new Surface(made, IsPrimary(desc)) : nullptr;
    return hr;
  }
  HRESULT RestoreDisplayMode() override { return real_->RestoreDisplayMode(); }
  uint32_t Release() override {
    const ULONG left = real_->Release();
    delete this;
    return left;
  }

 private:
  ::IDirectDraw2* real_;
  HWND saved_ = nullptr;  // the window whose place is kept
  RECT place_{};
  bool topmost_ = false;
};

class Draw final : public ::ddraw::IDirectDraw {
 public:
  explicit Draw(LPDIRECTDRAW real) : real_(real) {}
  // The caller must have filled in both size fields, as they reach DirectDraw unchanged.
  HRESULT GetCaps(Caps* driver, Caps* emulation) override {
    // The layer's record has the platform's layout of this size.
    return real_->GetCaps(reinterpret_cast<LPDDCAPS>(driver), reinterpret_cast<LPDDCAPS>(emulation));
  }
  // Unlike Draw2, this neither saves nor restores the window's place.
  HRESULT SetCooperativeLevel(Window window, uint32_t flags) override {
    return real_->SetCooperativeLevel(reinterpret_cast<HWND>(window), flags);
  }
  HRESULT QueryInterface(InterfaceId id, void** object) override {
    *object = nullptr;
    if (id != InterfaceId::IDirectDraw2) return DDERR_NOINTERFACE;
    void* second = nullptr;
    const HRESULT hr = real_->QueryInterface(IID_IDirectDraw2, &second);
    // Cast to the interface before it becomes a void*, because the caller casts the void* back to
    // exactly that type. The queried reference belongs to the Draw2, so it and this object are
    // released independently.
    if (hr == DD_OK) *object = static_cast<::ddraw::IDirectDraw2*>(new Draw2(static_cast<::IDirectDraw2*>(second)));
    return hr;
  }
  HRESULT CreateSurface(const ::ddraw::SurfaceDesc* desc, ::ddraw::IDirectDrawSurface** surface,
                        void*) override {
    DDSURFACEDESC wanted;
    ToPlatform(*desc, &wanted);
    LPDIRECTDRAWSURFACE made = nullptr;
    const HRESULT hr = real_->CreateSurface(&wanted, &made, nullptr);
    *surface = hr == DD_OK ? new Surface(made, IsPrimary(desc)) : nullptr;
    return hr;
  }
  HRESULT CreateClipper(uint32_t flags, ::ddraw::IDirectDrawClipper** clipper, void*) override {
    LPDIRECTDRAWCLIPPER made = nullptr;
    const HRESULT hr = real_->CreateClipper(flags, &made, nullptr);
    *clipper = hr == DD_OK ? new Clipper(made) : nullptr;
    return hr;
  }
  uint32_t Release() override {
    const ULONG left = real_->Release();
    delete this;
    return left;
  }

 private:
  LPDIRECTDRAW real_;
};

}  // namespace

// A null guid selects the active display driver. The leading :: in the call below names the
// platform's function; without it the name would find this one.
HRESULT DirectDrawCreate(void* guid, ::ddraw::IDirectDraw** object, void*) {
  LPDIRECTDRAW real = nullptr;
  const HRESULT hr = ::DirectDrawCreate(static_cast<GUID*>(guid), &real, nullptr);
  *object = hr == DD_OK ? new Draw(real) : nullptr;
  return hr;
}

}  // namespace ddraw
