// GbSound: what the channels and the mixer put out for given register writes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "drivers/gbs/gb_sound.h"

namespace {

// Drives the sound core with register writes and checks the rendered samples against exact levels,
// counts and frequencies. The fixture lends the core its memory and toggle word; Poke feeds
// registers, and Render advances time one block per frame and splits the sides. The core's state
// is global and runs on between Render calls, so the table-driven tests that render call SetUp
// again for a fresh start. Many checks rest on a sounding square swinging between plus and minus
// its volume, so that a zero sample means silence.
constexpr int SPF = SAMPLES_PER_FRAME;
constexpr int FULL = 15 * 256;  // one channel at volume 15

struct Pcm {
  std::vector<int16_t> left, right;
};

class GbSoundTest : public ::testing::Test {
 protected:
  std::vector<uint8_t> mem = std::vector<uint8_t>(0x10000);
  std::atomic<uint32_t> toggles{0xFFFFFFFF};

  // Tests also call this between cases. It puts back the master registers but not the toggle word,
  // so a test that changes toggles must set them for each case.
  void SetUp() override {
    SoundSetMemory(mem.data());
    SoundSetToggles(&toggles);
    SoundSetSamplesPerFrame(SPF);
    SoundReset();
    // What song start leaves in the address space.
    mem[0xFF24] = 0xFF;
    mem[0xFF25] = 0xFF;
    mem[0xFF26] = 0xF1;
  }
  // The core was given raw pointers to members of this fixture, so they are withdrawn before those
  // members are destroyed.
  void TearDown() override {
    SoundSetMemory(nullptr);
    SoundSetToggles(nullptr);
  }

  // As the bus does it: the effect, then the byte stored.
  void Poke(uint16_t address, uint8_t value) {
    // The store comes second, so a control byte lands in memory with its trigger bit still set;
    // rendering is what clears it, as the test of the stored control bytes shows.
    SoundWrite(address, value);
    mem[address] = value;
  }

  Pcm Render(int frames) {
    Pcm pcm;
    std::vector<uint8_t> block(SPF * 4);
    for (int f = 0; f < frames; ++f) {
      RenderFrame(block.data());
      for (int i = 0; i < SPF; ++i) {
        // Samples are interleaved, left before right, low byte first. Bytes 0x00 0xF1 make 0xF100,
        // which is -3840 as a signed 16-bit value.
        pcm.left.push_back(int16_t(block[4 * i] | block[4 * i + 1] << 8));
        pcm.right.push_back(int16_t(block[4 * i + 2] | block[4 * i + 3] << 8));
      }
    }
    return pcm;
  }

