// The main window on Win32: a popup window of the class the program names,
// its messages turned into WindowEvents calls, and the program's pixels
// shown through DirectDraw (a primary surface clipped to the window and an
// off-screen surface in the screen's format), or through GDI when no
// DirectDraw device can be made.
#include "platform/window.h"

#include "platform/win32/win32_internal.h"

#include <ddraw.h>
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace platform {
namespace {

constexpr int kIconResource = 111;
// Marks the WM_COMMAND messages that PostCommand posts: the notification
// code in the high word of wParam, which menus (0), accelerators (1) and
// the program's own controls never give.
constexpr WORD kPostedCommandCode = 0x7C1D;
constexpr size_t kDropPathBytes = 1000;

struct DirectDrawPresenter {
  IDirectDraw* device = nullptr;
  IDirectDrawSurface* primary = nullptr;
  IDirectDrawClipper* clipper = nullptr;
  IDirectDrawSurface* back = nullptr;  // the off-screen copy of the pixels
  int backWidth = 0, backHeight = 0;
  // The off-screen surface holds the whole last picture, so a present of a
  // few changed rectangles may copy and blit only those.
  bool backCurrent = false;
  bool failed = false;  // no device: GDI draws
};

struct MainWindowState {
  HWND hwnd = nullptr;
  WindowEvents* events = nullptr;
  const uint32_t* pixels = nullptr;
  int width = 0, height = 0;
  DirectDrawPresenter dd;
  // Texts of the commands posted and not yet delivered; a WM_COMMAND that
  // claims to be posted is believed only with a pointer from this list.
  std::vector<std::string*> posted;
};

MainWindowState g_main;
bool g_classRegistered = false;

bool IsMain(TlWindow window) { return window && static_cast<HWND>(window) == g_main.hwnd; }

template <typename T>
void Release(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

void ReleaseDirectDraw() {
  DirectDrawPresenter& dd = g_main.dd;
  Release(dd.clipper);
  Release(dd.back);
  Release(dd.primary);
  Release(dd.device);
  dd = DirectDrawPresenter{};
}

// The device in the normal (shared) level, the screen as primary surface
// with a clipper bound to the window.
bool CreateDirectDraw(HWND hwnd) {
  DirectDrawPresenter& dd = g_main.dd;
  // Looked up, not linked: without the library the program still runs, on GDI.
  using CreateFn = HRESULT(WINAPI*)(GUID*, IDirectDraw**, IUnknown*);
  static HMODULE library = LoadLibraryA("ddraw.dll");
  const auto create =
      library ? reinterpret_cast<CreateFn>(
                    reinterpret_cast<void*>(GetProcAddress(library, "DirectDrawCreate"))) : nullptr;
  if (!create || create(nullptr, &dd.device, nullptr) != DD_OK) return false;
  if (dd.device->SetCooperativeLevel(hwnd, DDSCL_NORMAL) != DD_OK) return false;
  DDSURFACEDESC desc = {};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DDSD_CAPS;
  desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  if (dd.device->CreateSurface(&desc, &dd.primary, nullptr) != DD_OK) return false;
  if (dd.device->CreateClipper(0, &dd.clipper, nullptr) != DD_OK) return false;
  if (dd.clipper->SetHWnd(0, hwnd) != DD_OK) return false;
  return dd.primary->SetClipper(dd.clipper) == DD_OK;
}

// The off-screen surface for a width x height picture, in the screen's format.
bool EnsureBackSurface(int width, int height) {
  DirectDrawPresenter& dd = g_main.dd;
  if (dd.back && dd.backWidth == width && dd.backHeight == height) return true;
  Release(dd.back);
  dd.backCurrent = false;
  DDSURFACEDESC desc = {};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
  desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
  desc.dwWidth = DWORD(width);
  desc.dwHeight = DWORD(height);
  if (dd.device->CreateSurface(&desc, &dd.back, nullptr) != DD_OK) return false;
  dd.backWidth = width;
  dd.backHeight = height;
  return true;
}

// Where a channel of 8 bits goes in a pixel of the given mask.
struct Channel {
  int shift;  // positive: left
  uint32_t mask;
};

Channel ChannelOf(uint32_t mask) {
  if (!mask) return {0, 0};
  int top = 31;
  while (!(mask & (1u << top))) --top;
  return {top - 7, mask};
}

uint32_t Place(uint32_t value8, Channel c) {
  const uint32_t v = c.shift >= 0 ? value8 << c.shift : value8 >> -c.shift;
  return v & c.mask;
}

// Copies the part r of the pixels into the locked surface, converted to its
// format.
bool CopyIntoBack(const uint32_t* pixels, int width, const RECT& r) {
  IDirectDrawSurface* back = g_main.dd.back;
  DDSURFACEDESC desc = {};
  desc.dwSize = sizeof desc;
  HRESULT hr = back->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr);
  if (hr == DDERR_SURFACELOST && back->Restore() == DD_OK)
    hr = back->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr);
  if (hr != DD_OK) return false;
  const DDPIXELFORMAT& f = desc.ddpfPixelFormat;
  const int bits = (f.dwFlags & DDPF_RGB) ? int(f.dwRGBBitCount) : 0;
  auto* out = static_cast<unsigned char*>(desc.lpSurface);
  bool done = true;
  if (bits == 32 && f.dwRBitMask == 0xFF0000 && f.dwGBitMask == 0xFF00 && f.dwBBitMask == 0xFF) {
    for (LONG y = r.top; y < r.bottom; ++y)
      std::memcpy(out + y * desc.lPitch + r.left * 4, pixels + size_t(y) * width + r.left,
                  size_t(r.right - r.left) * 4);
  } else if (bits == 16 || bits == 24 || bits == 32) {
    const Channel red = ChannelOf(f.dwRBitMask), green = ChannelOf(f.dwGBitMask),
                  blue = ChannelOf(f.dwBBitMask);
    const int bytes = bits / 8;
    for (LONG y = r.top; y < r.bottom; ++y) {
      unsigned char* row = out + y * desc.lPitch;
      const uint32_t* in = pixels + size_t(y) * width;
      for (LONG x = r.left; x < r.right; ++x) {
        const uint32_t p = in[x];
        const uint32_t v = Place((p >> 16) & 0xFF, red) | Place((p >> 8) & 0xFF, green) | Place(p & 0xFF, blue);
        std::memcpy(row + x * bytes, &v, size_t(bytes));  // little-endian: the low bytes
      }
    }
  } else {
    done = false;  // a palette screen: GDI maps the colours
  }
  back->Unlock(nullptr);
  return done;
}

// The part r of the off-screen surface to the same place of the window's
// client area on the screen.
bool BlitToWindow(HWND hwnd, const RECT& r) {
  DirectDrawPresenter& dd = g_main.dd;
  POINT origin = {0, 0};
  ClientToScreen(hwnd, &origin);
  RECT dest = {origin.x + r.left, origin.y + r.top, origin.x + r.right, origin.y + r.bottom};
  RECT source = r;
  HRESULT hr = dd.primary->Blt(&dest, dd.back, &source, DDBLT_WAIT, nullptr);
  if (hr == DDERR_SURFACELOST) {
    dd.primary->Restore();
    dd.back->Restore();
    dd.backCurrent = false;  // the lost surface's pixels are gone
    return false;
  }
  return hr == DD_OK;
}

void PresentWithGdi(HWND hwnd, HDC given) {
  HDC dc = given ? given : GetDC(hwnd);
  if (!dc) return;
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = g_main.width;
  info.bmiHeader.biHeight = -g_main.height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  SetDIBitsToDevice(dc, 0, 0, DWORD(g_main.width), DWORD(g_main.height), 0, 0, 0,
                    UINT(g_main.height), g_main.pixels, &info, DIB_RGB_COLORS);
  if (!given) ReleaseDC(hwnd, dc);
}

// Shows the pixels last handed over, all of them or (count > 0) only the
// rectangles given, which lie inside the picture; dc is the paint
// request's, if any. GDI, the rare fallback, always draws the whole picture.
void Present(HWND hwnd, HDC dc, const RECT* changed = nullptr, int count = 0) {
  DirectDrawPresenter& dd = g_main.dd;
  if (!g_main.pixels || g_main.width <= 0 || g_main.height <= 0 || IsIconic(hwnd)) {
    dd.backCurrent = false;  // pictures go unshown meanwhile
    return;
  }
  if (!dd.device && !dd.failed && !CreateDirectDraw(hwnd)) {
    ReleaseDirectDraw();
    g_main.dd.failed = true;
  }
  if (!dd.failed && EnsureBackSurface(g_main.width, g_main.height)) {
    const RECT whole = {0, 0, g_main.width, g_main.height};
    if (!dd.backCurrent || count <= 0) {
      changed = &whole;
      count = 1;
    }
    bool shown = true;
    for (int i = 0; i < count && shown; ++i)
      shown = CopyIntoBack(g_main.pixels, g_main.width, changed[i]) && BlitToWindow(hwnd, changed[i]);
    dd.backCurrent = shown;
    if (shown) return;
  }
  PresentWithGdi(hwnd, dc);
}

unsigned HeldModifiers() {
  unsigned m = 0;
  if (GetKeyState(VK_SHIFT) < 0) m |= KEY_SHIFT;
  if (GetKeyState(VK_CONTROL) < 0) m |= KEY_CONTROL;
  if (GetKeyState(VK_MENU) < 0) m |= KEY_ALT;
  return m;
}

POINT ScreenPoint(HWND hwnd, int x, int y) {
  POINT p = {x, y};
  ClientToScreen(hwnd, &p);
  return p;
}

void OnDropFiles(HDROP drop) {
  char path[kDropPathBytes];
  // A longer path would arrive cut, naming some other file: it is dropped.
  const UINT length = DragQueryFileA(drop, 0, nullptr, 0);
  const bool fits = length > 0 && length < sizeof path && DragQueryFileA(drop, 0, path, sizeof path) == length;
  DragFinish(drop);
  if (fits && g_main.events) g_main.events->FileDropped(path);
}

// The text of a posted command, or null when lParam is none of ours.
std::string* TakePosted(LPARAM lParam) {
  auto* text = reinterpret_cast<std::string*>(lParam);
  auto it = std::find(g_main.posted.begin(), g_main.posted.end(), text);
  if (it == g_main.posted.end()) return nullptr;
  g_main.posted.erase(it);
  return text;
}

void OnDestroy() {
  ReleaseDirectDraw();
  for (std::string* text : g_main.posted) delete text;
  WindowEvents* events = g_main.events;
  g_main = MainWindowState{};
  if (events) events->Destroyed();
}

LRESULT CALLBACK MainWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowEvents* events = hwnd == g_main.hwnd ? g_main.events : nullptr;
  if (!events) return DefWindowProcA(hwnd, message, wParam, lParam);
  const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
  switch (message) {
    case WM_LBUTTONDOWN: {
      const POINT s = ScreenPoint(hwnd, x, y);
      events->LeftButtonDown(x, y, s.x, s.y);
      return 0;
    }
    case WM_MOUSEMOVE: {
      const POINT s = ScreenPoint(hwnd, x, y);
      events->MouseMove(x, y, s.x, s.y);
      return 0;
    }
    case WM_LBUTTONUP: events->LeftButtonUp(x, y); return 0;
    case WM_RBUTTONDOWN: events->RightButtonDown(x, y); return 0;
    case WM_RBUTTONUP: events->RightButtonUp(x, y); return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      if (events->Key(int(wParam), HeldModifiers())) return 0;
      break;
    case WM_DROPFILES: OnDropFiles(reinterpret_cast<HDROP>(wParam)); return 0;
    case WM_TIMER: events->Timer(int(wParam)); return 0;
    case WM_ACTIVATE: {
      // The default sets the keyboard focus to the window.
      DefWindowProcA(hwnd, message, wParam, lParam);
      const bool active = LOWORD(wParam) != WA_INACTIVE;
      events->Activated(active);
      if (active && IsIconic(hwnd)) ShowWindow(hwnd, SW_RESTORE);
      return 0;
    }
    case WM_COMMAND:
      if (HIWORD(wParam) == kPostedCommandCode) {
        std::string* text = TakePosted(lParam);
        if (!text) return 0;
        events->Command(LOWORD(wParam), text->c_str());
        delete text;
        return 0;
      }
      events->Command(LOWORD(wParam), nullptr);
      return 0;
    case WM_COPYDATA:
      return win32::ReceiveHandOff(reinterpret_cast<HWND>(wParam),
                                   reinterpret_cast<const COPYDATASTRUCT*>(lParam))
                 ? TRUE
                 : FALSE;
    case WM_APPCOMMAND:
      if (win32::ReceiveAppCommand(GET_APPCOMMAND_LPARAM(lParam))) return TRUE;
      break;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      Present(hwnd, dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_DISPLAYCHANGE:
      // A new screen format: surfaces in the old one are of no use.
      ReleaseDirectDraw();
      break;
    case WM_QUERYENDSESSION: return TRUE;
    case WM_ENDSESSION:
      if (wParam) win32::SessionEnding();
      return 0;
    case WM_CLOSE: events->Close(); return 0;
    case WM_DESTROY: OnDestroy(); return 0;
    default: break;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

HICON LoadProgramIcon(HINSTANCE instance, int metricX, int metricY) {
  return static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(kIconResource), IMAGE_ICON,
                                       GetSystemMetrics(metricX), GetSystemMetrics(metricY),
                                       LR_DEFAULTCOLOR));
}

bool RegisterMainClass(const char* className) {
  if (g_classRegistered) return true;
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = MainWindowProc;
  wc.hInstance = instance;
  wc.hIcon = LoadProgramIcon(instance, SM_CXICON, SM_CYICON);
  wc.hIconSm = LoadProgramIcon(instance, SM_CXSMICON, SM_CYSMICON);
  wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // the arrow
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = className;
  g_classRegistered = RegisterClassExA(&wc) != 0;
  return g_classRegistered;
}

constexpr DWORD kStyle = WS_POPUP | WS_SYSMENU;

// The window size that gives the client size asked for.
SIZE OuterSize(int clientWidth, int clientHeight, DWORD exStyle) {
  RECT r = {0, 0, clientWidth, clientHeight};
  AdjustWindowRectEx(&r, kStyle, FALSE, exStyle);
  return {r.right - r.left, r.bottom - r.top};
}

}  // namespace

