// The S-DSP of the APU library, driven register by register at 32 kHz.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "standins/snesapu/apu.h"

namespace {

using namespace apu;

// Samples between steps for each rate, as the hardware's rate table gives.
constexpr int kPeriod[32] = {0,  2048, 1536, 1280, 1024, 768, 640, 512, 384, 320, 256,
                             192, 160, 128, 96,   80,   64,  48,  40,  32,  24,  20,
                             16,  12,  10,  8,    6,    5,   4,   3,   2,   1};

int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int Wrap16(int v) { return ((v + 32768) & 0xFFFF) - 32768; }
int Clamp16(int v) { return std::clamp(v, -32768, 32767); }

constexpr uint16_t DIR_ADDR = 0x0200;
constexpr uint16_t SAMPLE_ADDR = 0x1000;

struct Stereo {
  int l, r;
};

// A unit whose CPU stays out of the way, with the DSP out of reset.
void FreshDsp() {
  UnitReset();
  DspWrite(DSP_FLG, 0x20);  // no reset, no mute, echo writes off
  DspWrite(DSP_DIR, DIR_ADDR >> 8);
  DspWrite(DSP_MVOLL, 127);
  DspWrite(DSP_MVOLR, 127);
}

void SetSource(int srcn, uint16_t start, uint16_t loop) {
  uint8_t* e = g_unit.ram + DIR_ADDR + srcn * 4;
  e[0] = uint8_t(start);
  e[1] = uint8_t(start >> 8);
  e[2] = uint8_t(loop);
  e[3] = uint8_t(loop >> 8);
}

void Poke(uint16_t addr, const std::vector<uint8_t>& bytes) {
  std::memcpy(g_unit.ram + addr, bytes.data(), bytes.size());
}

void VoiceReg(int v, int reg, uint8_t value) { DspWrite(uint8_t(v * 16 + reg), value); }

void SetPitch(int v, int pitch) {
  VoiceReg(v, V_PITCHL, uint8_t(pitch));
  VoiceReg(v, V_PITCHH, uint8_t(pitch >> 8));
}

// One looping block of a constant: nibble 4 at shift 11 decodes to 4096.
void ConstantSource(int srcn, uint16_t addr) {
  Poke(addr, {0xB3, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44});
  SetSource(srcn, addr, addr);
}

// Voice v playing source `srcn` at full volume and the given envelope.
void PrepareVoice(int v, int srcn, int pitch, uint8_t adsr1, uint8_t adsr2, uint8_t gain) {
  VoiceReg(v, V_VOLL, 127);
  VoiceReg(v, V_VOLR, 127);
  SetPitch(v, pitch);
  VoiceReg(v, V_SRCN, uint8_t(srcn));
  VoiceReg(v, V_ADSR1, adsr1);
  VoiceReg(v, V_ADSR2, adsr2);
  VoiceReg(v, V_GAIN, gain);
}

Stereo Sample() {
  int16_t l, r;
  DspSample(&l, &r);
  return {l, r};
}

std::vector<Stereo> RunSamples(int n) {
  std::vector<Stereo> out;
  for (int i = 0; i < n; ++i) out.push_back(Sample());
  return out;
}

// Envelope of voice v after each of n samples.
std::vector<int> Envelope(int v, int n) {
  std::vector<int> env;
  for (int i = 0; i < n; ++i) {
    Sample();
    env.push_back(g_dsp.voices[v].env);
  }
  return env;
}

int FirstAtOrAbove(const std::vector<int>& env, int level) {
  for (size_t i = 0; i < env.size(); ++i)
    if (env[i] >= level) return int(i) + 1;
  return -1;
}

int FirstAtOrBelow(const std::vector<int>& env, int level, size_t from = 0) {
  for (size_t i = from; i < env.size(); ++i)
    if (env[i] <= level) return int(i) + 1;
  return -1;
}

struct Change {
  int at, delta;
};
std::vector<Change> Changes(const std::vector<int>& env) {
  std::vector<Change> c;
  for (size_t i = 1; i < env.size(); ++i)
    if (env[i] != env[i - 1]) c.push_back({int(i), env[i] - env[i - 1]});
  return c;
}

// ---- BRR -------------------------------------------------------------------------

// Decodes BRR blocks the long way, from the format's description.
std::vector<int> ModelBrr(const std::vector<uint8_t>& data, int blocks, int old = 0,
                          int older = 0) {
  std::vector<int> out;
  for (int b = 0; b < blocks; ++b) {
    const uint8_t header = data[b * 9];
    const int shift = header >> 4, filter = (header >> 2) & 3;
    for (int j = 0; j < 16; ++j) {
      const uint8_t byte = data[b * 9 + 1 + j / 2];
      const int nib = j % 2 == 0 ? byte >> 4 : byte & 15;
      const int s = nib >= 8 ? nib - 16 : nib;
      int v = shift <= 12 ? FloorDiv(s * (1 << shift), 2) : (s < 0 ? -2048 : 0);
      if (filter == 1) v += old + FloorDiv(-old, 16);                  // old * 15/16
      if (filter == 2)                                                  // old * 61/32 - older * 15/16
        v += 2 * old + FloorDiv(-3 * old, 32) - older + FloorDiv(older, 16);
      if (filter == 3)                                                  // old * 115/64 - older * 13/16
        v += 2 * old + FloorDiv(-13 * old, 64) - older + FloorDiv(3 * older, 16);
      const int stored = Wrap16(Clamp16(v) * 2);  // 15 bits, kept doubled
      out.push_back(stored);
      older = old;
      old = stored / 2;
    }
  }
  return out;
}

// The samples voice v decodes, in order, as it plays.
std::vector<int> CollectDecoded(int v, size_t count) {
  std::vector<int> got;
  Voice& vc = g_dsp.voices[v];
  int lastPos = vc.bufPos;
  for (int i = 0; i < 10000 && got.size() < count; ++i) {
    Sample();
    if (vc.bufPos != lastPos) {
      for (int k = 0; k < 4; ++k) got.push_back(vc.buf[lastPos + k]);
      lastPos = vc.bufPos;
    }
  }
  return got;
}

TEST(ApuBrr, EveryFilterShiftAndTheLoopDecodeAsTheFormatSays) {
  const std::vector<uint8_t> blocks = {
      0xC0, 0x7F, 0x80, 0x19, 0x2A, 0x3B, 0x4C, 0x5D, 0x6E,  // shift 12, filter 0
      0x84, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0,  // shift 8, filter 1
      0x68, 0x77, 0x77, 0x88, 0x88, 0x10, 0xF0, 0x01, 0x0F,  // shift 6, filter 2
      0x4C, 0x7F, 0x7F, 0x80, 0x80, 0x33, 0xCC, 0x21, 0xDE,  // shift 4, filter 3
      0xD0, 0x7F, 0x80, 0x17, 0xE1, 0x00, 0xFF, 0x8F, 0xF8,  // shift 13: -2048 or 0
      0xC8, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77,  // runs past 15 bits and wraps
      0x07, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0,  // filter 1, end + loop
  };
  FreshDsp();
  Poke(SAMPLE_ADDR, blocks);
  SetSource(0, SAMPLE_ADDR, SAMPLE_ADDR);
  PrepareVoice(0, 0, 0x1000, 0, 0, 0x7F);
  DspWrite(DSP_KON, 0x01);

  std::vector<int> want = ModelBrr(blocks, 7);
  // After the loop the first block comes again; filter 0 needs no history.
  std::vector<int> again = ModelBrr(blocks, 1);
  want.insert(want.end(), again.begin(), again.end());
  std::vector<int> got = CollectDecoded(0, want.size());
  ASSERT_EQ(got.size(), want.size());
  EXPECT_EQ(got[0], 28672) << "7 << 12 halves to 14336, kept doubled";
  EXPECT_EQ(got[1], -4096);
  for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], want[i]) << "sample " << i;
  EXPECT_EQ(g_dsp.regs[DSP_ENDX] & 1, 1);
}

