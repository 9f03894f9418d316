// tunelark-render from the outside, on the test driver's tone files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/common/test_support.h"

namespace {

// Runs the tunelark-render program as a child process through the shell and checks what a user
// would see: its exit code, its printed text and the WAV files it leaves behind. The fixture gives
// each test a directory holding a two-song tone file, and the tests add further input files there.
// Most runs load the test input driver, so the expected pitches and lengths follow from the text
// of those files. Exit code 1 stands for a run that failed and 2 for a command line that was
// refused.
class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = testsupport::TempDir();
    // The current line counts from 0, so 1 picks High, which --track and the output name count as
    // song 2. Low has length 0, meaning none. The temporary stream closes at the end of the
    // statement, so the text is on disk before a run reads it.
    std::ofstream(dir + "/tones.tst") << "current=1\nLow|0|220\nHigh|3|1000\n";
  }
  // Changes into dir first, so relative inputs and default output names stay there. Stderr is
  // merged into the returned text, which lets a test look for errors and normal output alike. The
  // shell parses args as they stand, so a caller must quote any path that may hold spaces.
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
  const std::string wav = dir + "/tones-2.wav";
  // A 44-byte header, then 3 seconds at 44100 frames of 4 bytes, which is 176400 bytes a second:
  // 529244 in all.
  EXPECT_EQ(testsupport::ReadFile(wav).size(), 44u + 3u * 176400u);
  int rate = 0;
  std::vector<int16_t> left = testsupport::WavChannel(wav, 0, &rate);
  EXPECT_EQ(rate, 44100);
  EXPECT_NEAR(testsupport::PeakFrequency(left, rate), 1000.0, 5.0);
}

TEST_F(RenderTest, TrackSecondsAndOutChooseWhatIsWritten) {
  int rc = -1;
  // Low has no length of its own, so the 2 seconds must come from the option.
  const std::string printed = Render("--track 1 --seconds 2 --out low.wav tones.tst", &rc);
  ASSERT_EQ(rc, 0) << printed;
  // Reads the second channel, where the test above reads the first; each holds one sample per
  // frame, so 88200 here.
  std::vector<int16_t> right = testsupport::WavChannel(dir + "/low.wav", 1);
  EXPECT_EQ(right.size(), 2u * 44100u);
  EXPECT_NEAR(testsupport::PeakFrequency(right, 44100), 220.0, 2.0);
}

