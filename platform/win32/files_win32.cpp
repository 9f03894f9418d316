// Files and folders through the Win32 file functions, in the ANSI code page
// like every text of the program.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"

namespace platform {

const char kPathSeparator = '\\';
const char kLibraryExtension[] = ".dll";

namespace {

std::string SystemErrorText(DWORD code) {
  char* text = nullptr;
  const DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string out = n && text ? std::string(text, n) : "error " + std::to_string(code);
  if (text) LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
  return out;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Makes every folder on the way to folder; true when it exists at the end.
bool MakeFolders(const std::string& folder) {
  if (folder.empty()) return true;
  const DWORD attributes = GetFileAttributesA(folder.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  size_t cut = folder.size();
  while (cut > 0 && !IsSeparator(folder[cut - 1])) --cut;
  if (cut > 0) {
    std::string parent = folder.substr(0, cut - 1);
    // A drive ("C:") or the root is there already.
    if (!parent.empty() && parent.back() != ':' && !MakeFolders(parent)) return false;
  }
  return CreateDirectoryA(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

// Quotes one argument so that the C runtime's parser of the started program
// gives it back unchanged (backslashes doubled only before a quote).
std::string QuoteArgument(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

// The program's file along the folders of PATH only: not the current
// folder, which the system's own search would look in first.
std::string FindOnPath(const std::string& name) {
  if (name.empty() || name.find_first_of("\\/:") != std::string::npos) return {};
  const char* path = std::getenv("PATH");
  if (!path) return {};
  const bool hasExtension = name.find('.') != std::string::npos;
  std::string list = path;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    std::string folder = list.substr(start, end - start);
    start = end + 1;
    if (folder.size() >= 2 && folder.front() == '"' && folder.back() == '"')
      folder = folder.substr(1, folder.size() - 2);
    if (folder.empty()) continue;
    if (!IsSeparator(folder.back())) folder += '\\';
    for (const char* extension : {"", ".exe"}) {
      if (*extension == 0 && !hasExtension) continue;
      const std::string candidate = folder + name + extension;
      const DWORD attributes = GetFileAttributesA(candidate.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return candidate;
    }
  }
  return {};
}

}  // namespace

std::string StartFolder() {
  const DWORD n = GetCurrentDirectoryA(0, nullptr);
  if (n == 0) return {};
  std::string folder(n, '\0');
  const DWORD got = GetCurrentDirectoryA(n, folder.data());
  if (got == 0 || got >= n) return {};
  folder.resize(got);
  return folder;
}

std::string ProgramFile() {
  std::string path(MAX_PATH, '\0');
  for (;;) {
    const DWORD n = GetModuleFileNameA(nullptr, path.data(), DWORD(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    if (path.size() >= 32768) return {};  // longer than any path can be
    path.resize(path.size() * 2);
  }
}

std::string HomeFolder() {
  const char* profile = std::getenv("USERPROFILE");
  if (profile && *profile) return profile;
  char folder[MAX_PATH];
  if (SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_PROFILE, nullptr, SHGFP_TYPE_CURRENT, folder)))
    return folder;
  return {};
}

std::vector<std::string> ListFiles(const std::string& folder, const std::string& suffix,
                                   bool ignoreCase) {
  // The file system ignores case in names, so the suffix does too whatever
  // ignoreCase says: "X.DLL" is a library here. The whole folder is listed
  // and filtered here, since a pattern like "*.dll" also matches the short
  // (8.3) names of files such as "x.dll.old".
  (void)ignoreCase;
  std::vector<std::string> names;
  std::string pattern = folder;
  if (!pattern.empty() && !IsSeparator(pattern.back())) pattern += '\\';
  pattern += '*';
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) continue;
    const size_t length = std::strlen(found.cFileName);
    if (length <= suffix.size()) continue;
    if (_stricmp(found.cFileName + length - suffix.size(), suffix.c_str()) != 0) continue;
    names.emplace_back(found.cFileName, length);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}

bool WriteWholeFile(const std::string& path, const std::string& text, std::string* error) {
  size_t cut = path.size();
  while (cut > 0 && !IsSeparator(path[cut - 1])) --cut;
  if (cut > 1 && !MakeFolders(path.substr(0, cut - 1))) {
    *error = "the folder cannot be made: " + SystemErrorText(GetLastError());
    return false;
  }
  // Written beside the file and moved over it, so a reader never sees half.
  const std::string temporary = path + ".tmp";
  HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = SystemErrorText(GetLastError());
    return false;
  }
  size_t done = 0;
  bool ok = true;
  while (ok && done < text.size()) {
    DWORD wrote = 0;
    const DWORD chunk = DWORD(std::min<size_t>(text.size() - done, 1u << 20));
    ok = WriteFile(file, text.data() + done, chunk, &wrote, nullptr) && wrote == chunk;
    done += wrote;
  }
  DWORD code = ok ? 0 : GetLastError();
  if (ok && !FlushFileBuffers(file)) code = GetLastError(), ok = false;
  CloseHandle(file);
  if (ok && !MoveFileExA(temporary.c_str(), path.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    code = GetLastError(), ok = false;
  if (!ok) {
    DeleteFileA(temporary.c_str());
    *error = SystemErrorText(code);
  }
  return ok;
}

void MakeExecutable(const std::string&) {}  // what runs is told by the name here

bool RunProgram(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return false;
  const std::string program = FindOnPath(arguments[0]);
  if (program.empty()) return false;
  std::string line = QuoteArgument(program);
  for (size_t i = 1; i < arguments.size(); ++i) line += ' ' + QuoteArgument(arguments[i]);

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE nul = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  if (nul != INVALID_HANDLE_VALUE) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = startup.hStdOutput = startup.hStdError = nul;
  }
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessA(program.c_str(), line.data(), nullptr, nullptr,
                                      nul != INVALID_HANDLE_VALUE, CREATE_NO_WINDOW, nullptr,
                                      nullptr, &startup, &process);
  if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  if (!started) return false;
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 1;
  const bool gotStatus = GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  return gotStatus && status == 0;
}

}  // namespace platform