// The voice stops when the end block is decoded, before its last samples sound.
TEST(ApuBrr, EndWithoutLoopSilencesTheVoice) {
  FreshDsp();
  Poke(SAMPLE_ADDR, {0xB0, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44,
                     0xB1, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44});
  SetSource(0, SAMPLE_ADDR, SAMPLE_ADDR);
  PrepareVoice(0, 0, 0x1000, 0, 0, 0x7F);
  DspWrite(DSP_KON, 0x01);
  std::vector<Stereo> out = RunSamples(40);
  EXPECT_NE(out[15].l, 0);
  EXPECT_EQ(out[30].l, 0);
  EXPECT_EQ(g_dsp.regs[DSP_ENDX], 0x01);
  EXPECT_EQ(g_dsp.voices[0].envMode, ENV_RELEASE);
  EXPECT_EQ(g_dsp.voices[0].env, 0);
  EXPECT_EQ(out.back().l, 0);
}

TEST(ApuBrr, KeyOnAndWritesClearTheEndFlags) {
  FreshDsp();
  g_dsp.regs[DSP_ENDX] = 0xFF;
  ConstantSource(0, SAMPLE_ADDR);
  PrepareVoice(0, 0, 0x1000, 0, 0, 0x7F);
  DspWrite(DSP_KON, 0x01);
  RunSamples(2);
  EXPECT_EQ(g_dsp.regs[DSP_ENDX], 0xFE);
  DspWrite(DSP_ENDX, 0x00);
  EXPECT_EQ(g_dsp.regs[DSP_ENDX], 0x00);
}

