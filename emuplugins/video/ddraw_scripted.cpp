/*
 * Plays a display device in memory and lets a caller script it and look at the result. The calls
 * of the layer that can fail go through one gate, which logs the call and may answer with a
 * scripted failure before any state changes. One global record holds the script, the log, the
 * display state and the surface now on screen, so separate objects act on the same display. Pixels
 * go from an offscreen or back surface by Blt or Flip to the visible one, which the script
 * functions read back. Scripting has to come after Reset, which clears it.
 */
#include "emuplugins/video/ddraw_scripted.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

namespace ddraw {
namespace {

// With succeedFirst 2 the first two calls pass and the third and later ones return code, until the
// entry is replaced or Reset drops it.
struct Failure {
  HRESULT code;
  int succeedFirst;
};

struct Mode {
  uint32_t width, height, bpp;
};

class ScriptSurface;

// Member initializers here are the state Reset returns to, so a new field needs its default here.
struct Display {
  std::vector<Mode> modes;
  std::map<std::string, Failure> failures;
  std::vector<std::string> log;
  bool logging = true;
  // Counts objects made and not yet destroyed. A flip chain counts as two, its primary and its
  // back surface.
  int live = 0;
  bool lost = false;
  int stillDrawing = 0;
  int pitchPadding = 0;
  uint32_t windowWidth = 640, windowHeight = 480;
  Mode desktop{1024, 768, 32};
  Mode current{1024, 768, 32};
  bool modeSet = false;
  uint32_t cooperation = 0;
  bool noVideoMemory = false;
  // Not a counted reference: the surface's destructor clears it, so it doesn't dangle once that
  // surface is gone.
  ScriptSurface* visible = nullptr;
};
Display g;

// Logs the call and answers whether it is scripted to fail.
HRESULT Call(const std::string& name, const std::string& args = "") {
  // Logging being off only skips this line; scripted failures still apply and still count down.
  if (g.logging) g.log.push_back(args.empty() ? name : name + " " + args);
  // The lookup uses the name alone, so a failure holds whatever the arguments are, though the log
  // shows them.
  auto it = g.failures.find(name);
  if (it == g.failures.end()) return DD_OK;
  if (it->second.succeedFirst > 0) {
    --it->second.succeedFirst;
    return DD_OK;
  }
  return it->second.code;
}

std::string Hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%X", v);
  return b;
}

// The count starts at one for whoever receives the new object. Each class drops it in its own
// Release, because deletion has to happen through the concrete type.
struct Counted {
  Counted() { ++g.live; }
  ~Counted() { --g.live; }
  uint32_t refs = 1;
};

enum class Kind { Primary, Back, Window, Offscreen };
const char* KindName(Kind k) {
  switch (k) {
    case Kind::Primary: return "primary";
    case Kind::Back: return "back";
    case Kind::Window: return "window";
    case Kind::Offscreen: return "offscreen";
  }
  return "?";
}

class ScriptClipper final : public IDirectDrawClipper, public Counted {
 public:
  Window window = 0;
  HRESULT SetHWnd(uint32_t, Window w) override {
    HRESULT hr = Call("IDirectDrawClipper::SetHWnd", "window=" + std::to_string(w));
    // After a scripted failure the window stays as it was. If that is 0, SetClipper later leaves a
    // window surface at its old size.
    if (hr == DD_OK) window = w;
    return hr;
  }
  uint32_t Release() override {
    Call("IDirectDrawClipper::Release");
    // Kept in a local because refs is gone after the delete. The result of the call above is
    // ignored, so a scripted failure can't keep an object alive.
    uint32_t left = --refs;
    if (left == 0) delete this;
    return left;
  }
};

class ScriptSurface final : public IDirectDrawSurface, public Counted {
 public:
  ScriptSurface(Kind kind, uint32_t width, uint32_t height, uint32_t bpp) : kind_(kind) {
    Allocate(width, height, bpp);
  }
  ~ScriptSurface() override {
    if (g.visible == this) g.visible = nullptr;
    // A caller that got the back surface from GetAttachedSurface holds a second reference. Refs
    // goes 1, 2, then 1 on the caller's Release and 0 here; if the caller still holds it, the back
    // surface outlives its primary.
    if (back_ && --back_->refs == 0) delete back_;  // the chain's own reference, not a call
  }

