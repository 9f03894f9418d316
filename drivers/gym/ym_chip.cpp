// YmChip: tables, register interface, envelopes, operators, algorithms,
// LFO, timers, DAC and the render loop of the YM2612.
#include "drivers/gym/ym_chip.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <type_traits>

namespace {

constexpr int32_t ENV_ATTACK_END = 0x10000000;   // top of the attack, full level
constexpr int32_t ENV_OFF_POSITION = 0x20000000;
constexpr int32_t ENV_SILENT = 4095;              // envelope output heard as nothing
constexpr int LEVEL_TABLE_ENTRIES = 16384;
constexpr int RATE_TABLE_ENTRIES = 94;

constexpr uint8_t DETUNE_STEPS[4][32] = {
    {0},
    {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2,
     2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 8, 8},
    {1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5,
     5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 16, 16, 16},
    {2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7,
     8, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 20, 22, 22, 22, 22},
};

constexpr int32_t MULTIPLE_TABLE[16] = {1, 2, 4, 6, 8, 10, 12, 14,
                                        16, 18, 20, 22, 24, 26, 28, 30};

constexpr int32_t SUSTAIN_LEVELS[16] = {
    0x10000000, 0x10800000, 0x11000000, 0x11800000, 0x12000000, 0x12800000,
    0x13000000, 0x13800000, 0x14000000, 0x14800000, 0x15000000, 0x15800000,
    0x16000000, 0x16800000, 0x17000000, 0x1F800000};

constexpr int32_t FNUM_TO_KEYCODE[16] = {0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 3, 3, 3, 3, 3, 3};

constexpr int32_t AMS_DEPTHS[4] = {0, 59, 251, 503};

constexpr double PMS_CENTS[8] = {0, 3.4, 6.7, 10, 14, 20, 40, 80};

constexpr double LFO_HZ[8] = {3.98, 5.56, 6.02, 6.37, 6.88, 9.63, 48.1, 72.2};

// A rate register value of 0: every rate read from it is 0.
constexpr int32_t RATE_ZERO[32] = {};

// Register slot (bits 2-3 of the address) to operator number - 1: the chip
// lays its operators out as 1, 3, 2, 4.
constexpr int SLOT_TO_OPERATOR[4] = {0, 2, 1, 3};

YmChipState ym;
int32_t pmsDepthTable[8];

// A plug-in that links the chip can be unloaded: the level table goes with it.
struct LevelTableRelease {
  ~LevelTableRelease() {
    std::free(ym.levelTable);
    ym.levelTable = nullptr;
  }
} levelTableRelease;

// Truncates toward zero and saturates, so an odd clock or rate cannot turn a
// table entry into undefined behaviour.
int32_t CutToInt(double x) {
  if (!(x == x)) return 0;
  if (x >= 2147483647.0) return INT32_MAX;
  if (x <= -2147483648.0) return INT32_MIN;
  return int32_t(x);
}

uint32_t CutToUnsigned(double x) {
  if (!(x > 0)) return 0;
  if (x >= 4294967295.0) return UINT32_MAX;
  return uint32_t(x);
}

// ---------------------------------------------------------------------------
// Tables

void BuildFixedTables() {
  int32_t* level = ym.levelTable;
  for (int i = 0; i < LEVEL_TABLE_ENTRIES; ++i) level[i] = 0;
  for (int i = 0; i < 4095; ++i) {
    level[i] = CutToInt(67108863.0 / std::pow(10.0, i * 0.0234375 / 20.0));
    level[8192 + i] = -level[i];
  }

  const double pi = 3.14159265358979323846;
  ym.sineTable[0] = ym.sineTable[1024] = 4095;
  for (int s = 1; s <= 512; ++s) {
    double db = 20.0 * std::log10(1.0 / std::sin(2.0 * pi * s / 2048.0));
    uint16_t j = uint16_t(CutToInt(db / 0.0234375));
    ym.sineTable[s] = ym.sineTable[1024 - s] = j;
    ym.sineTable[1024 + s] = ym.sineTable[2048 - s] = uint16_t(8192 + j);
  }

  for (int i = 0; i < 4096; ++i) {
    ym.envCurve[i] = int16_t(CutToInt(std::pow((4095 - i) / 4096.0, 8) * 4096.0));
    ym.envCurve[4096 + i] = int16_t(i);
  }
  ym.envCurve[8192] = 4095;

  for (int s = 0; s < 8; ++s) pmsDepthTable[s] = CutToInt(PMS_CENTS[s] * 0.00125 * 1024);
}

void BuildFrequencyTables() {
  const double fb = ym.freqbase;

  for (int fn = 0; fn < 2048; ++fn) ym.fnTable[fn] = CutToInt(fn * fb * 8 * 128 / 2);

  for (int d = 0; d < 4; ++d)
    for (int k = 0; k < 32; ++k) {
      ym.detuneTable[d][k] = CutToInt(DETUNE_STEPS[d][k] * fb * 8);
      ym.detuneTable[d + 4][k] = -ym.detuneTable[d][k];
    }

  for (int i = 0; i < 4; ++i) ym.attackRateTable[i] = ym.decayRateTable[i] = 0;
  for (int i = 4; i < 64; ++i) {
    double factor = i >= 60 ? 1.0 : 1.0 + (i & 3) * 0.25;
    double r = fb * factor * std::ldexp(1.0, (i >> 2) - 1) * std::ldexp(1.0, 28);
    ym.attackRateTable[i] = CutToInt(r / 399128);
    ym.decayRateTable[i] = CutToInt(r / 5514396);
  }
  ym.attackRateTable[62] = ym.attackRateTable[63] = 0x0FFFFFFF;
  for (int i = 64; i < RATE_TABLE_ENTRIES; ++i) {
    ym.attackRateTable[i] = ym.attackRateTable[63];
    ym.decayRateTable[i] = ym.decayRateTable[63];
  }

  for (int i = 0; i < 512; ++i) ym.lfoWave[i] = i < 256 ? i * 256 : (512 - i) * 256;
  const double r = ym.rate;
  for (int n = 0; n < 8; ++n) {
    double samplesPerCycle = (r / LFO_HZ[n]) * (r * fb / 55555.555555555555);
    ym.lfoStepTable[n] = samplesPerCycle > 0 ? CutToUnsigned(4294967296.0 / samplesPerCycle) : 0;
  }
}

// ---------------------------------------------------------------------------
// Envelopes and keys

void UpdateIrq() { ym.irqLine = (ym.status & ym.irqMask) != 0; }

inline __attribute__((always_inline)) void NextEnvelopePhase(YmOperator& op) {
  switch (op.envState) {
    case YM_ENV_ATTACK:
      op.envState = YM_ENV_DECAY;
      op.envCounter = ENV_ATTACK_END;
      op.envEnd = op.sustainLevel;
      op.envStep = op.decay1Step;
      break;
    case YM_ENV_DECAY:
      op.envState = YM_ENV_SUSTAIN;
      op.envCounter = op.sustainLevel;
      op.envEnd = ENV_OFF_POSITION;
      op.envStep = op.decay2Step;
      break;
    case YM_ENV_SUSTAIN:
      op.envCounter = ENV_OFF_POSITION;
      op.envEnd = ENV_OFF_POSITION + 1;
      op.envStep = 0;
      break;
    default:  // release
      op.envState = YM_ENV_OFF;
      op.envCounter = ENV_OFF_POSITION;
      op.envEnd = ENV_OFF_POSITION + 1;
      op.envStep = 0;
      break;
  }
}

void KeyOn(YmChannel& ch, int k) {
  YmOperator& op = ch.op[k];
  if (op.envState != YM_ENV_OFF && op.envState != YM_ENV_RELEASE) return;
  op.phase = 0;
  if (k == 0) ch.history[0] = ch.history[1] = 0;
  op.envState = YM_ENV_ATTACK;
  op.envStep = op.attackStep;
  op.envCounter = 0;
  op.envEnd = ENV_ATTACK_END;
}

void KeyOff(YmChannel& ch, int k) {
  YmOperator& op = ch.op[k];
  if (op.envState < YM_ENV_SUSTAIN) return;
  op.envState = YM_ENV_RELEASE;
  // From the attack (or the off position) continue at the decay position of
  // equal level, so the release starts from what is heard.
  if (!(op.envCounter & 0x10000000))
    op.envCounter = (int32_t(ym.envCurve[op.envCounter >> 16]) << 16) + 0x10000000;
  op.envEnd = ENV_OFF_POSITION;
  op.envStep = op.releaseStep;
}

void CsmKeyControl() {
  YmChannel& ch = ym.channel[2];
  for (int k = 0; k < 4; ++k) KeyOff(ch, k);
  for (int k = 0; k < 4; ++k) ch.op[k].effectiveLevel = ch.op[k].totalLevel;
  for (int k = 0; k < 4; ++k) KeyOn(ch, k);
}

// ---------------------------------------------------------------------------
// Frequencies

void RefreshOperator(YmOperator& op, int32_t fc, int32_t kc) {
  // Wrapping 32-bit arithmetic: the same bits as the signed sum whenever it fits.
  op.phaseStep = uint32_t(fc) * uint32_t(op.multiple) + uint32_t(ym.detuneTable[op.detuneRow][kc]);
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

void RefreshChannel(int c) {
  YmChannel& ch = ym.channel[c];
  if (!ch.needsRefresh) return;
  if (c == 2 && (ym.mode & 0xC0)) {
    const YmSpecialFrequency* s = ym.special;
    RefreshOperator(ch.op[0], s[1].baseStep, s[1].keyCode);
    RefreshOperator(ch.op[1], s[2].baseStep, s[2].keyCode);
    RefreshOperator(ch.op[2], s[0].baseStep, s[0].keyCode);
    RefreshOperator(ch.op[3], ch.baseStep, ch.keyCode);
  } else {
    for (int k = 0; k < 4; ++k) RefreshOperator(ch.op[k], ch.baseStep, ch.keyCode);
  }
  ch.needsRefresh = false;
}

// The low frequency write of a pair: the latch written before supplies the
// block and the top frequency bits.
void SetFrequency(int32_t latch, int32_t v, int32_t& keyCode, int32_t& baseStep) {
  int32_t fn = (latch & 7) * 256 + v;
  int32_t block = latch >> 3;
  keyCode = block * 4 + FNUM_TO_KEYCODE[fn >> 7];
  baseStep = ym.fnTable[fn] >> (7 - block);
}

// ---------------------------------------------------------------------------
// Registers

int64_t TimerUnitsPerCount() { return int64_t(144) * ym.rate; }
int64_t TimerALoad() { return (1024 - ym.ta) * TimerUnitsPerCount(); }
int64_t TimerBLoad() { return (256 - ym.tb) * 16 * TimerUnitsPerCount(); }

void WriteTimerControl(uint8_t v) {
  // Entering or leaving special mode marks nothing: channel 3 changes to
  // its other frequencies at its next frequency, detune/multiple or key
  // scale write, and logs are heard with that delay.
  ym.mode = v;
  if (v & 0x20) ym.status &= ~2;
  if (v & 0x10) ym.status &= ~1;
  UpdateIrq();
  if (v & 2) {
    if (ym.timerBCounter == 0) ym.timerBCounter = TimerBLoad();
  } else {
    ym.timerBCounter = 0;
  }
  if (v & 1) {
    if (ym.timerACounter == 0) ym.timerACounter = TimerALoad();
  } else {
    ym.timerACounter = 0;
  }
}

void WriteKeyControl(uint8_t v) {
  int c = v & 3;
  if (c == 3) return;
  if (v & 4) c += 3;
  if (c == 2 && (ym.mode & 0x80)) return;  // CSM keys channel 3 itself
  YmChannel& ch = ym.channel[c];
  for (int k = 0; k < 4; ++k) {
    if (v & (0x10 << k))
      KeyOn(ch, k);
    else
      KeyOff(ch, k);
  }
}

void WriteModeRegister(int a, uint8_t v) {
  switch (a) {
    case 0x22: ym.lfoStep = (v & 8) ? ym.lfoStepTable[v & 7] : 0; break;
    case 0x24: ym.ta = (ym.ta & 3) | (v << 2); break;
    case 0x25: ym.ta = (ym.ta & 0x3FC) | (v & 3); break;
    case 0x26: ym.tb = v; break;
    case 0x27: WriteTimerControl(v); break;
    case 0x28: WriteKeyControl(v); break;
    default: break;
  }
}

void WriteChannelRegister(int a, uint8_t v) {
  const int low = a & 0xFF;
  const bool partTwo = (a & 0x100) != 0;
  if (low < 0x30 || low >= 0xC0) return;
  const int c = low & 3;
  if (c == 3) return;
  YmChannel& ch = ym.channel[c + (partTwo ? 3 : 0)];
  const int slot = (low >> 2) & 3;
  YmOperator& op = ch.op[SLOT_TO_OPERATOR[slot]];

  switch (low & 0xF0) {
    case 0x30:
      op.detuneRow = (v >> 4) & 7;
      op.multiple = MULTIPLE_TABLE[v & 15];
      ch.needsRefresh = true;
      break;
    case 0x40:
      op.totalLevel = ((v & 0x7F) * 129) >> 2;
      if (!(c == 2 && !partTwo && (ym.mode & 0x80))) op.effectiveLevel = op.totalLevel;
      break;
    case 0x50:
      op.keyScaleShift = 3 - (v >> 6);
      op.attackRow = (v & 31) ? ym.attackRateTable + 2 * (v & 31) : RATE_ZERO;
      op.attackStep = op.attackRow[op.rateOffset];
      if (op.envState == YM_ENV_ATTACK) op.envStep = op.attackStep;
      ch.needsRefresh = true;
      break;
    case 0x60:
      op.decay1Row = (v & 31) ? ym.decayRateTable + 2 * (v & 31) : RATE_ZERO;
      op.decay1Step = op.decay1Row[op.rateOffset];
      if (op.envState == YM_ENV_DECAY) op.envStep = op.decay1Step;
      op.amOn = v >> 7;
      op.amDepth = op.amOn * ch.amsDepth;
      break;
    case 0x70:
      op.decay2Row = (v & 31) ? ym.decayRateTable + 2 * (v & 31) : RATE_ZERO;
      op.decay2Step = op.decay2Row[op.rateOffset];
      if (op.envState == YM_ENV_SUSTAIN) op.envStep = op.decay2Step;
      break;
    case 0x80:
      op.sustainLevel = SUSTAIN_LEVELS[v >> 4];
      op.releaseRow = ym.decayRateTable + 4 * (v & 15) + 2;
      op.releaseStep = op.releaseRow[op.rateOffset];
      if (op.envState == YM_ENV_RELEASE) op.envStep = op.releaseStep;
      break;
    case 0x90:
      op.ssgEg = v & 15;
      break;
    case 0xA0:
      switch (slot) {
        case 0:
          SetFrequency(ch.freqHighLatch, v, ch.keyCode, ch.baseStep);
          ch.needsRefresh = true;
          break;
        case 1:
          ch.freqHighLatch = v & 0x3F;
          break;
        case 2:
          if (partTwo) break;
          SetFrequency(ym.special[c].freqHighLatch, v, ym.special[c].keyCode,
                       ym.special[c].baseStep);
          ym.channel[2].needsRefresh = true;
          break;
        default:
          if (!partTwo) ym.special[c].freqHighLatch = v & 0x3F;
          break;
      }
      break;
    case 0xB0:
      if (slot == 0) {
        ch.algorithm = v & 7;
        int f = (v >> 3) & 7;
        ch.feedbackShift = f ? 9 - f : 0;
      } else if (slot == 1) {
        ch.pmsDepth = pmsDepthTable[v & 7];
        ch.amsDepth = AMS_DEPTHS[(v >> 4) & 3];
        for (YmOperator& o : ch.op) o.amDepth = o.amOn * ch.amsDepth;
        ch.pan = v >> 6;
      }
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// Rendering

// Samples rendered per pass: every channel runs through a whole pass before
// the next, with the pan sides, LFO values and CSM moments kept per sample.
constexpr int PASS = 256;
// Renders shorter than this go sample by sample, every channel in turn: a
// pass costs more to set up than a few samples take.
constexpr int SHORT_RENDER = 10;

// The stretches of a pass over which the phase modulation of one PMS depth
// keeps its value. The LFO moves slowly against the output rate, so within
// a stretch every phase advances by a fixed step.
struct PmRuns {
  int count;
  int16_t start[PASS + 1];  // stretch r covers start[r]..start[r + 1]-1
  int32_t pm[PASS];
};

struct PassBuffers {
  int32_t side[4][PASS];   // by pan value; 0 is heard nowhere
  int32_t lfoAmplitude[PASS];
  int32_t lfoPhase[PASS];
  int32_t dac[PASS];           // the DAC value of each sample
  int32_t envelope1[6][PASS];  // operator 1's envelope outputs by channel, AM included
  int32_t op1[6][PASS];        // operator 1's outputs by channel, 0 when silent
  int32_t envelope[4][PASS];   // operators 2-4 of the channel at hand
  uint32_t phase1[6][PASS];    // operator 1's phases by channel, with the LFO's modulation
  int length;                  // samples in the pass
  // With the LFO running: the attenuation it adds at each AM depth, by AMS
  // setting (0 adds none), and the stretches of each PMS depth met so far.
  int32_t amOffset[4][PASS];
  int32_t amScratch[PASS];
  int pmDepthsMet;
  int32_t pmDepth[8];
  PmRuns pmRuns[8];
};

int32_t DacValueOf(uint8_t byte) { return (int32_t(byte) - 128) * (1 << 19); }

// The DAC value of each sample of a render: the chip's own throughout, or
// a byte written before each run of samples.
struct DacFeed {
  const uint8_t* bytes = nullptr;  // none: the chip's DAC value throughout
  const int* lengths = nullptr;
  int runs = 0;
  int next = 0;   // the run after the current one
  int left = 0;   // samples left in the current run
  int32_t value = 0;

  void Fill(int32_t* out, int m) {
    if (!bytes) {
      for (int i = 0; i < m; ++i) out[i] = ym.dacValue;
      return;
    }
    for (int i = 0; i < m; ++i) {
      while (left <= 0 && next < runs) {
        value = DacValueOf(bytes[next]);
        left = lengths[next];
        ++next;
      }
      out[i] = value;
      --left;
    }
  }
};

// How many of the next samples (at most limit) leave an envelope in its
// phase: the largest j with counter + j x step below the end.
int SamplesBeforeTransition(int32_t counter, int32_t step, int32_t end, int limit) {
  if (counter + step >= end) return 0;
  // Most stretches end before the phase does; only the others divide.
  if (int64_t(counter) + int64_t(step) * limit < end) return limit;
  int64_t j = (int64_t(end) - counter - 1) / step;
  return j < limit ? int(j) : limit;
}

// Whether an operator stays silent until its next key on. From the decay on
// the counter only rises, except where a decay ends at a sustain level
// below it; the LFO's amplitude modulation only adds attenuation.
bool SilentUntilKeyOn(const YmOperator& op) {
  if (op.effectiveLevel >= ENV_SILENT) return true;
  if (op.envState == YM_ENV_ATTACK) return false;
  int32_t lowest = op.envCounter;
  if (op.envState == YM_ENV_DECAY && op.sustainLevel < lowest) lowest = op.sustainLevel;
  return op.effectiveLevel + ym.envCurve[lowest >> 16] >= ENV_SILENT;
}

// Steps an envelope through count samples without their outputs.
void AdvanceEnvelope(YmOperator& op, int count) {
  while (count > 0) {
    const int run = SamplesBeforeTransition(op.envCounter, op.envStep, op.envEnd, count);
    op.envCounter = int32_t(uint32_t(op.envCounter) + uint32_t(run) * uint32_t(op.envStep));
    count -= run;
    if (count > 0) {
      op.envCounter += op.envStep;
      if (op.envCounter >= op.envEnd) NextEnvelopePhase(op);
      --count;
    }
  }
}

// An envelope's output depends on its counter's top bits alone, so it
// holds while the counter stays within one level and short of the phase's
// end. Steps an envelope through the samples whose output equals the next
// one's (at least 1, at most limit), sets *output to it and returns their
// number. Without the LFO's AM only.
int EnvelopeHold(YmOperator& op, int limit, int32_t* output) {
  op.envCounter += op.envStep;
  if (op.envCounter >= op.envEnd) NextEnvelopePhase(op);
  const int32_t position = op.envCounter >> 16;
  *output = op.effectiveLevel + ym.envCurve[position];
  const int32_t nextLevel = (position + 1) << 16;
  const int32_t bound = op.envEnd < nextLevel ? op.envEnd : nextLevel;
  const int more = SamplesBeforeTransition(op.envCounter, op.envStep, bound, limit - 1);
  op.envCounter = int32_t(uint32_t(op.envCounter) + uint32_t(more) * uint32_t(op.envStep));
  return 1 + more;
}

// Envelope steps at most this large hold each output for 32 samples or
// more: worth running operators over their holds.
constexpr int32_t HOLDING_STEP = 0x10000 / 32;

// Whether an operator's envelope output holds long enough to run over its
// holds. The LFO's AM changes it with the LFO's every step.
bool EnvelopeHolds(const YmOperator& op) {
  return !(ym.lfoStep != 0 && op.amDepth != 0) && op.envStep <= HOLDING_STEP;
}

// Envelope outputs of one operator for samples first..first+count-1. An
// envelope never depends on the sound, so it runs ahead of the operators.
// Between phase changes no check is needed, and from the decay on the
// curve is the counter's level itself (the off position reads 4096 instead
// of 4095, silent either way).
void RunEnvelope(YmOperator& op, int32_t* out, int first, int count, const int32_t* am) {
  const int16_t* curve = ym.envCurve;
  const int32_t level = op.effectiveLevel;
  const int last = first + count;
  for (int i = first; i < last;) {
    const int run = SamplesBeforeTransition(op.envCounter, op.envStep, op.envEnd, last - i);
    uint32_t counter = uint32_t(op.envCounter);
    const uint32_t step = uint32_t(op.envStep);
    int32_t* o = out + i;
    if (counter < uint32_t(ENV_ATTACK_END)) {
      for (int j = 0; j < run; ++j) {
        counter += step;
        o[j] = level + curve[counter >> 16];
      }
    } else {
      const int32_t bias = level - 4096;
      for (int j = 0; j < run; ++j) {
        counter += step;
        o[j] = int32_t(counter >> 16) + bias;
      }
    }
    op.envCounter = int32_t(counter);
    i += run;
    if (i < last) {
      op.envCounter += op.envStep;
      if (op.envCounter >= op.envEnd) NextEnvelopePhase(op);
      out[i++] = level + curve[op.envCounter >> 16];
    }
  }
  if (am)
    for (int i = first; i < last; ++i) out[i] += am[i];
}

// The index is summed at full width: both parts are non-negative and their
// sum fits in 32 bits, and the wide sum spares a widening per lookup.
inline __attribute__((always_inline)) int32_t OperatorOutput(const int32_t* level,
                                                             const uint16_t* sine,
                                                             uint32_t phase, int32_t env) {
  return level[size_t(sine[(phase >> 13) & 0x7FF]) + size_t(uint32_t(env))];
}

inline __attribute__((always_inline)) uint32_t ModulatedStep(uint32_t phaseStep, int32_t pm) {
  if (pm == 0) return phaseStep;
  int32_t step = int32_t(phaseStep);
  return uint32_t(step + int32_t((int64_t(pm) * step) / 1024));
}

inline int32_t PhaseModulation(int32_t lfoPhase, int32_t pmsDepth) {
  return (lfoPhase * pmsDepth) / 65536;
}

int ChannelIndex(const YmChannel& ch) { return int(&ch - ym.channel); }

// The stretches of a PMS depth over the whole pass, found once a pass.
const PmRuns& PmRunsOf(PassBuffers& pass, int32_t pmsDepth) {
  for (int d = 0; d < pass.pmDepthsMet; ++d)
    if (pass.pmDepth[d] == pmsDepth) return pass.pmRuns[d];
  const int d = pass.pmDepthsMet++;  // a channel has one of eight depths
  pass.pmDepth[d] = pmsDepth;
  PmRuns& runs = pass.pmRuns[d];
  int r = 0;
  int32_t current = 0;
  for (int i = 0; i < pass.length; ++i) {
    const int32_t pm = PhaseModulation(pass.lfoPhase[i], pmsDepth);
    if (i == 0 || pm != current) {
      runs.start[r] = int16_t(i);
      runs.pm[r++] = pm;
      current = pm;
    }
  }
  runs.start[r] = int16_t(pass.length);
  runs.count = r;
  return runs;
}

// Calls f(from, length, pm) for each stretch of one phase modulation value
// within samples first..first+count-1.
template <typename F>
void ForEachPmRun(PassBuffers& pass, int32_t pmsDepth, int first, int count, F&& f) {
  const PmRuns& runs = PmRunsOf(pass, pmsDepth);
  const int last = first + count;
  for (int r = 0; r < runs.count && runs.start[r] < last; ++r) {
    const int from = runs.start[r] > first ? runs.start[r] : first;
    const int to = runs.start[r + 1] < last ? runs.start[r + 1] : last;
    if (from < to) f(from, to - from, runs.pm[r]);
  }
}

// The LFO's attenuation of each sample at an operator's AM depth.
const int32_t* AmOffsetsOf(const YmOperator& op, PassBuffers& pass) {
  for (int a = 1; a < 4; ++a)
    if (op.amDepth == AMS_DEPTHS[a]) return pass.amOffset[a];
  for (int i = 0; i < pass.length; ++i)
    pass.amScratch[i] = int32_t((uint32_t(op.amDepth) * uint32_t(pass.lfoAmplitude[i])) >> 16);
  return pass.amScratch;
}

// Moves the phases of operators from..to (1-4) of a channel on by samples
// first..first+count-1 without their outputs.
void AdvancePhases(YmChannel& ch, int from, int to, int first, int count, PassBuffers& pass) {
  if (!(ym.lfoStep != 0 && ch.pmsDepth != 0)) {
    for (int k = from - 1; k < to; ++k) ch.op[k].phase += uint32_t(count) * ch.op[k].phaseStep;
    return;
  }
  ForEachPmRun(pass, ch.pmsDepth, first, count, [&](int, int length, int32_t pm) {
    for (int k = from - 1; k < to; ++k)
      ch.op[k].phase += uint32_t(length) * ModulatedStep(ch.op[k].phaseStep, pm);
  });
}

// Operator 1 of N channels for samples first..first+count-1, over envelope
// outputs already in the pass. Its feedback makes every sample wait for the
// one before; running three channels side by side lets those waits overlap.
// PHASES: the phases of every sample are in the pass already (the LFO
// modulates some channel's phase).
template <int N, bool PHASES>
void RunOperator1(YmChannel* const* chans, int first, int count, PassBuffers& pass) {
  const int32_t* level = ym.levelTable;
  const uint16_t* sine = ym.sineTable;
  uint32_t p[N], s[N];
  int32_t h0[N], h1[N], fb[N];
  const int32_t* env[N];
  const uint32_t* phase[N];
  int32_t* out[N];
  for (int k = 0; k < N; ++k) {
    const YmChannel& ch = *chans[k];
    p[k] = ch.op[0].phase;
    s[k] = ch.op[0].phaseStep;
    h0[k] = ch.history[0];
    h1[k] = ch.history[1];
    fb[k] = ch.feedbackShift;
    env[k] = pass.envelope1[ChannelIndex(ch)];
    phase[k] = pass.phase1[ChannelIndex(ch)];
    out[k] = pass.op1[ChannelIndex(ch)];
  }
  for (int i = first; i < first + count; ++i) {
    for (int k = 0; k < N; ++k) {
      if constexpr (PHASES)
        p[k] = phase[k][i];
      else
        p[k] += s[k];
      int32_t v = 0;
      if (const int32_t e = env[k][i]; e < ENV_SILENT) {
        if (fb[k]) {
          int32_t f = (h0[k] + h1[k]) >> fb[k];
          h1[k] = h0[k];
          h0[k] = OperatorOutput(level, sine, p[k] + uint32_t(f), e);
        } else {
          h0[k] = OperatorOutput(level, sine, p[k], e);
        }
        v = h0[k];
      }
      out[k][i] = v;
    }
  }
  for (int k = 0; k < N; ++k) {
    chans[k]->op[0].phase = p[k];
    chans[k]->history[0] = h0[k];
    chans[k]->history[1] = h1[k];
  }
}

// Operator 1's phase of every sample into the pass, a stretch of one phase
// modulation value at a time.
void FillPhases1(YmChannel& ch, int first, int count, PassBuffers& pass) {
  YmOperator& op = ch.op[0];
  uint32_t* out = pass.phase1[ChannelIndex(ch)];
  uint32_t p = op.phase;
  if (ym.lfoStep != 0 && ch.pmsDepth != 0) {
    ForEachPmRun(pass, ch.pmsDepth, first, count, [&](int from, int length, int32_t pm) {
      const uint32_t step = ModulatedStep(op.phaseStep, pm);
      for (int i = from; i < from + length; ++i) out[i] = p += step;
    });
  } else {
    for (int i = first; i < first + count; ++i) out[i] = p += op.phaseStep;
  }
}

template <int N>
void RunOperator1(YmChannel* const* chans, int first, int count, PassBuffers& pass) {
  bool pm = false;
  if (ym.lfoStep != 0)
    for (int k = 0; k < N; ++k) pm = pm || chans[k]->pmsDepth != 0;
  if (pm) {
    for (int k = 0; k < N; ++k) FillPhases1(*chans[k], first, count, pass);
    RunOperator1<N, true>(chans, first, count, pass);
  } else {
    RunOperator1<N, false>(chans, first, count, pass);
  }
}

// RunOperator1 without envelope outputs in the pass: over stretches in
// which every channel's operator-1 envelope output holds.
template <int N, bool PHASES>
void RunHeldOperator1(YmChannel* const* chans, int first, int count, PassBuffers& pass) {
  const uint16_t* sine = ym.sineTable;
  uint32_t p[N], s[N];
  int32_t h0[N], h1[N], fb[N], output[N];
  int hold[N];
  const uint32_t* phase[N];
  int32_t* out[N];
  for (int k = 0; k < N; ++k) {
    const YmChannel& ch = *chans[k];
    p[k] = ch.op[0].phase;
    s[k] = ch.op[0].phaseStep;
    h0[k] = ch.history[0];
    h1[k] = ch.history[1];
    fb[k] = ch.feedbackShift;
    phase[k] = pass.phase1[ChannelIndex(ch)];
    out[k] = pass.op1[ChannelIndex(ch)];
    hold[k] = 0;
  }
  const int last = first + count;
  for (int i = first; i < last;) {
    int length = last - i;
    const int32_t* level[N];
    bool on[N];
    for (int k = 0; k < N; ++k) {
      if (hold[k] == 0) hold[k] = EnvelopeHold(chans[k]->op[0], last - i, &output[k]);
      if (hold[k] < length) length = hold[k];
      on[k] = output[k] < ENV_SILENT;
      level[k] = ym.levelTable + (on[k] ? output[k] : 0);
    }
    bool allOn = true, allFeedback = true, noFeedback = true;
    for (int k = 0; k < N; ++k) {
      allOn = allOn && on[k];
      allFeedback = allFeedback && fb[k];
      noFeedback = noFeedback && !fb[k];
    }
    if (allOn) {
      // The common cases in loops of their own: every channel heard, and all
      // or none with feedback.
      auto heardLoop = [&](auto feedback) {
        for (int j = i; j < i + length; ++j) {
          for (int k = 0; k < N; ++k) {
            if constexpr (PHASES)
              p[k] = phase[k][j];
            else
              p[k] += s[k];
            if (feedback.value == 1 || (feedback.value == 2 && fb[k])) {
              const int32_t f = (h0[k] + h1[k]) >> fb[k];
              h1[k] = h0[k];
              h0[k] = level[k][sine[((p[k] + uint32_t(f)) >> 13) & 0x7FF]];
            } else {
              h0[k] = level[k][sine[(p[k] >> 13) & 0x7FF]];
            }
            out[k][j] = h0[k];
          }
        }
      };
      if (allFeedback)
        heardLoop(std::integral_constant<int, 1>());
      else if (noFeedback)
        heardLoop(std::integral_constant<int, 0>());
      else
        heardLoop(std::integral_constant<int, 2>());
      for (int k = 0; k < N; ++k) hold[k] -= length;
      i += length;
      continue;
    }
    for (int j = i; j < i + length; ++j) {
      for (int k = 0; k < N; ++k) {
        if constexpr (PHASES)
          p[k] = phase[k][j];
        else
          p[k] += s[k];
        int32_t v = 0;
        if (on[k]) {
          if (fb[k]) {
            int32_t f = (h0[k] + h1[k]) >> fb[k];
            h1[k] = h0[k];
            h0[k] = level[k][sine[((p[k] + uint32_t(f)) >> 13) & 0x7FF]];
          } else {
            h0[k] = level[k][sine[(p[k] >> 13) & 0x7FF]];
          }
          v = h0[k];
        }
        out[k][j] = v;
      }
    }
    for (int k = 0; k < N; ++k) hold[k] -= length;
    i += length;
  }
  for (int k = 0; k < N; ++k) {
    chans[k]->op[0].phase = p[k];
    chans[k]->history[0] = h0[k];
    chans[k]->history[1] = h1[k];
  }
}

template <int N>
void RunHeldOperator1(YmChannel* const* chans, int first, int count, PassBuffers& pass) {
  bool pm = false;
  if (ym.lfoStep != 0)
    for (int k = 0; k < N; ++k) pm = pm || chans[k]->pmsDepth != 0;
  if (pm) {
    for (int k = 0; k < N; ++k) FillPhases1(*chans[k], first, count, pass);
    RunHeldOperator1<N, true>(chans, first, count, pass);
  } else {
    RunHeldOperator1<N, false>(chans, first, count, pass);
  }
}

// Operator 1 of a list of channels, three at a time.
template <void (*RUN3)(YmChannel* const*, int, int, PassBuffers&),
          void (*RUN2)(YmChannel* const*, int, int, PassBuffers&),
          void (*RUN1)(YmChannel* const*, int, int, PassBuffers&)>
void RunInThrees(YmChannel* const* chans, int n, int count, PassBuffers& pass) {
  int k = 0;
  for (; k + 3 <= n; k += 3) RUN3(chans + k, 0, count, pass);
  if (n - k == 2) RUN2(chans + k, 0, count, pass);
  if (n - k == 1) RUN1(chans + k, 0, count, pass);
}

void RunEnvelope1(YmChannel& ch, int first, int count, PassBuffers& pass) {
  const bool am = ym.lfoStep != 0 && ch.op[0].amDepth != 0;
  RunEnvelope(ch.op[0], pass.envelope1[ChannelIndex(ch)], first, count,
              am ? AmOffsetsOf(ch.op[0], pass) : nullptr);
}

// Operators 2-4 and the algorithm's connections for samples
// first..first+count-1, each phase advancing by steps[k - 1], over
// operator 1's outputs and the envelope outputs already in the pass.
// SOUNDING: bit k - 2 for each of operators 2-4 that can sound in these
// samples; the others add nothing, modulate nothing and are not touched.
template <int ALG, int SOUNDING>
void RunOperators(YmChannel& ch, int32_t* side, int first, int count, const PassBuffers& pass,
                  const uint32_t* steps) {
  constexpr bool OP2 = SOUNDING & 1, OP3 = SOUNDING & 2, OP4 = SOUNDING & 4;
  const int32_t* level = ym.levelTable;
  const uint16_t* sine = ym.sineTable;
  const int32_t* v1 = pass.op1[ChannelIndex(ch)];
  const int32_t* e2 = pass.envelope[1];
  const int32_t* e3 = pass.envelope[2];
  const int32_t* e4 = pass.envelope[3];
  const uint32_t s2 = steps[0], s3 = steps[1], s4 = steps[2];
  uint32_t p2 = ch.op[1].phase, p3 = ch.op[2].phase, p4 = ch.op[3].phase;

  for (int i = first; i < first + count; ++i) {
    if constexpr (OP2) p2 += s2;
    if constexpr (OP3) p3 += s3;
    if constexpr (OP4) p4 += s4;

    // Operator 1's output is 0 when it is silent: then it modulates nothing
    // and adds nothing.
    int32_t in2 = 0, in3 = 0, in4 = 0, heard = 0;
    if constexpr (ALG == 0 || ALG == 3 || ALG == 4 || ALG == 6) in2 = v1[i];
    if constexpr (ALG == 1) in3 = v1[i];
    if constexpr (ALG == 2) in4 = v1[i];
    if constexpr (ALG == 5) in2 = in3 = in4 = v1[i];
    if constexpr (ALG == 7) heard = v1[i];

    if constexpr (OP2) {
      if (const int32_t e = e2[i]; e < ENV_SILENT) {
        int32_t v = OperatorOutput(level, sine, p2 + uint32_t(in2), e);
        if constexpr (ALG <= 2) in3 += v;
        if constexpr (ALG == 3) in4 += v;
        if constexpr (ALG >= 4) heard += v;
      }
    }
    if constexpr (OP3) {
      if (const int32_t e = e3[i]; e < ENV_SILENT) {
        int32_t v = OperatorOutput(level, sine, p3 + uint32_t(in3), e);
        if constexpr (ALG <= 4) in4 += v;
        if constexpr (ALG >= 5) heard += v;
      }
    }
    if constexpr (OP4) {
      if (const int32_t e = e4[i]; e < ENV_SILENT)
        heard += OperatorOutput(level, sine, p4 + uint32_t(in4), e);
    }

    // The chip drops the low 13 bits of the side sum after each channel, the
    // sums of the channels before included.
    side[i] = (side[i] + heard) & ~0x1FFF;
  }

  if constexpr (OP2) ch.op[1].phase = p2;
  if constexpr (OP3) ch.op[2].phase = p3;
  if constexpr (OP4) ch.op[3].phase = p4;
}

using OperatorRunner = void (*)(YmChannel&, int32_t*, int, int, const PassBuffers&,
                                const uint32_t*);

template <int ALG, int... SOUNDING>
constexpr OperatorRunner RUNNERS_OF[8] = {RunOperators<ALG, SOUNDING>...};

template <int ALG>
constexpr const OperatorRunner* RunnersOf() {
  return RUNNERS_OF<ALG, 0, 1, 2, 3, 4, 5, 6, 7>;
}

constexpr const OperatorRunner* RUNNERS[8] = {RunnersOf<0>(), RunnersOf<1>(), RunnersOf<2>(),
                                              RunnersOf<3>(), RunnersOf<4>(), RunnersOf<5>(),
                                              RunnersOf<6>(), RunnersOf<7>()};

// RunOperators over samples in which the envelope outputs of operators
// 2-4 hold: levels[k - 2] is the level table moved on by operator k's
// output, and HEARD names the operators whose output is below silence.
template <int ALG, int HEARD>
void RunHeldOperators(YmChannel& ch, int32_t* side, int first, int count, const PassBuffers& pass,
                      const uint32_t* steps, const int32_t* const* levels) {
  constexpr bool OP2 = HEARD & 1, OP3 = HEARD & 2, OP4 = HEARD & 4;
  const uint16_t* sine = ym.sineTable;
  const int32_t* v1 = pass.op1[ChannelIndex(ch)];
  const int32_t *l2 = levels[0], *l3 = levels[1], *l4 = levels[2];
  const uint32_t s2 = steps[0], s3 = steps[1], s4 = steps[2];
  uint32_t p2 = ch.op[1].phase, p3 = ch.op[2].phase, p4 = ch.op[3].phase;

  for (int i = first; i < first + count; ++i) {
    if constexpr (OP2) p2 += s2;
    if constexpr (OP3) p3 += s3;
    if constexpr (OP4) p4 += s4;

    int32_t in2 = 0, in3 = 0, in4 = 0, heard = 0;
    if constexpr (ALG == 0 || ALG == 3 || ALG == 4 || ALG == 6) in2 = v1[i];
    if constexpr (ALG == 1) in3 = v1[i];
    if constexpr (ALG == 2) in4 = v1[i];
    if constexpr (ALG == 5) in2 = in3 = in4 = v1[i];
    if constexpr (ALG == 7) heard = v1[i];

    if constexpr (OP2) {
      const int32_t v = l2[sine[((p2 + uint32_t(in2)) >> 13) & 0x7FF]];
      if constexpr (ALG <= 2) in3 += v;
      if constexpr (ALG == 3) in4 += v;
      if constexpr (ALG >= 4) heard += v;
    }
    if constexpr (OP3) {
      const int32_t v = l3[sine[((p3 + uint32_t(in3)) >> 13) & 0x7FF]];
      if constexpr (ALG <= 4) in4 += v;
      if constexpr (ALG >= 5) heard += v;
    }
    if constexpr (OP4) heard += l4[sine[((p4 + uint32_t(in4)) >> 13) & 0x7FF]];

    side[i] = (side[i] + heard) & ~0x1FFF;
  }

  if constexpr (OP2) ch.op[1].phase = p2;
  if constexpr (OP3) ch.op[2].phase = p3;
  if constexpr (OP4) ch.op[3].phase = p4;
}

using HeldRunner = void (*)(YmChannel&, int32_t*, int, int, const PassBuffers&, const uint32_t*,
                            const int32_t* const*);

template <int ALG, int... HEARD>
constexpr HeldRunner HELD_RUNNERS_OF[8] = {RunHeldOperators<ALG, HEARD>...};

template <int ALG>
constexpr const HeldRunner* HeldRunnersOf() {
  return HELD_RUNNERS_OF<ALG, 0, 1, 2, 3, 4, 5, 6, 7>;
}

constexpr const HeldRunner* HELD_RUNNERS[8] = {
    HeldRunnersOf<0>(), HeldRunnersOf<1>(), HeldRunnersOf<2>(), HeldRunnersOf<3>(),
    HeldRunnersOf<4>(), HeldRunnersOf<5>(), HeldRunnersOf<6>(), HeldRunnersOf<7>()};

// Operators 2-4 (those in sounding) over stretches in which their envelope
// outputs and the phase modulation all hold.
void FinishHeld(YmChannel& ch, int first, int count, PassBuffers& pass, int sounding) {
  const bool pm = ym.lfoStep != 0 && ch.pmsDepth != 0;
  const PmRuns* runs = pm ? &PmRunsOf(pass, ch.pmsDepth) : nullptr;
  int run = 0;
  int hold[3] = {0, 0, 0};
  int32_t output[3] = {ENV_SILENT, ENV_SILENT, ENV_SILENT};
  int32_t* side = pass.side[ch.pan];
  const int last = first + count;
  for (int i = first; i < last;) {
    int length = last - i;
    uint32_t steps[3] = {ch.op[1].phaseStep, ch.op[2].phaseStep, ch.op[3].phaseStep};
    if (pm) {
      while (runs->start[run + 1] <= i) ++run;
      if (runs->start[run + 1] - i < length) length = runs->start[run + 1] - i;
      for (int k = 0; k < 3; ++k) steps[k] = ModulatedStep(steps[k], runs->pm[run]);
    }
    int heard = 0;
    const int32_t* levels[3] = {};
    for (int k = 0; k < 3; ++k) {
      if (!(sounding & (1 << k))) continue;
      if (hold[k] == 0) hold[k] = EnvelopeHold(ch.op[k + 1], last - i, &output[k]);
      if (hold[k] < length) length = hold[k];
      if (output[k] < ENV_SILENT) {
        heard |= 1 << k;
        levels[k] = ym.levelTable + output[k];
      }
    }
    HELD_RUNNERS[ch.algorithm][heard](ch, side, i, length, pass, steps, levels);
    for (int k = 0; k < 3; ++k) {
      if (!(heard & (1 << k))) ch.op[k + 1].phase += uint32_t(length) * steps[k];
      if (sounding & (1 << k)) hold[k] -= length;
    }
    i += length;
  }
}

// The rest of a channel once operator 1 has run: operators 2-4, added into
// the channel's pan side. An operator silent until its next key on only
// moves on.
void FinishChannel(YmChannel& ch, int first, int count, PassBuffers& pass) {
  const bool lfo = ym.lfoStep != 0;
  int sounding = 0;
  bool held = true;
  for (int k = 1; k < 4; ++k) {
    const YmOperator& op = ch.op[k];
    if (SilentUntilKeyOn(op)) {
      AdvanceEnvelope(ch.op[k], count);
    } else {
      sounding |= 1 << (k - 1);
      held = held && EnvelopeHolds(op);
    }
  }
  if (sounding && held) {
    FinishHeld(ch, first, count, pass, sounding);
    return;
  }
  for (int k = 1; k < 4; ++k) {
    if (!(sounding & (1 << (k - 1)))) continue;
    const bool am = lfo && ch.op[k].amDepth != 0;
    RunEnvelope(ch.op[k], pass.envelope[k], first, count, am ? AmOffsetsOf(ch.op[k], pass) : nullptr);
  }
  const OperatorRunner run = RUNNERS[ch.algorithm][sounding];
  int32_t* side = pass.side[ch.pan];
  if (!(lfo && ch.pmsDepth != 0)) {
    const uint32_t steps[3] = {ch.op[1].phaseStep, ch.op[2].phaseStep, ch.op[3].phaseStep};
    run(ch, side, first, count, pass, steps);
    for (int k = 1; k < 4; ++k)
      if (!(sounding & (1 << (k - 1)))) ch.op[k].phase += uint32_t(count) * ch.op[k].phaseStep;
    return;
  }
  ForEachPmRun(pass, ch.pmsDepth, first, count, [&](int from, int length, int32_t pm) {
    uint32_t steps[3];
    for (int k = 1; k < 4; ++k) steps[k - 1] = ModulatedStep(ch.op[k].phaseStep, pm);
    run(ch, side, from, length, pass, steps);
    for (int k = 1; k < 4; ++k)
      if (!(sounding & (1 << (k - 1)))) ch.op[k].phase += uint32_t(length) * steps[k - 1];
  });
}

// Samples first..first+count-1 of one channel, added into its pan side.
void ComputeChannel(YmChannel& ch, int first, int count, PassBuffers& pass) {
  YmChannel* one[1] = {&ch};
  RunEnvelope1(ch, first, count, pass);
  RunOperator1<1>(one, first, count, pass);
  FinishChannel(ch, first, count, pass);
}

// Whether operators 2-4 of a channel must run for their sound: the channel
// is heard somewhere and one of them, or operator 1 as a carrier, sounds.
bool OperatorsHeard(const YmChannel& ch, bool op1Sounds) {
  if (ch.pan == 0) return false;
  if (ch.algorithm == 7 && op1Sounds) return true;
  for (int k = 1; k < 4; ++k)
    if (!SilentUntilKeyOn(ch.op[k])) return true;
  return false;
}

void RenderPass(int16_t* left, int16_t* right, int m, PassBuffers& pass, DacFeed& dac) {
  for (auto& s : pass.side) std::memset(s, 0, sizeof(int32_t) * size_t(m));

  pass.length = m;
  pass.pmDepthsMet = 0;
  if (ym.lfoStep != 0) {
    for (int i = 0; i < m; ++i) {
      ym.lfoCounter += ym.lfoStep;
      ym.lfoAmplitude = ym.lfoWave[ym.lfoCounter >> 23];
      ym.lfoPhase = ym.lfoAmplitude - 0x8000;
      pass.lfoAmplitude[i] = ym.lfoAmplitude;
      pass.lfoPhase[i] = ym.lfoPhase;
    }
    for (int a = 1; a < 4; ++a) {
      const uint32_t depth = uint32_t(AMS_DEPTHS[a]);
      for (int i = 0; i < m; ++i)
        pass.amOffset[a][i] = int32_t((depth * uint32_t(pass.lfoAmplitude[i])) >> 16);
    }
  }

  // Timer A counts once per sample; its CSM moments fall after a sample's
  // channels, so channel 3 is rendered in pieces between them.
  int csmAfter[PASS];
  int csmCount = 0;
  const int64_t perSample = ym.rate ? int64_t(ym.clock) : 0;
  for (int i = 0; i < m && ym.timerACounter != 0; ++i) {
    ym.timerACounter -= perSample;
    if (ym.timerACounter > 0) continue;
    if (ym.mode & 4) {
      ym.status |= 1;
      UpdateIrq();
    }
    ym.timerACounter = TimerALoad();
    if (ym.mode & 0x80) csmAfter[csmCount++] = i;
  }

  // Operator 1 of every channel that runs the whole pass, three at a time.
  // Operators silent until their next key on only move on: no key on falls
  // within the pass outside the CSM pieces.
  YmChannel* held[6];
  YmChannel* buffered[6];
  int heldCount = 0, bufferedCount = 0;
  bool heard[6] = {};
  for (int c = 0; c < 6; ++c) {
    if ((c == 5 && ym.dacEnable) || (c == 2 && csmCount > 0)) continue;
    YmChannel& ch = ym.channel[c];
    const bool op1Sounds = !SilentUntilKeyOn(ch.op[0]);
    heard[c] = OperatorsHeard(ch, op1Sounds);
    if (op1Sounds && EnvelopeHolds(ch.op[0])) {
      held[heldCount++] = &ch;
    } else if (op1Sounds) {
      buffered[bufferedCount++] = &ch;
      RunEnvelope1(ch, 0, m, pass);
    } else {
      AdvanceEnvelope(ch.op[0], m);
      AdvancePhases(ch, 1, 1, 0, m, pass);
      if (heard[c]) std::memset(pass.op1[c], 0, sizeof(int32_t) * size_t(m));
    }
  }
  RunInThrees<RunHeldOperator1<3>, RunHeldOperator1<2>, RunHeldOperator1<1>>(held, heldCount, m, pass);
  RunInThrees<RunOperator1<3>, RunOperator1<2>, RunOperator1<1>>(buffered, bufferedCount, m, pass);

  // The pan sides in channel order, so each channel cuts the sums before it.
  // A channel unheard adds nothing and its cut changes nothing: every sum
  // before it was cut already.
  for (int c = 0; c < 6; ++c) {
    YmChannel& ch = ym.channel[c];
    if (c == 5 && ym.dacEnable) {
      dac.Fill(pass.dac, m);
      int32_t* side = pass.side[ch.pan];
      for (int i = 0; i < m; ++i) side[i] += pass.dac[i];
    } else if (c == 2 && csmCount > 0) {
      int from = 0;
      for (int e = 0; e < csmCount; ++e) {
        ComputeChannel(ch, from, csmAfter[e] + 1 - from, pass);
        CsmKeyControl();
        from = csmAfter[e] + 1;
      }
      ComputeChannel(ch, from, m - from, pass);
    } else if (heard[c]) {
      FinishChannel(ch, 0, m, pass);
    } else {
      for (int j = 1; j < 4; ++j) AdvanceEnvelope(ch.op[j], m);
      AdvancePhases(ch, 2, 4, 0, m, pass);
    }
  }

  // Both sides limited to -0x10000000 ... 0x0FFFFFFF and shifted by 13.
  // Every sum in a side has its low 13 bits clear (the channels cut them,
  // the DAC has none), so the sides can be shifted before they are added.
  for (int i = 0; i < m; ++i) {
    const int32_t both = pass.side[3][i] >> 13;
    int32_t l = (pass.side[2][i] >> 13) + both;
    int32_t r = (pass.side[1][i] >> 13) + both;
    l = l < -32768 ? -32768 : l > 32767 ? 32767 : l;
    r = r < -32768 ? -32768 : r > 32767 ? 32767 : r;
    left[i] = int16_t(l);
    right[i] = int16_t(r);
  }
}

// ---------------------------------------------------------------------------
// Short renders, sample by sample

inline int32_t StepEnvelope(YmOperator& op) {
  op.envCounter += op.envStep;
  if (op.envCounter >= op.envEnd) NextEnvelopePhase(op);
  int32_t out = op.effectiveLevel + ym.envCurve[op.envCounter >> 16];
  if (op.amDepth != 0) out += int32_t((uint32_t(op.amDepth) * uint32_t(ym.lfoAmplitude)) >> 16);
  return out;
}

// One sample of one channel, added into its pan side.
void ComputeSample(YmChannel& ch, int32_t* side) {
  const int32_t* level = ym.levelTable;
  const uint16_t* sine = ym.sineTable;
  const int32_t pm = PhaseModulation(ym.lfoPhase, ch.pmsDepth);
  for (YmOperator& op : ch.op) op.phase += ModulatedStep(op.phaseStep, pm);

  const int alg = ch.algorithm;
  int32_t in2 = 0, in3 = 0, in4 = 0, heard = 0;
  if (const int32_t e = StepEnvelope(ch.op[0]); e < ENV_SILENT) {
    if (ch.feedbackShift) {
      const int32_t f = (ch.history[0] + ch.history[1]) >> ch.feedbackShift;
      ch.history[1] = ch.history[0];
      ch.history[0] = OperatorOutput(level, sine, ch.op[0].phase + uint32_t(f), e);
    } else {
      ch.history[0] = OperatorOutput(level, sine, ch.op[0].phase, e);
    }
    const int32_t v = ch.history[0];
    switch (alg) {
      case 1: in3 = v; break;
      case 2: in4 = v; break;
      case 5: in2 = in3 = in4 = v; break;
      case 7: heard = v; break;
      default: in2 = v; break;  // 0, 3, 4, 6
    }
  }
  if (const int32_t e = StepEnvelope(ch.op[1]); e < ENV_SILENT) {
    const int32_t v = OperatorOutput(level, sine, ch.op[1].phase + uint32_t(in2), e);
    if (alg <= 2)
      in3 += v;
    else if (alg == 3)
      in4 += v;
    else
      heard += v;
  }
  if (const int32_t e = StepEnvelope(ch.op[2]); e < ENV_SILENT) {
    const int32_t v = OperatorOutput(level, sine, ch.op[2].phase + uint32_t(in3), e);
    if (alg <= 4)
      in4 += v;
    else
      heard += v;
  }
  if (const int32_t e = StepEnvelope(ch.op[3]); e < ENV_SILENT)
    heard += OperatorOutput(level, sine, ch.op[3].phase + uint32_t(in4), e);
  side[ch.pan] = (side[ch.pan] + heard) & ~0x1FFF;
}

void RenderSamples(int16_t* left, int16_t* right, int n, DacFeed& dac) {
  int32_t dacValues[SHORT_RENDER];
  if (ym.dacEnable) dac.Fill(dacValues, n);

  // A channel whose sound cannot be heard before a key on only moves on:
  // only the CSM keys a channel within a render.
  bool quiet[6];
  for (int c = 0; c < 6; ++c) {
    YmChannel& ch = ym.channel[c];
    const bool op1Sounds = !SilentUntilKeyOn(ch.op[0]);
    quiet[c] = !(c == 2 && (ym.mode & 0x80)) && !op1Sounds && !OperatorsHeard(ch, false);
    if (quiet[c] && !(c == 5 && ym.dacEnable))
      for (YmOperator& op : ch.op) AdvanceEnvelope(op, n);
  }

  const int64_t perSample = ym.rate ? int64_t(ym.clock) : 0;
  for (int i = 0; i < n; ++i) {
    if (ym.lfoStep != 0) {
      ym.lfoCounter += ym.lfoStep;
      ym.lfoAmplitude = ym.lfoWave[ym.lfoCounter >> 23];
      ym.lfoPhase = ym.lfoAmplitude - 0x8000;
    }
    int32_t side[4] = {0, 0, 0, 0};
    for (int c = 0; c < 6; ++c) {
      YmChannel& ch = ym.channel[c];
      if (c == 5 && ym.dacEnable) {
        side[ch.pan] += dacValues[i];
      } else if (quiet[c]) {
        const int32_t pm = PhaseModulation(ym.lfoPhase, ch.pmsDepth);
        for (YmOperator& op : ch.op) op.phase += ModulatedStep(op.phaseStep, pm);
      } else {
        ComputeSample(ch, side);
      }
    }
    int64_t l = int64_t(side[2]) + side[3];
    int64_t r = int64_t(side[1]) + side[3];
    if (l > 0x0FFFFFFF) l = 0x0FFFFFFF;
    if (l < -0x10000000) l = -0x10000000;
    if (r > 0x0FFFFFFF) r = 0x0FFFFFFF;
    if (r < -0x10000000) r = -0x10000000;
    left[i] = int16_t(l >> 13);
    right[i] = int16_t(r >> 13);

    if (ym.timerACounter != 0) {
      ym.timerACounter -= perSample;
      if (ym.timerACounter <= 0) {
        if (ym.mode & 4) {
          ym.status |= 1;
          UpdateIrq();
        }
        ym.timerACounter = TimerALoad();
        if (ym.mode & 0x80) CsmKeyControl();
      }
    }
  }
}

// n samples of the chip with its registers as they stand, the DAC values
// from dac.
void RenderSamples(int16_t* left, int16_t* right, int n, DacFeed& dac, PassBuffers& pass) {
  if (n < SHORT_RENDER) {
    RenderSamples(left, right, n, dac);
    return;
  }
  for (int done = 0; done < n; done += PASS) {
    const int m = n - done < PASS ? n - done : PASS;
    RenderPass(left + done, right + done, m, pass, dac);
  }
}

// What a render call does before its samples: the frequency-dependent
// values of marked channels are refreshed here and nowhere else.
void StartRender() {
  if (ym.lfoStep == 0) ym.lfoAmplitude = ym.lfoPhase = 0;
  for (int c = 0; c < 6; ++c) RefreshChannel(c);
}

// Timer B counts once per render call, by the time of its n samples.
void CountTimerB(int n) {
  if (ym.timerBCounter == 0) return;
  ym.timerBCounter -= int64_t(n) * (ym.rate ? int64_t(ym.clock) : 0);
  if (ym.timerBCounter <= 0) {
    if (ym.mode & 8) {
      ym.status |= 2;
      UpdateIrq();
    }
    ym.timerBCounter = TimerBLoad();
  }
}

PassBuffers pass;

}  // namespace

int YmInit(uint32_t clock, uint32_t rate) {
  std::free(ym.levelTable);
  ym.levelTable = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * LEVEL_TABLE_ENTRIES));
  if (!ym.levelTable) return YM_ERROR_NO_MEMORY;
  ym.clock = clock;
  ym.rate = rate;
  BuildFixedTables();
  // Every row points somewhere valid before the reset's register writes.
  for (YmChannel& ch : ym.channel)
    for (YmOperator& op : ch.op) {
      op.attackRow = op.decay1Row = op.decay2Row = RATE_ZERO;
      op.releaseRow = ym.decayRateTable + 2;
    }
  YmReset();
  return 0;
}

void YmReset() {
  // A rate of 0 would divide by zero: such a chip stands still.
  ym.freqbase = ym.rate ? double(ym.clock) / ym.rate / 144.0 : 0.0;
  ym.timerBase = (ym.rate && ym.clock) ? 144.0 / ym.clock : 0.0;
  BuildFrequencyTables();

  ym.irqMask = 3;
  UpdateIrq();
  WriteModeRegister(0x27, 0x30);

  ym.mode = 0;
  ym.status = 0;
  UpdateIrq();
  ym.ta = ym.tb = 0;
  ym.timerACounter = ym.timerBCounter = 0;
  for (YmChannel& ch : ym.channel) {
    ch.baseStep = 0;
    ch.pan = 3;
    for (YmOperator& op : ch.op) {
      op.ssgEg = 0;
      op.envState = YM_ENV_OFF;
      op.envCounter = ENV_OFF_POSITION;
      op.envEnd = ENV_OFF_POSITION + 1;
      op.envStep = 0;
    }
  }

  for (int a : {0xB6, 0xB5, 0xB4}) {
    WriteChannelRegister(a, 0xC0);
    WriteChannelRegister(0x100 + a, 0xC0);
  }
  for (int a = 0xB2; a >= 0x30; --a) {
    WriteChannelRegister(a, 0);
    WriteChannelRegister(0x100 + a, 0);
  }
  for (int a = 0x26; a >= 0x20; --a) WriteModeRegister(a, 0);
  ym.dacEnable = 0;
}

int YmWrite(int port, uint8_t value) {
  switch (port) {
    case 0: ym.addressLatch[0] = value; break;
    case 2: ym.addressLatch[1] = value; break;
    case 1: {
      int a = ym.addressLatch[0];
      if (a == 0x2A)
        ym.dacValue = DacValueOf(value);
      else if (a == 0x2B)
        ym.dacEnable = value & 0x80;
      else if (a >= 0x20 && a <= 0x2F)
        WriteModeRegister(a, value);
      else
        WriteChannelRegister(a, value);
      break;
    }
    case 3: WriteChannelRegister(0x100 + ym.addressLatch[1], value); break;
    default: break;  // the chip has four ports
  }
  return ym.irqLine;
}

void YmRender(int16_t* left, int16_t* right, int n) {
  if (n <= 0) n = 0;
  if (!ym.levelTable) {  // never set up, or the tables could not be allocated
    for (int i = 0; i < n; ++i) left[i] = right[i] = 0;
    return;
  }
  StartRender();
  DacFeed dac;
  RenderSamples(left, right, n, dac, pass);
  CountTimerB(n);
}

void YmRenderDacRuns(int16_t* left, int16_t* right, const uint8_t* bytes, const int* lengths,
                     int runs) {
  if (runs <= 0) return;
  int total = 0;
  for (int i = 0; i < runs; ++i) total += lengths[i] > 0 ? lengths[i] : 0;
  // Between the runs only the DAC value changes, and a render call's start
  // refreshes nothing a first one left marked: one render serves them all,
  // except timer B, which counts by call.
  ym.addressLatch[0] = 0x2A;
  if (!ym.levelTable) {
    for (int i = 0; i < total; ++i) left[i] = right[i] = 0;
  } else {
    StartRender();
    DacFeed dac{bytes, lengths, runs};
    RenderSamples(left, right, total, dac, pass);
    for (int i = 0; i < runs; ++i) CountTimerB(lengths[i] > 0 ? lengths[i] : 0);
  }
  ym.dacValue = DacValueOf(bytes[runs - 1]);
}

const YmChipState& YmInspect() { return ym; }
