// The real player, started with the example archive on its command line,
// plays its first song into SDL's disk driver, and what the sound device
// received is the PCM that tunelark-render exports for that song.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/test_support.h"

extern char** environ;

namespace {

TEST(FmchipWindow, PlayerPlaysTheArchiveNamedOnItsCommandLine) {
  const std::string dir = testsupport::TempDir();
  const std::string demo = TUNELARK_SOURCE_DIR "/examples/demo.rgm";
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  // Both run in the program folder, where the RAR library lies.
  int rc = -1;
  const std::string printed = testsupport::RunCommand(
      "cd '" TUNELARK_DECK_DIR "' && ./tunelark-render '" + demo + "' --seconds 3 --out '" + dir +
          "/export.wav' 2>&1",
      &rc);
  ASSERT_EQ(rc, 0) << printed;
  const std::vector<uint8_t> exported = testsupport::ReadFile(dir + "/export.wav");
  ASSERT_EQ(exported.size(), 44u + 3u * 176400u);

  // At volume 100 the device gets the samples unscaled.
  ASSERT_EQ(mkdir((dir + "/tunelark-deck").c_str(), 0700), 0);
  std::ofstream(dir + "/tunelark-deck/settings.ini")
      << "[Software\\Tunelark Deck]\nVolume=hex:64,00,00,00\n";
  setenv("TMPDIR", dir.c_str(), 1);
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", (dir + "/device.raw").c_str(), 1);
  setenv("SDL_DISKAUDIODELAY", "5", 1);  // about four times real time
  ASSERT_EQ(chdir(TUNELARK_DECK_DIR), 0);
  const char* argv[] = {"tunelark", demo.c_str(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, TUNELARK_DECK_DIR "/tunelark", nullptr, nullptr,
                        const_cast<char**>(argv), environ),
            0);
  // The song's second second, drums, FM and PSG, as the export has it.
  const std::vector<uint8_t> second(exported.begin() + 44 + 176400, exported.begin() + 44 + 2 * 176400);
  ASSERT_NE(std::count(second.begin(), second.end(), 0), long(second.size()));
  bool found = false;
  for (int i = 0; i < 60 && !found; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const std::vector<uint8_t> played = testsupport::ReadFile(dir + "/device.raw");
    found = std::search(played.begin(), played.end(), second.begin(), second.end()) != played.end();
  }
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(found) << "the device never received the export's second second";
}

}  // namespace
