// Notes through tunelark-chipwav: a register script in, a WAV out, the pitch
// found by FFT.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/common/test_support.h"

namespace {

// Each test turns a script of register writes into a WAV by running the command-line tool, then
// judges the exit code, the printed text or the samples. RunTool writes the script to a temporary
// directory, runs the tool and has ReadWav split the result into two sides. For pitch tests
// PeakFrequency feeds one side through Fft, and the expected pitch is worked out from the same
// register values the script used.
constexpr double RATE = 44100;
constexpr double YM_CLOCK = 7670442;
constexpr double PSG_CLOCK = 3579580;
// Fft needs a power of two. The pitch tests render 34000 samples and skip 1000, which leaves
// 33000, just enough for one window; bins are 44100 / 32768 = 1.35 Hz apart.
constexpr size_t FFT_SIZE = 32768;

struct Wav {
  bool ok = false;
  std::vector<int16_t> left, right;
};

// Walks the RIFF chunks up to "data" and reads it as 16-bit stereo. The format chunk is skipped
// like the others, so that layout is taken for granted. Without a data chunk ok stays false.
Wav ReadWav(const std::string& path) {
  Wav w;
  std::vector<uint8_t> b = testsupport::ReadFile(path);
  if (b.size() < 44 || std::string(b.begin(), b.begin() + 4) != "RIFF" ||
      std::string(b.begin() + 8, b.begin() + 12) != "WAVE")
    return w;
  // Little-endian. The top byte is widened to unsigned first, because shifting a byte of 0x80 or
  // more by 24 as an int would reach the sign bit.
  auto u32 = [&](size_t at) { return uint32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24); };
  for (size_t at = 12; at + 8 <= b.size();) {
    uint32_t size = u32(at + 4);
    if (std::string(b.begin() + long(at), b.begin() + long(at) + 4) == "data") {
      // A chunk that claims more bytes than the file holds is cut at the end of the file, and the
      // loop drops an incomplete last frame.
      size_t end = std::min(b.size(), at + 8 + size);
      for (size_t i = at + 8; i + 4 <= end; i += 4) {
        w.left.push_back(int16_t(b[i] | b[i + 1] << 8));
        w.right.push_back(int16_t(b[i + 2] | b[i + 3] << 8));
      }
      w.ok = true;
      return w;
    }
    at += 8 + size;
  }
  return w;
}

// Iterative radix-2 FFT in place; the size is a power of two.
void Fft(std::vector<std::complex<double>>& a) {
  const size_t n = a.size();
  // Bit-reversal order: j counts with its bits mirrored, the carry running downwards. For n = 8 it
  // goes 4, 2, 6, 1 as i goes 1 to 4. Swapping just when i < j keeps a pair from being swapped
  // back.
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const double angle = -2 * M_PI / double(len);
    const std::complex<double> unit(std::cos(angle), std::sin(angle));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> w(1);
      for (size_t k = 0; k < len / 2; ++k) {
        std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        w *= unit;
      }
    }
  }
}

// Frequency of the strongest component: Hann window, peak bin, and a
// parabola through the log magnitudes around it.
double PeakFrequency(const std::vector<int16_t>& samples, size_t from) {
  std::vector<std::complex<double>> a(FFT_SIZE);
  for (size_t i = 0; i < FFT_SIZE; ++i) {
    double hann = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(FFT_SIZE - 1));
    a[i] = hann * samples.at(from + i);
  }
  Fft(a);
  // Bin 0, the constant offset, is no candidate, and the search ends early enough that both
  // neighbours of the peak exist.
  size_t peak = 1;
  for (size_t k = 2; k < FFT_SIZE / 2 - 1; ++k)
    if (std::abs(a[k]) > std::abs(a[peak])) peak = k;
  double l = std::log(std::abs(a[peak - 1]) + 1e-9), c = std::log(std::abs(a[peak]) + 1e-9),
         r = std::log(std::abs(a[peak + 1]) + 1e-9);
  // Logs of 1, 3 and 2 give 0.5 * -1 / -3 = 0.17, a shift towards the louder neighbour.
  double delta = 0.5 * (l - r) / (l - 2 * c + r);
  return (double(peak) + delta) * RATE / double(FFT_SIZE);
}

struct ToolRun {
  int exitCode = -1;
  std::string output;
  Wav wav;
};

ToolRun RunTool(const std::string& script, const std::string& options) {
  const std::string dir = testsupport::TempDir();
  const std::string scriptPath = dir + "/notes.txt", wavPath = dir + "/notes.wav";
  // The temporary stream closes at the end of this statement, so the script is complete on disk
  // before the tool starts.
  std::ofstream(scriptPath) << script;
  ToolRun run;
  run.output = testsupport::RunCommand(std::string(CHIPWAV_PATH) + " " + options + " " + scriptPath +
                                           " " + wavPath + " 2>&1",
                                       &run.exitCode);
  run.wav = ReadWav(wavPath);
  return run;
}

