// The score compiler for GYM logs, and the committed example files it makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/common/test_support.h"
#include "tools/gymgen/gym_score.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Checks the score compiler by decoding its output back into commands and looking for the expected
// register writes, frame waits, tag fields and error texts. Compile turns a score into bytes,
// Commands splits the stream into Command records, and Contains looks for a run of them. Tagged
// logs have a 428-byte header that must be cut off before decoding, untagged ones start with the
// stream. The last tests compare the example files with freshly built ones and count what the
// example log holds.
struct Command {
  uint8_t code, a, b;
  bool operator==(const Command&) const = default;
};

// The commands of a stream, as the player reads them.
std::vector<Command> Commands(const Bytes& s, size_t from = 0, size_t* stop = nullptr) {
  std::vector<Command> out;
  size_t at = from;
  while (at < s.size()) {
    const uint8_t c = s[at++];
    // Codes 1 and 2, the two FM parts, carry register and value, code 3 one PSG byte, and other
    // codes nothing. Unused operands read as 0, so expected commands must spell them as 0.
    const size_t n = (c == 1 || c == 2) ? 2 : c == 3 ? 1 : 0;
    if (at + n > s.size()) break;
    out.push_back({c, n ? s[at] : uint8_t(0), n == 2 ? s[at + 1] : uint8_t(0)});
    at += n;
  }
  if (stop) *stop = at;
  return out;
}

bool Contains(const std::vector<Command>& all, const std::vector<Command>& run) {
  // The run must appear unbroken, so this checks order and adjacency as well as presence.
  return std::search(all.begin(), all.end(), run.begin(), run.end()) != all.end();
}

Bytes Compile(const std::string& score) {
  Bytes gym;
  std::string error;
  // EXPECT, because ASSERT can't be used in a function that returns a value. Callers check the
  // size before they index the result.
  EXPECT_TRUE(gymgen::CompileScore(score, &gym, &error)) << error;
  return gym;
}

TEST(GymScore, NotesHaveTheirPitchOnBothChips) {
  const double a4[12] = {261.626, 277.183, 293.665, 311.127, 329.628, 349.228,
                         369.994, 391.995, 415.305, 440.000, 466.164, 493.883};
  for (int s = 0; s < 12; ++s) {
    // FM: f = fn x clock / 144 x 2^(block - 21), here in block 4.
    const int fn = gymgen::FmFrequencyNumber(s);
    ASSERT_LT(fn, 2048);
    // 131072 is 2^17, from block 4 minus 21. A4 needs an fn of about 1083, so rounding stays well
    // inside 0.1 percent.
    EXPECT_NEAR(fn * 7670442.0 / 144 / 131072, a4[s], a4[s] * 0.001) << s;
    // PSG: f = clock / (32 x period).
    for (int octave : {3, 4, 6}) {
      const int period = gymgen::PsgPeriod(s, octave);
      const double want = a4[s] * std::pow(2.0, octave - 4);
      // The tolerance is wider because high notes have short periods: B6 wants 56.6, and rounding
      // to 57 is already 0.7 percent off.
      EXPECT_NEAR(3579580.0 / (32 * period), want, want * 0.01) << s << " " << octave;
    }
  }
  EXPECT_EQ(gymgen::PsgPeriod(0, 2), 0);   // C2 needs a period above 1023
  EXPECT_EQ(gymgen::PsgPeriod(9, 2), 1017);  // A2 is the PSG's lowest A
}

TEST(GymScore, NotesBecomeTheirRegisterWrites) {
  const Bytes gym = Compile(
      "untagged\n"
      "row 2\n"
      "voice v 7 0\n"
      "  op 1 0 0 31 0 0 0 15 0 0\n"
      "  op 1 0 127 31 0 0 0 15 0 0\n"
      "  op 1 0 127 31 0 0 0 15 0 0\n"
      "  op 1 0 127 31 0 0 0 15 0 0\n"
      "pattern p 2\n"
      "  fm4 v R : A4 -     # channel 4 is channel 1 of part II\n"
      "  sq2 3 : A#4 .\n"
      "end\n"
      "play p\n");
  ASSERT_GT(gym.size(), 4u);
  EXPECT_NE(std::string(gym.begin(), gym.begin() + 4), "GYMX");
  const std::vector<Command> c = Commands(gym);
  const int fn = gymgen::FmFrequencyNumber(9), period = gymgen::PsgPeriod(10, 4);
  EXPECT_TRUE(Contains(c, {{2, 0x30, 0x01}, {2, 0x40, 0}, {2, 0x50, 31}}));  // operator 1
  EXPECT_TRUE(Contains(c, {{2, 0xB0, 0x07}, {2, 0xB4, 0x40}}));              // algorithm, pan right
  // Pitch is written before the key on, high byte first. The key write uses code 1 although the
  // channel is in part II: register 0x28 exists only in part I, and its low bits, here 4, name the
  // channel.
  EXPECT_TRUE(Contains(c, {{2, 0xA4, uint8_t(4 << 3 | fn >> 8)}, {2, 0xA0, uint8_t(fn)}, {1, 0x28, 0xF4}}));
  // The first byte carries the low four bits of the period, the second the rest: a period of 240
  // gives 0xA0 and 0x0F. 0xB3 then sets the volume to 3.
  EXPECT_TRUE(Contains(c, {{3, uint8_t(0xA0 | (period & 15)), 0}, {3, uint8_t(period >> 4), 0}, {3, 0xB3, 0}}));
  EXPECT_TRUE(Contains(c, {{0, 0, 0}, {0, 0, 0}, {1, 0x28, 0x04}, {0, 0, 0}, {0, 0, 0}}));  // key off on row 2
  // Two rows of two frames each.
  EXPECT_EQ(std::count(c.begin(), c.end(), Command{0, 0, 0}), 4);
}

