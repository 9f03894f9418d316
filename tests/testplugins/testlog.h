// The call log of the test plug-ins: one line per call, appended to the file
// named by an environment variable, so a test in another process can read
// what the player called and in which order.
#pragma once

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <string>

namespace testlog {

// Does nothing when the variable is unset or empty. The file is opened for
// every line to append only, so lines from two processes never interleave
// inside a line and the test can truncate the file between steps.
inline void Append(const char* environmentVariable, const std::string& line) {
  const char* path = std::getenv(environmentVariable);
  if (!path || !*path) return;
  std::string text = line + "\n";
#if defined(_WIN32)
  HANDLE file = CreateFileA(path, FILE_APPEND_DATA,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr);
  CloseHandle(file);
#else
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ssize_t written = write(fd, text.data(), text.size());
  (void)written;
  close(fd);
#endif
}

}  // namespace testlog
