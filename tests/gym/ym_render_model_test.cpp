// YmRender against a plain model: one sample at a time, every channel in
// turn, exactly in the order the chip is described. The renderer is built
// for speed (channel by channel, envelopes in stretches); random register
// traffic must give the same samples and the same state from both.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "tests/gym/ym_test_util.h"

namespace {

using namespace ymtest;

// Feeds random register writes to the chip, then renders the same stretch with YmRender and with
// Model, a plain sample-by-sample version, and compares samples and state. Model works on its own
// copy of the chip state, which has to be taken after the writes and before YmRender so that both
// start equal. For each sample Model::Render runs Compute per channel; Compute takes levels from
// Envelope and waves from Output and routes them by TARGETS. IN2 to IN4 double as indexes into
// Model::mod, SIDE means the accumulator of the channel's pan, and ALL feeds the three inputs at
// once.
enum Target { IN2, IN3, IN4, SIDE, ALL };
// Rows are algorithms, columns operators 1 to 4. Outputs go only to later operators, so one pass
// in operator order settles a sample. In row 3, operator 1 feeds 2, operators 2 and 3 both feed 4,
// and 4 is heard.
constexpr Target TARGETS[8][4] = {
    {IN2, IN3, IN4, SIDE},  {IN3, IN3, IN4, SIDE},   {IN4, IN3, IN4, SIDE},   {IN2, IN4, IN4, SIDE},
    {IN2, SIDE, IN4, SIDE}, {ALL, SIDE, SIDE, SIDE}, {IN2, SIDE, SIDE, SIDE}, {SIDE, SIDE, SIDE, SIDE},
};

struct Model {
  YmChipState s;
  int32_t mod[3];  // modulation inputs of operators 2, 3, 4
  int32_t acc[4];  // side accumulators by pan value

  // Recomputes what depends on pitch. The key code shifted by the key scale picks the column of
  // the rate rows: key code 20 with shift 2 gives 5. The step now running (envStep) is left alone,
  // so new rates take hold at the next change of envelope state.
  void Refresh(YmOperator& op, int32_t fc, int32_t kc) {
    op.phaseStep = uint32_t(fc * op.multiple + s.detuneTable[op.detuneRow][kc]);
    int32_t offset = kc >> op.keyScaleShift;
    if (offset != op.rateOffset) {
      op.rateOffset = offset;
      op.attackStep = op.attackRow[offset];
      op.decay1Step = op.decay1Row[offset];
      op.decay2Step = op.decay2Row[offset];
      op.releaseStep = op.releaseRow[offset];
    }
    op.effectiveLevel = op.totalLevel;
  }

  // Advances the envelope by one sample and returns the attenuation. Attack runs from 0 to
  // 0x10000000, the later states from there to 0x20000000. A crossing sets the counter to the
  // exact boundary and drops the overshoot: 0x0FFFFFF0 plus a step of 0x20 becomes 0x10000000, not
  // 0x10000010.
  int32_t Envelope(YmOperator& op) {
    op.envCounter += op.envStep;
    if (op.envCounter >= op.envEnd) {
      if (op.envState == YM_ENV_ATTACK) {
        op.envState = YM_ENV_DECAY;
        op.envCounter = 0x10000000;
        op.envEnd = op.sustainLevel;
        op.envStep = op.decay1Step;
      } else if (op.envState == YM_ENV_DECAY) {
        op.envState = YM_ENV_SUSTAIN;
        op.envCounter = op.sustainLevel;
        op.envEnd = 0x20000000;
        op.envStep = op.decay2Step;
      } else if (op.envState == YM_ENV_SUSTAIN) {
        // Parks the counter: with step 0 it can't reach the end one above it. The state stays
        // SUSTAIN, so a later key off still applies, while a finished release turns OFF.
        op.envCounter = 0x20000000;
        op.envEnd = 0x20000001;
        op.envStep = 0;
      } else if (op.envState == YM_ENV_RELEASE) {
        op.envState = YM_ENV_OFF;
        op.envCounter = 0x20000000;
        op.envEnd = 0x20000001;
        op.envStep = 0;
      }
    }
    int32_t out = op.effectiveLevel + s.envCurve[op.envCounter >> 16];
    if (op.amDepth != 0) out += int32_t((uint32_t(op.amDepth) * uint32_t(s.lfoAmplitude)) >> 16);
    return out;
  }

