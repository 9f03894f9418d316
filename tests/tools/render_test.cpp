// tunelark-render from the outside, on the test driver's tone files.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/common/test_support.h"

namespace {

class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = testsupport::TempDir();
    std::ofstream(dir + "/tones.tst") << "current=1\nLow|0|220\nHigh|3|1000\n";
  }
  std::string Render(const std::string& args, int* rc) {
    return testsupport::RunCommand("cd '" + dir + "' && '" TUNELARK_RENDER "' --plugins '" +
                                       TUNELARK_TESTDECK_NODSP "' " + args + " 2>&1",
                                   rc);
  }
  std::string dir;
};

TEST_F(RenderTest, RendersTheTrackForItsLengthAtItsPitch) {
  int rc = -1;
  const std::string printed = Render("tones.tst", &rc);  // current entry, its length
  ASSERT_EQ(rc, 0) << printed;
  const std::string wav = dir + "/tones.wav";
  EXPECT_EQ(testsupport::ReadFile(wav).size(), 44u + 3u * 176400u);
  int rate = 0;
  std::vector<int16_t> left = testsupport::WavChannel(wav, 0, &rate);
  EXPECT_EQ(rate, 44100);
  EXPECT_NEAR(testsupport::PeakFrequency(left, rate), 1000.0, 5.0);
}

TEST_F(RenderTest, TrackSecondsAndOutChooseWhatIsWritten) {
  int rc = -1;
  const std::string printed = Render("--track 1 --seconds 2 --out low.wav tones.tst", &rc);
  ASSERT_EQ(rc, 0) << printed;
  std::vector<int16_t> right = testsupport::WavChannel(dir + "/low.wav", 1);
  EXPECT_EQ(right.size(), 2u * 44100u);
  EXPECT_NEAR(testsupport::PeakFrequency(right, 44100), 220.0, 2.0);
}

TEST_F(RenderTest, ListsThePlaylist) {
  int rc = -1;
  const std::string printed = Render("--list tones.tst", &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_NE(printed.find("  1. Low"), std::string::npos) << printed;
  EXPECT_NE(printed.find("--:--"), std::string::npos);
  EXPECT_NE(printed.find("  2. High"), std::string::npos);
  EXPECT_NE(printed.find("00:03"), std::string::npos);
}

TEST_F(RenderTest, FailuresExitWithAReason) {
  std::ofstream(dir + "/song.xyz") << "x";
  std::ofstream(dir + "/bad.tst") << "no fields\n";
  struct Case {
    std::string args;
    int rc;
    std::string says;
  } cases[] = {
      {"song.xyz", 1, "no input driver plays"},
      {"bad.tst", 1, "Cannot read test file."},
      {"--track 3 tones.tst", 1, "has 2 song(s)"},
      {"", 2, "no FILE given"},
      {"--seconds x tones.tst", 2, "--seconds"},
      {"--bogus tones.tst", 2, "unknown option"},
  };
  for (const Case& c : cases) {
    int rc = -1;
    const std::string printed = Render(c.args, &rc);
    EXPECT_EQ(rc, c.rc) << c.args << "\n" << printed;
    EXPECT_NE(printed.find(c.says), std::string::npos) << c.args << "\n" << printed;
  }
  int rc = -1;
  EXPECT_NE(Render("--help", &rc).find("usage: tunelark-render"), std::string::npos);
  EXPECT_EQ(rc, 0);
}

}  // namespace