// ---- pitch -------------------------------------------------------------------------

// Square wave of 16 samples: eight 7s, eight -7s, looping.
void SquareSource(int srcn, uint16_t addr) {
  Poke(addr, {0xA3, 0x77, 0x77, 0x77, 0x77, 0x99, 0x99, 0x99, 0x99});
  SetSource(srcn, addr, addr);
}

double MeanCrossingGap(const std::vector<Stereo>& out, size_t from) {
  std::vector<size_t> ups;
  for (size_t i = from + 1; i < out.size(); ++i)
    if (out[i - 1].l < 0 && out[i].l >= 0) ups.push_back(i);
  if (ups.size() < 2) return 0;
  return double(ups.back() - ups.front()) / double(ups.size() - 1);
}

TEST(ApuPitch, SetsTheRateThroughTheSample) {
  for (int pitch : {0x0800, 0x1000, 0x2000, 0x0555}) {
    SCOPED_TRACE(pitch);
    FreshDsp();
    SquareSource(0, SAMPLE_ADDR);
    PrepareVoice(0, 0, pitch, 0, 0, 0x7F);
    DspWrite(DSP_KON, 0x01);
    std::vector<Stereo> out = RunSamples(4000);
    EXPECT_NEAR(MeanCrossingGap(out, 100), 16.0 * 0x1000 / pitch, 0.05);
  }
}

TEST(ApuPitch, ModulationFollowsThePreviousVoice) {
  FreshDsp();
  ConstantSource(0, SAMPLE_ADDR);
  SquareSource(1, SAMPLE_ADDR + 16);
  PrepareVoice(0, 0, 0x1000, 0, 0, 0x7F);
  PrepareVoice(1, 1, 0x0800, 0, 0, 0x7F);
  VoiceReg(0, V_VOLL, 0);  // voice 0 only drives the modulation
  VoiceReg(0, V_VOLR, 0);
  DspWrite(DSP_PMON, 0x02);
  DspWrite(DSP_KON, 0x03);
  RunSamples(200);
  const int mod = g_dsp.voices[0].out;
  ASSERT_GT(mod, 1000);
  const int effective = 0x0800 + (((mod >> 5) * 0x0800) >> 10);
  std::vector<Stereo> out = RunSamples(4000);
  EXPECT_NEAR(MeanCrossingGap(out, 0), 16.0 * 0x1000 / effective, 0.1);
}

// ---- envelopes ------------------------------------------------------------------------

// Attack times of the hardware's documentation, key-on to full level.
TEST(ApuEnvelope, AttackTakesTheDocumentedTime) {
  struct Case {
    int ar;
    double ms;
  };
  for (Case c : {Case{2, 1500}, Case{5, 380}, Case{9, 64}, Case{12, 16}, Case{15, 0}}) {
    SCOPED_TRACE(c.ar);
    FreshDsp();
    ConstantSource(0, SAMPLE_ADDR);
    PrepareVoice(0, 0, 0x1000, uint8_t(0x80 | c.ar), 0xE0, 0);
    DspWrite(DSP_KON, 0x01);
    std::vector<int> env = Envelope(0, int(c.ms * 32 * 1.1) + 200);
    const double ms = FirstAtOrAbove(env, 0x7E0) / 32.0;
    EXPECT_NEAR(ms, c.ms, c.ms * 0.03 + 0.5);
    if (c.ar < 15) {
      for (const Change& ch : Changes(env)) {
        if (ch.at >= FirstAtOrAbove(env, 0x7E0)) break;
        ASSERT_EQ(ch.delta, 32) << "at " << ch.at;
      }
    }
  }
}