// The number is padded to the width of the song count: song 3 of 12 gives 03, song 1 of 2 gives
// plain 1, and a lone song gets no number.
TEST_F(RenderTest, DefaultNameCarriesTheSongNumberWhenTheFileHoldsMoreThanOne) {
  std::ofstream(dir + "/one.tst") << "Only|9|440\n";
  std::string twelve;
  for (int i = 0; i < 12; ++i) twelve += "Song|9|440\n";
  std::ofstream(dir + "/twelve.tst") << twelve;
  struct Case {
    std::string args, written;
  } cases[] = {
      {"one.tst", "one.wav"},
      {"tones.tst", "tones-2.wav"},  // the file's own first song
      {"--track 1 tones.tst", "tones-1.wav"},
      {"--track 3 twelve.tst", "twelve-03.wav"},
      {"--track 12 twelve.tst", "twelve-12.wav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    int rc = -1;
    const std::string printed = Render("--seconds 1 " + c.args, &rc);
    ASSERT_EQ(rc, 0) << printed;
    EXPECT_NE(printed.find("wrote " + c.written), std::string::npos) << printed;
  }
  // Every song kept its own file; none was written over.
  for (const Case& c : cases)
    EXPECT_EQ(testsupport::ReadFile(dir + "/" + c.written).size(), 44u + 176400u) << c.written;
  EXPECT_FALSE(std::filesystem::exists(dir + "/tones.wav"));
  EXPECT_FALSE(std::filesystem::exists(dir + "/twelve.wav"));
}

TEST_F(RenderTest, SongsOfARealArchiveAndASingleSnapshotGetTheirOwnFiles) {
  // Opens a single quote that each case closes after its file name, so a source path with spaces
  // survives the shell.
  const std::string examples = "'" TUNELARK_SOURCE_DIR "/examples/";
  struct Case {
    std::string args, written;
  } cases[] = {{"--track 1 " + examples + "demo.rsn'", "demo-1.wav"},
               {"--track 3 " + examples + "demo.rsn'", "demo-3.wav"},
               {examples + "demo.spc'", "demo.wav"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    int rc = -1;
    // Bypasses Render because these formats need real drivers: this runs the program in the deck
    // directory and passes no --plugins.
    const std::string printed = testsupport::RunCommand(
        "cd '" + dir + "' && '" TUNELARK_DECK_DIR "/tunelark-render' --seconds 1 " + c.args + " 2>&1",
        &rc);
    ASSERT_EQ(rc, 0) << printed;
    EXPECT_EQ(testsupport::ReadFile(dir + "/" + c.written).size(), 44u + 176400u);
  }
}

TEST_F(RenderTest, AnOutputThatCannotBeWrittenIsNamedAsSuch) {
  std::filesystem::create_directories(dir + "/folder");
  std::ofstream(dir + "/kept.wav") << "kept";
  // One path has a missing parent folder, the other names an existing directory.
  const std::string cases[] = {dir + "/no such folder/out.wav", dir + "/folder"};
  for (const std::string& out : cases) {
    SCOPED_TRACE(out);
    int rc = -1;
    const std::string printed = Render("--seconds 1 --out '" + out + "' tones.tst", &rc);
    EXPECT_EQ(rc, 1);
    EXPECT_NE(printed.find("cannot write the output " + out + ": "), std::string::npos) << printed;
    // The fault lies with the output, so the message must not blame a driver.
    EXPECT_EQ(printed.find("driver"), std::string::npos) << printed;
  }
  EXPECT_FALSE(std::filesystem::exists(dir + "/no such folder"));
  // An output that opens but cannot take the sound (a full disk) fails the
  // run too, rather than saying it wrote a file that is cut short.
  if (std::filesystem::exists("/dev/full")) {
    int rc = -1;
    const std::string printed = Render("--seconds 1 --out /dev/full tones.tst", &rc);
    EXPECT_EQ(rc, 1) << printed;
    EXPECT_NE(printed.find("cannot write the output /dev/full: No space left on device"), std::string::npos)
        << printed;
    EXPECT_EQ(printed.find("wrote"), std::string::npos) << printed;
  }
  // A file the driver refuses leaves an existing output as it was.
  std::ofstream(dir + "/bad.tst") << "no fields\n";
  int rc = -1;
  Render("--out kept.wav bad.tst", &rc);
  EXPECT_EQ(rc, 1);
  // Still the 4 bytes of "kept"; opening the output before the driver accepts the song would have
  // truncated it.
  EXPECT_EQ(testsupport::ReadFile(dir + "/kept.wav").size(), 4u);
}

TEST_F(RenderTest, SecondsUpTo24Hours) {
  // Checked before anything is rendered: an output that cannot be written
  // stops the run once the length has been accepted.
  struct Case {
    const char* seconds;
    int rc;
    // At 176400 bytes a second, 12174 seconds make 2147493600 bytes, just past the signed 32-bit
    // maximum of 2147483647, and must still be accepted. The last value exceeds even 64 bits and
    // must be refused, not wrapped into range.
    const char* says;
  } cases[] = {{"12174", 1, "cannot write the output"},
               {"86400", 1, "cannot write the output"},
               {"86401", 2, "--seconds wants a whole number from 1 to 86400 (24 hours)"},
               {"0", 2, "--seconds wants a whole number from 1 to 86400"},
               {"99999999999999999999", 2, "--seconds wants a whole number from 1 to 86400"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    int rc = -1;
    const std::string printed =
        Render(std::string("--seconds ") + c.seconds + " --out '" + dir + "/none/x.wav' tones.tst", &rc);
    EXPECT_EQ(rc, c.rc) << printed;
    EXPECT_NE(printed.find(c.says), std::string::npos) << printed;
  }
}

TEST_F(RenderTest, ListsThePlaylist) {
  int rc = -1;
  const std::string printed = Render("--list tones.tst", &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_NE(printed.find("  1. Low"), std::string::npos) << printed;
  // Low's length of 0 is listed as dashes, not as 00:00.
  EXPECT_NE(printed.find("--:--"), std::string::npos);
  EXPECT_NE(printed.find("  2. High"), std::string::npos);
  EXPECT_NE(printed.find("00:03"), std::string::npos);
}

TEST_F(RenderTest, FailuresExitWithAReason) {
  std::ofstream(dir + "/song.xyz") << "x";
  std::ofstream(dir + "/bad.tst") << "no fields\n";
  // The bad.tst text is what the test driver passes to its message box, so this also checks that a
  // driver's message reaches the printed output.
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
  // Help succeeds without a FILE, whereas the empty command line above exits with 2.
  EXPECT_NE(Render("--help", &rc).find("usage: tunelark-render"), std::string::npos);
  EXPECT_EQ(rc, 0);
}

}  // namespace
