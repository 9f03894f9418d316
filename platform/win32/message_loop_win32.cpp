// The window thread's message loop on Win32, with the main window's
// accelerator table, and the ways Windows asks a program to end: the
// console's control events and the end of the session.
#include "platform/message_loop.h"

#include "platform/win32/win32_internal.h"

#include <cstring>

namespace platform {
namespace {

constexpr int kAcceleratorTable = 116;
constexpr UINT kCloseRequest = WM_APP + 0x51;
constexpr UINT_PTR kRetryTimer = 1;
constexpr UINT kRetryMilliseconds = 20;
// A console that closes ends the process when its handler returns; the
// program gets this long to close the normal way first.
constexpr DWORD kConsoleCloseWaitMs = 10000;

bool g_displayOpen = false;
void (*g_close)() = nullptr;
void (*g_finish)() = nullptr;
HWND g_requests = nullptr;  // message-only window that receives the close requests
HACCEL g_accelerators = nullptr;
bool g_acceleratorsLoaded = false;

BOOL CALLBACK EndDialogWindow(HWND window, LPARAM) {
  char className[16];
  // Dialogs and message boxes alike are of the dialog class; ended as Cancel.
  if (GetClassNameA(window, className, sizeof className) && std::strcmp(className, "#32770") == 0)
    EndDialog(window, IDCANCEL);
  return TRUE;
}

// Ends the menu and every dialog and message box of the window thread. They
// leave their loops once this message has been handled.
void EndModalLoops() {
  EndMenu();
  EnumThreadWindows(GetCurrentThreadId(), EndDialogWindow, 0);
}

// The main loop takes the close requests itself, so one that reaches this
// procedure was dispatched by the loop of a dialog or menu: those end first,
// and the request comes again until the main loop sees it.
LRESULT CALLBACK RequestWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kCloseRequest || (message == WM_TIMER && wParam == kRetryTimer)) {
    EndModalLoops();
    ::SetTimer(window, kRetryTimer, kRetryMilliseconds, nullptr);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

bool IsCloseRequest(const MSG& msg) {
  return msg.hwnd && msg.hwnd == g_requests &&
         (msg.message == kCloseRequest || (msg.message == WM_TIMER && msg.wParam == kRetryTimer));
}

BOOL WINAPI OnConsoleControl(DWORD event) {
  if (!g_requests) return FALSE;
  PostMessageA(g_requests, kCloseRequest, 0, 0);
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
    Sleep(kConsoleCloseWaitMs);  // the program's exit ends this thread sooner
  return TRUE;
}

HWND CreateRequestWindow() {
  static const char kClass[] = "TunelarkCloseRequests";
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSA wc = {};
  wc.lpfnWndProc = RequestWindowProc;
  wc.hInstance = instance;
  wc.lpszClassName = kClass;
  RegisterClassA(&wc);
  return CreateWindowExA(0, kClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
}

}  // namespace

namespace win32 {

void SessionEnding() {
  // The process may be ended as soon as this message is answered, so the
  // program closes and finishes here; the loops of any dialog or menu on
  // the stack below are never returned to.
  EndModalLoops();
  if (g_close) g_close();
  if (g_finish) {
    g_finish();
    ExitProcess(0);
  }
}

}  // namespace win32

// Windows always has a desktop; what can fail is making a window on it (a
// service's hidden desktop, Wine without an X display).
static bool CanMakeWindow() {
  HWND probe = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
  if (probe) ::DestroyWindow(probe);
  return probe != nullptr;
}

bool OpenDisplay(int*, char***) {
  g_displayOpen = CanMakeWindow();
  return g_displayOpen;
}

// The program and every driver DLL link a copy of this file of their own: a
// driver, which opens no display, looks for itself once.
bool DisplayIsOpen() {
  if (g_displayOpen) return true;
  static const bool usable = CanMakeWindow();
  return usable;
}

void RunMessageLoop() {
  if (!g_acceleratorsLoaded) {
    g_accelerators = LoadAcceleratorsA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kAcceleratorTable));
    g_acceleratorsLoaded = true;
  }
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    if (IsCloseRequest(msg)) {
      ::KillTimer(g_requests, kRetryTimer);
      if (g_close) g_close();
      continue;
    }
    HWND main = win32::MainWindowHandle();
    if (main && g_accelerators && (msg.hwnd == main || IsChild(main, msg.hwnd)) &&
        TranslateAcceleratorA(main, g_accelerators, &msg))
      continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

void QuitMessageLoop() { PostQuitMessage(0); }

void CloseOnQuitSignals(void (*close)()) {
  g_close = close;
  if (!g_requests) g_requests = CreateRequestWindow();
  if (g_requests) SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

void FinishWhenSessionEnds(void (*finish)()) { g_finish = finish; }

}  // namespace platform
