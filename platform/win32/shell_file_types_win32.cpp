// File types of the current user: a ProgID and the extensions that name it
// under HKEY_CURRENT_USER\Software\Classes, which needs no administrator
// and leaves other users' choices alone.
#include "platform/shell_file_types.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shlobj.h>

namespace platform {
namespace {

constexpr char kClasses[] = "Software\\Classes\\";

std::string SystemErrorText(LONG code) {
  char text[256] = {};
  if (!FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                      static_cast<DWORD>(code), 0, text, sizeof text, nullptr))
    return "error " + std::to_string(code);
  std::string message = text;
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
    message.pop_back();
  return message;
}

// Sets a string value (the key's default when name is null), making the key.
bool SetString(const std::string& subkey, const char* name, const std::string& value,
               std::string* error) {
  const std::string path = kClasses + subkey;
  HKEY key = nullptr;
  LONG status = RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                KEY_SET_VALUE, nullptr, &key, nullptr);
  if (status == ERROR_SUCCESS) {
    status = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
  }
  if (status == ERROR_SUCCESS) return true;
  if (error) *error = "HKEY_CURRENT_USER\\" + path + ": " + SystemErrorText(status);
  return false;
}

}  // namespace

bool RegisterShellFileTypes(const ShellFileTypes& types, std::string* where, std::string* error) {
  if (where) *where = std::string("HKEY_CURRENT_USER\\") + kClasses;
  if (types.progId.empty() || types.program.empty()) {
    if (error) *error = "the program's own path is not known";
    return false;
  }
  const std::string& id = types.progId;
  // The program reads the whole text after its own name as one path, quotes
  // and all: the file's path goes in bare, the program's in quotes for the
  // spaces in its folder.
  const std::string command = "\"" + types.program + "\" %1";
  const std::string icon = types.program + ",-" + std::to_string(types.iconResource);
  bool ok = SetString(id, nullptr, types.description, error) &&
            SetString(id + "\\DefaultIcon", nullptr, icon, error) &&
            SetString(id + "\\shell\\open\\command", nullptr, command, error);
  for (size_t i = 0; ok && i < types.extensions.size(); ++i) {
    const std::string& extension = types.extensions[i];
    ok = SetString(extension, nullptr, id, error) &&
         SetString(extension + "\\OpenWithProgids", id.c_str(), "", error);
  }
  // Explorer reads the classes again, and shows the icons, once told.
  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
  return ok;
}

}  // namespace platform
