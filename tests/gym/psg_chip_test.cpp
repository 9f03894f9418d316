// PsgChip: port protocol, periods, noise, area-sampled output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "drivers/gym/psg_chip.h"

namespace {

// The tests drive one shared chip through PsgInit, PsgWrite and PsgRender, and read its internals
// with PsgInspect. The fixture initialises it before each test, and loops over cases do so again
// to start each case from the same counts. PsgInspect gives a reference to the live state, so a
// test that compares before and after takes a copy first.
constexpr uint32_t PSG_CLOCK = 3579580;
constexpr uint32_t RATE = 44100;
constexpr int FULL = 10922;

class PsgChipTest : public ::testing::Test {
 protected:
  // PsgInit leaves the noise feedback as it was, so a test that depends on it has to write a noise
  // latch itself.
  void SetUp() override { PsgInit(PSG_CLOCK, RATE); }
};

std::vector<int16_t> Render(int n) {
  std::vector<int16_t> out(static_cast<size_t>(n));
  PsgRender(out.data(), n);
  return out;
}

void Write(std::initializer_list<int> bytes) {
  for (int b : bytes) PsgWrite(uint8_t(b));
}

// There must be at least one sample after from, or the division has no meaning.
double Mean(const std::vector<int16_t>& v, size_t from = 0) {
  double sum = 0;
  for (size_t i = from; i < v.size(); ++i) sum += v[i];
  return sum / double(v.size() - from);
}

TEST_F(PsgChipTest, StartsWithItsTellingValues) {
  const PsgChipState& s = PsgInspect();
  // One step is 16 clocks in units of 1/65536 sample: 65536 * 44100 * 16 / 3579580 = 12918 after
  // truncation.
  EXPECT_EQ(s.updateStep, 12918u);
  // Neighbouring levels are 2 dB apart, a factor of 0.794, except that the last entry is true
  // silence.
  const int32_t volumes[16] = {10922, 8675, 6891, 5473, 4348, 3453, 2743, 2179,
                               1731,  1374, 1092, 867,  689,  547,  434,  0};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(s.volumeTable[i], volumes[i]) << i;
  const int32_t registers[8] = {0, 15, 0, 15, 0, 15, 0, 15};
  for (int r = 0; r < 8; ++r) EXPECT_EQ(s.registers[r], registers[r]) << r;
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(s.volume[c], 0);
    EXPECT_EQ(s.period[c], 12918);
    EXPECT_EQ(s.count[c], 12918);
    EXPECT_EQ(s.output[c], c == 3 ? 1 : 0);
  }
  EXPECT_EQ(s.noise, 0x0F35u);
}

TEST_F(PsgChipTest, PeriodZeroActsAsOne) {
  Write({0x80, 0x00, 0x90});
  EXPECT_EQ(PsgInspect().period[0], 12918);
  std::vector<int16_t> zero = Render(2000);
  // Starting over puts counts and outputs back, so the two renders can be compared sample by
  // sample.
  PsgInit(PSG_CLOCK, RATE);
  Write({0x81, 0x00, 0x90});
  EXPECT_EQ(PsgInspect().period[0], 12918);
  EXPECT_EQ(Render(2000), zero);
}

TEST_F(PsgChipTest, AttenuationSetsTheLevel) {
  struct Case {
    int latch, level;
  };
  const Case cases[] = {{0x90, 10922}, {0x95, 3453}, {0x9E, 434}, {0x9F, 0}};
  for (const Case& c : cases) {
    PsgInit(PSG_CLOCK, RATE);
    Write({0x8F, 0x3F, c.latch});  // period 0x3FF: high for about 200 samples
    // 150 samples end before the tone's first fall, so both the maximum and sample 100 show the
    // plain level.
    std::vector<int16_t> out = Render(150);
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), c.level) << std::hex << c.latch;
    EXPECT_EQ(out[100], c.level) << std::hex << c.latch;
  }
}

TEST_F(PsgChipTest, LatchAndDataBytes) {
  Write({0x80, 0x3F});
  EXPECT_EQ(PsgInspect().registers[0], 0x3F0);
  EXPECT_EQ(PsgInspect().period[0], 0x3F0 * 12918);
  Write({0x85});  // the low bits change, the high ones stay
  EXPECT_EQ(PsgInspect().registers[0], 0x3F5);
  // 0xC2 selects register 4 with low bits 2, and the data byte 0x01 lands above them: 0x012.
  Write({0xC2, 0x01});
  EXPECT_EQ(PsgInspect().registers[4], 0x012);
  EXPECT_EQ(PsgInspect().period[2], 0x012 * 12918);

  // A data byte after an attenuation or noise latch changes nothing.
  const PsgChipState before = PsgInspect();
  Write({0x93, 0x3F, 0xE1, 0x2A});
  for (int r : {0, 2, 4}) EXPECT_EQ(PsgInspect().registers[r], before.registers[r]) << r;
  EXPECT_EQ(PsgInspect().registers[1], 3);
  EXPECT_EQ(PsgInspect().registers[6], 1);
}

