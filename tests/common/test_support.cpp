/*
 * Collects the folder, file, process and sound helpers that the tests share. Temporary folders go
 * into one file-wide list whose destructor deletes them at normal program exit, so their paths
 * stay usable for the whole run. Failures come back as empty values or an exit code of -1, so
 * callers check the result before using it. WavChannel loads through ReadFile and yields 16-bit
 * samples in the form PeakFrequency takes, which lets a test go from a recorded file to its pitch.
 */
#include "tests/common/test_support.h"

#include <unistd.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#if defined(_WIN32)
#define popen _popen
#define pclose _pclose
#endif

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
#if defined(_WIN32)
  // No mkdtemp: a random name, taken only if the folder did not exist yet.
  std::random_device seed;
  std::mt19937 pick(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto path =
        std::filesystem::temp_directory_path() / ("tunelark-test-" + std::to_string(pick()));
    std::error_code error;
    // create_directory returns false for a folder that already exists, so another run's folder is
    // not adopted and the loop draws a new number.
    if (std::filesystem::create_directory(path, error)) {
      g_tempDirs.made.push_back(path.string());
      return path.string();
    }
  }
  return "";
#else
  std::string pattern = (std::filesystem::temp_directory_path() / "tunelark-test-XXXXXX").string();
  // mkdtemp overwrites the X's in place, so the buffer must be writable, and made points into
  // pattern until it is copied out.
  char* made = mkdtemp(pattern.data());
  if (!made) return "";
  g_tempDirs.made.push_back(made);
  return made;
#endif
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty vector, which TL_REQUIRE_FIXTURE takes as missing.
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
  // The pipe is read to its end first: a child blocked on a full pipe would keep pclose waiting.
  int status = pclose(p);
#if defined(_WIN32)
  if (exitCode) *exitCode = status;  // the program's exit code itself
#else
  // A child ended by a signal has no exit code and reports -1, like a failed popen.
  if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
  return out;
}

double PeakFrequency(const std::vector<int16_t>& samples, int rate) {
  size_t n = 1;
  while (n * 2 <= samples.size()) n *= 2;
  if (n < 4) return 0;
  std::vector<std::complex<double>> a(n);
  for (size_t i = 0; i < n; ++i)
    a[i] = samples[i] * (0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(n - 1)));
  // j runs through the bit-reversed values of i: for n = 8 they are 4, 2, 6 for i = 1, 2, 3.
  // Swapping when i < j exchanges a pair once instead of undoing it.
  for (size_t i = 1, j = 0; i < n; ++i) {  // bit reversal
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> w = std::polar(1.0, -2 * M_PI / double(len));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> wk = 1;
      for (size_t k = 0; k < len / 2; ++k, wk *= w) {
        std::complex<double> u = a[i + k], v = a[i + k + len / 2] * wk;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
  // Bin 0 is left out so that a constant offset cannot win.
  size_t best = 1;
  for (size_t k = 1; k < n / 2; ++k)
    if (std::abs(a[k]) > std::abs(a[best])) best = k;
  // Parabolic interpolation on the log magnitudes around the peak.
  double shift = 0;
  if (best > 1 && best + 1 < n / 2) {
    const double l = std::log(std::abs(a[best - 1]) + 1e-9), c = std::log(std::abs(a[best]) + 1e-9),
                 r = std::log(std::abs(a[best + 1]) + 1e-9);
    // Log magnitudes 1, 3, 2 give d = -3 and a shift of 0.17 bins towards the louder neighbour.
    const double d = l - 2 * c + r;
    if (d != 0) shift = 0.5 * (l - r) / d;
  }
  return (double(best) + shift) * rate / double(n);
}

std::vector<int16_t> WavChannel(const std::string& path, int channel, int* rate) {
  std::vector<uint8_t> file = ReadFile(path);
  std::vector<int16_t> out;
  // The samples must start at byte 44, so a file with other chunks before "data" is turned down
  // and *rate stays untouched.
  if (file.size() < 44 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
      std::memcmp(file.data() + 36, "data", 4) != 0)
    return out;
  uint16_t channels;
  uint32_t r;
  std::memcpy(&channels, &file[22], 2);
  std::memcpy(&r, &file[24], 4);
  if (rate) *rate = int(r);
  const size_t frame = size_t(channels) * 2;
  // In stereo the right channel is read at bytes 46, 50, 54; a cut-off last sample is dropped.
  for (size_t at = 44 + size_t(channel) * 2; at + 2 <= file.size(); at += frame) {
    int16_t s;
    std::memcpy(&s, &file[at], 2);
    out.push_back(s);
  }
  return out;
}

}  // namespace testsupport
