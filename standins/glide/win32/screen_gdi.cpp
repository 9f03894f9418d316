// The Glide stand-in's screen on Windows: a borderless window at the top
// left of the desktop, its picture area the whole window, painted with GDI
// from the front buffer at each swap and whenever Windows asks.
#include <windows.h>

#include "standins/glide/screen.h"

namespace glide_screen {
namespace {

constexpr char kClassName[] = "Glide2xScreen";

HWND window = nullptr;
const uint32_t* shown = nullptr;
int shownWidth = 0, shownHeight = 0;

void Paint(HDC dc) {
  if (!shown) return;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = shownWidth;
  info.bmiHeader.biHeight = -shownHeight;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  SetDIBitsToDevice(dc, 0, 0, DWORD(shownWidth), DWORD(shownHeight), 0, 0, 0, UINT(shownHeight), shown, &info,
                    DIB_RGB_COLORS);
}

LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(hwnd, &paint);
      Paint(dc);
      EndPaint(hwnd, &paint);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;  // the picture covers the whole window
    case WM_CLOSE:
      return 0;  // the board's screen goes with grSstWinClose, not with a click
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

HINSTANCE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&Procedure), &module);
  return module;
}

}  // namespace

bool Open(int width, int height) {
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = Procedure;
  windowClass.hInstance = ThisModule();
  windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
  windowClass.lpszClassName = kClassName;
  // A class left registered by an earlier load of this library is reused.
  if (!RegisterClassA(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
  window = CreateWindowExA(0, kClassName, "Glide 2.x", WS_POPUP, 0, 0, width, height, nullptr, nullptr,
                           windowClass.hInstance, nullptr);
  if (!window) return false;
  shown = nullptr;
  ShowWindow(window, SW_SHOWNOACTIVATE);
  UpdateWindow(window);
  return true;
}

void Show(const uint32_t* pixels, int width, int height) {
  if (!window) return;
  shown = pixels;
  shownWidth = width;
  shownHeight = height;
  if (HDC dc = GetDC(window)) {
    Paint(dc);
    ReleaseDC(window, dc);
  }
  ValidateRect(window, nullptr);
  // The window's own messages only: the host's stay for the host's loop.
  MSG message;
  while (PeekMessageA(&message, window, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
}

void Close() {
  if (!window) return;
  DestroyWindow(window);
  window = nullptr;
  shown = nullptr;
  UnregisterClassA(kClassName, ThisModule());
}

}  // namespace glide_screen
