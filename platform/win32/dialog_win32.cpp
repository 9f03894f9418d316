// Modal dialogs from the dialog templates of the module that runs them.
// This file is linked statically into the program and into each driver, so
// the module that holds its code is the module whose resources name the
// dialog. The procedure hears of button clicks and list rows as commands of
// the control ids.
#include "platform/dialog.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/win32/win32_internal.h"

namespace platform {
namespace {

bool HasClass(HWND control, const char* name) {
  char found[32];
  return control && GetClassNameA(control, found, sizeof found) > 0 && lstrcmpiA(found, name) == 0;
}

class Win32Dialog : public Dialog {
 public:
  Win32Dialog(const DialogResource& resource, DialogProcedure& procedure)
      : resource_(resource), procedure_(procedure) {}

  TlWindow Handle() override { return hwnd_; }

  void Check(int id, bool checked) override {
    if (HasClass(GetDlgItem(hwnd_, id), "Button"))
      CheckDlgButton(hwnd_, id, checked ? BST_CHECKED : BST_UNCHECKED);
  }

  bool IsChecked(int id) override { return IsDlgButtonChecked(hwnd_, id) == BST_CHECKED; }

  void Enable(int id, bool enabled) override {
    if (HWND control = GetDlgItem(hwnd_, id)) EnableWindow(control, enabled);
  }

  void SetText(int id, const char* text) override {
    if (id == resource_.dialogId)
      SetWindowTextA(hwnd_, text);
    else
      SetDlgItemTextA(hwnd_, id, text);
  }

  // File names come as the system's ANSI bytes, which the list shows as
  // they are.
  void ListAdd(int id, const char* text) override {
    if (HWND list = ListBox(id)) SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  }

  void ListSelect(int id, int row) override {
    // -1 clears the selection; no notification either way.
    if (HWND list = ListBox(id)) SendMessageA(list, LB_SETCURSEL, row >= 0 ? row : -1, 0);
  }

  int ListSelection(int id) override {
    HWND list = ListBox(id);
    if (!list) return -1;
    const LRESULT row = SendMessageA(list, LB_GETCURSEL, 0, 0);
    return row == LB_ERR ? -1 : static_cast<int>(row);
  }

  void End(int result) override {
    ended_ = true;
    result_ = result;
  }

  static INT_PTR CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
      auto* self = reinterpret_cast<Win32Dialog*>(lParam);
      SetWindowLongPtrA(hwnd, DWLP_USER, lParam);
      self->hwnd_ = hwnd;
      if (self->resource_.centreOnOwner)
        self->CentreOnOwner();
      else if (GetWindowLongA(hwnd, GWL_STYLE) & DS_CENTERMOUSE)
        self->CentreAtCursor();
      self->procedure_.Init(*self);
      self->EndIfAsked();
      return TRUE;  // the first control with a tab stop takes the focus
    }
    auto* self = reinterpret_cast<Win32Dialog*>(GetWindowLongPtrA(hwnd, DWLP_USER));
    if (!self) return FALSE;
    switch (message) {
      case WM_COMMAND: self->OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam)); return TRUE;
      case WM_CLOSE: EndDialog(hwnd, DIALOG_CLOSED); return TRUE;
      default: return FALSE;
    }
  }

 private:
  HWND ListBox(int id) {
    HWND control = GetDlgItem(hwnd_, id);
    return HasClass(control, "ListBox") ? control : nullptr;
  }

  void OnCommand(int id, int code, HWND control) {
    // Esc and the system menu's Close arrive as IDCANCEL (no control has
    // that id): the dialog is closed, as its window would be.
    if (id == IDCANCEL && !control) {
      EndDialog(hwnd_, DIALOG_CLOSED);
      return;
    }
    if (!control || GetDlgItem(hwnd_, id) != control) return;  // no control of ours
    const bool command =
        (code == BN_CLICKED && HasClass(control, "Button")) ||
        ((code == LBN_SELCHANGE || code == LBN_DBLCLK) && HasClass(control, "ListBox"));
    if (!command) return;
    procedure_.Command(*this, id);
    EndIfAsked();
  }

  // The procedure may still work on the controls after asking for the end;
  // the dialog ends once it has returned.
  void EndIfAsked() {
    if (ended_) EndDialog(hwnd_, result_);
  }

  // Over the middle of the owner, kept inside the owner's screen.
  void CentreOnOwner() {
    RECT over;
    HWND owner = GetWindow(hwnd_, GW_OWNER);
    const RECT work = WorkArea(MonitorFromWindow(owner ? owner : hwnd_, MONITOR_DEFAULTTONEAREST));
    if (!owner || !IsWindowVisible(owner) || IsIconic(owner) || !GetWindowRect(owner, &over))
      over = work;
    CentreOn({(over.left + over.right) / 2, (over.top + over.bottom) / 2}, work);
  }

  // Windows centres a dialog of this style at the mouse itself; Wine puts
  // its corner there. Centred again here, which changes nothing on Windows.
  void CentreAtCursor() {
    POINT at;
    if (!GetCursorPos(&at)) return;
    CentreOn(at, WorkArea(MonitorFromPoint(at, MONITOR_DEFAULTTONEAREST)));
  }

  static RECT WorkArea(HMONITOR monitor) {
    MONITORINFO info = {};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoA(monitor, &info)) SystemParametersInfoA(SPI_GETWORKAREA, 0, &info.rcWork, 0);
    return info.rcWork;
  }

  void CentreOn(POINT middle, const RECT& work) {
    RECT self;
    GetWindowRect(hwnd_, &self);
    const LONG width = self.right - self.left, height = self.bottom - self.top;
    LONG x = middle.x - width / 2;
    LONG y = middle.y - height / 2;
    if (x + width > work.right) x = work.right - width;
    if (y + height > work.bottom) y = work.bottom - height;
    if (x < work.left) x = work.left;
    if (y < work.top) y = work.top;
    SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  const DialogResource& resource_;
  DialogProcedure& procedure_;
  HWND hwnd_ = nullptr;
  bool ended_ = false;
  int result_ = 0;
};

}  // namespace

int RunDialog(TlWindow owner, const DialogResource& resource, DialogProcedure& procedure) {
  HWND parent = static_cast<HWND>(owner);
  if (parent && !IsWindow(parent)) parent = nullptr;
  Win32Dialog dialog(resource, procedure);
  const INT_PTR result =
      DialogBoxParamA(win32::OwnModule(), MAKEINTRESOURCEA(resource.dialogId), parent,
                      &Win32Dialog::Procedure, reinterpret_cast<LPARAM>(&dialog));
  // -1: no such template, or its window could not be made.
  return result == -1 ? DIALOG_FAILED : static_cast<int>(result);
}

}  // namespace platform
