// End to end through tunelark-render and the real program folder: the real
// snapshot of the shared fixtures and our own examples, exported to WAV
// files; and the committed examples against what their generator makes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/common/test_support.h"

namespace {

constexpr int RATE = 44100;

std::string Example(const std::string& name) { return TUNELARK_SOURCE_DIR "/examples/" + name; }

// From the program folder, where the RAR library is looked for first.
std::string RenderCommand(const std::string& file, const std::string& options) {
  return "cd '" TUNELARK_DECK_DIR "' && ./tunelark-render '" + file + "' " + options;
}

// Renders and returns the left channel (empty after printing why on failure).
std::vector<int16_t> Render(const std::string& file, const std::string& options) {
  const std::string out = testsupport::TempDir() + "/out.wav";
  int rc = -1;
  const std::string printed =
      testsupport::RunCommand(RenderCommand(file, options + " --out '" + out + "' 2>&1"), &rc);
  EXPECT_EQ(rc, 0) << printed;
  return testsupport::WavChannel(out, 0);
}

// Root mean square of samples [from, to) seconds.
double Level(const std::vector<int16_t>& s, double from, double to) {
  const size_t a = size_t(from * RATE), b = std::min(s.size(), size_t(to * RATE));
  double sum = 0;
  for (size_t i = a; i < b; ++i) sum += double(s[i]) * s[i];
  return b > a ? std::sqrt(sum / double(b - a)) : 0;
}

int Peak(const std::vector<int16_t>& s, double from, double to) {
  int peak = 0;
  for (size_t i = size_t(from * RATE); i < std::min(s.size(), size_t(to * RATE)); ++i)
    peak = std::max(peak, std::abs(int(s[i])));
  return peak;
}

std::vector<int16_t> Slice(const std::vector<int16_t>& s, double from, double to) {
  return std::vector<int16_t>(s.begin() + long(from * RATE), s.begin() + long(to * RATE));
}

TEST(ApubridgeRender, CommittedExamplesAreWhatTheGeneratorMakes) {
  for (const char* name : {"demo.spc", "demo.rsn"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> made = testsupport::ReadFile(GENERATED_EXAMPLES "/" + std::string(name));
    ASSERT_FALSE(made.empty());
    EXPECT_TRUE(made == testsupport::ReadFile(Example(name)))
        << "examples/" << name << " is out of date: build the refresh_demo_spc target";
  }
}

TEST(ApubridgeRender, ExamplesListTheirTagsAndLengths) {
  struct Case {
    const char* file;
    const char* listing;
  } cases[] = {
      {"demo.spc", "  1. Tunelark Demo                            00:11\n"},
      {"demo.rsn",
       "  1. Intro                                    00:02\n"
       "  2. Theme                                    00:03\n"
       "  3. Coda                                     00:05\n"},
  };
  for (const Case& c : cases) {
    int rc = -1;
    EXPECT_EQ(testsupport::RunCommand(RenderCommand(Example(c.file), "--list"), &rc), c.listing);
    EXPECT_EQ(rc, 0);
  }
}

TEST(ApubridgeRender, RealSnapshotIsHeard) {
  TL_REQUIRE_FIXTURE("spc/gtme.spc");
  const std::vector<int16_t> left = Render(testsupport::FixturePath("spc/gtme.spc"), "--seconds 3");
  ASSERT_EQ(left.size(), 3u * RATE);
  EXPECT_GT(Peak(left, 0.5, 3), 2000);
  EXPECT_GT(Level(left, 1, 3), 300);
}

// 8 s of song, then 3 s of fade, then silence.
TEST(ApubridgeRender, TheTagsLengthAndFadeShapeTheExport) {
  const std::vector<int16_t> left = Render(Example("demo.spc"), "--seconds 12");
  ASSERT_EQ(left.size(), 12u * RATE);
  const double song = Level(left, 0, 8);
  EXPECT_GT(song, 1000);
  EXPECT_GT(Level(left, 4, 8), 0.7 * song);  // full level up to the fade
  const double fade[] = {Level(left, 8.1, 8.9), Level(left, 9.1, 9.9), Level(left, 10.1, 10.9)};
  EXPECT_GT(fade[0], 1.4 * fade[1]);
  EXPECT_GT(fade[1], 1.8 * fade[2]);
  EXPECT_GT(fade[2], 20);
  EXPECT_LE(Peak(left, 11.05, 12), 1);  // silence once the fade is over
}

// Each song of the archive: its own member (told apart by its lead note),
// exported for its tagged length, fading out at the end.
TEST(ApubridgeRender, EachSongOfTheArchive) {
  struct Case {
    int track, seconds;
    double leadHz;
  } cases[] = {{1, 2, 440.0}, {2, 3, 659.3}, {3, 5, 523.3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.track);
    const std::vector<int16_t> left = Render(Example("demo.rsn"), "--track " + std::to_string(c.track));
    ASSERT_EQ(left.size(), size_t(c.seconds) * RATE);
    EXPECT_GT(Level(left, 0.1, 0.9), 1000);
    EXPECT_NEAR(testsupport::PeakFrequency(Slice(left, 0.05, 0.95), RATE), c.leadHz, c.leadHz * 0.02);
    EXPECT_LT(Level(left, c.seconds - 0.1, c.seconds), 0.1 * Level(left, 0.1, 0.9));
  }
}

}  // namespace
