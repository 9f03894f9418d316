// Helpers shared by the test programs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace testsupport {

// FNV-1a over 64 bits: the output digests that pin an emulation's samples.
struct Digest {
  uint64_t h = 1469598103934665603ull;
  void Add(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  }
};
// A digest as it is written in the tests, so a mismatch prints both.
inline std::string Hex(uint64_t v) {
  char s[24];
  std::snprintf(s, sizeof s, "0x%016llx", static_cast<unsigned long long>(v));
  return s;
}

// Folder of the real music files that nobody on the project wrote.
std::string FixturePath(const std::string& relative);
// True when CI=true: then nothing may be skipped.
bool InCi();
// A fresh, empty temporary directory, removed at exit.
std::string TempDir();
std::vector<uint8_t> ReadFile(const std::string& path);
// Runs a shell command line of our own making and returns what it printed.
std::string RunCommand(const std::string& commandLine, int* exitCode = nullptr);

// The strongest frequency in samples (Hz), from a power-of-two FFT over the
// first 2^k samples with a Hann window, refined between bins.
double PeakFrequency(const std::vector<int16_t>& samples, int rate);

// A 44-byte-header PCM WAV file's 16-bit samples of one channel (0 left, 1
// right) and its frame count; empty when the file is no such WAV.
std::vector<int16_t> WavChannel(const std::string& path, int channel, int* rate = nullptr);

}  // namespace testsupport

// Skips the test with a visible message, unless in CI, where a missing
// prerequisite is a failure.
#define TL_REQUIRE_OR_SKIP(cond, message)                      \
  do {                                                         \
    if (!(cond)) {                                             \
      if (::testsupport::InCi()) FAIL() << (message);          \
      GTEST_SKIP() << (message);                               \
    }                                                          \
  } while (0)

// Skips (or fails in CI) when the shared fixtures folder is absent.
#define TL_REQUIRE_FIXTURE(relative)                                                   \
  TL_REQUIRE_OR_SKIP(::testsupport::ReadFile(::testsupport::FixturePath(relative)).size() > 0, \
                     "fixture missing: " + ::testsupport::FixturePath(relative))
