// The call log of the test plug-ins: one line per call, appended to the file
// named by an environment variable, so a test in another process can read
// what the player called and in which order.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace testlog {

// Does nothing when the variable is unset or empty. The file is opened for
// every line with O_APPEND, so lines from two processes never interleave
// inside a line and the test can truncate the file between steps.
inline void Append(const char* environmentVariable, const std::string& line) {
  const char* path = std::getenv(environmentVariable);
  if (!path || !*path) return;
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  std::string text = line + "\n";
  ssize_t written = write(fd, text.data(), text.size());
  (void)written;
  close(fd);
}

}  // namespace testlog