  // Sizes the surface and blanks it to zero, dropping the old contents. Padding is read now, so
  // SetPitchPadding affects only later allocations. At 640x480, 32 bits and 16 bytes of padding,
  // pitch is 640 * 4 + 16 = 2576 and the buffer holds 2576 * 480 bytes.
  void Allocate(uint32_t width, uint32_t height, uint32_t bpp) {
    width_ = width;
    height_ = height;
    bpp_ = bpp;
    pitch_ = int32_t(width * (bpp / 8)) + g.pitchPadding;
    pixels_.assign(size_t(pitch_) * height, 0);
  }
  // Takes over the reference the back surface was created with; the destructor gives it up.
  void AttachBack(ScriptSurface* back) { back_ = back; }
  uint32_t Pixel(int x, int y) const {
    // Surfaces of other depths and points outside read as 0, the same value as black.
    if (bpp_ != 32 || x < 0 || y < 0 || uint32_t(x) >= width_ || uint32_t(y) >= height_) return 0;
    uint32_t v;
    // Rows are pitch_ bytes apart, not width * 4. With a pitch of 2576, pixel (2, 1) starts at
    // byte 2576 + 8 = 2584.
    std::memcpy(&v, &pixels_[size_t(y) * size_t(pitch_) + size_t(x) * 4], 4);
    return v;
  }
  uint32_t width_ = 0, height_ = 0, bpp_ = 32;

