// emuhost for Windows: a small stand-in for the console emulator. It loads
// one video and one controller plug-in by path, shows a moving test picture
// through the video plug-in in a window of its own, and prints the pad and
// mat masks whenever they change. A console program, so the masks reach
// stdout; Esc, closing the window or Ctrl+C end it.
//
//   emuhost [--frames N] [--ini FILE] VIDEO_PLUGIN INPUT_PLUGIN
#include "tools/emuhost/host.h"

#include <windows.h>

#include <cstdio>
#include <string>

using namespace emuhost;

namespace {

volatile LONG stopRequested = 0;

BOOL WINAPI OnConsoleEvent(DWORD) {
  InterlockedExchange(&stopRequested, 1);
  return TRUE;
}

std::string FullPath(const std::string& path) {
  char full[MAX_PATH * 2];
  const DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  return n > 0 && n < sizeof full ? std::string(full, n) : path;
}

// The libraries a plug-in imports (glideview's glide2x.dll) are looked for
// beside the plug-in, as on Linux.
void* Load(const std::string& path) {
  HMODULE library = LoadLibraryExA(FullPath(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!library) std::fprintf(stderr, "emuhost: cannot load %s (error %lu)\n", path.c_str(), GetLastError());
  return library;
}

void* Lookup(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:
      InterlockedExchange(&stopRequested, 1);
      return 0;  // the window goes once both plug-ins have shut down
    case WM_KEYDOWN:
      if (wParam == VK_ESCAPE) InterlockedExchange(&stopRequested, 1);
      return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// Between frames: the window's messages, and whether to go on.
bool ServeWindow() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) InterlockedExchange(&stopRequested, 1);
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return !stopRequested;
}

// A 640 x 480 client area, black where the video plug-in draws nothing, at
// the top left of the desktop.
HWND OpenWindow() {
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = Procedure;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
  windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  windowClass.lpszClassName = "emuhost";
  if (!RegisterClassA(&windowClass)) return nullptr;
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  RECT area{0, 0, kWindowWidth, kWindowHeight};
  AdjustWindowRect(&area, style, FALSE);
  HWND window = CreateWindowExA(0, "emuhost", "emuhost", style, 0, 0, area.right - area.left,
                                area.bottom - area.top, nullptr, nullptr, windowClass.hInstance, nullptr);
  if (!window) return nullptr;
  ShowWindow(window, SW_SHOW);
  UpdateWindow(window);
  return window;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) return 2;
  // The profile functions read a name without a folder as a file in the
  // Windows folder; the current folder is meant.
  options.ini = FullPath(options.ini);

  void* videoLibrary = Load(options.video);
  void* inputLibrary = Load(options.input);
  if (!videoLibrary || !inputLibrary) return 1;
  Video video;
  Input input;
  if (!FindExports(videoLibrary, inputLibrary, Lookup, &video, &input)) return 1;
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);

  HWND window = OpenWindow();
  if (!window) {
    std::fprintf(stderr, "emuhost: cannot open a window (error %lu)\n", GetLastError());
    return 1;
  }
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  std::fprintf(stderr, "emuhost: client area at %ld,%ld\n", origin.x, origin.y);

  const int status = RunPlugins(options, video, input, EmuWindow(window), ServeWindow);

  FreeLibrary(static_cast<HMODULE>(inputLibrary));
  FreeLibrary(static_cast<HMODULE>(videoLibrary));
  DestroyWindow(window);
  return status;
}
