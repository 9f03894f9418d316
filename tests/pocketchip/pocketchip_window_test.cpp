// The real window plays demo.gbs into SDL's disk driver, and what the sound
// device received is the PCM that tunelark-render exports for that song.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/driver_harness.h"
#include "tests/common/test_support.h"

namespace {

TEST(PocketchipWindow, DevicePlaysWhatTheExportHolds) {
  const std::string dir = testsupport::TempDir();
  const std::string demo = TUNELARK_SOURCE_DIR "/examples/demo.gbs";
  int rc = -1;
  testsupport::RunCommand("'" TUNELARK_RENDER "' '" + demo + "' --track 1 --seconds 3 --out '" +
                              dir + "/export.wav' 2>&1",
                          &rc);
  ASSERT_EQ(rc, 0);
  std::vector<uint8_t> exported = testsupport::ReadFile(dir + "/export.wav");
  ASSERT_EQ(exported.size(), 44u + 3u * 176400u);

  // The second second of the song, as the export has it, must reach the device.
  const std::vector<uint8_t> second(exported.begin() + 44 + 176400,
                                    exported.begin() + 44 + 2 * 176400);
  EXPECT_TRUE(testsupport::PlayerDeviceReceives(dir, demo, second))
      << "the device never received the export's second second";
}

}  // namespace
