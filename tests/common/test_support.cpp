#include "tests/common/test_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace testsupport {

std::string FixturePath(const std::string& relative) {
  return std::string(TUNELARK_FIXTURES_DIR) + "/" + relative;
}

bool InCi() {
  const char* ci = std::getenv("CI");
  return ci && std::string(ci) == "true";
}

namespace {
struct TempDirs {
  std::vector<std::string> made;
  ~TempDirs() {
    for (auto& d : made) std::filesystem::remove_all(d);
  }
};
TempDirs g_tempDirs;
}  // namespace

std::string TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tunelark-test-XXXXXX").string();
  char* made = mkdtemp(pattern.data());
  if (!made) return "";
  g_tempDirs.made.push_back(made);
  return made;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string RunCommand(const std::string& commandLine, int* exitCode) {
  std::string out;
  FILE* p = popen(commandLine.c_str(), "r");
  if (!p) {
    if (exitCode) *exitCode = -1;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = pclose(p);
  if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

}  // namespace testsupport