  // Bits 13 to 23 of the phase select one of 2048 sine steps, so the mask also wraps negative
  // modulation added as unsigned. Callers skip levels of 4095 and up before indexing levelTable.
  int32_t Output(uint32_t phase, int32_t env) {
    return s.levelTable[s.sineTable[(phase >> 13) & 0x7FF] + env];
  }

  void Add(Target t, int pan, int32_t v) {
    if (t == SIDE)
      acc[pan] += v;
    else
      mod[t] += v;
  }

  void Compute(YmChannel& ch) {
    // Division, not a shift, so negative values round toward zero. With lfoPhase -32768 and depth
    // 4, pm is -2 and a step of 1024 becomes 1022. Phases advance before any output, for silent
    // operators too.
    int32_t pm = (s.lfoPhase * ch.pmsDepth) / 65536;
    for (YmOperator& op : ch.op) {
      int32_t step = int32_t(op.phaseStep);
      op.phase += uint32_t(pm != 0 ? step + int32_t((int64_t(pm) * step) / 1024) : step);
    }
    const Target* t = TARGETS[ch.algorithm];
    int32_t e = Envelope(ch.op[0]);
    if (e >= 4095) {
      // mod is shared by all channels, so a silent operator 1 must still clear it, or the previous
      // channel's modulation would leak in. The feedback history stays as it was.
      mod[0] = mod[1] = mod[2] = 0;
    } else {
      if (ch.feedbackShift != 0) {
        int32_t f = (ch.history[0] + ch.history[1]) >> ch.feedbackShift;
        ch.history[1] = ch.history[0];
        ch.history[0] = Output(ch.op[0].phase + uint32_t(f), e);
      } else {
        ch.history[0] = Output(ch.op[0].phase, e);
      }
      if (t[0] == ALL) {
        mod[0] = mod[1] = mod[2] = ch.history[0];
      } else {
        mod[0] = mod[1] = mod[2] = 0;
        Add(t[0], ch.pan, ch.history[0]);
      }
    }
    for (int k = 1; k < 4; ++k) {
      e = Envelope(ch.op[k]);
      if (e < 4095) Add(t[k], ch.pan, Output(ch.op[k].phase + uint32_t(mod[k - 1]), e));
    }
    // Drops the low 13 bits after each channel, not once at the end. Two channels adding 0x1FFF
    // each to one pan give 0, while masking only their sum would leave 0x2000, one output step.
    acc[ch.pan] &= ~0x1FFF;
  }

  void KeyOn(YmChannel& ch, int k) {
    YmOperator& op = ch.op[k];
    // A key on for an operator already sounding is ignored, so it restarts neither phase nor
    // attack.
    if (op.envState != YM_ENV_OFF && op.envState != YM_ENV_RELEASE) return;
    op.phase = 0;
    if (k == 0) ch.history[0] = ch.history[1] = 0;
    op.envState = YM_ENV_ATTACK;
    op.envStep = op.attackStep;
    op.envCounter = 0;
    op.envEnd = 0x10000000;
  }