  // Half duty, volume 15 and no envelope. The low three bits of nr14 are the top of the frequency,
  // so 0x86 is a trigger at 0x600.
  void SquareA(uint8_t nr14) {
    Poke(0xFF11, 0x80);
    Poke(0xFF12, 0xF0);
    Poke(0xFF13, 0x00);
    Poke(0xFF14, nr14);
  }
  void SquareB(uint8_t nr24) {
    Poke(0xFF16, 0x40);
    Poke(0xFF17, 0xF0);
    Poke(0xFF18, 0x80);
    Poke(0xFF19, nr24);
  }
  // With the default table each position holds 15, so the output is a steady level and stays
  // non-zero whatever the frequency.
  void Wave(uint8_t nr34, uint8_t tableByte = 0xFF) {
    for (uint16_t a = 0xFF30; a <= 0xFF3F; ++a) Poke(a, tableByte);
    Poke(0xFF1A, 0x80);
    Poke(0xFF1C, 0x20);
    Poke(0xFF1D, 0x00);
    Poke(0xFF1E, nr34);
  }
  void Noise(uint8_t nr44, uint8_t nr43 = 0x00) {
    Poke(0xFF21, 0xF0);
    Poke(0xFF22, nr43);
    Poke(0xFF23, nr44);
  }
  void AllChannels() {
    SquareA(0x86);
    SquareB(0x85);
    Wave(0x86, 0x9C);
    Noise(0x80, 0x21);
  }
};

int CountNonZero(const std::vector<int16_t>& v) {
  int n = 0;
  for (int16_t s : v) n += s != 0;
  return n;
}

int MaxAbs(const std::vector<int16_t>& v, size_t from, size_t count) {
  int m = 0;
  for (size_t i = from; i < from + count && i < v.size(); ++i) m = std::max(m, std::abs(int(v[i])));
  return m;
}

TEST_F(GbSoundTest, VolumeAloneMakesChannelAudibleWithoutTrigger) {
  Poke(0xFF11, 0x80);
  Poke(0xFF13, 0x00);
  Poke(0xFF14, 0x04);  // frequency 0x400, no trigger
  EXPECT_EQ(CountNonZero(Render(1).left), 0);
  Poke(0xFF12, 0xF0);
  Pcm pcm = Render(1);
  EXPECT_EQ(CountNonZero(pcm.left), SPF);
  EXPECT_EQ(MaxAbs(pcm.left, 0, SPF), FULL);
  EXPECT_EQ(pcm.left, pcm.right);
}

struct EnvelopeCase {
  uint8_t nr12;
  std::vector<int> volumePerFrame;
};

// The first step comes on the first sample after the trigger, then one every
// period x 735 samples: each frame holds one volume.
TEST_F(GbSoundTest, EnvelopeStepsOncePerPeriodFrames) {
  // NR12 holds the start volume in the high nibble, the direction in bit 3 and the period in the
  // low three bits. 0x0A starts at 0 and rises every 2 frames: 1, 1, 2, 2, 3, 3, 4. 0xE9 climbs
  // from 14 to 15 and stops there; 0x80 has period 0 and holds 8.
  const EnvelopeCase cases[] = {
      {0xF1, {14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0}},
      {0x0A, {1, 1, 2, 2, 3, 3, 4}},
      {0xE9, {15, 15, 15}},
      {0x80, {8, 8, 8}},
  };
  for (const EnvelopeCase& t : cases) {
    SetUp();
    Poke(0xFF11, 0x80);
    Poke(0xFF12, t.nr12);
    Poke(0xFF14, 0x84);
    Pcm pcm = Render(int(t.volumePerFrame.size()));
    for (size_t f = 0; f < t.volumePerFrame.size(); ++f) {
      int want = t.volumePerFrame[f] * 256;
      for (int i = 0; i < SPF; ++i) {
        ASSERT_EQ(std::abs(pcm.left[f * SPF + i]), want)
            << "NR12=" << std::hex << int(t.nr12) << std::dec << " frame " << f << " sample " << i;
      }
    }
  }
}

// A trigger does not reload the volume; a write to NR12 does. With 0xF1 the volume reaches 0 in
// the fifteenth frame, so 16 frames are enough to decay.
TEST_F(GbSoundTest, TriggerAfterDecayStaysSilentUntilVolumeWritten) {
  Poke(0xFF11, 0x80);
  Poke(0xFF12, 0xF1);
  Poke(0xFF14, 0x84);
  Render(16);  // decayed to 0
  Poke(0xFF14, 0x84);
  EXPECT_EQ(CountNonZero(Render(1).left), 0);
  Poke(0xFF12, 0xF0);
  EXPECT_EQ(CountNonZero(Render(1).left), SPF);
}

struct LengthCase {
  const char* name;
  uint16_t lengthRegister;
  uint8_t length;
  uint16_t controlRegister;
  // Bit 6 enables the length. Bit 7 stays clear, so the channel plays on without a new trigger.
  uint8_t control;  // written with the length, after one frame of playing
  uint8_t statusBit;
  int audibleSamples;
};

// Each channel plays a frame with its length disabled; then the length is
// written and enabled, which takes effect from the first sample of the next
// block and counts in frames.
TEST_F(GbSoundTest, LengthCountersInFrames) {
  // A square's length n lasts (64 - n) / 256 seconds, cut to whole frames: 0 gives 15 frames, or
  // 11025 samples; 32 gives 7.5, heard as 7; 63 gives about a quarter of a frame, heard as none.
  const LengthCase cases[] = {
      {"A length 63", 0xFF11, 0xBF, 0xFF14, 0x44, 0x01, 0},
      {"A length 0", 0xFF11, 0x80, 0xFF14, 0x44, 0x01, 11025},
      {"A length 32", 0xFF11, 0xA0, 0xFF14, 0x44, 0x01, 7 * SPF},
      {"A not enabled", 0xFF11, 0x80, 0xFF14, 0x04, 0x00, 40 * SPF},
      {"B length 0", 0xFF16, 0x40, 0xFF19, 0x44, 0x02, 11025},
      {"noise length 0", 0xFF20, 0x00, 0xFF23, 0x40, 0x08, 11025 - 1},
      {"wave length 255", 0xFF1B, 0xFF, 0xFF1E, 0x44, 0x04, 30 * SPF},
  };
  for (const LengthCase& t : cases) {
    SCOPED_TRACE(t.name);
    SetUp();
    SquareA(0x04);
    SquareB(0x04);
    Wave(0x04);
    Noise(0x00);
    // Only the channel under test is mixed, so the others, which play on, cannot hide its silence.
    toggles = t.controlRegister == 0xFF14 ? TOGGLE_SQUARE_A
              : t.controlRegister == 0xFF19 ? TOGGLE_SQUARE_B
              : t.controlRegister == 0xFF1E ? TOGGLE_PCM
                                            : TOGGLE_NOISE;
    EXPECT_EQ(CountNonZero(Render(1).left), SPF);
    // All four status bits are raised by hand, so that both clearing one and sparing the rest can
    // be seen.
    mem[0xFF26] = 0xFF;
    Poke(t.lengthRegister, t.length);
    Poke(t.controlRegister, t.control);
    Pcm pcm = Render(40);
    int audible = CountNonZero(pcm.left);
    EXPECT_EQ(audible, t.audibleSamples);
    if (audible < 40 * SPF) {
      // If nothing after the first `audible` samples is non-zero, the samples counted must fill
      // that opening stretch without a gap.
      EXPECT_EQ(CountNonZero({pcm.left.begin() + audible, pcm.left.end()}), 0) << "one run from the start";
    }
    EXPECT_EQ(mem[0xFF26] & 0x0F, 0x0F & ~t.statusBit) << "only its own status bit cleared";
  }
}

struct ToneCase {
  const char* name;
  int channel;  // 0 A, 1 B, 2 wave
  uint16_t frequency;
  double hz;
};

// Rising edges in one second against 44100 x 47 / (steps x (2048 - f)).
TEST_F(GbSoundTest, ToneFrequencyFollowsPhaseStep) {
  // For 0x400, 1024 units remain per step and 16 steps make a cycle: 2072700 / 16384 is about
  // 126.5 Hz. The wave has 32 steps, so 0x600 with 512 units gives the same pitch.
  const ToneCase cases[] = {
      {"A 0x400", 0, 0x400, 44100.0 * 47 / (16 * 1024)},
      {"A 0x7C1", 0, 0x7C1, 44100.0 * 47 / (16 * 63)},
      {"B 0", 1, 0x000, 44100.0 * 47 / (16 * 2048)},
      {"B 0x6D6", 1, 0x6D6, 44100.0 * 47 / (16 * 298)},
      {"wave 0x600", 2, 0x600, 44100.0 * 47 / (32 * 512)},
  };
  for (const ToneCase& t : cases) {
    SCOPED_TRACE(t.name);
    SetUp();
    uint8_t lo = t.frequency & 0xFF, hi = uint8_t(0x80 | t.frequency >> 8);
    if (t.channel == 0) {
      Poke(0xFF11, 0x80);
      Poke(0xFF12, 0xF0);
      Poke(0xFF13, lo);
      Poke(0xFF14, hi);
    } else if (t.channel == 1) {
      Poke(0xFF16, 0x80);
      Poke(0xFF17, 0xF0);
      Poke(0xFF18, lo);
      Poke(0xFF19, hi);
    } else {
      for (uint16_t a = 0xFF30; a <= 0xFF3F; ++a) Poke(a, a < 0xFF38 ? 0xFF : 0x00);
      Poke(0xFF1A, 0x80);
      Poke(0xFF1C, 0x20);
      Poke(0xFF1D, lo);
      Poke(0xFF1E, hi);
    }
    // 60 frames of 735 samples are 44100 samples, one second, so the number of rises is the
    // frequency in hertz.
    Pcm pcm = Render(60);
    int rises = 0;
    for (size_t i = 1; i < pcm.left.size(); ++i) {
      rises += pcm.left[i - 1] <= 0 && pcm.left[i] > 0;
    }
    EXPECT_NEAR(rises, t.hz, 1.5);
  }
}

// At 0x7FF a step lasts one phase unit, so 47 steps pass per sample: 47 mod 16
// walks the duty cycle backwards, one step per sample.
TEST_F(GbSoundTest, TopFrequencyAdvances47StepsPerSample) {
  Poke(0xFF11, 0x80);
  Poke(0xFF12, 0xF0);
  Poke(0xFF13, 0xFF);
  Poke(0xFF14, 0x87);
  Pcm pcm = Render(1);
  for (int i = 0; i < 64; ++i) {
    // The phase moves before the sample is taken, hence i + 1. Sample 0 is at step 15, sample 7 at
    // step 8 and sample 8 at step 7, so eight high samples are followed by eight low ones.
    int step = 47 * (i + 1) % 16;
    EXPECT_EQ(pcm.left[i], step >= 8 ? FULL : -FULL) << i;
  }
}

TEST_F(GbSoundTest, UpwardSweepWithShiftZeroEndsAtTopAndSilencesA) {
  Poke(0xFF10, 0x10);  // time 1, increase, shift 0: doubles every 367.5 samples
  Poke(0xFF11, 0x80);
  Poke(0xFF12, 0xF0);
  Poke(0xFF13, 0x00);
  Poke(0xFF14, 0x81);  // 0x100 -> 0x200 -> 0x400 -> past 0x7FF
  Pcm pcm = Render(3);
  // The frequency doubles at samples 0 and 367 and overflows at 735, which is the first sample of
  // the second frame.
  EXPECT_EQ(CountNonZero({pcm.left.begin(), pcm.left.begin() + SPF}), SPF);
  EXPECT_EQ(CountNonZero({pcm.left.begin() + SPF, pcm.left.end()}), 0);
  EXPECT_EQ(SoundGetState().squareA.frequency, 0x7FF);
  EXPECT_EQ(SoundGetState().squareA.nr3, 0x00) << "the sweep leaves the copies alone";
  EXPECT_EQ(mem[0xFF26], 0xF0);
  // Not stopped for good: a new note brings it back.
  Poke(0xFF10, 0x00);
  // The sweep had to be switched off first, or the new note would climb past the top and fall
  // silent again.
  Poke(0xFF14, 0x81);
  EXPECT_EQ(CountNonZero(Render(1).left), SPF);
}

TEST_F(GbSoundTest, DownwardSweepLowersFrequency) {
  Poke(0xFF10, 0x19);  // time 1, decrease, shift 1
  Poke(0xFF11, 0x80);
  Poke(0xFF12, 0xF0);
  Poke(0xFF13, 0x00);
  Poke(0xFF14, 0x84);
  Render(1);  // steps at samples 0 and 367: 0x400 -> 0x200 -> 0x100
  EXPECT_EQ(SoundGetState().squareA.frequency, 0x100);
  EXPECT_EQ(CountNonZero(Render(1).left), SPF);
}

TEST_F(GbSoundTest, WaveLowNibbleFirstAndPhaseStepBeforeSample) {
  Poke(0xFF30, 0x12);
  Poke(0xFF31, 0x34);
  for (uint16_t a = 0xFF32; a <= 0xFF3F; ++a) Poke(a, 0x00);
  Poke(0xFF1A, 0x80);
  Poke(0xFF1C, 0x20);
  Poke(0xFF1D, 0xD1);
  Poke(0xFF1E, 0x87);  // 2048 - 0x7D1 = 47: one position per sample
  Pcm pcm = Render(1);
  // Sample i plays position i + 1; positions 0-3 hold 2, 1, 4, 3.
  EXPECT_EQ(pcm.left[0], 1 * 256);
  EXPECT_EQ(pcm.left[1], 4 * 256);
  EXPECT_EQ(pcm.left[2], 3 * 256);
  EXPECT_EQ(pcm.left[3], 0);
  EXPECT_EQ(pcm.left[31], 2 * 256);
  EXPECT_EQ(pcm.left[32], 1 * 256);
}

TEST_F(GbSoundTest, WaveOutputLevels) {
  // Bits 5 and 6 choose the level: 0 mutes, 1 gives the full 15, 2 halves it to 7 and 3 quarters
  // it to 3. 0x9F has both bits clear, so it is silent.
  const std::pair<uint8_t, int> cases[] = {{0x00, 0}, {0x20, 15}, {0x40, 7}, {0x60, 3}, {0x9F, 0}};
  for (auto [nr32, want] : cases) {
    SetUp();
    Wave(0x80);
    Poke(0xFF1C, nr32);
    Pcm pcm = Render(1);
    EXPECT_EQ(MaxAbs(pcm.left, 0, SPF), want * 256) << std::hex << int(nr32);
    EXPECT_EQ(CountNonZero(pcm.left), want ? SPF : 0);
  }
}

TEST_F(GbSoundTest, WaveDacBitMutesButLeavesChannelOn) {
  Wave(0x80);
  EXPECT_EQ(CountNonZero(Render(1).left), SPF);
  Poke(0xFF1A, 0x00);
  EXPECT_EQ(CountNonZero(Render(1).left), 0);
  EXPECT_EQ(mem[0xFF26] & 0x04, 0);
  mem[0xFF26] |= 0x04;
  Render(1);
  EXPECT_EQ(mem[0xFF26] & 0x04, 0) << "cleared again on every block";
  EXPECT_EQ(SoundGetState().wave.on, 1u);
  Poke(0xFF1A, 0x80);  // no trigger
  EXPECT_EQ(CountNonZero(Render(1).left), SPF);
}

// Once the upper bits have drained, the 7-bit register repeats every 127
// shifts: with period 8 that is 1016 samples (127 x 8 / 47 x 47).
TEST_F(GbSoundTest, NoiseBit3GivesSevenBitSequence) {
  const std::pair<uint8_t, bool> cases[] = {{0x08, true}, {0x00, false}};
  for (auto [nr43, sevenBit] : cases) {
    SetUp();
    Noise(0x80, nr43);
    // Two frames are 1470 samples, about 183 shifts at one per 8 samples, which is ample for the
    // upper bits to drain.
    Render(2);
    Pcm pcm = Render(4);
    int repeats = 0, positive = 0;
    const int n = int(pcm.left.size()) - 1016;
    for (int i = 0; i < n; ++i) {
      repeats += pcm.left[i] == pcm.left[i + 1016];
      positive += pcm.left[i] > 0;
    }
    if (sevenBit) {
      EXPECT_EQ(repeats, n);
      EXPECT_LT(SoundGetState().noise.shift, 0x80u);
    } else {
      // With only two sample values, a longer sequence still matches itself by chance about half
      // the time, so the limit is three quarters.
      EXPECT_LT(repeats, n * 3 / 4);
    }
    EXPECT_GT(positive, n / 4) << "both signs";
    EXPECT_LT(positive, n * 3 / 4) << "both signs";
  }
}

TEST_F(GbSoundTest, NoisePeriodFromNr43) {
  // For 0x37, 74898 >> 4 is 4681 and the integer division gives 896. Writing NR43 alone updates
  // the period; nothing is rendered here.
  const std::pair<uint8_t, uint32_t> cases[] = {
      {0x00, 8}, {0x08, 8}, {0x10, 16}, {0x03, 48}, {0xF7, 4194304}, {0x37, 4194304 / (74898 >> 4)}};
  for (auto [nr43, period] : cases) {
    Poke(0xFF22, nr43);
    EXPECT_EQ(SoundGetState().noise.period, period) << std::hex << int(nr43);
  }
}

TEST_F(GbSoundTest, PanningNibblesFeedLeftAndRight) {
  const std::pair<uint8_t, const char*> cases[] = {{0x0F, "left"}, {0xF0, "right"}, {0x00, "none"}};
  for (auto [nr51, side] : cases) {
    SCOPED_TRACE(side);
    SetUp();
    AllChannels();
    Poke(0xFF25, nr51);
    Pcm pcm = Render(2);
    EXPECT_EQ(CountNonZero(pcm.left) > 0, (nr51 & 0x0F) != 0);
    EXPECT_EQ(CountNonZero(pcm.right) > 0, (nr51 & 0xF0) != 0);
  }
}

// Each channel alone, and the four together, from the same start: the mix is
// their sum, and a channel left out keeps running unheard.
TEST_F(GbSoundTest, TogglesSelectChannelsOfTheMix) {
  auto run = [&](std::vector<uint32_t> perFrame) {
    SetUp();
    AllChannels();
    Pcm all;
    for (uint32_t t : perFrame) {
      toggles = t;
      Pcm p = Render(1);
      all.left.insert(all.left.end(), p.left.begin(), p.left.end());
    }
    return all.left;
  };
  std::vector<int16_t> alone[4];
  for (int ch = 0; ch < 4; ++ch) {
    alone[ch] = run({1u << ch, 1u << ch});
    EXPECT_GT(CountNonZero(alone[ch]), SPF / 2) << ch;
  }
  std::vector<int16_t> mixed = run({0x0F, 0x0F});
  for (size_t i = 0; i < mixed.size(); ++i) {
    ASSERT_EQ(mixed[i], alone[0][i] + alone[1][i] + alone[2][i] + alone[3][i]) << i;
  }
  for (int16_t s : alone[2]) {
    ASSERT_GE(s, 0);
    ASSERT_LE(s, FULL);
  }
  EXPECT_EQ(CountNonZero(run({0, 0})), 0) << "digital silence";
  // Square A is left out of the first frame only. The second can equal that of the full mix only
  // if A's phase moved on unheard.
  std::vector<int16_t> late = run({0x0E, 0x0F});
  EXPECT_TRUE(std::equal(late.begin() + SPF, late.end(), mixed.begin() + SPF))
      << "square A ran on while switched off";
}

TEST_F(GbSoundTest, TriggerClearsBit7OfStoredControlByte) {
  SquareA(0xC4);
  SquareB(0xC4);
  Wave(0xC4);
  Noise(0xC0);
  Render(1);
  const std::pair<uint16_t, uint8_t> stored[] = {{0xFF14, 0x44}, {0xFF19, 0x44}, {0xFF1E, 0x44}, {0xFF23, 0x40}};
  for (auto [a, v] : stored) EXPECT_EQ(mem[a], v) << std::hex << a;
}

TEST_F(GbSoundTest, SamplesPerFrameStaysWithinOneFrame) {
  std::vector<uint8_t> block(SPF * 4 + 8, 0xAB);
  SoundSetSamplesPerFrame(0);
  // A count of 0 is raised to 1, so the block is 4 bytes and byte 4 keeps its fill. 100000 is cut
  // to one frame, which leaves the spare bytes at the end untouched.
  EXPECT_EQ(SoundGetState().samplesPerFrame, 1);
  AllChannels();
  RenderFrame(block.data());
  EXPECT_EQ(block[4], 0xAB);
  SoundSetSamplesPerFrame(100000);
  RenderFrame(block.data());
  EXPECT_EQ(block[SPF * 4], 0xAB);
  SoundSetSamplesPerFrame(SPF);
}

}  // namespace
