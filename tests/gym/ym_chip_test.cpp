// YmChip: its tables, envelopes, operators, algorithms and registers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "tests/gym/ym_test_util.h"

namespace {

using namespace ymtest;

// The tests program voices through registers, render some samples, and then compare the output or
// the chip's internal state with worked-out values. They share one chip, so the fixture
// initialises it before each test and loops over cases do it again. Register writes, key changes
// and Render calls must keep their order: a frequency write, for one, reaches the operators at the
// next Render. Envelope values are attenuations, where 0 is loudest and 4095 is silence, and
// envCounter >> 16 is the index into envCurve.
class YmChipTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(YmInit(YM_CLOCK, RATE), 0); }
};

// A plain TEST without the fixture, so it has to initialise the chip itself.
TEST(YmTables, TellingValuesAtTheDriversClock) {
  ASSERT_EQ(YmInit(YM_CLOCK, RATE), 0);
  const YmChipState& s = YmInspect();
  struct Case {
    const char* what;
    int64_t actual, expected;
  };
  // levelTable turns attenuation into amplitude: 256 steps halve it, about 6 dB, and an offset of
  // 8192 negates it. sineTable holds such indexes, so an eighth of a wave gives 128, or 3 dB down,
  // and its second half carries the 8192. envCurve has the attack in its first 4096 entries and
  // the decay after them.
  const Case cases[] = {
      {"levelTable[0]", s.levelTable[0], 67108863},
      {"levelTable[1]", s.levelTable[1], 66928024},
      {"levelTable[2]", s.levelTable[2], 66747673},
      {"levelTable[256]", s.levelTable[256], 33634105},
      {"levelTable[4094]", s.levelTable[4094], 1069},
      {"levelTable[4095]", s.levelTable[4095], 0},
      {"levelTable[8192 + 256]", s.levelTable[8192 + 256], -33634105},
      {"levelTable[12287]", s.levelTable[12287], 0},
      {"j(1)", s.sineTable[1], 2144},
      {"j(128)", s.sineTable[128], 355},
      {"j(256)", s.sineTable[256], 128},
      {"j(512)", s.sineTable[512], 0},
      {"sineTable[0]", s.sineTable[0], 4095},
      {"sineTable[1024]", s.sineTable[1024], 4095},
      {"sineTable[1023]", s.sineTable[1023], 2144},
      {"sineTable[1025]", s.sineTable[1025], 8192 + 2144},
      {"sineTable[2047]", s.sineTable[2047], 8192 + 2144},
      {"envCurve[0]", s.envCurve[0], 4088},
      {"envCurve[1]", s.envCurve[1], 4080},
      {"envCurve[4096]", s.envCurve[4096], 0},
      {"envCurve[8191]", s.envCurve[8191], 4095},
      {"envCurve[8192]", s.envCurve[8192], 4095},
      {"fnTable[0x284]", s.fnTable[0x284], 398267},
      {"attackRateTable[3]", s.attackRateTable[3], 0},
      {"attackRateTable[4]", s.attackRateTable[4], 812},
      {"attackRateTable[5]", s.attackRateTable[5], 1015},
      {"attackRateTable[6]", s.attackRateTable[6], 1218},
      {"attackRateTable[62]", s.attackRateTable[62], 0x0FFFFFFF},
      {"attackRateTable[93]", s.attackRateTable[93], 0x0FFFFFFF},
      {"decayRateTable[4]", s.decayRateTable[4], 58},
      {"decayRateTable[5]", s.decayRateTable[5], 73},
      {"decayRateTable[6]", s.decayRateTable[6], 88},
      {"decayRateTable[93]", s.decayRateTable[93], s.decayRateTable[63]},
      {"lfoStepTable[0]", s.lfoStepTable[0], 404272},
      {"lfoStepTable[1]", s.lfoStepTable[1], 564762},
      {"lfoStepTable[2]", s.lfoStepTable[2], 611487},
      {"lfoStepTable[3]", s.lfoStepTable[3], 647038},
      {"lfoStepTable[4]", s.lfoStepTable[4], 698842},
      {"lfoStepTable[5]", s.lfoStepTable[5], 978176},
      {"lfoStepTable[6]", s.lfoStepTable[6], 4885802},
      {"lfoStepTable[7]", s.lfoStepTable[7], 7333783},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.what;

  // The attack curve falls steadily and reaches full level well before its end.
  int firstZero = -1;
  // Stops at the first zero, so the order is checked just over the falling part. If no zero turns
  // up, firstZero stays -1 and the check below fails.
  for (int i = 0; i < 4096 && firstZero < 0; ++i) {
    if (i > 0) {
      ASSERT_LE(s.envCurve[i], s.envCurve[i - 1]) << i;
    }
    if (s.envCurve[i] == 0) firstZero = i;
  }
  EXPECT_GT(firstZero, 0);
  EXPECT_LT(firstZero, 4000);
}

TEST_F(YmChipTest, TotalLevel127IsSilentInEveryAlgorithm) {
  for (int alg = 0; alg < 8; ++alg) {
    ASSERT_EQ(YmInit(YM_CLOCK, RATE), 0);
    Voice v;
    v.algorithm = alg;
    v.feedback = 7;
    // With all four operators at 127, neither the choice of carriers nor the strongest feedback
    // may let anything through.
    std::fill(std::begin(v.totalLevel), std::end(v.totalLevel), 127);
    Program(0, v);
    Key(0, 0xF);
    Stereo out = Render(3000);
    EXPECT_TRUE(AllZero(out.left) && AllZero(out.right)) << "algorithm " << alg;
    // 4095 is the entry where levelTable is 0, so the operator is silent and not merely very
    // quiet.
    EXPECT_EQ(Op(0, 4).totalLevel, 4095);
  }
}

// Attack rate 31 reads index 62 or more whatever the rate offset.
TEST_F(YmChipTest, AttackRate31IsFullOnTheFirstSampleAndDecaysOnTheSecond) {
  struct Case {
    int keyScale, block, fn;
  };
  const Case cases[] = {{0, 0, 0x100}, {3, 0, 0x100}, {3, 7, 0x7FF}, {1, 5, 0x400}};
  for (const Case& c : cases) {
    ASSERT_EQ(YmInit(YM_CLOCK, RATE), 0);
    Voice v;
    v.keyScale = c.keyScale;
    v.block = c.block;
    v.fn = c.fn;
    // Sustain level 8 keeps the decay from ending at once, as it would at level 0, so the decay
    // state can be seen.
    v.sustainRelease = 0x8F;
    Program(0, v);
    Render(1);  // frequencies and rate offsets are refreshed here
    Key(0, 1);
    const std::string where = "KS " + std::to_string(c.keyScale) + " block " + std::to_string(c.block);
    Render(1);
    EXPECT_EQ(Op(0, 1).envState, YM_ENV_ATTACK) << where;
    // The step of 0x0FFFFFFF takes a counter at 0 to index 0xFFF, the last entry of the attack
    // half, where the curve is already at full level.
    EXPECT_EQ(YmInspect().envCurve[Op(0, 1).envCounter >> 16], 0) << where;
    Render(1);
    EXPECT_EQ(Op(0, 1).envState, YM_ENV_DECAY) << where;
    // The second step would overshoot by far; the counter is set to exactly 0x10000000, index
    // 4096, where the decay half starts.
    EXPECT_EQ(Op(0, 1).envCounter, 0x10000000) << where;
  }
}

TEST_F(YmChipTest, DecayPhases) {
  struct Case {
    const char* name;
    int decay1, sustainRelease, samples;
    int32_t state, counter;
  };
  // The high nibble of sustainRelease sets the sustain level in steps of 0x00800000, or 3 dB:
  // level 1 ends at 0x10800000 and level 11 at 0x15800000. Level 15 counts as 31, hence 0x1F800000
  // and 93 dB.
  const Case cases[] = {
      {"decay-1 rate 0 holds at the attack peak", 0, 0x5F, 5000, YM_ENV_DECAY, 0x10000000},
      {"sustain level 0 ends the decay at once", 0, 0x0F, 3, YM_ENV_SUSTAIN, 0x10000000},
      {"sustain level 0 with a decay rate", 12, 0x0F, 3, YM_ENV_SUSTAIN, 0x10000000},
      {"decay-1 stops at the sustain level", 31, 0x1F, 200, YM_ENV_SUSTAIN, 0x10800000},
      {"sustain level 15 is 93 dB down", 31, 0xFF, 2000, YM_ENV_SUSTAIN, 0x1F800000},
      // Decay-1 rate 7 at rate offset 0 steps 352: 262,144 steps from the
      // peak to sustain level 11 exactly, the sample that must end the decay.
      {"one step short of the sustain level", 7, 0xBF, 2 + 262143, YM_ENV_DECAY, 0x15800000 - 352},
      {"landing exactly on the sustain level", 7, 0xBF, 2 + 262144, YM_ENV_SUSTAIN, 0x15800000},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(YmInit(YM_CLOCK, RATE), 0);
    Voice v;
    v.block = 1;  // key code 4: rate offset 0
    v.decay1 = c.decay1;
    v.sustainRelease = c.sustainRelease;
    Program(0, v);
    Key(0, 1);
    // The first two samples belong to the attack, so a count of 2 + n gives n decay steps.
    Render(c.samples);
    EXPECT_EQ(Op(0, 1).envState, c.state) << c.name;
    EXPECT_EQ(Op(0, 1).envCounter, c.counter) << c.name;
  }
}

TEST_F(YmChipTest, KeyOnWhileSoundingKeepsThePhase) {
  Program(0, Voice{});
  Key(0, 1);
  Render(100);
  const uint32_t phase = Op(0, 1).phase;
  const int32_t state = Op(0, 1).envState;
  // With a phase of 0 the test could not tell a kept phase from a restarted one.
  ASSERT_NE(phase, 0u);
  Key(0, 1);
  EXPECT_EQ(Op(0, 1).phase, phase);
  EXPECT_EQ(Op(0, 1).envState, state);
  Render(1);
  // Exactly one step further: the second key on neither restarted nor delayed the phase.
  EXPECT_EQ(Op(0, 1).phase, phase + Op(0, 1).phaseStep);

  // From release a key on starts over.
  Key(0, 0);
  EXPECT_EQ(Op(0, 1).envState, YM_ENV_RELEASE);
  Key(0, 1);
  EXPECT_EQ(Op(0, 1).envState, YM_ENV_ATTACK);
  // A key on restarts the phase here because the operator was in release, unlike the one above
  // that came while it was sounding.
  EXPECT_EQ(Op(0, 1).phase, 0u);
}

TEST_F(YmChipTest, KeyOffDuringAttackReleasesFromTheLevelReached) {
  Voice v;
  v.attack = 8;  // about 40,000 samples to the top
  Program(0, v);
  Key(0, 1);
  Render(5000);
  ASSERT_EQ(Op(0, 1).envState, YM_ENV_ATTACK);
  const int level = YmInspect().envCurve[Op(0, 1).envCounter >> 16];
  // These bounds make sure the key off comes in the middle of the attack and not at either end of
  // the curve.
  ASSERT_GT(level, 500);
  ASSERT_LT(level, 4000);

  Key(0, 0);
  EXPECT_EQ(Op(0, 1).envState, YM_ENV_RELEASE);
  // The counter has to move to the decay half, to the place with the same attenuation. That half
  // runs from 0 at index 4096 to 4095 at index 8191, so a level of 1000 belongs near index 5096.
  // Keeping the old index would leave the release on the attack curve.
  EXPECT_EQ(YmInspect().envCurve[Op(0, 1).envCounter >> 16], level);
  Render(1);
  const int after = YmInspect().envCurve[Op(0, 1).envCounter >> 16];
  EXPECT_GE(after, level);
  // 64 steps are 1.5 dB, so a larger jump in one sample would count as a break in the level.
  EXPECT_LT(after, level + 64);
}

TEST_F(YmChipTest, FeedbackZeroLeavesTheHistoryAlone) {
  Voice v;
  v.feedback = 7;
  Program(0, v);
  Key(0, 1);
  Render(50);
  // A reference to the live channel: the values read through it change with each Render, which is
  // why last and kept are copies.
  const YmChannel& ch = YmInspect().channel[0];
  int32_t last = ch.history[0];
  Stereo one = Render(1);
  EXPECT_EQ(ch.history[1], last) << "feedback shifts the history";
  // With operator 1 alone keyed, the channel's output is that operator's newest value, scaled down
  // by 13 bits.
  EXPECT_EQ(one.left[0], ch.history[0] >> 13);

  Write(0xB0, 0x07);  // algorithm 7, feedback 0
  const int32_t kept = ch.history[1];
  for (int i = 0; i < 40; ++i) {
    Stereo s = Render(1);
    // Without feedback the newest value still changes and is heard, but it is no longer shifted
    // into the second slot.
    EXPECT_EQ(ch.history[1], kept);
    EXPECT_EQ(s.left[0], ch.history[0] >> 13);
  }
}

TEST_F(YmChipTest, Algorithm5WithOperator1SilentRunsTheOthersUnmodulated) {
  auto run = [](int alg, int tl1, int keys) {
    // EXPECT instead of ASSERT, because gtest's fatal checks cannot be used in a function that
    // returns a value.
    EXPECT_EQ(YmInit(YM_CLOCK, RATE), 0);
    Voice v;
    v.algorithm = alg;
    v.feedback = 5;
    v.totalLevel[0] = tl1;
    v.detuneMultiple = 0x03;
    Program(0, v);
    Key(0, keys);
    return Render(2000);
  };
  Stereo silentModulator = run(5, 127, 0xF);
  // Algorithm 7 has no modulation and 0xE leaves operator 1 unkeyed, so this is the sound of
  // operators 2 to 4 by themselves.
  Stereo carriersOnly = run(7, 0, 0xE);
  EXPECT_EQ(silentModulator.left, carriersOnly.left);
  EXPECT_EQ(silentModulator.right, carriersOnly.right);
  EXPECT_FALSE(AllZero(carriersOnly.left));
  // The counter-check: without it, the equality above would also hold if algorithm 5 never
  // modulated at all.
  EXPECT_NE(run(5, 0, 0xF).left, carriersOnly.left) << "a sounding operator 1 modulates";
}

TEST_F(YmChipTest, PanPicksTheSides) {
  struct Case {
    int reg;
    bool left, right;
  };
  // Left only comes first: pan 3 must give that same level on both sides.
  const Case cases[] = {{0x80, true, false}, {0xC0, true, true}, {0x40, false, true}, {0x00, false, false}};
  std::vector<int16_t> leftOnly;
  for (const Case& c : cases) {
    ASSERT_EQ(YmInit(YM_CLOCK, RATE), 0);
    Voice v;
    v.pan = c.reg;
    Program(0, v);
    Key(0, 1);
    Stereo out = Render(400);
    EXPECT_EQ(!AllZero(out.left), c.left) << std::hex << c.reg;
    EXPECT_EQ(!AllZero(out.right), c.right) << std::hex << c.reg;
    if (c.reg == 0x80) leftOnly = out.left;
    if (c.reg == 0xC0) {
      EXPECT_EQ(out.left, leftOnly);
      EXPECT_EQ(out.right, leftOnly);
    }
  }
}

TEST_F(YmChipTest, KeyRegisterChoosesChannelAndOperators) {
  struct Case {
    int value;
    int channel;  // -1: nothing keyed
    int ops;      // bit 0 operator 1 ... bit 3 operator 4
  };
  // The low three bits choose the channel with a gap: 0 to 2 are channels 1 to 3, 4 to 6 are
  // channels 4 to 6, and 3 and 7 select none. The high nibble holds the operators, so 0x96 keys
  // operators 1 and 4 of channel 6.
  const Case cases[] = {{0xF6, 5, 0xF}, {0xF0, 0, 0xF}, {0xF5, 4, 0xF}, {0x96, 5, 0x9},
                        {0x22, 2, 0x2}, {0xF3, -1, 0}, {0xF7, -1, 0}};
  for (const Case& c : cases) {
    ASSERT_EQ(YmInit(YM_CLOCK, RATE), 0);
    Write(0x28, c.value);
    // All 24 operators are looked at, so a key on that reaches a wrong channel is noticed too.
    for (int ch = 0; ch < 6; ++ch)
      for (int op = 1; op <= 4; ++op) {
        bool keyed = ch == c.channel && (c.ops >> (op - 1) & 1);
        EXPECT_EQ(Op(ch, op).envState, keyed ? YM_ENV_ATTACK : YM_ENV_OFF)
            << std::hex << "value 0x" << c.value << " channel " << ch + 1 << " operator " << op;
      }
  }
}

TEST_F(YmChipTest, PartTwoHasNoModeOrSpecialRegisters) {
  auto scene = [](bool partTwoWrites) {
    EXPECT_EQ(YmInit(YM_CLOCK, RATE), 0);
    Voice v;
    v.pan = 0xF7;  // AMS 3, PMS 7: any LFO would be heard
    v.decay1 = 0x80;
    Program(0, v);
    Voice special;
    special.algorithm = 7;
    Program(2, special);
    Write(0x27, 0x40);  // channel 3 in special mode
    for (int set = 0; set < 3; ++set) {
      Write(0xAC + set, 0x20 + set);
      Write(0xA8 + set, 0x40 * set + 0x10);
    }
    Voice four;
    four.algorithm = 4;
    four.feedback = 3;
    four.fn = 0x1C0;
    Program(3, four);
    Key(0, 0xF);
    Key(2, 0xF);
    Key(3, 0xF);
    // These writes come after the key ons, so a key register wrongly accepted in part two would
    // alter notes that are already sounding.
    if (partTwoWrites) {
      std::vector<int> regs;
      for (int r = 0x20; r <= 0x2F; ++r) regs.push_back(r);
      for (int r = 0xA8; r <= 0xAF; ++r) regs.push_back(r);
      for (int r = 0xB8; r <= 0xBF; ++r) regs.push_back(r);
      for (int r : regs)
        for (int value : {0x00, 0x80, 0x55, 0xAA, 0xF4, 0xFF}) Write(0x100 + r, value);
    }
    return Render(3000);
  };
  Stereo plain = scene(false);
  Stereo written = scene(true);
  EXPECT_EQ(plain.left, written.left);
  EXPECT_EQ(plain.right, written.right);
  // The chip still holds the second scene here, the one with the extra writes, so these checks
  // show that none of them reached the LFO, the DAC or the mode.
  EXPECT_EQ(YmInspect().lfoStep, 0u);
  EXPECT_EQ(YmInspect().dacEnable, 0);
  EXPECT_EQ(YmInspect().mode, 0x40);
}

TEST_F(YmChipTest, DacReplacesChannel6) {
  struct Case {
    int byte;
    int16_t sample;
  };
  // (byte - 128) << 19 on the pan side, >> 13 at the output.
  const Case cases[] = {{0x80, 0}, {0xFF, 127 * 64}, {0x00, -128 * 64}, {0x81, 64}};
  for (const Case& c : cases) {
    ASSERT_EQ(YmInit(YM_CLOCK, RATE), 0);
    // No voice is programmed and nothing is keyed: the DAC must sound without them, on both sides
    // after YmInit.
    Write(0x2B, 0x80);
    Write(0x2A, c.byte);
    Stereo out = Render(16);
    for (int i = 0; i < 16; ++i) {
      ASSERT_EQ(out.left[i], c.sample) << std::hex << c.byte;
      ASSERT_EQ(out.right[i], c.sample) << std::hex << c.byte;
    }
  }
  // Channel 6's pan applies; the value stays until written again.
  Write(ChReg(5, 0xB4), 0x40);
  Stereo right = Render(4);
  EXPECT_EQ(right.left[0], 0);
  // 64 is the byte 0x81 from the last case, still held: 1 << 19 >> 13.
  EXPECT_EQ(right.right[0], 64);
}

TEST_F(YmChipTest, DacHoldsChannel6EnvelopesStill) {
  Voice v;
  // A slow attack is still under way after 100 samples, so an envelope that kept moving would show
  // in the counter.
  v.attack = 8;
  Program(5, v);
  Key(5, 0xF);
  Render(100);
  // A copy of the operator, taken before the DAC takes over the channel.
  const YmOperator before = Op(5, 1);
  Write(0x2B, 0x80);
  Write(0x2A, 0x80);
  Render(500);
  EXPECT_EQ(Op(5, 1).envCounter, before.envCounter);
  EXPECT_EQ(Op(5, 1).phase, before.phase);
  Write(0x2B, 0x00);
  Render(1);
  // One step from where it stood: the 500 samples under the DAC are not made up for.
  EXPECT_EQ(Op(5, 1).envCounter, before.envCounter + before.envStep);
  EXPECT_EQ(Op(5, 1).phase, before.phase + before.phaseStep);
}

TEST_F(YmChipTest, SidesClipAtTheTop) {
  // Two channels of four carriers in step: eight full operators per side.
  Program(0, Voice{});
  Program(1, Voice{});
  Key(0, 0xF);
  Key(1, 0xF);
  Stereo out = Render(400);
  // One full operator reaches 67108863 >> 13 = 8191, so eight together would reach 65528, twice
  // what a sample can hold.
  EXPECT_EQ(*std::max_element(out.left.begin(), out.left.end()), 32767);
  EXPECT_EQ(*std::min_element(out.left.begin(), out.left.end()), -32768);
  EXPECT_EQ(out.left, out.right);
}

TEST_F(YmChipTest, LfoRate0CyclesInAbout10600Samples) {
  Voice v;
  v.pan = 0xF0;     // AMS 3: 11.8 dB at the LFO's peak
  v.decay1 = 0x80;  // AM on
  v.block = 6;      // about 1 kHz
  Program(0, v);
  Write(0x22, 0x08);
  Key(0, 1);
  // At about 1 kHz a window of 64 samples spans some 1.5 cycles, so it contains a crest and its
  // peak follows the amplitude, not the wave.
  constexpr int WINDOW = 64;
  Stereo out = Render(4 * 10624);
  std::vector<int> envelope;
  for (size_t w = 0; w + WINDOW <= out.left.size(); w += WINDOW) {
    int peak = 0;
    for (int i = 0; i < WINDOW; ++i) peak = std::max(peak, std::abs(int(out.left[w + i])));
    envelope.push_back(peak);
  }
  auto quietest = [&](size_t from, size_t to) {
    return size_t(std::min_element(envelope.begin() + from, envelope.begin() + to) - envelope.begin());
  };
  const size_t cycle = 10624 / WINDOW;
  // The search leaves out the first four windows, where the note starts.
  size_t first = quietest(4, 4 + cycle);
  // Looking from half a cycle to one and a half cycles after the first dip leaves that dip out and
  // has the next one in the middle.
  size_t second = quietest(first + cycle / 2, first + cycle + cycle / 2);
  const int spacing = int(second - first) * WINDOW;
  // 2^32 / 404272, the table's step for rate 0, is 10624 samples. The dips are known to whole
  // windows, so three windows of error are allowed.
  EXPECT_NEAR(spacing, 10624, 3 * WINDOW);
  // 11.8 dB is a factor of about 3.9, so the loud part must be more than three times the dip.
  EXPECT_LT(envelope[first] * 3, envelope[first + cycle / 2]) << "deep amplitude modulation";
}

TEST_F(YmChipTest, FrequencyWritesActFromTheNextRender) {
  // No 0xA4 write since the reset: the latch is 0, so block 0.
  Write(0xA0, 0x84);
  Render(1);
  const int32_t expected = YmInspect().fnTable[0x84] >> 7;
  EXPECT_EQ(Op(0, 1).phaseStep, uint32_t(expected));  // multiple 0 counts once

  // 0x22 holds block 4 and the upper bits 2 of the frequency number. It is latched first and takes
  // effect with the low byte, which makes 0x284.
  Write(0xA4, 0x22);
  Write(0xA0, 0x84);
  Write(0x30, 0x71);  // operator 1: detune 7 (negative), multiple 1
  // Still the old step: the three writes above are noted but not worked into the operators until
  // the next Render.
  EXPECT_EQ(Op(0, 1).phaseStep, uint32_t(expected));
  Render(1);
  const YmChipState& s = YmInspect();
  const int keyCode = 4 * 4;  // block 4; frequency numbers below 0x380 add nothing
  // Block 4 shifts by 7 - 4 = 3 and multiple 1 doubles, then the detune for this key code is
  // added. Row 7 is negative, so the sum comes out lower.
  EXPECT_EQ(Op(0, 1).phaseStep, uint32_t((s.fnTable[0x284] >> 3) * 2 + s.detuneTable[7][keyCode]));
}

TEST_F(YmChipTest, Channel3SpecialModeGivesEachOperatorItsFrequency) {
  Program(2, Voice{});
  const int fns[4] = {0x100, 0x200, 0x300, 0x400};  // sets 0, 1, 2, own
  for (int set = 0; set < 3; ++set) {
    Write(0xAC + set, (4 << 3) | (fns[set] >> 8));
    Write(0xA8 + set, fns[set] & 0xFF);
  }
  Write(0xA6, (4 << 3) | (fns[3] >> 8));
  Write(0xA2, fns[3] & 0xFF);
  Write(0x27, 0x40);
  Render(1);
  const YmChipState& s = YmInspect();
  // The step for block 4, multiple 1 and no detune, which all frequencies in this test share.
  auto step = [&](int fn) { return uint32_t((s.fnTable[fn] >> 3) * 2); };
  // The sets do not follow operator order: operators 1, 2 and 3 take sets 1, 2 and 0, and operator
  // 4 takes the channel's own frequency.
  EXPECT_EQ(Op(2, 1).phaseStep, step(fns[1]));
  EXPECT_EQ(Op(2, 2).phaseStep, step(fns[2]));
  EXPECT_EQ(Op(2, 3).phaseStep, step(fns[0]));
  EXPECT_EQ(Op(2, 4).phaseStep, step(fns[3]));

  // Back to normal: the mode alone refreshes nothing, so the operators keep
  // their frequencies until a frequency, detune/multiple or key scale write.
  Write(0x27, 0x00);
  Render(1);
  EXPECT_EQ(Op(2, 1).phaseStep, step(fns[1]));
  EXPECT_EQ(Op(2, 3).phaseStep, step(fns[0]));
  Write(0xA2, fns[3] & 0xFF);
  Render(1);
  for (int op = 1; op <= 4; ++op) EXPECT_EQ(Op(2, op).phaseStep, step(fns[3])) << op;

  // Into special mode again: the sets take over at the next listed write of
  // each kind, whichever channel-3 register it is.
  struct Case {
    const char* what;
    int reg, value;
  } marks[] = {{"frequency", 0xA2, fns[3] & 0xFF},
               {"special frequency", 0xA9, fns[1] & 0xFF},
               {"detune/multiple", OpReg(2, 2, 0x30), 0x01},
               {"key scale", OpReg(2, 3, 0x50), 31}};
  for (const Case& c : marks) {
    SCOPED_TRACE(c.what);
    Write(0x27, 0x00);
    // A frequency write in normal mode puts all four operators back on the channel's own
    // frequency, so each case starts alike.
    Write(0xA2, fns[3] & 0xFF);
    Render(1);
    Write(0x27, 0x40);
    Render(1);
    // Switching the mode has changed nothing yet, so the new steps below must come from the marked
    // write.
    for (int op = 1; op <= 4; ++op) EXPECT_EQ(Op(2, op).phaseStep, step(fns[3])) << op;
    Write(c.reg, c.value);
    Render(1);
    EXPECT_EQ(Op(2, 1).phaseStep, step(fns[1]));
    EXPECT_EQ(Op(2, 2).phaseStep, step(fns[2]));
    EXPECT_EQ(Op(2, 3).phaseStep, step(fns[0]));
    EXPECT_EQ(Op(2, 4).phaseStep, step(fns[3]));
  }
}

// One timer A count is 144 master clocks; one sample is freqbase counts.
TEST_F(YmChipTest, TimersRaiseStatusAndCsmKeysChannel3) {
  // YmWrite returns whether an interrupt flag is up, so a write to register 0 serves as a probe.
  auto irq = [] { return YmWrite(0, 0x00); };
  // Timer A of 100 counts: 100 / 1.2079 = 82.8, so it expires on sample 83.
  Write(0x24, (1024 - 100) >> 2);
  // Timer A's ten bits are split: 924 gives 231 in 0x24 and 0 in 0x25.
  Write(0x25, (1024 - 100) & 3);
  // Bit 0 runs timer A and bit 2 lets it raise its flag; bits 1 and 3 do the same for timer B
  // further down.
  Write(0x27, 0x05);
  Render(82);
  EXPECT_EQ(irq(), 0);
  Render(1);
  EXPECT_EQ(irq(), 1);
  EXPECT_EQ(YmInspect().status, 1);
  EXPECT_EQ(Write(0x27, 0x15), 0) << "bit 4 clears timer A's flag";
  // Another 83 samples are 100.25 counts, enough for a second expiry without a new write to the
  // timer.
  Render(83);
  EXPECT_EQ(irq(), 1) << "the timer reloads on expiry";

  // Timer B counts per render call: 56 x 16 = 896 counts, 741.8 samples.
  ASSERT_EQ(YmInit(YM_CLOCK, RATE), 0);
  Write(0x26, 200);
  Write(0x27, 0x0A);
  Render(741);
  EXPECT_EQ(irq(), 0);
  Render(1);
  EXPECT_EQ(YmInspect().status, 2);
  Write(0x27, 0x02);  // flags disabled: an expiry no longer shows
  // Bit 5 clears timer B's flag, so a flag seen afterwards would have to come from a new expiry.
  Write(0x27, 0x22);
  // Longer than the 742 samples timer B takes, so at least one expiry falls in this stretch.
  Render(1000);
  EXPECT_EQ(irq(), 0);

  // CSM: each timer A expiry keys all of channel 3; the key register cannot.
  ASSERT_EQ(YmInit(YM_CLOCK, RATE), 0);
  Program(2, Voice{});
  Write(0x24, (1024 - 100) >> 2);
  Write(0x25, (1024 - 100) & 3);
  // Bit 7 turns on CSM and bit 0 runs timer A; its flag stays disabled.
  Write(0x27, 0x81);
  Key(2, 0xF);
  EXPECT_EQ(Op(2, 1).envState, YM_ENV_OFF);
  Stereo quiet = Render(82);
  EXPECT_TRUE(AllZero(quiet.left));
  Render(1);
  for (int op = 1; op <= 4; ++op) EXPECT_EQ(Op(2, op).envState, YM_ENV_ATTACK) << op;
  Key(2, 0);
  // Key off is ignored as well, so the operators that the timer keyed go on sounding.
  EXPECT_NE(Op(2, 1).envState, YM_ENV_RELEASE);
  Write(OpReg(2, 1, 0x40), 0x7F);
  EXPECT_EQ(Op(2, 1).effectiveLevel, 0) << "CSM levels change only at the key control";
  EXPECT_EQ(irq(), 0) << "mode bit 2 clear: no flag";
}

TEST_F(YmChipTest, ResetSilencesButKeepsPhases) {
  Program(0, Voice{});
  Key(0, 0xF);
  Render(100);
  const uint32_t phase = Op(0, 1).phase;
  YmReset();
  EXPECT_EQ(Op(0, 1).envState, YM_ENV_OFF);
  // The reset switches the envelopes off but leaves the phase at the value read before it.
  EXPECT_EQ(Op(0, 1).phase, phase);
  Stereo out = Render(200);
  EXPECT_TRUE(AllZero(out.left) && AllZero(out.right));
}

}  // namespace