  HRESULT GetAttachedSurface(const SurfaceCaps* caps, IDirectDrawSurface** attached) override {
    HRESULT hr = Call(Name("GetAttachedSurface"), "caps=" + Hex(caps ? caps->caps : 0));
    if (hr != DD_OK) return hr;
    if (!back_ || !caps || !(caps->caps & DDSCAPS_BACKBUFFER)) return DDERR_NOTFOUND;
    // Without video memory, a request that names it finds nothing, while the same request without
    // that bit still gets the back surface.
    if (g.noVideoMemory && (caps->caps & DDSCAPS_VIDEOMEMORY)) return DDERR_NOTFOUND;
    ++back_->refs;
    *attached = back_;
    return DD_OK;
  }
  HRESULT GetCaps(SurfaceCaps* caps) override {
    HRESULT hr = Call(Name("GetCaps"));
    if (hr == DD_OK) caps->caps = CapsBits();
    return hr;
  }
  HRESULT GetSurfaceDesc(SurfaceDesc* desc) override {
    HRESULT hr = Call(Name("GetSurfaceDesc"));
    if (hr != DD_OK) return hr;
    // The caller must set size beforehand, as for Lock; any other value is refused and the record
    // left untouched.
    if (!desc || desc->size != sizeof(SurfaceDesc)) return DDERR_INVALIDPARAMS;
    Describe(desc);
    // Only Lock hands out the pixel pointer.
    desc->surface = nullptr;
    return DD_OK;
  }
  HRESULT IsLost() override {
    HRESULT hr = Call(Name("IsLost"));
    if (hr != DD_OK) return hr;
    return g.lost && (kind_ == Kind::Primary || kind_ == Kind::Window) ? DDERR_SURFACELOST : DD_OK;
  }
  HRESULT Restore() override {
    HRESULT hr = Call(Name("Restore"));
    // The lost state is one flag for the whole display, so restoring one surface ends it for the
    // others too.
    if (hr == DD_OK) g.lost = false;
    return hr;
  }
  HRESULT Lock(const Rect* rect, SurfaceDesc* desc, uint32_t flags, void*) override {
    HRESULT hr = Call(Name("Lock"), "flags=" + Hex(flags));
    if (hr != DD_OK) return hr;
    if (rect || !desc || desc->size != sizeof(SurfaceDesc)) return DDERR_INVALIDPARAMS;
    // A surface is locked once at a time. A scripted Unlock failure leaves locked_ set, so the
    // next Lock gets DDERR_SURFACEBUSY.
    if (locked_) return DDERR_SURFACEBUSY;
    if (g.lost) return DDERR_SURFACELOST;
    locked_ = true;
    Describe(desc);
    desc->surface = pixels_.data();
    return DD_OK;
  }
  HRESULT Unlock(void*) override {
    HRESULT hr = Call(Name("Unlock"));
    if (hr == DD_OK) locked_ = false;
    return hr;
  }
  HRESULT Flip(IDirectDrawSurface*, uint32_t flags) override {
    HRESULT hr = Call(Name("Flip"), "flags=" + Hex(flags));
    if (hr != DD_OK) return hr;
    if (!back_) return DDERR_NOTFOUND;
    // The countdown ignores the flags, DDFLIP_WAIT included. After SetStillDrawing(2) two flips
    // are turned away with nothing swapped, and the third goes through.
    if (g.stillDrawing > 0) {
      --g.stillDrawing;
      return DDERR_WASSTILLDRAWING;
    }
    // The buffers trade places without copying, so the back surface now holds the previous front
    // image, not a blank one. A pixel pointer taken from the back surface earlier now points into
    // the front image.
    std::swap(pixels_, back_->pixels_);
    g.visible = this;
    return DD_OK;
  }
  HRESULT SetClipper(IDirectDrawClipper* clipper) override {
    HRESULT hr = Call(Name("SetClipper"));
    if (hr != DD_OK) return hr;
    auto* c = static_cast<ScriptClipper*>(clipper);
    // A window surface starts at desktop size and shrinks or grows to the client area here. The
    // size is taken at this moment: a later SetWindowSize has no effect on the surface until
    // SetClipper is called again.
    if (kind_ == Kind::Window && c && c->window) Allocate(g.windowWidth, g.windowHeight, 32);
    return DD_OK;
  }
  HRESULT Blt(const Rect* dest, IDirectDrawSurface* source, const Rect* srcRect, uint32_t flags,
              void*) override {
    std::string args;
    if (dest)
      args = "dest=" + std::to_string(dest->left) + "," + std::to_string(dest->top) + "," +
             std::to_string(dest->right) + "," + std::to_string(dest->bottom);
    HRESULT hr = Call(Name("Blt"), args + " flags=" + Hex(flags));
    if (hr != DD_OK) return hr;
    // The cast needs a source created by this layer.
    auto* src = static_cast<ScriptSurface*>(source);
    // No stretching and no partial source: dest must have exactly the source's size, and both
    // surfaces must be 32-bit.
    if (!dest || !src || srcRect || dest->right - dest->left != int32_t(src->width_) ||
        dest->bottom - dest->top != int32_t(src->height_) || bpp_ != 32 || src->bpp_ != 32)
      return DDERR_INVALIDPARAMS;
    if (g.lost && kind_ == Kind::Window) return DDERR_SURFACELOST;
    for (int32_t y = 0; y < int32_t(src->height_); ++y) {
      const int32_t ty = dest->top + y;
      // Clipping is done pixel by pixel, so dest may hang over any edge. With dest->left at -8,
      // source columns 0 to 7 are skipped and column 8 lands at x 0.
      if (ty < 0 || ty >= int32_t(height_)) continue;
      for (int32_t x = 0; x < int32_t(src->width_); ++x) {
        const int32_t tx = dest->left + x;
        if (tx < 0 || tx >= int32_t(width_)) continue;
        std::memcpy(&pixels_[size_t(ty) * size_t(pitch_) + size_t(tx) * 4],
                    &src->pixels_[size_t(y) * size_t(src->pitch_) + size_t(x) * 4], 4);
      }
    }
    // A window surface has no flip, so the copy itself puts it on screen.
    if (kind_ == Kind::Window) g.visible = this;
    return DD_OK;
  }
  uint32_t Release() override {
    Call(Name("Release"));
    uint32_t left = --refs;
    if (left == 0) delete this;
    return left;
  }