// Decay: exponential steps (env -= (env - 1) / 256 + 1) at the decay rate.
TEST(ApuEnvelope, DecayStepsAtItsRateDownToATenth) {
  for (int dr : {0, 3, 7}) {
    SCOPED_TRACE(dr);
    FreshDsp();
    ConstantSource(0, SAMPLE_ADDR);
    // Instant attack, sustain level 0, sustain rate equal to the decay rate,
    // so the curve keeps one speed down to a tenth.
    const int rate = dr * 2 + 16, p = kPeriod[rate];
    PrepareVoice(0, 0, 0x1000, uint8_t(0x8F | dr << 4), uint8_t(rate), 0);
    DspWrite(DSP_KON, 0x01);
    int steps = 0;
    for (int e = 0x7FF; e > 0x7FF / 10; e -= ((e - 1) >> 8) + 1) ++steps;
    std::vector<int> env = Envelope(0, steps * p + 2 * p + 100);
    const int top = FirstAtOrAbove(env, 0x7E0);
    EXPECT_NEAR(FirstAtOrBelow(env, 0x7FF / 10, top) - top, steps * p, p + 2);
  }
}

TEST(ApuEnvelope, DecayStopsAtTheSustainLevel) {
  for (int sl : {1, 3, 6}) {
    SCOPED_TRACE(sl);
    FreshDsp();
    ConstantSource(0, SAMPLE_ADDR);
    PrepareVoice(0, 0, 0x1000, 0xFF, uint8_t(sl << 5), 0);  // DR 7, SR 0: hold
    DspWrite(DSP_KON, 0x01);
    std::vector<int> env = Envelope(0, 3000);
    EXPECT_EQ(g_dsp.voices[0].envMode, ENV_SUSTAIN);
    // The chip changes mode on the value it computed, so a rate that holds
    // that value back leaves the level one step above the boundary.
    EXPECT_GE(env.back() >> 8, sl);
    EXPECT_LE(env.back() >> 8, sl + 1);
    EXPECT_EQ(env.back(), env[env.size() - 200]) << "sustain rate 0 holds";
    // Key-on to sustain: exponential steps from the top at the decay rate.
    int steps = 0;
    for (int e = 0x7FF; (e >> 8) != sl; e -= ((e - 1) >> 8) + 1) ++steps;
    const int at = int(std::find(env.begin(), env.end(), env.back()) - env.begin());
    EXPECT_NEAR(at, steps * kPeriod[30], 2 * kPeriod[30] + 8);
  }
}

enum class Slope { SUSTAIN, LINEAR_UP, LINEAR_DOWN, EXP_DOWN, BENT_UP };

// The step each mode takes from `before`; 0 where the chip may take either.
int ExpectedStep(Slope slope, int before) {
  switch (slope) {
    case Slope::LINEAR_UP:
      return 32;
    case Slope::LINEAR_DOWN:
      return -32;
    case Slope::SUSTAIN:
    case Slope::EXP_DOWN:
      return -(((before - 1) >> 8) + 1);
    case Slope::BENT_UP:  // the slope changes on the value last computed
      return before < 0x5E0 ? 32 : before >= 0x600 ? 8 : 0;
  }
  return 0;
}

