// The DirectDraw-shaped layer over SDL2. Full screen: a full-screen SDL
// window of the chosen mode, a renderer and a streaming texture whose lock
// gives the back buffer's pointer and pitch; the flip copies the texture to
// the window and presents it. Windowed: the host's X11 window adopted with
// SDL_CreateWindowFrom, drawn through its window surface.
#include <SDL.h>

#include <cstring>
#include <memory>

#include "emuplugins/video/ddraw.h"

namespace ddraw {
namespace {

// 0x00RRGGBB with no alpha, so nothing is blended away.
constexpr uint32_t kPixelFormat = SDL_PIXELFORMAT_RGB888;

// SDL counts only the bits that carry colour: SDL_PIXELFORMAT_RGB888 has 24 of them in 4 bytes.
// The callers ask for depth as storage, so any 4-byte format is reported as 32, while a 2-byte
// RGB565 mode stays 16.
uint32_t BitsPerPixel(uint32_t sdlFormat) {
  return SDL_BYTESPERPIXEL(sdlFormat) == 4 ? 32 : SDL_BITSPERPIXEL(sdlFormat);
}

// What the display object and everything made from it share.
struct Core {
  // Read by Pump. When false, the host's own event loop must see the events, so Pump leaves the
  // queue alone.
  bool ownsEvents = false;  // the host does not run SDL video itself
  bool ownsSdl = false;     // nothing of SDL ran before us
  // The flags of the latest Cooperate call, whichever draw object it came through. SetDisplayMode
  // and flip-chain creation both require DDSCL_EXCLUSIVE in them.
  uint32_t cooperation = 0;
  SDL_Window* screen = nullptr;  // the full-screen window
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  // Size of the chosen mode, written by SetDisplayMode once the mode is set. MakeTexture sizes the
  // texture from it.
  int width = 0, height = 0;
  uint32_t bpp = 0;
  // Set by Watch and cleared by a successful MakeTexture. While it is set, the back buffer cannot
  // be locked and the primary does not flip.
  bool textureLost = false;

