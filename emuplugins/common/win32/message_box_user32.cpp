// The message box on Windows: the platform's own, owned by the host's window
// when one is given.
#include <windows.h>

#include "emuplugins/common/message_box.h"

namespace emu {

void ShowMessage(EmuWindow owner, const char* text, const char* caption, MessageIcon icon) {
  const UINT kind = icon == MessageIcon::Error ? MB_ICONERROR
                    : icon == MessageIcon::Information ? MB_ICONINFORMATION : 0;
  MessageBoxA(reinterpret_cast<HWND>(owner), text, caption, MB_OK | kind);
}

}  // namespace emu
