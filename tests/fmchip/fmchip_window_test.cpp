// The real player, started with the example archive on its command line,
// plays its first song into SDL's disk driver, and what the sound device
// received is the PCM that tunelark-render exports for that song.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/common/driver_harness.h"
#include "tests/common/test_support.h"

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

  // The song's second second, drums, FM and PSG, as the export has it.
  const std::vector<uint8_t> second(exported.begin() + 44 + 176400, exported.begin() + 44 + 2 * 176400);
  ASSERT_NE(std::count(second.begin(), second.end(), 0), long(second.size()));
  EXPECT_TRUE(testsupport::PlayerDeviceReceives(dir, demo, second))
      << "the device never received the export's second second";
}

}  // namespace