  // Runs when the last object holding a CoreRef is gone. The watch goes first because it holds a
  // raw pointer to this object; then texture, renderer and window, each before the thing it was
  // made from. The subsystem call balances the SDL_InitSubSystem in DirectDrawCreate, and SDL
  // counts these, so a host's own use of video survives it.
  ~Core() {
    SDL_DelEventWatch(Watch, this);
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (screen) SDL_DestroyWindow(screen);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // SDL's global state would outlive the plug-in once it is unloaded.
    if (ownsSdl && SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
  }

  // Sees every event as it is queued, whoever pumps them. A renderer reset
  // loses the texture's content; a window that is away shows in its flags.
  static int Watch(void* data, SDL_Event* event) {
    auto* core = static_cast<Core*>(data);
    if (event->type == SDL_RENDER_TARGETS_RESET || event->type == SDL_RENDER_DEVICE_RESET)
      core->textureLost = true;
    // SDL ignores what an event watch returns, so the event still reaches the queue.
    return 0;
  }

  // A host that runs SDL video pumps its own events; otherwise our windows'
  // events are gathered (and dropped) here, so they stay responsive.
  void Pump() {
    if (!ownsEvents) return;
    SDL_PumpEvents();
    // Emptying the queue loses no reset: Watch has already seen each event when it was queued.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }

  // False without a screen window. Also true after RestoreDisplayMode, which hides the window, so
  // the flip primary then reports itself lost until SetDisplayMode shows it again.
  bool ScreenAway() const {
    return screen && (SDL_GetWindowFlags(screen) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN));
  }

  // Replaces the texture with a black one of width x height. If creation fails, texture is null
  // and textureLost keeps its value, so a loss stays visible to IsLost and a later Restore tries
  // again.
  bool MakeTexture() {
    if (texture) SDL_DestroyTexture(texture);
    texture = SDL_CreateTexture(renderer, kPixelFormat, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (!texture) return false;
    void* pixels;
    int pitch;
    if (SDL_LockTexture(texture, nullptr, &pixels, &pitch) == 0) {  // start black
      // Cleared row by row because the pitch may be larger than the visible row: at width 640 each
      // row has 2560 bytes of pixels, and the next one starts wherever the pitch says.
      for (int y = 0; y < height; ++y) std::memset(static_cast<uint8_t*>(pixels) + y * pitch, 0, size_t(width) * 4);
      SDL_UnlockTexture(texture);
    }
    textureLost = false;
    return true;
  }
};
using CoreRef = std::shared_ptr<Core>;

// Reference counting for the objects handed to the caller. The count is a plain integer, so
// references to one object must not be taken and dropped from several threads at once.
template <typename Interface>
class Counted : public Interface {
 public:
  uint32_t Release() override {
    // Kept in a local, since refs_ no longer exists once the object has deleted itself.
    uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  void AddRef() { ++refs_; }

 private:
  // Starts at one: the creator's reference, which whoever receives the new object must release.
  uint32_t refs_ = 1;
};

// Only remembers a window. The primary reads it at the moment of SetClipper, so SetHWnd has to
// come first, and a later SetHWnd has no effect until SetClipper is called again.
class SdlClipper final : public Counted<IDirectDrawClipper> {
 public:
  Window window = 0;
  HRESULT SetHWnd(uint32_t, Window w) override {
    window = w;
    return DD_OK;
  }
};

// Fills in what the surfaces and the mode list have in common. It replaces flags and announces a
// pitch without setting one, so each caller stores the pitch afterwards and adds any further flags
// after this call, not before.
void Describe(SurfaceDesc* desc, uint32_t caps, int width, int height, uint32_t bpp) {
  desc->flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT;
  desc->width = uint32_t(width);
  desc->height = uint32_t(height);
  desc->caps.caps = caps;
  desc->pixelFormat = PixelFormat{sizeof(PixelFormat), DDPF_RGB, 0, bpp, 0, 0, 0, 0};
  // Other depths keep zero masks; the three masks describe the 0x00RRGGBB layout of kPixelFormat.
  if (bpp == 32) {
    desc->pixelFormat.redMask = 0xFF0000;
    desc->pixelFormat.greenMask = 0xFF00;
    desc->pixelFormat.blueMask = 0xFF;
  }
}

// Surfaces answer only what their kind supports.
class SdlSurface : public Counted<IDirectDrawSurface> {
 public:
  HRESULT GetAttachedSurface(const SurfaceCaps*, IDirectDrawSurface**) override { return DDERR_NOTFOUND; }
  // The back buffer keeps this answer even when the texture is lost. The loss shows in its Lock
  // and in the primary's IsLost.
  HRESULT IsLost() override { return DD_OK; }
  HRESULT Restore() override { return DD_OK; }
  HRESULT Lock(const Rect*, SurfaceDesc*, uint32_t, void*) override { return DDERR_INVALIDPARAMS; }
  HRESULT Unlock(void*) override { return DD_OK; }
  HRESULT Flip(IDirectDrawSurface*, uint32_t) override { return DDERR_NOTFOUND; }
  HRESULT SetClipper(IDirectDrawClipper*) override { return DDERR_INVALIDPARAMS; }
  HRESULT Blt(const Rect*, IDirectDrawSurface*, const Rect*, uint32_t, void*) override {
    return DDERR_INVALIDPARAMS;
  }
};

class SdlOffscreen final : public SdlSurface {
 public:
  // Takes ownership of the SDL surface and frees it with this object. It is plain memory, so no
  // CoreRef is held.
  explicit SdlOffscreen(SDL_Surface* surface) : surface(surface) {}
  ~SdlOffscreen() override { SDL_FreeSurface(surface); }
  SDL_Surface* surface;

  HRESULT GetCaps(SurfaceCaps* caps) override {
    caps->caps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    return DD_OK;
  }
  HRESULT GetSurfaceDesc(SurfaceDesc* desc) override {
    // The caller must set size before the call; a description of another size is refused before
    // anything is written to it.
    if (!desc || desc->size != sizeof(SurfaceDesc)) return DDERR_INVALIDPARAMS;
    Describe(desc, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, surface->w, surface->h, 32);
    desc->pitch = surface->pitch;
    return DD_OK;
  }
  // Locks the whole surface only. Going through GetSurfaceDesc checks desc, null included, and
  // fills it in; the pixel pointer added below is for use until Unlock.
  HRESULT Lock(const Rect* rect, SurfaceDesc* desc, uint32_t, void*) override {
    if (rect || GetSurfaceDesc(desc) != DD_OK) return DDERR_INVALIDPARAMS;
    if (SDL_LockSurface(surface) != 0) return DDERR_SURFACEBUSY;
    desc->surface = surface->pixels;
    return DD_OK;
  }
  HRESULT Unlock(void*) override {
    SDL_UnlockSurface(surface);
    return DD_OK;
  }
};

// The back buffer of the full-screen chain: the streaming texture.
class SdlBackBuffer final : public SdlSurface {
 public:
  explicit SdlBackBuffer(CoreRef core) : core_(std::move(core)) {}
  static constexpr uint32_t kCaps = DDSCAPS_BACKBUFFER | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_VIDEOMEMORY;

  HRESULT GetCaps(SurfaceCaps* caps) override {
    caps->caps = kCaps;
    return DD_OK;
  }
  HRESULT GetSurfaceDesc(SurfaceDesc* desc) override {
    if (!desc || desc->size != sizeof(SurfaceDesc)) return DDERR_INVALIDPARAMS;
    Describe(desc, kCaps, core_->width, core_->height, 32);
    // A nominal pitch, for example 2560 for width 640. The real one is known only under a lock,
    // and Lock overwrites this value with it.
    desc->pitch = core_->width * 4;
    return DD_OK;
  }
  HRESULT Lock(const Rect* rect, SurfaceDesc* desc, uint32_t, void*) override {
    if (rect || GetSurfaceDesc(desc) != DD_OK) return DDERR_INVALIDPARAMS;
    // Refused until the primary's Restore has made a new texture, so the caller does not draw into
    // content that is gone.
    if (core_->textureLost || !core_->texture) return DDERR_SURFACELOST;
    int pitch;
    if (SDL_LockTexture(core_->texture, nullptr, &desc->surface, &pitch) != 0) return DDERR_SURFACEBUSY;
    desc->pitch = pitch;
    return DD_OK;
  }
  HRESULT Unlock(void*) override {
    // A change of mode size destroys the texture, so it can be null here while this object still
    // exists.
    if (core_->texture) SDL_UnlockTexture(core_->texture);
    return DD_OK;
  }

 private:
  CoreRef core_;
};

// The visible end of the full-screen chain. It creates its single back buffer and keeps one
// reference to it; both share Core, where the renderer and texture live, so neither owns the
// picture itself.
class SdlFlipPrimary final : public SdlSurface {
 public:
  explicit SdlFlipPrimary(CoreRef core) : core_(core), back_(new SdlBackBuffer(core)) {}
  // Drops only the chain's own reference. A caller that still holds the back buffer keeps it, and
  // through it Core, alive.
  ~SdlFlipPrimary() override { back_->Release(); }
  static constexpr uint32_t kCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_VIDEOMEMORY;

  HRESULT GetAttachedSurface(const SurfaceCaps* caps, IDirectDrawSurface** attached) override {
    if (!caps || !(caps->caps & DDSCAPS_BACKBUFFER) || !attached) return DDERR_NOTFOUND;
    // The caller gets a reference of its own and must release it.
    back_->AddRef();
    *attached = back_;
    return DD_OK;
  }
  HRESULT GetCaps(SurfaceCaps* caps) override {
    caps->caps = kCaps;
    return DD_OK;
  }
  HRESULT GetSurfaceDesc(SurfaceDesc* desc) override {
    if (!desc || desc->size != sizeof(SurfaceDesc)) return DDERR_INVALIDPARAMS;
    Describe(desc, kCaps, core_->width, core_->height, 32);
    desc->pitch = core_->width * 4;
    return DD_OK;
  }
  HRESULT IsLost() override {
    // Pumped first, so that a reset or a minimise that is still waiting counts in the answer
    // below.
    core_->Pump();
    return core_->textureLost || core_->ScreenAway() ? DDERR_SURFACELOST : DD_OK;
  }
  // Fails while the window is away: restoring must not pull it back.
  HRESULT Restore() override {
    if (core_->ScreenAway()) return DDERR_WRONGMODE;
    // A window that merely was away still has its texture, and nothing is remade. A remade one
    // starts black, so the next frame has to be drawn before it is flipped.
    if (core_->textureLost && !core_->MakeTexture()) return DDERR_OUTOFMEMORY;
    return DD_OK;
  }
  // Presents the texture and never answers DDERR_WASSTILLDRAWING: with a vsync renderer the wait
  // happens inside SDL_RenderPresent. The texture is not swapped, so the same back buffer serves
  // the next frame.
  HRESULT Flip(IDirectDrawSurface*, uint32_t) override {
    if (core_->textureLost) return DDERR_SURFACELOST;
    if (SDL_RenderCopy(core_->renderer, core_->texture, nullptr, nullptr) != 0) return DDERR_GENERIC;
    SDL_RenderPresent(core_->renderer);
    return DD_OK;
  }

 private:
  CoreRef core_;
  SdlBackBuffer* back_;
};

// The windowed primary: the client area of the clipper's window.
class SdlWindowPrimary final : public SdlSurface {
 public:
  explicit SdlWindowPrimary(CoreRef core) : core_(std::move(core)) {}
  ~SdlWindowPrimary() override {
    // SDL leaves a window it did not create in place.
    if (window_) SDL_DestroyWindow(window_);
  }
  static constexpr uint32_t kCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_VIDEOMEMORY;

  HRESULT GetCaps(SurfaceCaps* caps) override {
    caps->caps = kCaps;
    return DD_OK;
  }
  // The size depends on SetClipper: the adopted window's current size after it, the desktop's size
  // before it, and 0 x 0 if SDL cannot tell the desktop mode.
  HRESULT GetSurfaceDesc(SurfaceDesc* desc) override {
    if (!desc || desc->size != sizeof(SurfaceDesc)) return DDERR_INVALIDPARAMS;
    int w = 0, h = 0;
    if (window_) {
      SDL_GetWindowSize(window_, &w, &h);
    } else {
      SDL_DisplayMode desktop;
      if (SDL_GetDesktopDisplayMode(0, &desktop) == 0) w = desktop.w, h = desktop.h;
    }
    Describe(desc, kCaps, w, h, 32);
    desc->pitch = w * 4;
    return DD_OK;
  }
  // This primary is never lost, but the call is still the place where SDL's events get pumped in
  // windowed mode.
  HRESULT IsLost() override {
    core_->Pump();
    return DD_OK;
  }
  HRESULT SetClipper(IDirectDrawClipper* clipper) override {
    // The unchecked cast relies on the clipper having come from this layer's CreateClipper.
    auto* c = static_cast<SdlClipper*>(clipper);
    if (!c || !c->window) return DDERR_INVALIDPARAMS;
    // The earlier SDL wrapper goes before the new one is made, since both may stand for the same
    // X11 window. If adoption fails, window_ is null and Blt refuses to draw.
    if (window_) SDL_DestroyWindow(window_);
    window_ = SDL_CreateWindowFrom(reinterpret_cast<void*>(c->window));
    return window_ ? DD_OK : DDERR_INVALIDPARAMS;
  }
  // Copies a whole off-screen surface 1:1 and shows it at once. A null source or another kind of
  // surface fails the dynamic_cast, and a source rectangle is refused.
  HRESULT Blt(const Rect* dest, IDirectDrawSurface* source, const Rect* srcRect, uint32_t, void*) override {
    auto* src = dynamic_cast<SdlOffscreen*>(source);
    if (!window_ || !dest || !src || srcRect) return DDERR_INVALIDPARAMS;
    // Fetched for each blit, because resizing a window invalidates the surface SDL gave out
    // before.
    SDL_Surface* target = SDL_GetWindowSurface(window_);
    if (!target) return DDERR_SURFACELOST;
    SDL_Rect to{dest->left, dest->top, dest->right - dest->left, dest->bottom - dest->top};
    // No scaling: a 256x240 source needs a dest such as {192, 120, 448, 360}, whose differences
    // are 256 and 240.
    if (to.w != src->surface->w || to.h != src->surface->h) return DDERR_INVALIDPARAMS;
    // SDL clips parts of the destination that fall outside the window and converts the pixels if
    // the window's format differs.
    if (SDL_BlitSurface(src->surface, nullptr, target, &to) != 0) return DDERR_GENERIC;
    return SDL_UpdateWindowSurface(window_) == 0 ? DD_OK : DDERR_GENERIC;
  }

 private:
  // Members are destroyed after the destructor's body, so SDL video is still running when window_
  // is given up.
  CoreRef core_;
  SDL_Window* window_ = nullptr;
};

// Only records the flags; nothing changes on screen until SetDisplayMode. Exclusive use needs a
// window, though the window itself is not kept.
HRESULT Cooperate(Core* core, Window window, uint32_t flags) {
  if ((flags & DDSCL_EXCLUSIVE) && window == 0) return DDERR_INVALIDPARAMS;
  core->cooperation = flags;
  return DD_OK;
}

// Makes one of three kinds from the caps: a windowed primary, a flip chain, or, without
// DDSCAPS_PRIMARYSURFACE, an off-screen surface. The object in out starts with one reference for
// the caller, and out is left untouched on failure.
HRESULT NewSurface(const CoreRef& core, const SurfaceDesc* desc, IDirectDrawSurface** out) {
  if (!desc || !out || !(desc->flags & DDSD_CAPS)) return DDERR_INVALIDPARAMS;
  const uint32_t caps = desc->caps.caps;
  if (caps & DDSCAPS_PRIMARYSURFACE) {
    if (!(caps & DDSCAPS_FLIP)) {
      *out = new SdlWindowPrimary(core);
      return DD_OK;
    }
    // The chain is drawn through the full-screen window, so SetDisplayMode must have succeeded in
    // creating it first.
    if (!(core->cooperation & DDSCL_EXCLUSIVE) || !core->screen) return DDERR_NOEXCLUSIVEMODE;
    if (!(desc->flags & DDSD_BACKBUFFERCOUNT) || desc->backBufferCount < 1) return DDERR_INVALIDPARAMS;
    // The renderer stays in Core and is used again by later chains, as an SDL window can have only
    // one.
    if (!core->renderer) {
      core->renderer = SDL_CreateRenderer(core->screen, -1, SDL_RENDERER_PRESENTVSYNC);
      // Without an accelerated, vsynced renderer the picture is still shown, through the software
      // one.
      if (!core->renderer) core->renderer = SDL_CreateRenderer(core->screen, -1, SDL_RENDERER_SOFTWARE);
      if (!core->renderer) return DDERR_GENERIC;
    }
    // If the display kept another size, the picture is scaled, not cut.
    SDL_RenderSetLogicalSize(core->renderer, core->width, core->height);
    // A texture left by an earlier chain is used again; SetDisplayMode has already dropped it if
    // the size changed.
    if (!core->texture && !core->MakeTexture()) return DDERR_OUTOFMEMORY;
    *out = new SdlFlipPrimary(core);
    return DD_OK;
  }
  // Both sizes must be flagged and lie in 1 to 16384, which also keeps the conversions to int
  // below in range.
  if ((desc->flags & (DDSD_WIDTH | DDSD_HEIGHT)) != (DDSD_WIDTH | DDSD_HEIGHT) || desc->width == 0 ||
      desc->height == 0 || desc->width > 16384 || desc->height > 16384)
    return DDERR_INVALIDPARAMS;
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, int(desc->width), int(desc->height), 32, kPixelFormat);
  if (!surface) return DDERR_OUTOFMEMORY;
  SDL_SetSurfaceBlendMode(surface, SDL_BLENDMODE_NONE);
  *out = new SdlOffscreen(surface);
  return DD_OK;
}

class SdlDraw2 final : public Counted<IDirectDraw2> {
 public:
  explicit SdlDraw2(CoreRef core) : core_(std::move(core)) {}

  HRESULT SetCooperativeLevel(Window window, uint32_t flags) override { return Cooperate(core_.get(), window, flags); }

  // Lists the first display's modes until the callback cancels. If SDL reports an error, count is
  // negative and the callback is not called, yet the result is still DD_OK.
  HRESULT EnumDisplayModes(uint32_t flags, const SurfaceDesc*, void* context, EnumModesCallback callback) override {
    const int count = SDL_GetNumDisplayModes(0);
    SurfaceDesc previous{};
    for (int i = 0; i < count; ++i) {
      SDL_DisplayMode mode;
      if (SDL_GetDisplayMode(0, i, &mode) != 0) continue;
      SurfaceDesc d{};
      d.size = sizeof d;
      Describe(&d, 0, mode.w, mode.h, BitsPerPixel(mode.format));
      d.flags |= DDSD_REFRESHRATE;
      d.pitch = int32_t(mode.w * SDL_BYTESPERPIXEL(mode.format));
      d.refreshRate = uint32_t(mode.refresh_rate);
      // Without refresh rates a size and depth is listed once.
      if (!(flags & DDEDM_REFRESHRATES) && i > 0 && d.width == previous.width && d.height == previous.height &&
          d.pixelFormat.rgbBitCount == previous.pixelFormat.rgbBitCount)
        continue;
      // Comparing with the last listed mode is enough because SDL sorts its modes by size and
      // depth: 1024x768 at 75 Hz and at 60 Hz stand next to each other, and the second is dropped.
      previous = d;
      if (callback(&d, context) == DDENUMRET_CANCEL) break;
    }
    return DD_OK;
  }

  // Takes an exact match in size and depth. A refresh of 0 accepts any rate and so the first
  // match. Up to the search's end nothing has changed, so an unknown mode leaves the display as it
  // was.
  HRESULT SetDisplayMode(uint32_t width, uint32_t height, uint32_t bpp, uint32_t refresh, uint32_t) override {
    Core* core = core_.get();
    if (!(core->cooperation & DDSCL_EXCLUSIVE)) return DDERR_NOEXCLUSIVEMODE;
    SDL_DisplayMode chosen{};
    bool found = false;
    const int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count && !found; ++i) {
      SDL_DisplayMode mode;
      if (SDL_GetDisplayMode(0, i, &mode) == 0 && uint32_t(mode.w) == width && uint32_t(mode.h) == height &&
          BitsPerPixel(mode.format) == bpp && (refresh == 0 || uint32_t(mode.refresh_rate) == refresh)) {
        chosen = mode;
        found = true;
      }
    }
    if (!found) return DDERR_UNSUPPORTEDMODE;
    // The texture has the old mode's size. Dropping it makes the next flip chain create one that
    // fits.
    if (core->screen && (core->width != int(width) || core->height != int(height)) && core->texture) {
      SDL_DestroyTexture(core->texture);
      core->texture = nullptr;
    }
    if (!core->screen) {
      core->screen = SDL_CreateWindow("surfaceview", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, int(width),
                                      int(height), SDL_WINDOW_HIDDEN);
      if (!core->screen) return DDERR_UNSUPPORTEDMODE;
    }
    // Needed for a window kept from an earlier mode; a new one already has this size.
    SDL_SetWindowSize(core->screen, int(width), int(height));
    // The mode is set before going full screen, because SDL_WINDOW_FULLSCREEN switches the display
    // to the mode the window holds then.
    if (SDL_SetWindowDisplayMode(core->screen, &chosen) != 0 ||
        SDL_SetWindowFullscreen(core->screen, SDL_WINDOW_FULLSCREEN) != 0)
      return DDERR_UNSUPPORTEDMODE;
    SDL_ShowWindow(core->screen);
    SDL_RaiseWindow(core->screen);
    core->width = int(width);
    core->height = int(height);
    core->bpp = bpp;
    return DD_OK;
  }

  HRESULT CreateSurface(const SurfaceDesc* desc, IDirectDrawSurface** surface, void*) override {
    return NewSurface(core_, desc, surface);
  }

  // Gives the desktop its mode back but keeps the window, hidden, for a later SetDisplayMode. Core
  // destroys it at the end.
  HRESULT RestoreDisplayMode() override {
    if (core_->screen) {
      SDL_SetWindowFullscreen(core_->screen, 0);
      SDL_HideWindow(core_->screen);
    }
    return DD_OK;
  }

 private:
  CoreRef core_;
};

class SdlDraw final : public Counted<IDirectDraw> {
 public:
  explicit SdlDraw(CoreRef core) : core_(std::move(core)) {}

