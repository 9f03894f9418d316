// POSIX: a temporary file from mkstemp beside the target, renamed over it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "emuplugins/common/file_replace.h"

namespace emu {
namespace {

bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

}  // namespace

// Writes in place only when no temporary file can be made beside the target.
bool ReplaceFileContent(const char* path, const std::string& data) {
  std::string target = path;
  if (char* real = ::realpath(path, nullptr)) {  // write through a symlink, not over it
    target = real;
    std::free(real);
  }
  struct stat st;
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists) {
    std::string temp = target + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd >= 0) {
      bool ok = WriteAll(fd, data) && ::fchmod(fd, st.st_mode & 07777) == 0;
      ok = ::close(fd) == 0 && ok;
      if (ok && ::rename(temp.c_str(), target.c_str()) == 0) return true;
      ::unlink(temp.c_str());
      if (ok) return false;
    }
  }
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, data);
  return ::close(fd) == 0 && ok;
}

}  // namespace emu
