// What the Windows backends tell each other: the main window's procedure
// receives the messages that belong to the single-instance hand-off, the
// media keys and the end of the session. Windows backends only.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace platform {
namespace win32 {

// The module whose code this is: the program, or a driver DLL, each of which
// links its own copy of the platform code and holds its own resources.
HMODULE OwnModule();

// The main window, null before it is made and after it is gone.
HWND MainWindowHandle();

// WM_COPYDATA at the main window: true when it was a hand-off that was taken.
bool ReceiveHandOff(HWND sender, const COPYDATASTRUCT* data);

// WM_APPCOMMAND at the main window: true when it was a media key the
// program has a use for.
bool ReceiveAppCommand(int command);

// WM_ENDSESSION at the main window: the session ends, and the process with
// it once the message is answered.
void SessionEnding();

}  // namespace win32
}  // namespace platform