 private:
  // The kind is part of the name, so a failure can be scripted for one kind alone:
  // "IDirectDrawSurface(back)::Lock" leaves offscreen locks working.
  std::string Name(const char* call) const {
    return std::string("IDirectDrawSurface(") + KindName(kind_) + ")::" + call;
  }
  uint32_t CapsBits() const {
    switch (kind_) {
      case Kind::Primary:
        return DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_VIDEOMEMORY;
      case Kind::Back: return DDSCAPS_BACKBUFFER | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_VIDEOMEMORY;
      case Kind::Window: return DDSCAPS_PRIMARYSURFACE | DDSCAPS_VIDEOMEMORY;
      case Kind::Offscreen: return DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    }
    return 0;
  }
  // Fills only the fields named in flags; size, backBufferCount and refreshRate keep the caller's
  // values. Colour masks stay zero unless the surface is 32-bit.
  void Describe(SurfaceDesc* desc) const {
    desc->flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT;
    desc->width = width_;
    desc->height = height_;
    desc->pitch = pitch_;
    desc->caps.caps = CapsBits();
    desc->pixelFormat = PixelFormat{sizeof(PixelFormat), DDPF_RGB, 0, bpp_, 0, 0, 0, 0};
    if (bpp_ == 32) {
      desc->pixelFormat.redMask = 0xFF0000;
      desc->pixelFormat.greenMask = 0xFF00;
      desc->pixelFormat.blueMask = 0xFF;
    }
  }

