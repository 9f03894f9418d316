// dialog-probe: what a dialog of another program shows, for the GUI tests
// under Wine, where the controls are no X windows of their own that xdotool
// could find. It only looks; the tests click with the real mouse.
//
//   dialog-probe controls CAPTION   one line per control:
//       id class enabled checked left top right bottom text
//     the edges on the screen, after a first line
//       dialog left top right bottom clientLeft clientTop clientRight clientBottom
//   dialog-probe rows CAPTION ID    the list's rows (left top right bottom
//                                   text), then "selected N"
//   dialog-probe menu               the open popup menu's place on the screen
//
// Exits 1 when there is no such window or control.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr char kDialogClass[] = "#32770";
constexpr char kMenuClass[] = "#32768";

// Asked of the control itself (GetWindowText would give another process
// only the text the window was made with), in the wide form, which the
// system copies between processes as it is.
std::string TextOf(HWND window) {
  wchar_t wide[1024] = {};
  SendMessageW(window, WM_GETTEXT, sizeof wide / sizeof *wide, reinterpret_cast<LPARAM>(wide));
  char text[2048] = {};
  WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof text, nullptr, nullptr);
  std::string shown;
  for (const char* c = text; *c; ++c) {
    if (*c == '\r') shown += "\\r";
    else if (*c == '\n') shown += "\\n";
    else if (*c == '\t') shown += "\\t";
    else shown += *c;
  }
  return shown;
}

BOOL CALLBACK PrintControl(HWND control, LPARAM dialog) {
  if (GetParent(control) != reinterpret_cast<HWND>(dialog)) return TRUE;
  char cls[64] = {};
  GetClassNameA(control, cls, sizeof cls);
  RECT r;
  GetWindowRect(control, &r);
  const LRESULT check = lstrcmpiA(cls, "Button") == 0 ? SendMessageA(control, BM_GETCHECK, 0, 0) : 0;
  std::printf("%d %s %d %d %ld %ld %ld %ld %s\n", static_cast<int>(static_cast<short>(GetDlgCtrlID(control))), cls,
              IsWindowEnabled(control) ? 1 : 0, check == BST_CHECKED ? 1 : 0, r.left, r.top, r.right,
              r.bottom, TextOf(control).c_str());
  return TRUE;
}

int Controls(HWND dialog) {
  RECT w, c;
  GetWindowRect(dialog, &w);
  GetClientRect(dialog, &c);
  MapWindowPoints(dialog, nullptr, reinterpret_cast<POINT*>(&c), 2);
  std::printf("dialog %ld %ld %ld %ld %ld %ld %ld %ld\n", w.left, w.top, w.right, w.bottom, c.left, c.top,
              c.right, c.bottom);
  EnumChildWindows(dialog, PrintControl, reinterpret_cast<LPARAM>(dialog));
  return 0;
}

int Rows(HWND dialog, int id) {
  HWND list = GetDlgItem(dialog, id);
  if (!list) return 1;
  const LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
  const LRESULT top = SendMessageA(list, LB_GETTOPINDEX, 0, 0);
  const LRESULT height = SendMessageA(list, LB_GETITEMHEIGHT, 0, 0);
  RECT inside;
  GetClientRect(list, &inside);
  MapWindowPoints(list, nullptr, reinterpret_cast<POINT*>(&inside), 2);
  for (LRESULT i = 0; i < count; ++i) {
    wchar_t wide[512] = {};
    char row[1024] = {};
    if (SendMessageW(list, LB_GETTEXTLEN, i, 0) < static_cast<LRESULT>(sizeof wide / sizeof *wide))
      SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(wide));
    WideCharToMultiByte(CP_ACP, 0, wide, -1, row, sizeof row, nullptr, nullptr);
    const long rowTop = inside.top + static_cast<long>((i - top) * height);
    std::printf("%ld %ld %ld %ld %s\n", inside.left, rowTop, inside.right, rowTop + static_cast<long>(height), row);
  }
  std::printf("selected %d\n", static_cast<int>(SendMessageA(list, LB_GETCURSEL, 0, 0)));
  return 0;
}

int Menu() {
  HWND menu = FindWindowA(kMenuClass, nullptr);
  if (!menu || !IsWindowVisible(menu)) return 1;
  RECT r;
  GetWindowRect(menu, &r);
  std::printf("menu %ld %ld %ld %ld\n", r.left, r.top, r.right, r.bottom);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "menu") == 0) return Menu();
  if (argc < 3) {
    std::fprintf(stderr, "usage: dialog-probe (controls CAPTION | rows CAPTION ID | menu)\n");
    return 2;
  }
  HWND dialog = FindWindowA(kDialogClass, argv[2]);
  if (!dialog || !IsWindowVisible(dialog)) return 1;
  if (std::strcmp(argv[1], "controls") == 0) return Controls(dialog);
  if (std::strcmp(argv[1], "rows") == 0 && argc == 4) return Rows(dialog, std::atoi(argv[3]));
  return 2;
}