namespace win32 {
HWND MainWindowHandle() { return g_main.hwnd; }
}  // namespace win32

// The class's icon (resource 111) already marks every window of the program.
void SetDefaultWindowIcons(const std::vector<std::string>&) {}

TlWindow CreateMainWindow(const WindowOptions& o, WindowEvents* events) {
  if (g_main.hwnd || !RegisterMainClass(o.className)) return nullptr;
  const DWORD exStyle = WS_EX_ACCEPTFILES | (o.topmost ? WS_EX_TOPMOST : 0);
  const SIZE size = OuterSize(o.clientWidth, o.clientHeight, exStyle);
  HWND hwnd = CreateWindowExA(exStyle, o.className, o.title, kStyle, o.x, o.y, size.cx, size.cy,
                              nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  if (!hwnd) return nullptr;
  g_main.hwnd = hwnd;
  g_main.events = events;
  SetWindowPos(hwnd, o.topmost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  ShowWindow(hwnd, SW_SHOW);
  UpdateWindow(hwnd);
  return hwnd;
}

void DestroyWindow(TlWindow window) {
  if (IsMain(window)) ::DestroyWindow(g_main.hwnd);
}

void MoveWindow(TlWindow window, int x, int y) {
  if (IsMain(window))
    SetWindowPos(g_main.hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool GetWindowPosition(TlWindow window, int* x, int* y) {
  RECT r;
  if (!IsMain(window) || !GetWindowRect(g_main.hwnd, &r)) return false;
  *x = r.left;
  *y = r.top;
  return true;
}

void SetClientSize(TlWindow window, int width, int height) {
  if (!IsMain(window)) return;
  const SIZE size = OuterSize(width, height, DWORD(GetWindowLongA(g_main.hwnd, GWL_EXSTYLE)));
  SetWindowPos(g_main.hwnd, nullptr, 0, 0, size.cx, size.cy,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void MinimiseWindow(TlWindow window) {
  if (IsMain(window)) ShowWindow(g_main.hwnd, SW_MINIMIZE);
}

void RaiseWindow(TlWindow window) {
  if (!IsMain(window)) return;
  if (IsIconic(g_main.hwnd)) ShowWindow(g_main.hwnd, SW_RESTORE);
  SetForegroundWindow(g_main.hwnd);
}

void SetTopmost(TlWindow window, bool topmost) {
  if (IsMain(window))
    SetWindowPos(g_main.hwnd, topmost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void CaptureMouse(TlWindow window) {
  if (IsMain(window)) SetCapture(g_main.hwnd);
}

void ReleaseMouseCapture(TlWindow window) {
  if (IsMain(window) && GetCapture() == g_main.hwnd) ReleaseCapture();
}

void PresentPixels(TlWindow window, const uint32_t* pixels, int width, int height) {
  if (!IsMain(window)) return;
  const bool blank = !pixels || width <= 0 || height <= 0;
  g_main.pixels = blank ? nullptr : pixels;
  g_main.width = blank ? 0 : width;
  g_main.height = blank ? 0 : height;
  if (blank) {
    InvalidateRect(g_main.hwnd, nullptr, TRUE);  // the class background shows
    return;
  }
  Present(g_main.hwnd, nullptr);
}

void PresentPixelRects(TlWindow window, const uint32_t* pixels, int width, int height,
                       const PixelRect* changed, int count) {
  if (!IsMain(window)) return;
  if (!pixels || pixels != g_main.pixels || width != g_main.width || height != g_main.height) {
    PresentPixels(window, pixels, width, height);
    return;
  }
  RECT rects[16];
  int n = 0;
  for (int i = 0; i < count; ++i) {
    PixelEdges e;
    if (!ClipPixelRect(changed[i], width, height, &e)) continue;
    if (n == int(std::size(rects))) {  // more than fit: the whole picture
      PresentPixels(window, pixels, width, height);
      return;
    }
    rects[n++] = {e.x0, e.y0, e.x1, e.y1};
  }
  if (n) Present(g_main.hwnd, nullptr, rects, n);
}

void SetTimer(TlWindow window, int id, int milliseconds) {
  if (IsMain(window)) ::SetTimer(g_main.hwnd, UINT_PTR(id), UINT(milliseconds), nullptr);
}

void KillTimer(TlWindow window, int id) {
  if (IsMain(window)) ::KillTimer(g_main.hwnd, UINT_PTR(id));
}

void PostCommand(TlWindow window, int command, const char* text) {
  if (!IsMain(window)) return;
  auto* copy = new std::string(text ? text : "");
  if (!PostMessageA(g_main.hwnd, WM_COMMAND, MAKEWPARAM(WORD(command), kPostedCommandCode),
                    reinterpret_cast<LPARAM>(copy))) {
    delete copy;
    return;
  }
  g_main.posted.push_back(copy);
}

}  // namespace platform