  HRESULT GetCaps(Caps* driver, Caps* emulation) override {
    for (Caps* caps : {driver, emulation}) {
      if (!caps) continue;
      if (caps->size != sizeof(Caps)) return DDERR_INVALIDPARAMS;
      // Clears everything behind the leading size field, so the caller sees no capability bits
      // set. A null pointer is skipped above.
      std::memset(reinterpret_cast<uint8_t*>(caps) + sizeof caps->size, 0, sizeof(Caps) - sizeof caps->size);
    }
    return DD_OK;
  }
  HRESULT SetCooperativeLevel(Window window, uint32_t flags) override { return Cooperate(core_.get(), window, flags); }
  // The new object has its own count but shares Core, so either one may be released first. The
  // cast to IDirectDraw2 matters: the caller turns the void pointer back into exactly that type.
  HRESULT QueryInterface(InterfaceId id, void** object) override {
    if (id != InterfaceId::IDirectDraw2 || !object) return DDERR_NOINTERFACE;
    *object = static_cast<IDirectDraw2*>(new SdlDraw2(core_));
    return DD_OK;
  }
  HRESULT CreateSurface(const SurfaceDesc* desc, IDirectDrawSurface** surface, void*) override {
    return NewSurface(core_, desc, surface);
  }
  HRESULT CreateClipper(uint32_t, IDirectDrawClipper** clipper, void*) override {
    if (!clipper) return DDERR_INVALIDPARAMS;
    *clipper = new SdlClipper;
    return DD_OK;
  }

 private:
  CoreRef core_;
};

}  // namespace

HRESULT DirectDrawCreate(void*, IDirectDraw** object, void*) {
  if (!object) return DDERR_INVALIDPARAMS;
  // Both questions must be asked before SDL_InitSubSystem, after which SDL would always be found
  // running.
  const bool hostRunsVideo = SDL_WasInit(SDL_INIT_VIDEO) != 0;
  const bool sdlRunning = SDL_WasInit(SDL_INIT_EVERYTHING) != 0;
  // SDL would turn SIGINT and SIGTERM into quit events that a host without
  // SDL never reads.
  if (!sdlRunning) SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return DDERR_GENERIC;
  auto core = std::make_shared<Core>();
  core->ownsEvents = !hostRunsVideo;
  core->ownsSdl = !sdlRunning;
  // The watch gets a raw pointer, not a reference, so it does not keep Core alive; ~Core removes
  // it.
  SDL_AddEventWatch(Core::Watch, core.get());
  *object = new SdlDraw(core);
  return DD_OK;
}

}  // namespace ddraw