// Sustain and GAIN steps land exactly one period of the rate table apart.
TEST(ApuEnvelope, StepsFollowTheRateTable) {
  struct Case {
    Slope slope;
    uint8_t adsr1, adsr2, gain;
    int rate;
    uint8_t startGain;  // direct GAIN level to start from, 0: from key-on
  };
  const Case cases[] = {
      {Slope::LINEAR_UP, 0, 0, 0xC0 | 20, 20, 0},      {Slope::LINEAR_DOWN, 0, 0, 0x80 | 18, 18, 0x7F},
      {Slope::EXP_DOWN, 0, 0, 0xA0 | 22, 22, 0x7F},    {Slope::BENT_UP, 0, 0, 0xE0 | 23, 23, 0},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  for (int rate = 1; rate < 32; ++rate)  // every rate, through the sustain slope
    all.push_back({Slope::SUSTAIN, 0xFF, uint8_t(0xE0 | rate), 0, rate, 0});
  for (const Case& c : all) {
    SCOPED_TRACE(int(c.slope));
    SCOPED_TRACE(c.rate);
    FreshDsp();
    ConstantSource(0, SAMPLE_ADDR);
    PrepareVoice(0, 0, 0x1000, c.adsr1, c.adsr2, c.startGain ? c.startGain : c.gain);
    DspWrite(DSP_KON, 0x01);
    if (c.startGain) {
      RunSamples(20);
      VoiceReg(0, V_GAIN, c.gain);
    }
    RunSamples(12);  // past key-on and the attack, so every change below is a step
    const int steps = c.slope == Slope::BENT_UP ? 100 : c.slope == Slope::SUSTAIN ? 4 : 40;
    std::vector<int> env = Envelope(0, kPeriod[c.rate] * steps + 40);
    std::vector<Change> ch = Changes(env);
    ASSERT_GE(ch.size(), size_t(steps - 2));
    for (size_t i = 1; i < ch.size(); ++i) {
      ASSERT_EQ(ch[i].at - ch[i - 1].at, kPeriod[c.rate]) << i;
      const int before = env[ch[i].at - 1];
      if (int want = ExpectedStep(c.slope, before)) {
        ASSERT_EQ(ch[i].delta, want) << before;
      }
    }
  }
}

TEST(ApuEnvelope, BentLineAndLinearGainReachTheTop) {
  for (uint8_t gain : {uint8_t(0xC0 | 31), uint8_t(0xE0 | 31)}) {
    FreshDsp();
    ConstantSource(0, SAMPLE_ADDR);
    PrepareVoice(0, 0, 0x1000, 0, 0, gain);
    DspWrite(DSP_KON, 0x01);
    std::vector<int> env = Envelope(0, 400);
    EXPECT_EQ(env.back(), 0x7FF);
    // 64 steps of 32 in a line; the bent line 48 of 32 and 64 of 8. The
    // envelope starts on the fifth sample after key-on.
    const int steps = gain == (0xC0 | 31) ? 64 : 48 + 64;
    EXPECT_NEAR(FirstAtOrAbove(env, 0x7FF), steps + 4, 2);
  }
}

TEST(ApuEnvelope, DirectGainSetsTheLevelAtOnce) {
  FreshDsp();
  ConstantSource(0, SAMPLE_ADDR);
  PrepareVoice(0, 0, 0x1000, 0, 0, 0x40);
  DspWrite(DSP_KON, 0x01);
  std::vector<int> env = Envelope(0, 50);
  EXPECT_EQ(env[10], 0x400);
  EXPECT_EQ(env.back(), 0x400);
  EXPECT_EQ(g_dsp.regs[V_ENVX], 0x400 >> 4);
}

TEST(ApuEnvelope, KeyOffReleasesByEightASample) {
  FreshDsp();
  ConstantSource(0, SAMPLE_ADDR);
  PrepareVoice(0, 0, 0x1000, 0, 0, 0x7F);
  DspWrite(DSP_KON, 0x01);
  RunSamples(30);
  ASSERT_EQ(g_dsp.voices[0].env, 0x7F0);
  ASSERT_NE(Sample().l, 0);
  DspWrite(DSP_KOFF, 0x01);
  std::vector<int> env = Envelope(0, 300);
  const int silent = FirstAtOrBelow(env, 0);
  EXPECT_GE(silent, 0x7F0 / 8);
  EXPECT_LE(silent, 0x7F0 / 8 + 2);
  for (const Change& c : Changes(env)) ASSERT_EQ(c.delta, -8);
  EXPECT_EQ(g_dsp.voices[0].envMode, ENV_RELEASE);
  EXPECT_EQ(Sample().l, 0);
}

// ---- noise, FLG, volumes ------------------------------------------------------------------

TEST(ApuNoise, StepsAtItsClockThroughTheShiftRegister) {
  for (int rate : {20, 26, 31}) {
    SCOPED_TRACE(rate);
    FreshDsp();
    ConstantSource(0, SAMPLE_ADDR);
    PrepareVoice(0, 0, 0x1000, 0, 0, 0x7F);
    DspWrite(DSP_NON, 0x01);
    DspWrite(DSP_FLG, uint8_t(0x20 | rate));
    DspWrite(DSP_KON, 0x01);
    RunSamples(10);
    int model = g_dsp.noise;  // follow it from here with the 15-bit LFSR
    int last = model, lastChange = -1, changes = 0;
    for (int i = 0; i < kPeriod[rate] * 30; ++i) {
      Stereo s = Sample();
      if (g_dsp.noise != last) {
        const int bit = (model ^ (model >> 1)) & 1;
        model = (model >> 1) | bit << 14;
        ASSERT_EQ(g_dsp.noise, model);
        if (lastChange >= 0) {
          ASSERT_EQ(i - lastChange, kPeriod[rate]);
        }
        lastChange = i;
        last = g_dsp.noise;
        ++changes;
      }
      // The voice sounds the register, not its sample.
      const int out = ((int16_t(model * 2) * 0x7F0) >> 11) & ~1;
      ASSERT_EQ(s.l, Clamp16((Clamp16((out * 127) >> 7) * 127) >> 7)) << i;
    }
    EXPECT_GE(changes, 28);
  }
}

TEST(ApuFlg, MuteSilencesTheOutputOnly) {
  FreshDsp();
  ConstantSource(0, SAMPLE_ADDR);
  PrepareVoice(0, 0, 0x1000, 0, 0, 0x7F);
  DspWrite(DSP_KON, 0x01);
  RunSamples(20);
  DspWrite(DSP_FLG, 0x60);
  for (const Stereo& s : RunSamples(50)) ASSERT_EQ(s.l | s.r, 0);
  EXPECT_EQ(g_dsp.voices[0].env, 0x7F0) << "the voice keeps playing";
  DspWrite(DSP_FLG, 0x20);
  EXPECT_NE(Sample().l, 0);
}

TEST(ApuFlg, SoftResetKeysEveryVoiceOff) {
  FreshDsp();
  ConstantSource(0, SAMPLE_ADDR);
  for (int v = 0; v < 8; ++v) PrepareVoice(v, 0, 0x1000, 0, 0, 0x7F);
  DspWrite(DSP_KON, 0xFF);
  RunSamples(20);
  DspWrite(DSP_FLG, 0xA0);
  Sample();
  for (int v = 0; v < 8; ++v) {
    EXPECT_EQ(g_dsp.voices[v].env, 0);
    EXPECT_EQ(g_dsp.voices[v].envMode, ENV_RELEASE);
  }
  EXPECT_EQ(Sample().l, 0);
}

TEST(ApuMixer, VoiceAndMainVolumesScaleWithSign) {
  FreshDsp();
  ConstantSource(0, SAMPLE_ADDR);
  PrepareVoice(0, 0, 0x1000, 0, 0, 0x7F);
  VoiceReg(0, V_VOLL, 64);
  VoiceReg(0, V_VOLR, uint8_t(-128));
  DspWrite(DSP_MVOLL, 100);
  DspWrite(DSP_MVOLR, 127);
  DspWrite(DSP_KON, 0x01);
  RunSamples(30);
  Stereo s = Sample();
  const int out = g_dsp.voices[0].out;
  ASSERT_GT(out, 0);
  EXPECT_EQ(s.l, (((out * 64) >> 7) * 100) >> 7);
  EXPECT_EQ(s.r, (((out * -128) >> 7) * 127) >> 7);
}

// ---- echo ---------------------------------------------------------------------------------

// A short burst on voice 0 (one block of sound, then looping silence).
void BurstSource() {
  Poke(SAMPLE_ADDR, {0xA0, 0x17, 0x3F, 0x70, 0x9C, 0xE5, 0x42, 0x0D, 0xB6,
                     0x03, 0, 0, 0, 0, 0, 0, 0, 0});
  SetSource(0, SAMPLE_ADDR, SAMPLE_ADDR + 9);
  PrepareVoice(0, 0, 0x1000, 0, 0, 0x7F);
}

struct EchoSetup {
  int edl;
  int tap;        // FIR tap set to 64 (one half: (s * 64) >> 6 == s)
  uint8_t evol;
  uint8_t mvol;
  int efb = 0;
};

std::vector<int> RunEcho(const EchoSetup& e, int n) {
  FreshDsp();
  BurstSource();
  DspWrite(DSP_EON, 0x01);
  DspWrite(DSP_EDL, uint8_t(e.edl));
  DspWrite(DSP_ESA, 0x40);
  DspWrite(DSP_EFB, uint8_t(e.efb));
  DspWrite(uint8_t(DSP_FIR + 16 * e.tap), 64);
  DspWrite(DSP_EVOLL, e.evol);
  DspWrite(DSP_MVOLL, e.mvol);
  DspWrite(DSP_FLG, 0x00);  // echo writes on
  DspWrite(DSP_KON, 0x01);
  std::vector<int> left;
  for (const Stereo& s : RunSamples(n)) left.push_back(s.l);
  return left;
}

// C7 weighs the newest of the eight samples read back, C0 the oldest.
TEST(ApuEcho, KnownFirGivesTheDelayedCopy) {
  struct Case {
    int edl, tap, delay;
  };
  for (Case c : {Case{1, 7, 512}, Case{1, 0, 519}, Case{3, 7, 1536}, Case{0, 7, 1}}) {
    SCOPED_TRACE(c.edl);
    SCOPED_TRACE(c.tap);
    const int n = c.delay + 120;
    std::vector<int> dry = RunEcho({c.edl, c.tap, 0, 127}, n);
    std::vector<int> wet = RunEcho({c.edl, c.tap, 127, 0}, n);
    int loud = 0;
    for (int t = 0; t + c.delay < n; ++t) {
      // echo in = dry sum; read back halved; the FIR tap passes it; EVOL 127/128.
      ASSERT_NEAR(wet[t + c.delay], dry[t] / 2, 3) << "t " << t;
      loud = std::max(loud, std::abs(dry[t]));
    }
    EXPECT_GT(loud, 1000);
    for (int t = 0; t < std::min(c.delay, 100); ++t) ASSERT_EQ(wet[t], 0) << "nothing before the delay";
  }
}

TEST(ApuEcho, FeedbackRepeatsTheCopyAndTheBufferIsInRam) {
  const int d = 512;
  std::vector<int> wet = RunEcho({1, 7, 127, 0, 64}, 3 * d);
  int first = 0, second = 0;
  for (int t = 0; t < d; ++t) {
    first = std::max(first, std::abs(wet[d + t]));
    second = std::max(second, std::abs(wet[2 * d + t]));
  }
  EXPECT_GT(first, 500);
  // Each turn passes the FIR (tap 64: gain 1/2) and EFB 64 (1/2).
  EXPECT_NEAR(double(second) / first, 0.25, 0.03);
  bool written = false;
  for (int i = 0; i < 2048; ++i) written |= g_unit.ram[0x4000 + i] != 0;
  EXPECT_TRUE(written);
}

TEST(ApuEcho, WriteDisableLeavesRamAlone) {
  FreshDsp();
  BurstSource();
  std::memset(g_unit.ram + 0x4000, 0x5A, 0x800);
  DspWrite(DSP_EON, 0x01);
  DspWrite(DSP_EDL, 1);
  DspWrite(DSP_ESA, 0x40);
  DspWrite(DSP_FLG, 0x20);
  DspWrite(DSP_KON, 0x01);
  RunSamples(1200);
  for (int i = 0; i < 0x800; ++i) ASSERT_EQ(g_unit.ram[0x4000 + i], 0x5A) << i;
  EXPECT_EQ(g_unit.ram[0x4800], 0) << "nothing past the buffer";
}

// ---- the Gaussian table ---------------------------------------------------------------------

TEST(ApuGauss, FourTapsMakeUnitGainAtEveryPhase) {
  const int16_t* g = GaussTable();
  for (int o = 0; o < 256; ++o) {
    const int sum = g[255 - o] + g[511 - o] + g[256 + o] + g[o];
    ASSERT_NEAR(sum, 2048, 4) << "phase " << o;
  }
  EXPECT_NEAR(g[511], 1305, 2);
  EXPECT_LE(g[0], 8);
  for (int i = 1; i < 512; ++i) ASSERT_LE(g[i - 1], g[i]) << i;
}

}  // namespace