TEST_F(PsgChipTest, NoiseControlSetsFeedbackAndRate) {
  struct Case {
    int latch;
    uint32_t feedback;
    int periodSteps;  // 0: twice tone 3's period
  };
  // The low two bits of the latch choose 32, 64, 128 or tone 3's rate; bit 2 chooses the feedback
  // value.
  const Case cases[] = {{0xE0, 0x8000, 32}, {0xE5, 0x12000, 64}, {0xE6, 0x12000, 128},
                        {0xE3, 0x8000, 0},  {0xE7, 0x12000, 0}};
  for (const Case& c : cases) {
    PsgInit(PSG_CLOCK, RATE);
    Write({0xC5, 0x02});  // tone 3 period 0x025
    Render(10);
    Write({c.latch});
    // This follows the live chip, so the last check in the loop sees the period after the tone 3
    // write.
    const PsgChipState& s = PsgInspect();
    EXPECT_EQ(s.noiseFeedback, c.feedback) << std::hex << c.latch;
    EXPECT_EQ(s.period[3], c.periodSteps ? c.periodSteps * 12918 : 2 * s.period[2]) << std::hex << c.latch;
    EXPECT_EQ(s.noise, 0x0F35u);
    EXPECT_EQ(s.output[3], 1);
    if (!c.periodSteps) {  // a later tone-3 change moves the noise along
      Write({0xC0, 0x10});
      EXPECT_EQ(s.period[3], 2 * 0x100 * 12918) << std::hex << c.latch;
    }
  }
}

TEST_F(PsgChipTest, NoiseFeedbackSurvivesInit) {
  Write({0xE4});
  // Both feedback values are tried, since a fixed default in PsgInit could match one of them by
  // chance.
  PsgInit(PSG_CLOCK, RATE);
  EXPECT_EQ(PsgInspect().noiseFeedback, 0x12000u);
  Write({0xE0});
  PsgInit(PSG_CLOCK, RATE);
  EXPECT_EQ(PsgInspect().noiseFeedback, 0x8000u);
}

TEST_F(PsgChipTest, FourChannelsAtFullAreCappedAt32767) {
  // Long tones in step, noise at the tone-3 rate: around sample 450 all four
  // are high together, 4 x 10922 before the cap.
  Write({0x8F, 0x3F, 0xAF, 0x3F, 0xCF, 0x3F, 0xE7, 0x90, 0xB0, 0xD0, 0xF0});
  std::vector<int16_t> out = Render(1200);
  // Four full channels add up to 43688, which would wrap to -21848 in 16 bits; a negative sample
  // would show a missing cap.
  EXPECT_GE(*std::min_element(out.begin(), out.end()), 0);
  EXPECT_EQ(*std::max_element(out.begin(), out.end()), 32767);
}

TEST_F(PsgChipTest, ToneFarAboveTheRateIsASteadyHalfLevel) {
  struct Case {
    int period;
  };
  for (Case c : {Case{1}, Case{2}, Case{3}}) {
    PsgInit(PSG_CLOCK, RATE);
    Write({0x80 | (c.period & 15), c.period >> 4, 0x90});
    std::vector<int16_t> out = Render(4410);
    for (size_t i = 1; i < out.size(); ++i) {
      // Period 3 flips about every 0.59 samples. Sampling at single points would give 0 or the
      // full level, while averaging over the sample's span stays near the middle.
      ASSERT_GT(out[i], FULL * 0.3) << "period " << c.period << " sample " << i;
      ASSERT_LT(out[i], FULL * 0.7) << "period " << c.period << " sample " << i;
    }
    EXPECT_NEAR(Mean(out, 1), FULL / 2.0, FULL * 0.002) << "period " << c.period;
  }
}

TEST_F(PsgChipTest, ASilentChannelStandsStill) {
  Write({0x8A, 0x01, 0x90});  // period 0x01A
  // A half period is 26 * 12918 units, about 5.1 samples, so seven samples stop the channel
  // partway through one.
  Render(7);
  Write({0x9F});
  const PsgChipState before = PsgInspect();
  std::vector<int16_t> out = Render(1000);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t s) { return s == 0; }));
  EXPECT_EQ(PsgInspect().count[0], before.count[0]);
  EXPECT_EQ(PsgInspect().output[0], before.output[0]);
}

}  // namespace