TEST(GymScore, TagHoldsTheTextsAndTheLoopStart) {
  const Bytes gym = Compile(
      "title A Title\ngame The Game\npublisher Someone\n"
      "pattern p 1\n  sq1 0 : A4\nend\n"
      "play p\nloop\nplay p\n");
  ASSERT_GT(gym.size(), 428u);
  auto text = [&](size_t at) { return std::string(reinterpret_cast<const char*>(&gym[at])); };
  EXPECT_EQ(std::string(gym.begin(), gym.begin() + 4), "GYMX");
  EXPECT_EQ(text(4), "A Title");
  EXPECT_EQ(text(36), "The Game");
  EXPECT_EQ(text(68), "Someone");
  // Little-endian, and counted from the start of the stream, not of the file. The top byte is
  // widened first so that its shift can't overflow int.
  const uint32_t loop = gym[420] | gym[421] << 8 | gym[422] << 16 | uint32_t(gym[423]) << 24;
  const Bytes stream(gym.begin() + 428, gym.end());
  ASSERT_LT(loop, stream.size());
  // The loop starts on a command boundary, after the first pass's 8 frames,
  // with the channels silenced again.
  size_t stop = 0;
  const std::vector<Command> before = Commands(Bytes(stream.begin(), stream.begin() + loop), 0, &stop);
  EXPECT_EQ(stop, loop);
  EXPECT_EQ(std::count(before.begin(), before.end(), Command{0, 0, 0}), 8);
  EXPECT_EQ(Commands(stream, loop).front(), (Command{1, 0x28, 0x00}));
}

TEST(GymScore, MistakesAreReportedWithTheirLine) {
  std::string voice = "voice v 0 0\n";
  for (int i = 0; i < 4; ++i) voice += "  op 1 0 0 31 0 0 0 15 0 0\n";
  struct Case {
    std::string score, error;
  } cases[] = {
      {"tempo 3\n", "line 1: unknown statement tempo"},
      {"title " + std::string(33, 'x') + "\n", "line 1: title is 33 characters; the tag holds 32"},
      {"pattern p 2\n  sq1 0 : A4\nend\n", "line 2: the line holds 1 cells, the pattern 2 rows"},
      {"pattern p 1\n  sq1 0 : C2\nend\n", "line 2: cell C2 does not fit channel sq1"},
      {"pattern p 1\n  fm1 w : C2\nend\n", "line 2: no voice w"},
      {"pattern p 1\n  sq1 0 : A4\n", "line 1: pattern p has no end"},
      {"play q\n", "line 1: no pattern q"},
      {"untagged\nloop\n", "line 2: only a tagged log has a loop start"},
      {"sample k kick 40 2\n" + voice + "pattern p 1\n  fm6 v : C4\n  dac : k\nend\n",
       "line 8: fm6 is silent while the DAC plays in its place"},
  };
  for (const Case& c : cases) {
    Bytes gym;
    std::string error;
    EXPECT_FALSE(gymgen::CompileScore(c.score, &gym, &error)) << c.score;
    EXPECT_EQ(error, c.error) << c.score;
  }
}

// ---- the examples ------------------------------------------------------------

const std::string kExamples = std::string(TUNELARK_SOURCE_DIR) + "/examples/";

TEST(DemoGym, CommittedFilesAreWhatTheScoresMake) {
  for (const auto& [built, committed] : {std::pair{DEMO_GYM_BUILT, "demo.gym"}, {DEMO_RGM_BUILT, "demo.rgm"}}) {
    const Bytes made = testsupport::ReadFile(built);
    // Checked first, since two empty results would compare equal.
    ASSERT_FALSE(made.empty()) << built << " was not built";
    EXPECT_TRUE(testsupport::ReadFile(kExamples + committed) == made)
        << "examples/" << committed << " differs from what examples/demo_gym/ makes; refresh it with\n"
        << "  cmake --build <build folder> --target refresh_demo_gym\nand commit it.";
  }
}

TEST(DemoGym, ExampleLogHasFmPsgAndDacPartsAndALoop) {
  const Bytes gym = testsupport::ReadFile(kExamples + "demo.gym");
  ASSERT_GT(gym.size(), 428u);
  EXPECT_EQ(std::string(gym.begin(), gym.begin() + 4), "GYMX");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&gym[4])), "First Light");
  const Bytes stream(gym.begin() + 428, gym.end());
  const uint32_t loop = gym[420] | gym[421] << 8 | gym[422] << 16 | uint32_t(gym[423]) << 24;
  EXPECT_GT(loop, 0u);
  EXPECT_LT(loop, stream.size());
  size_t stop = 0;
  int keyOns = 0, part2 = 0, psg = 0, dac = 0, waits = 0;
  for (const Command& c : Commands(stream, 0, &stop)) {
    // The upper four bits name the operators keyed on; with none set the write is a key off and
    // isn't counted.
    keyOns += c.code == 1 && c.a == 0x28 && (c.b & 0xF0);
    part2 += c.code == 2;
    psg += c.code == 3;
    dac += c.code == 1 && c.a == 0x2A;
    waits += c.code == 0;
  }
  EXPECT_EQ(stop, stream.size());  // no command cut short
  EXPECT_GT(keyOns, 20);
  EXPECT_GT(part2, 0);
  EXPECT_GT(psg, 100);
  EXPECT_GT(dac, 1000);
  EXPECT_GT(waits, 60 * 10);  // more than ten seconds
}

}  // namespace
