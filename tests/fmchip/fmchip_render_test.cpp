// The example GYM log and archive exported through tunelark-render, the
// road a file takes in the player, with the chip toggles set and cleared in
// the settings the driver reads.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "tests/common/test_support.h"

namespace {

const std::string kDemoGym = std::string(TUNELARK_SOURCE_DIR) + "/examples/demo.gym";
const std::string kDemoRgm = std::string(TUNELARK_SOURCE_DIR) + "/examples/demo.rgm";

// Left and right of a render, with the driver's Toggles set first (-1: none stored).
struct Render {
  std::vector<int16_t> left, right;
};

Render RenderFile(const std::string& file, const std::string& options, int32_t toggles = -1) {
  const std::string config = testsupport::TempDir();
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  if (toggles != -1) {
    platform::RegistryKey* key = platform::RegistryOpen("Software\\Tunelark Deck\\Input\\GYM", true);
    platform::RegistrySetInt(key, "Toggles", toggles);
    platform::RegistryClose(key);
  }
  const std::string out = config + "/out.wav";
  int rc = -1;
  // From the program folder, where the RAR library lies.
  const std::string printed = testsupport::RunCommand(
      "cd '" TUNELARK_DECK_DIR "' && ./tunelark-render '" + file + "' " + options + " --out '" + out +
          "' 2>&1",
      &rc);
  EXPECT_EQ(rc, 0) << printed;
  return {testsupport::WavChannel(out, 0), testsupport::WavChannel(out, 1)};
}

int Peak(const std::vector<int16_t>& s) {
  int peak = 0;
  for (int16_t v : s) peak = std::max(peak, std::abs(int(v)));
  return peak;
}

// The power-of-two stretch from `from` on, without its mean: the PSG's
// output is one-sided, and its offset must not pass for a low tone.
std::vector<int16_t> Stretch(const std::vector<int16_t>& s, size_t from, size_t n) {
  if (s.size() < from + n) return {};
  double mean = 0;
  for (size_t i = from; i < from + n; ++i) mean += s[i];
  mean /= double(n);
  std::vector<int16_t> out;
  for (size_t i = from; i < from + n; ++i) out.push_back(int16_t(std::lround(s[i] - mean)));
  return out;
}

// Power at one frequency over the Hann-windowed stretch (Goertzel).
double PowerAt(const std::vector<int16_t>& s, double hz) {
  const double w = 2 * M_PI * hz / 44100.0, c = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  const size_t n = s.size();
  for (size_t i = 0; i < n; ++i) {
    const double x = s[i] * (0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(n - 1)));
    const double s0 = x + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return s1 * s1 + s2 * s2 - c * s1 * s2;
}

TEST(FmchipRender, ExampleLogAndEverySongOfTheArchivePlay) {
  int rc = -1;
  const std::string list = testsupport::RunCommand(
      "cd '" TUNELARK_DECK_DIR "' && ./tunelark-render '" + kDemoRgm + "' --list 2>&1", &rc);
  ASSERT_EQ(rc, 0) << list;
  EXPECT_NE(list.find("  1. First Light "), std::string::npos) << list;
  EXPECT_NE(list.find("  2. Night Drive "), std::string::npos) << list;
  EXPECT_NE(list.find("  3. sketches/OSTINATO.GYM "), std::string::npos) << list;
  EXPECT_EQ(list.find("  4. "), std::string::npos) << list;

  struct Case {
    std::string file, options;
  } cases[] = {{kDemoGym, "--seconds 4"},
               {kDemoRgm, "--track 1 --seconds 3"},
               {kDemoRgm, "--track 2 --seconds 3"},
               {kDemoRgm, "--track 3 --seconds 3"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " " + c.options);
    const Render r = RenderFile(c.file, c.options);
    const size_t seconds = c.options.find("--seconds 4") != std::string::npos ? 4 : 3;
    ASSERT_EQ(r.left.size(), seconds * 44100);
    EXPECT_GT(Peak(r.left), 2000);
    EXPECT_GT(Peak(r.right), 2000);
  }
}

TEST(FmchipRender, EachChipIsHeardExactlyWhenItsToggleIsSet) {
  // The verse of the example, from 4.3 s: FM bass, pad, piano and drums
  // under the PSG's arpeggio and noise.
  constexpr size_t kFrom = 190000, kLength = 1 << 17;
  const Render both = RenderFile(kDemoGym, "--seconds 8", 0x3);
  const Render fm = RenderFile(kDemoGym, "--seconds 8", 0x1);
  const Render psg = RenderFile(kDemoGym, "--seconds 8", 0x2);
  const Render none = RenderFile(kDemoGym, "--seconds 8", 0x0);
  ASSERT_EQ(none.left.size(), 8u * 44100);
  EXPECT_EQ(Peak(none.left), 0);
  EXPECT_EQ(Peak(none.right), 0);

  const std::vector<int16_t> b = Stretch(both.left, kFrom, kLength),
                             f = Stretch(fm.left, kFrom, kLength),
                             p = Stretch(psg.left, kFrom, kLength);
  ASSERT_FALSE(b.empty() || f.empty() || p.empty());
  // Each chip's strongest tone, heard alone.
  const double fmHz = testsupport::PeakFrequency(f, 44100);
  const double psgHz = testsupport::PeakFrequency(p, 44100);
  EXPECT_GT(std::abs(fmHz - psgHz), 20.0) << fmHz << " " << psgHz;
  // The FM tone is in the full mix and gone (10 dB down at least) with the
  // FM chip cleared; the PSG's likewise.
  EXPECT_GT(PowerAt(b, fmHz), 0.5 * PowerAt(f, fmHz)) << fmHz;
  EXPECT_LT(PowerAt(p, fmHz), 0.1 * PowerAt(f, fmHz)) << fmHz;
  EXPECT_GT(PowerAt(b, psgHz), 0.5 * PowerAt(p, psgHz)) << psgHz;
  EXPECT_LT(PowerAt(f, psgHz), 0.1 * PowerAt(p, psgHz)) << psgHz;
}

}  // namespace