  Kind kind_;
  int32_t pitch_ = 0;
  std::vector<uint8_t> pixels_;
  bool locked_ = false;
  ScriptSurface* back_ = nullptr;
};

// Shared by both interfaces, with name telling them apart in the log and the failure script. The
// caps choose the kind: primary with flip gives a chain, primary alone a window surface, and the
// rest an offscreen one.
HRESULT NewSurface(const char* name, const SurfaceDesc* desc, IDirectDrawSurface** out) {
  if (!desc || !out) return DDERR_INVALIDPARAMS;
  const uint32_t caps = desc->flags & DDSD_CAPS ? desc->caps.caps : 0;
  std::string args = "caps=" + Hex(caps);
  if (desc->flags & DDSD_BACKBUFFERCOUNT) args += " backbuffers=" + std::to_string(desc->backBufferCount);
  if (desc->flags & (DDSD_WIDTH | DDSD_HEIGHT))
    args += " size=" + std::to_string(desc->width) + "x" + std::to_string(desc->height);
  HRESULT hr = Call(name, args);
  if (hr != DD_OK) return hr;
  if (g.noVideoMemory && (caps & DDSCAPS_VIDEOMEMORY)) return DDERR_NODIRECTDRAWHW;
  if (caps & DDSCAPS_PRIMARYSURFACE) {
    if (caps & DDSCAPS_FLIP) {
      // A flip chain needs the exclusive level set first and at least one back buffer asked for.
      // One is made, whatever the count.
      if (!(g.cooperation & DDSCL_EXCLUSIVE) || !(desc->flags & DDSD_BACKBUFFERCOUNT) ||
          desc->backBufferCount < 1)
        return DDERR_INVALIDPARAMS;
      // Takes the mode current at creation, so SetDisplayMode must come first; a later mode change
      // doesn't resize the chain.
      auto* primary = new ScriptSurface(Kind::Primary, g.current.width, g.current.height, g.current.bpp);
      primary->AttachBack(new ScriptSurface(Kind::Back, g.current.width, g.current.height, g.current.bpp));
      *out = primary;
      return DD_OK;
    }
    *out = new ScriptSurface(Kind::Window, g.desktop.width, g.desktop.height, 32);
    return DD_OK;
  }
  // Only offscreen surfaces take their size from desc, so both dimensions must be flagged and
  // nonzero.
  if ((desc->flags & (DDSD_WIDTH | DDSD_HEIGHT)) != (DDSD_WIDTH | DDSD_HEIGHT) || desc->width == 0 ||
      desc->height == 0)
    return DDERR_INVALIDPARAMS;
  *out = new ScriptSurface(Kind::Offscreen, desc->width, desc->height, 32);
  return DD_OK;
}

HRESULT Cooperate(const char* name, Window window, uint32_t flags) {
  HRESULT hr = Call(name, "window=" + std::to_string(window) + " flags=" + Hex(flags));
  if (hr != DD_OK) return hr;
  if ((flags & DDSCL_EXCLUSIVE) && window == 0) return DDERR_INVALIDPARAMS;
  // Stored for the display, not the object: a level set through either interface counts for both.
  g.cooperation = flags;
  return DD_OK;
}

class ScriptDraw2 final : public IDirectDraw2, public Counted {
 public:
  HRESULT SetCooperativeLevel(Window window, uint32_t flags) override {
    return Cooperate("IDirectDraw2::SetCooperativeLevel", window, flags);
  }
  HRESULT EnumDisplayModes(uint32_t flags, const SurfaceDesc*, void* context,
                           EnumModesCallback callback) override {
    HRESULT hr = Call("IDirectDraw2::EnumDisplayModes", "flags=" + Hex(flags));
    if (hr != DD_OK) return hr;
    for (const Mode& m : g.modes) {
      SurfaceDesc d{};
      d.size = sizeof d;
      // refreshRate is flagged as valid but stays zero from the initializer. Modes come in the
      // order AddMode put them in, and the filter is not applied.
      d.flags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT | DDSD_REFRESHRATE;
      d.width = m.width;
      d.height = m.height;
      d.pitch = int32_t(m.width * (m.bpp / 8));
      d.pixelFormat = PixelFormat{sizeof(PixelFormat), DDPF_RGB, 0, m.bpp, 0, 0, 0, 0};
      if (callback(&d, context) == DDENUMRET_CANCEL) break;
    }
    return DD_OK;
  }
  HRESULT SetDisplayMode(uint32_t width, uint32_t height, uint32_t bpp, uint32_t refresh,
                         uint32_t flags) override {
    HRESULT hr = Call("IDirectDraw2::SetDisplayMode", std::to_string(width) + "x" + std::to_string(height) +
                                                          "x" + std::to_string(bpp) + " refresh=" +
                                                          std::to_string(refresh) + " flags=" + Hex(flags));
    if (hr != DD_OK) return hr;
    // The level is checked before the mode, so a bad mode without the exclusive level gives
    // DDERR_NOEXCLUSIVEMODE.
    if (!(g.cooperation & DDSCL_EXCLUSIVE)) return DDERR_NOEXCLUSIVEMODE;
    // Whole-byte depths of 8, 16, 24 and 32 pass, while 15 fails as 15 % 8 is 7. The size need not
    // be among the modes added with AddMode.
    if (width == 0 || height == 0 || bpp == 0 || bpp > 32 || bpp % 8 != 0) return DDERR_UNSUPPORTEDMODE;
    g.current = Mode{width, height, bpp};
    g.modeSet = true;
    return DD_OK;
  }
  HRESULT CreateSurface(const SurfaceDesc* desc, IDirectDrawSurface** surface, void*) override {
    return NewSurface("IDirectDraw2::CreateSurface", desc, surface);
  }
  HRESULT RestoreDisplayMode() override {
    HRESULT hr = Call("IDirectDraw2::RestoreDisplayMode");
    if (hr == DD_OK) {
      g.current = g.desktop;
      g.modeSet = false;
    }
    return hr;
  }
  uint32_t Release() override {
    Call("IDirectDraw2::Release");
    uint32_t left = --refs;
    if (left == 0) delete this;
    return left;
  }
};

class ScriptDraw final : public IDirectDraw, public Counted {
 public:
  HRESULT GetCaps(Caps* driver, Caps* emulation) override {
    HRESULT hr = Call("IDirectDraw::GetCaps", std::to_string(driver ? driver->size : 0) + " " +
                                                  std::to_string(emulation ? emulation->size : 0));
    if (hr != DD_OK) return hr;
    if ((driver && driver->size != sizeof(Caps)) || (emulation && emulation->size != sizeof(Caps)))
      return DDERR_INVALIDPARAMS;
    return DD_OK;
  }
  HRESULT SetCooperativeLevel(Window window, uint32_t flags) override {
    return Cooperate("IDirectDraw::SetCooperativeLevel", window, flags);
  }
  // Makes a new object with its own count, so each interface needs its own Release, in either
  // order.
  HRESULT QueryInterface(InterfaceId, void** object) override {
    HRESULT hr = Call("IDirectDraw::QueryInterface", "IDirectDraw2");
    if (hr != DD_OK) return hr;
    *object = static_cast<IDirectDraw2*>(new ScriptDraw2);
    return DD_OK;
  }
  HRESULT CreateSurface(const SurfaceDesc* desc, IDirectDrawSurface** surface, void*) override {
    return NewSurface("IDirectDraw::CreateSurface", desc, surface);
  }
  HRESULT CreateClipper(uint32_t, IDirectDrawClipper** clipper, void*) override {
    HRESULT hr = Call("IDirectDraw::CreateClipper");
    if (hr != DD_OK) return hr;
    *clipper = new ScriptClipper;
    return DD_OK;
  }
  uint32_t Release() override {
    Call("IDirectDraw::Release");
    uint32_t left = --refs;
    if (left == 0) delete this;
    return left;
  }
};

}  // namespace

