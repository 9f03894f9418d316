// The real program from the real program folder plays examples/demo.rsn
// under a virtual X server, with SDL's disk output as the sound device, and
// moves on to the archive's second song once the first one's tagged length
// (1 s and a 1 s fade) has passed. Each song opens the device anew, which
// starts the disk file over: what the file held just before it started
// over is the first song; the reads may race with that, so a shorter read
// counts as the new song only once it differs from the old one.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/test_support.h"

namespace {

constexpr int RATE = 44100;
constexpr size_t BYTES_PER_SECOND = 176400;

// The left channel of raw 16-bit stereo bytes.
std::vector<int16_t> Left(const std::vector<uint8_t>& raw) {
  std::vector<int16_t> out(raw.size() / 4);
  for (size_t i = 0; i < out.size(); ++i) out[i] = int16_t(raw[4 * i] | raw[4 * i + 1] << 8);
  return out;
}

// Seconds of the song from its first sound, for `length` seconds.
std::vector<int16_t> FromOnset(const std::vector<int16_t>& s, double skip, double length) {
  size_t onset = 0;
  while (onset < s.size() && std::abs(int(s[onset])) < 200) ++onset;
  const size_t a = std::min(s.size(), onset + size_t(skip * RATE));
  const size_t b = std::min(s.size(), a + size_t(length * RATE));
  return std::vector<int16_t>(s.begin() + long(a), s.begin() + long(b));
}

int Peak(const std::vector<int16_t>& s, size_t from) {
  int peak = 0;
  for (size_t i = from; i < s.size(); ++i) peak = std::max(peak, std::abs(int(s[i])));
  return peak;
}

pid_t StartPlayer(const std::string& home, const std::string& sound) {
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("TMPDIR", home.c_str(), 1);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", sound.c_str(), 1);
    if (chdir(TUNELARK_DECK_DIR) == 0)
      execl(TUNELARK_PROGRAM, "tunelark", TUNELARK_SOURCE_DIR "/examples/demo.rsn", (char*)nullptr);
    _exit(127);
  }
  return pid;
}

TEST(ApubridgePlayer, PlaysTheArchiveAndMovesOnAfterTheTaggedLength) {
  const std::string home = testsupport::TempDir();
  const std::string sound = home + "/sound.raw";
  const pid_t pid = StartPlayer(home, sound);
  ASSERT_GT(pid, 0);

  std::vector<uint8_t> first, second;
  bool movedOn = false;
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<uint8_t> now = testsupport::ReadFile(sound);
    if (!movedOn) {
      if (now.size() >= first.size()) {
        first.swap(now);
        continue;
      }
      // Shorter, but the old song's start: a read cut short while the file
      // starts over, or a new file too young to tell apart.
      if (std::equal(now.begin(), now.end(), first.begin())) continue;
      movedOn = true;
    }
    if (now.size() >= BYTES_PER_SECOND + BYTES_PER_SECOND / 2) {
      second.swap(now);
      break;
    }
  }
  int rc = -1;
  const std::string quit = testsupport::RunCommand(
      "wid=$(xdotool search --classname TunelarkPlayerWnd | head -1) && "
      "xdotool windowfocus --sync \"$wid\" && xdotool key Escape 2>&1", &rc);
  int status = 0;
  for (int i = 0; i < 500 && waitpid(pid, &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    ADD_FAILURE() << "Esc did not end the program: " << quit;
  } else {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

  ASSERT_GT(second.size(), BYTES_PER_SECOND) << "the player never moved on; first song: "
                                             << first.size() << " bytes";
  // The first song played out its length and fade before the move.
  const double firstSeconds = double(first.size()) / BYTES_PER_SECOND;
  EXPECT_GE(firstSeconds, 2.4);
  EXPECT_LE(firstSeconds, 6.0);
  const std::vector<int16_t> one = Left(first), two = Left(second);
  EXPECT_NEAR(testsupport::PeakFrequency(FromOnset(one, 0.1, 0.8), RATE), 440.0, 9.0);
  EXPECT_LE(Peak(one, one.size() - RATE / 4), 1) << "the first song did not fade out";
  // The second song: the archive's second snapshot, past the text member.
  EXPECT_NEAR(testsupport::PeakFrequency(FromOnset(two, 0.1, 0.8), RATE), 659.3, 13.0);
}

}  // namespace
