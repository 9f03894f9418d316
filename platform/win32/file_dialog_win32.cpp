// The open-file dialog: GetOpenFileName with one filter.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <commdlg.h>

#include <cstring>
#include <string>

#include "platform/file_dialog.h"

namespace platform {

bool ShowOpenFileDialog(TlWindow owner, const char* filterName, const char* patterns,
                        const char* startFolder, char* path, size_t pathSize) {
  // "name\0pattern;pattern\0\0"; the empty items of the list are left out,
  // and the system matches the patterns ignoring case.
  std::string filter = filterName ? filterName : "";
  filter += '\0';
  std::string list = patterns ? patterns : "";
  bool first = true;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) {
      if (!first) filter += ';';
      filter.append(list, start, end - start);
      first = false;
    }
    start = end + 1;
  }
  if (first) filter += "*.*";
  filter.append(2, '\0');

  char file[MAX_PATH] = "";
  char title[512] = "";
  OPENFILENAMEA dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = static_cast<HWND>(owner);
  dialog.lpstrFilter = filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file;
  dialog.nMaxFile = sizeof file;
  dialog.lpstrFileTitle = title;
  dialog.nMaxFileTitle = sizeof title;
  dialog.lpstrInitialDir = startFolder && *startFolder ? startFolder : nullptr;
  // OFN_NOCHANGEDIR: the current folder is the program folder, where the
  // libraries are looked for; it must not follow the user to a music folder.
  dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_LONGNAMES | OFN_HIDEREADONLY |
                 OFN_NOCHANGEDIR | OFN_EXPLORER;
  if (!GetOpenFileNameA(&dialog)) return false;
  const size_t length = std::strlen(file);
  if (length >= pathSize) return false;
  std::memcpy(path, file, length + 1);
  return true;
}

}  // namespace platform