std::string Hex(int v) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", v);
  return text;
}

TEST(ChipNotes, FmCarrierSoundsAtItsFrequencyNumber) {
  struct Case {
    int fn, block, multiple;
  };
  const Case cases[] = {{0x284, 4, 1}, {0x3FF, 2, 3}, {0x200, 6, 0}, {0x500, 3, 2}};
  const double freqbase = YM_CLOCK / RATE / 144;
  for (const Case& c : cases) {
    const std::string script = "# channel 1, algorithm 7, operator 1 alone\n"
                               "ym0 0xB0 0x07\n"
                               "ym0 0x30 " + Hex(c.multiple) + "\n"
                               "ym0 0x40 0x00\n"
                               "ym0 0x50 0x1F\n"
                               "ym0 0xA4 " + Hex((c.block << 3) | (c.fn >> 8)) + "\n"
                               "ym0 0xA0 " + Hex(c.fn & 0xFF) + "\n"
                               "ym0 0x28 0x10\n"
                               "render 34000\n";
    ToolRun run = RunTool(script, "--chips ym");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    ASSERT_TRUE(run.wav.ok);
    ASSERT_EQ(run.wav.left.size(), 34000u);
    // For 0x284: 644 * 1.20787 * 512 truncates to 398267. Block 4 shifts it right by 3 to 49783,
    // multiple 1 doubles that to 99566, and 2^24 steps to a cycle make 261.7 Hz. Multiple 0 leaves
    // out the doubling, so it means one half.
    const int64_t fnStep = int64_t(c.fn * freqbase * 8 * 128 / 2);
    const double expected = double((fnStep >> (7 - c.block)) * (c.multiple ? 2 * c.multiple : 1)) *
                            RATE / 16777216.0;
    const double found = PeakFrequency(run.wav.left, 1000);
    EXPECT_NEAR(found, expected, expected * 0.005) << "fn " << Hex(c.fn) << " block " << c.block;
    // A fixed number guards the formula itself, which would otherwise be compared only with the
    // tool.
    if (c.fn == 0x284 && c.block == 4 && c.multiple == 1) {
      EXPECT_NEAR(expected, 261.7, 0.05);
    }
    EXPECT_EQ(run.wav.left, run.wav.right);
  }
}

TEST(ChipNotes, PsgToneSoundsAtClockOver32Periods) {
  for (int period : {0x0FE, 0x3F0, 0x040}) {
    // The first byte carries the low four bits, the second the upper six: 0x0FE becomes 0x8E and
    // 0x0F, and sounds at 3579580 / 8128 = 440.4 Hz.
    const std::string script = "psg " + Hex(0x80 | (period & 15)) + "\n" +
                               "psg " + Hex(period >> 4) + "\n" +
                               "psg 0x90\n"
                               "render 34000\n";
    ToolRun run = RunTool(script, "--chips psg");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    ASSERT_TRUE(run.wav.ok);
    const double expected = PSG_CLOCK / (32.0 * period);
    EXPECT_NEAR(PeakFrequency(run.wav.left, 1000), expected, expected * 0.005) << "period " << period;
  }
}

TEST(ChipNotes, ToolNamesTheLineOfABadCommand) {
  ToolRun run = RunTool("psg 0x90\n# fine so far\nym0 0x300 1\n", "");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.output.find("notes.txt:3:"), std::string::npos) << run.output;
  ToolRun unknown = RunTool("wiggle 3\n", "");
  EXPECT_EQ(unknown.exitCode, 1);
  EXPECT_NE(unknown.output.find("unknown command 'wiggle'"), std::string::npos) << unknown.output;
}

TEST(ChipNotes, ToolMixesBothChipsLikeTheDriver) {
  // DAC at 0xFF: the FM side is 8128; PSG tone 1 is high at 10922 by then.
  ToolRun run = RunTool("ym0 0x2B 0x80\nym0 0x2A 0xFF\npsg 0x8F\npsg 0x3F\npsg 0x90\nrender 100\n",
                    "--chips both");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  ASSERT_TRUE(run.wav.ok);
  // The PSG goes in at half level and the sum is doubled: 2 * (8128 + 5461) = 27178, still inside
  // 16 bits.
  EXPECT_EQ(run.wav.left[50], 2 * (8128 + 10922 / 2));
  ToolRun fm = RunTool("ym0 0x2B 0x80\nym0 0x2A 0x90\nrender 10\n", "");
  ASSERT_TRUE(fm.wav.ok);
  EXPECT_EQ(fm.wav.left[5], 2 * (16 * 64));
}

}  // namespace