HRESULT DirectDrawCreate(void*, IDirectDraw** object, void*) {
  HRESULT hr = Call("DirectDrawCreate");
  if (hr != DD_OK) return hr;
  *object = new ScriptDraw;
  return DD_OK;
}

namespace script {

// Objects still alive will lower the count when they are destroyed, so starting again from zero
// would let it go negative.
void Reset() {
  const int live = g.live;
  g = Display{};
  g.live = live;  // objects a test left behind still count
}
void AddMode(int width, int height, int bpp) {
  g.modes.push_back(Mode{uint32_t(width), uint32_t(height), uint32_t(bpp)});
}
// The name must match the logged one without its arguments. Scripting the same call again replaces
// the entry and its countdown.
void FailCall(const std::string& call, HRESULT code, int succeedFirst) {
  g.failures[call] = Failure{code, succeedFirst};
}
void SetLost(bool lost) { g.lost = lost; }
void SetNoVideoMemory(bool none) { g.noVideoMemory = none; }
void SetStillDrawing(int flips) { g.stillDrawing = flips; }
void SetWindowSize(int width, int height) {
  g.windowWidth = uint32_t(width);
  g.windowHeight = uint32_t(height);
}
void SetPitchPadding(int bytes) { g.pitchPadding = bytes; }
void SetLogging(bool on) { g.logging = on; }
// This is the log itself, not a copy: it grows with later calls and is emptied by Reset.
const std::vector<std::string>& Log() { return g.log; }
int LiveObjects() { return g.live; }
// Zero until the first successful Flip, or Blt to a window surface, and again once the visible
// surface is destroyed.
int ScreenWidth() { return g.visible ? int(g.visible->width_) : 0; }
int ScreenHeight() { return g.visible ? int(g.visible->height_) : 0; }
uint32_t ScreenPixel(int x, int y) { return g.visible ? g.visible->Pixel(x, y) : 0; }
bool ScreenOutsideIsBlack(int left, int top, int width, int height) {
  for (int y = 0; y < ScreenHeight(); ++y)
    for (int x = 0; x < ScreenWidth(); ++x) {
      // Right and bottom edges are exclusive: left 8 and width 256 cover columns 8 to 263. With
      // nothing on screen the loops don't run and the answer is true.
      const bool inside = x >= left && x < left + width && y >= top && y < top + height;
      // All 32 bits are compared, so a pixel of 0xFF000000 doesn't count as black.
      if (!inside && ScreenPixel(x, y) != 0) return false;
    }
  return true;
}

}  // namespace script
}  // namespace ddraw
