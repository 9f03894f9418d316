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

struct Root {
  HKEY key;
  const char* name;
};
const Root kUser = {HKEY_CURRENT_USER, "HKEY_CURRENT_USER\\"};
const Root kMachine = {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE\\"};

// Sets a string value (the key's default when name is null), making the key.
bool SetString(const Root& root, const std::string& subkey, const char* name,
               const std::string& value, std::string* error) {
  const std::string path = kClasses + subkey;
  HKEY key = nullptr;
  LONG status = RegCreateKeyExA(root.key, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                KEY_SET_VALUE, nullptr, &key, nullptr);
  if (status == ERROR_SUCCESS) {
    status = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
  }
  if (status == ERROR_SUCCESS) return true;
  if (error) *error = root.name + path + ": " + SystemErrorText(status);
  return false;
}

bool Register(const Root& root, const ShellFileTypes& types, std::string* error) {
  const std::string& id = types.progId;
  // The program reads the whole text after its own name as one path, quotes
  // and all: the file's path goes in bare, the program's in quotes for the
  // spaces in its folder.
  const std::string command = "\"" + types.program + "\" %1";
  const std::string icon = types.program + ",-" + std::to_string(types.iconResource);
  bool ok = SetString(root, id, nullptr, types.description, error) &&
            SetString(root, id + "\\DefaultIcon", nullptr, icon, error) &&
            SetString(root, id + "\\shell\\open\\command", nullptr, command, error);
  for (size_t i = 0; ok && i < types.extensions.size(); ++i) {
    const std::string& extension = types.extensions[i];
    ok = SetString(root, extension, nullptr, id, error) &&
         SetString(root, extension + "\\OpenWithProgids", id.c_str(), "", error);
  }
  return ok;
}

// Whether the shell's view of the classes (HKEY_CLASSES_ROOT) names the type
// for the extension.
bool ShellSees(const std::string& extension, const std::string& progId) {
  char value[256] = {};
  LONG size = sizeof value;
  return RegQueryValueA(HKEY_CLASSES_ROOT, extension.c_str(), value, &size) == ERROR_SUCCESS &&
         progId == value;
}

}  // namespace

bool RegisterShellFileTypes(const ShellFileTypes& types, std::string* where, std::string* error) {
  if (where) *where = std::string(kUser.name) + kClasses;
  if (types.progId.empty() || types.program.empty() || types.extensions.empty()) {
    if (error) *error = "the program's own path is not known";
    return false;
  }
  bool ok = Register(kUser, types, error);
  // Windows shows the user's classes merged into HKEY_CLASSES_ROOT; Wine
  // shows only the machine's there (a prefix belongs to one user anyway).
  // Where the shell does not see the user's, they go where it looks.
  if (ok && !ShellSees(types.extensions[0], types.progId)) {
    if (where) *where = std::string(kMachine.name) + kClasses;
    ok = Register(kMachine, types, error);
  }
  // Explorer reads the classes again, and shows the icons, once told.
  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
  return ok;
}

}  // namespace platform