  void KeyOff(YmChannel& ch, int k) {
    YmOperator& op = ch.op[k];
    if (op.envState != YM_ENV_ATTACK && op.envState != YM_ENV_DECAY && op.envState != YM_ENV_SUSTAIN)
      return;
    op.envState = YM_ENV_RELEASE;
    // Attack and decay read different halves of the curve, so the level reached is turned into a
    // place in the second half: a curve value of 0x200 becomes 0x12000000. A sustain parked at
    // 0x20000000 has this bit clear too and is converted the same way.
    if (!(op.envCounter & 0x10000000)) op.envCounter = (s.envCurve[op.envCounter >> 16] << 16) + 0x10000000;
    op.envEnd = 0x20000000;
    op.envStep = op.releaseStep;
  }

  void Render(int16_t* left, int16_t* right, int n) {
    if (s.lfoStep == 0) s.lfoAmplitude = s.lfoPhase = 0;
    for (int c = 0; c < 6; ++c) {
      YmChannel& ch = s.channel[c];
      if (!ch.needsRefresh) continue;
      if (c == 2 && (s.mode & 0xC0)) {
        Refresh(ch.op[0], s.special[1].baseStep, s.special[1].keyCode);
        Refresh(ch.op[1], s.special[2].baseStep, s.special[2].keyCode);
        Refresh(ch.op[2], s.special[0].baseStep, s.special[0].keyCode);
        Refresh(ch.op[3], ch.baseStep, ch.keyCode);
      } else {
        for (YmOperator& op : ch.op) Refresh(op, ch.baseStep, ch.keyCode);
      }
      ch.needsRefresh = false;
    }
    // Timers count in clock times rate, which avoids division: each sample takes off s.clock. With
    // ta 1000, clock 7670442 and rate 44100, timer A starts at 24 x 144 x 44100 = 152409600 and
    // expires on the 20th sample. A full period exceeds 32 bits, hence int64_t.
    const int64_t count = 144 * int64_t(s.rate);
    for (int i = 0; i < n; ++i) {
      if (s.lfoStep != 0) {
        s.lfoCounter += s.lfoStep;
        s.lfoAmplitude = s.lfoWave[s.lfoCounter >> 23];
        s.lfoPhase = s.lfoAmplitude - 0x8000;
      }
      acc[0] = acc[1] = acc[2] = acc[3] = 0;
      for (int c = 0; c < 5; ++c) Compute(s.channel[c]);
      // The DAC takes the place of channel 6, whose phases and envelopes stand still meanwhile.
      if (s.dacEnable)
        acc[s.channel[5].pan] += s.dacValue;
      else
        Compute(s.channel[5]);
      int64_t l = int64_t(acc[2]) + acc[3], r = int64_t(acc[1]) + acc[3];
      // These limits become 32767 and -32768 after the shift by 13. Pan 0 is in neither sum.
      l = l > 0x0FFFFFFF ? 0x0FFFFFFF : l < -0x10000000 ? -0x10000000 : l;
      r = r > 0x0FFFFFFF ? 0x0FFFFFFF : r < -0x10000000 ? -0x10000000 : r;
      left[i] = int16_t(l >> 13);
      right[i] = int16_t(r >> 13);
      if (s.timerACounter != 0) {
        s.timerACounter -= s.clock;
        if (s.timerACounter <= 0) {
          if (s.mode & 4) s.status |= 1;
          s.timerACounter = (1024 - s.ta) * count;
          if (s.mode & 0x80) {
            // Key off comes first because KeyOn ignores sounding operators. The restart is heard
            // from the next sample on.
            for (int k = 0; k < 4; ++k) KeyOff(s.channel[2], k);
            for (YmOperator& op : s.channel[2].op) op.effectiveLevel = op.totalLevel;
            for (int k = 0; k < 4; ++k) KeyOn(s.channel[2], k);
          }
        }
      }
    }
    if (s.timerBCounter != 0) {
      // Timer B moves once per call and reloads at most once, however many periods n covers. The
      // model must therefore be called with the same lengths as the renderer.
      s.timerBCounter -= int64_t(n) * s.clock;
      if (s.timerBCounter <= 0) {
        if (s.mode & 8) s.status |= 2;
        s.timerBCounter = (256 - s.tb) * 16 * count;
      }
    }
  }
};

// Register traffic of the kind a game makes, drawn at random.
void RandomWrites(std::mt19937& rng, int howMany) {
  auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
  for (int w = 0; w < howMany; ++w) {
    const int c = pick(6);
    const int part = c >= 3 ? 0x100 : 0;
    const int op = 1 + pick(4);
    switch (pick(16)) {
      // Channel codes 3 and 7 can be drawn here; KeyValue makes neither of them for the six
      // channels.
      case 0: case 1: case 2: Write(0x28, (pick(16) << 4) | pick(8)); break;
      case 3: Write(OpReg(c, op, 0x30), pick(256)); break;
      case 4: Write(OpReg(c, op, 0x40), pick(4) ? pick(48) : pick(128)); break;
      case 5: Write(OpReg(c, op, 0x50), pick(256)); break;
      case 6: Write(OpReg(c, op, 0x60), pick(256)); break;
      case 7: Write(OpReg(c, op, 0x70), pick(32)); break;
      case 8: Write(OpReg(c, op, 0x80), pick(256)); break;
      case 9:
        // The high byte goes first: the chip latches it and applies it with the low byte.
        Write(ChReg(c, 0xA4), pick(64));
        Write(ChReg(c, 0xA0), pick(256));
        break;
      case 10: Write(ChReg(c, 0xB0), pick(64)); break;
      case 11: Write(ChReg(c, 0xB4), pick(256)); break;
      case 12: {
        int set = pick(3);
        Write(0xAC + set, pick(64));
        Write(0xA8 + set, pick(256));
        break;
      }
      case 13: Write(0x22, pick(16)); break;
      case 14:
        Write(0x24, pick(256));
        Write(0x25, pick(4));
        Write(0x26, pick(256));
        Write(0x27, pick(256));
        break;
      default:
        if (pick(4) == 0) Write(0x2B, pick(2) ? 0x80 : 0x00);
        Write(0x2A, pick(256));
        Write(part + 0x20 + pick(16), pick(256));  // part II: no mode registers
        break;
    }
  }
}

void ExpectSameState(const YmChipState& a, const YmChipState& b, int step) {
  ASSERT_EQ(a.lfoCounter, b.lfoCounter) << "render " << step;
  ASSERT_EQ(a.status, b.status) << "render " << step;
  ASSERT_EQ(a.timerACounter, b.timerACounter) << "render " << step;
  ASSERT_EQ(a.timerBCounter, b.timerBCounter) << "render " << step;
  for (int c = 0; c < 6; ++c) {
    ASSERT_EQ(a.channel[c].history[0], b.channel[c].history[0]) << "render " << step << " channel " << c;
    ASSERT_EQ(a.channel[c].history[1], b.channel[c].history[1]) << "render " << step << " channel " << c;
    for (int k = 0; k < 4; ++k) {
      const YmOperator& x = a.channel[c].op[k];
      const YmOperator& y = b.channel[c].op[k];
      const std::string where = "render " + std::to_string(step) + " channel " + std::to_string(c) +
                                " operator " + std::to_string(k + 1);
      ASSERT_EQ(x.phase, y.phase) << where;
      ASSERT_EQ(x.phaseStep, y.phaseStep) << where;
      ASSERT_EQ(x.envState, y.envState) << where;
      ASSERT_EQ(x.envCounter, y.envCounter) << where;
      ASSERT_EQ(x.envStep, y.envStep) << where;
      ASSERT_EQ(x.envEnd, y.envEnd) << where;
      ASSERT_EQ(x.effectiveLevel, y.effectiveLevel) << where;
    }
  }
}

// Every channel sounding to begin with, so the traffic has something to change.
void StartSounding() {
  ASSERT_EQ(YmInit(YM_CLOCK, RATE), 0);
  for (int c = 0; c < 6; ++c) {
    Voice v;
    v.algorithm = c;
    v.feedback = c + 1;
    v.fn = 0x200 + 0x50 * c;
    v.decay1 = 4 + c;
    v.sustainRelease = 0x37;
    Program(c, v);
    Key(c, 0xF);
  }
}

TEST(YmRenderModel, RandomRegisterTrafficRendersLikeThePlainModel) {
  for (uint32_t seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    StartSounding();
    std::vector<int16_t> left, right, modelLeft, modelRight;
    for (int step = 0; step < 120; ++step) {
      RandomWrites(rng, int(rng() % 10));
      if (rng() % 60 == 0) YmReset();
      const int n = 1 + int(rng() % (rng() % 4 == 0 ? 1100 : 300));
      // A fresh copy for each step, so a difference is reported at the render that caused it.
      Model model{YmInspect(), {}, {}};
      left.assign(size_t(n), 0);
      right.assign(size_t(n), 0);
      modelLeft.assign(size_t(n), 0);
      modelRight.assign(size_t(n), 0);
      YmRender(left.data(), right.data(), n);
      model.Render(modelLeft.data(), modelRight.data(), n);
      ASSERT_EQ(left, modelLeft) << "render " << step << " of " << n;
      ASSERT_EQ(right, modelRight) << "render " << step << " of " << n;
      ExpectSameState(YmInspect(), model.s, step);
    }
  }
}

// Renders of a few samples, and DAC bytes each followed by a run of samples
// in one YmRenderDacRuns call, the way the driver spreads its DAC queue.
TEST(YmRenderModel, ShortRendersAndDacRunsRenderLikeThePlainModel) {
  for (uint32_t seed : {5u, 6u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    StartSounding();
    for (int step = 0; step < 200; ++step) {
      RandomWrites(rng, int(rng() % 6));
      if (rng() % 4 == 0) Write(0x2B, rng() % 2 ? 0x80 : 0x00);
      Model model{YmInspect(), {}, {}};
      // Large enough for the longest case, 40 runs of 39 samples, 1560 in all.
      std::vector<int16_t> left, right, modelLeft(2000), modelRight(2000);
      if (rng() % 2) {
        const int n = 1 + int(rng() % 12);
        left.assign(size_t(n), 0);
        right.assign(size_t(n), 0);
        YmRender(left.data(), right.data(), n);
        model.Render(modelLeft.data(), modelRight.data(), n);
      } else {
        const int runs = 1 + int(rng() % 40);
        std::vector<uint8_t> bytes;
        std::vector<int> lengths;
        int total = 0;
        for (int r = 0; r < runs; ++r) {
          bytes.push_back(uint8_t(rng()));
          // Lengths can be 0. Such a byte is never heard but still sets the DAC value and the
          // address latch.
          lengths.push_back(int(rng() % (rng() % 2 ? 3 : 40)));
          model.s.addressLatch[0] = 0x2A;
          // Centres the byte and scales it so that 255 comes out as 127 x 64 = 8128 after the
          // shift by 13.
          model.s.dacValue = (int32_t(bytes.back()) - 128) * (1 << 19);
          model.Render(modelLeft.data() + total, modelRight.data() + total, lengths.back());
          total += lengths.back();
        }
        left.assign(size_t(total), 0);
        right.assign(size_t(total), 0);
        YmRenderDacRuns(left.data(), right.data(), bytes.data(), lengths.data(), runs);
        ASSERT_EQ(YmInspect().dacValue, model.s.dacValue) << "render " << step;
        ASSERT_EQ(YmInspect().addressLatch[0], 0x2A) << "render " << step;
      }
      modelLeft.resize(left.size());
      modelRight.resize(right.size());
      ASSERT_EQ(left, modelLeft) << "render " << step;
      ASSERT_EQ(right, modelRight) << "render " << step;
      ExpectSameState(YmInspect(), model.s, step);
    }
  }
}

}  // namespace
