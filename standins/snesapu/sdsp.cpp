// The S-DSP: eight BRR voices with pitch modulation, Gaussian interpolation,
// ADSR/GAIN envelopes on the global rate counter, noise, and the echo unit
// with its 8-tap FIR working on a ring buffer in the unit's RAM.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "standins/snesapu/apu.h"

namespace apu {

DspState g_dsp;

namespace {

// Samples between envelope or noise steps for each rate; 0 never steps.
constexpr uint16_t kRatePeriod[32] = {0,   2048, 1536, 1280, 1024, 768, 640, 512,
                                      384, 320,  256,  192,  160,  128, 96,  80,
                                      64,  48,   40,   32,   24,   20,  16,  12,
                                      10,  8,    6,    5,    4,    3,   2,   1};

// The three families of periods (2^k, 3*2^k, 5*2^k) step at different
// points of the shared counter.
constexpr uint16_t RateOffset(int rate) {
  if (rate == 0 || rate >= 30) return 0;
  return rate % 3 == 1 ? 0 : rate % 3 == 2 ? 1040 : 536;
}

// Exact division by multiplication: counter values stay below 2^15.
struct RateEntry {
  uint32_t period, offset;
  uint64_t reciprocal;  // ceil(2^32 / period); 2^32 itself for period 1
};
constexpr std::array<RateEntry, 32> MakeRateTable() {
  std::array<RateEntry, 32> t{};
  for (int r = 1; r < 32; ++r) {
    uint64_t p = kRatePeriod[r];
    t[r] = {uint32_t(p), RateOffset(r), ((uint64_t(1) << 32) + p - 1) / p};
  }
  return t;
}
constexpr std::array<RateEntry, 32> kRates = MakeRateTable();

constexpr int COUNTER_WRAP = 0x7800;  // a common multiple of every period

// The Gaussian interpolation table: a Gaussian bell sampled at 1/256 of a
// sample over two samples of distance, scaled so that the four taps of a
// phase sum to 2048 (unit gain in 11 bits). The width is the one whose
// centre tap takes 1305/2048 of the sum at phase 0, the chip's centre
// weight; everything else follows from the curve.
std::array<int16_t, 512> MakeGaussTable() {
  auto bell = [](double d, double sigma) { return std::exp(-d * d / (2 * sigma * sigma)); };
  // Distance of entry i from the point being interpolated, in samples. The
  // four taps of phase o use entries 255-o, 511-o, 256+o and o.
  auto dist = [](int i) { return (511.5 - i) / 256.0; };
  auto phaseSum = [&](int o, double sigma) {
    return bell(dist(255 - o), sigma) + bell(dist(511 - o), sigma) +
           bell(dist(256 + o), sigma) + bell(dist(o), sigma);
  };
  const double centre = 1305.0 / 2048.0;
  double lo = 0.3, hi = 1.0;  // the centre share falls as the bell widens
  for (int step = 0; step < 60; ++step) {
    double mid = (lo + hi) / 2;
    (bell(dist(511), mid) / phaseSum(0, mid) > centre ? lo : hi) = mid;
  }
  const double sigma = (lo + hi) / 2;
  double mean = 0;
  for (int o = 0; o < 256; ++o) mean += phaseSum(o, sigma);
  mean /= 256;
  std::array<int16_t, 512> t{};
  for (int i = 0; i < 512; ++i) t[i] = int16_t(std::lround(2048.0 * bell(dist(i), sigma) / mean));
  return t;
}

// The four taps of each phase side by side: entries 255-o, 511-o, 256+o, o.
struct GaussTaps {
  alignas(8) int16_t w[256][4];
};
GaussTaps MakeGaussTaps() {
  const int16_t* g = GaussTable();
  GaussTaps t;
  for (int o = 0; o < 256; ++o) {
    t.w[o][0] = g[255 - o];
    t.w[o][1] = g[511 - o];
    t.w[o][2] = g[256 + o];
    t.w[o][3] = g[o];
  }
  return t;
}
const GaussTaps s_taps = MakeGaussTaps();

inline int Clamp16(int v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : v; }

// A BRR nibble at each range, halved as the decoder keeps it; ranges above
// 12 give 0 or -2048 by the nibble's sign.
constexpr std::array<std::array<int16_t, 16>, 16> MakeBrrScale() {
  std::array<std::array<int16_t, 16>, 16> t{};
  for (int shift = 0; shift < 16; ++shift) {
    for (int n = 0; n < 16; ++n) {
      const int s = n >= 8 ? n - 16 : n;
      t[shift][n] = int16_t(shift <= 12 ? (s * (1 << shift)) >> 1 : (s < 0 ? -2048 : 0));
    }
  }
  return t;
}
constexpr std::array<std::array<int16_t, 16>, 16> kBrrScale = MakeBrrScale();

inline uint16_t DirEntry(const uint8_t* regs, const uint8_t* vr, int word) {
  uint16_t at = uint16_t(regs[DSP_DIR] * 0x100 + vr[V_SRCN] * 4 + word * 2);
  return uint16_t(DspRamRead(at) | DspRamRead(uint16_t(at + 1)) << 8);
}

inline int Interpolate(const Voice& vc, int pos) {
  const int16_t* w = s_taps.w[(pos >> 4) & 0xFF];
  const int16_t* s = vc.buf + vc.bufPos + (pos >> 12);
  int out = (w[0] * s[0]) >> 11;
  out += (w[1] * s[1]) >> 11;
  out += (w[2] * s[2]) >> 11;
  out = int16_t(out);  // the chip's adder wraps here before the last tap
  out += (w[3] * s[3]) >> 11;
  return Clamp16(out) & ~1;
}

// One sample through the block's filter: the buffer holds each sample
// doubled, the filters work on 15 bits, and doubling wraps a clamped value
// past 15 bits, as the chip does. Gives the stored value; p1 and p2 move on.
template <int FILTER>
[[gnu::always_inline]] inline int16_t Filter(int s, int& p1, int& p2) {
  if (FILTER == 1) {
    s += p1 + ((-p1) >> 4);
  } else if (FILTER == 2) {
    s += 2 * p1 + ((-3 * p1) >> 5) - p2 + (p2 >> 4);
  } else if (FILTER == 3) {
    s += 2 * p1 + ((-13 * p1) >> 6) - p2 + ((3 * p2) >> 4);
  }
  if (FILTER != 0 && s != int16_t(s)) [[unlikely]] s = s < 0 ? -32768 : 32767;  // unfiltered fits
  p2 = p1;
  p1 = int(unsigned(s) << 17) >> 17;  // the stored value halved: s wrapped to 15 bits
  return int16_t(s * 2);
}

// b points at the group's place, prev at the two samples before it. In the
// ring every sample is stored twice, 12 places apart, and the two before a
// group lie 10 and 11 places on, in the second copy; a run's stream holds
// each once, in order.
template <int FILTER, bool RING>
[[gnu::always_inline]] inline void FilterGroup(const int16_t* scale, unsigned hi, unsigned lo, int16_t* b,
                                               const int16_t* prev) {
  int p2 = prev[0] >> 1, p1 = prev[1] >> 1;
  const int16_t s0 = Filter<FILTER>(scale[hi >> 4], p1, p2);
  const int16_t s1 = Filter<FILTER>(scale[hi & 15], p1, p2);
  const int16_t s2 = Filter<FILTER>(scale[lo >> 4], p1, p2);
  const int16_t s3 = Filter<FILTER>(scale[lo & 15], p1, p2);
  b[0] = s0;
  b[1] = s1;
  b[2] = s2;
  b[3] = s3;
  if (RING) {
    b[12] = s0;
    b[13] = s1;
    b[14] = s2;
    b[15] = s3;
  }
}

// Decodes the next four samples of the voice's BRR block, into its ring
// (RING) or at b in the run's stream, and moves to the next block (or the
// loop point) after the last four.
template <bool RING>
[[gnu::always_inline]] inline void DecodeGroup(Voice& vc, int v, uint8_t* regs, int16_t* b) {
  const uint16_t addr = vc.brrAddr;
  const uint16_t at = uint16_t(addr + vc.brrOffset);
  unsigned header, hi, lo;
  if (addr < 0xFFB8) {  // the block ends below the ROM's area
    header = g_unit.ram[addr];
    hi = g_unit.ram[at];
    lo = g_unit.ram[at + 1];
  } else {
    header = DspRamRead(addr);
    hi = DspRamRead(at);
    lo = DspRamRead(uint16_t(at + 1));
  }
  const int16_t* scale = kBrrScale[header >> 4].data();
  const int16_t* prev = RING ? b + 10 : b - 2;
  switch ((header >> 2) & 3) {
    case 0: FilterGroup<0, RING>(scale, hi, lo, b, prev); break;
    case 1: FilterGroup<1, RING>(scale, hi, lo, b, prev); break;
    case 2: FilterGroup<2, RING>(scale, hi, lo, b, prev); break;
    default: FilterGroup<3, RING>(scale, hi, lo, b, prev); break;
  }
  if (RING) {
    const int pos = vc.bufPos;
    vc.bufPos = g_dsp.bufPos[v] = int16_t(pos == 8 ? 0 : pos + 4);
  }
  vc.brrOffset += 2;
  if (vc.brrOffset < 9) return;
  vc.brrOffset = 1;
  const uint8_t* vr = regs + v * 16;
  if (header & 1) {
    regs[DSP_ENDX] |= uint8_t(1u << v);
    vc.brrAddr = DirEntry(regs, vr, 1);
    if (!(header & 2)) {
      vc.envMode = ENV_RELEASE;
      vc.env = g_dsp.env[v] = 0;
      g_dsp.envWake[v] = ENV_WAKE_NEVER;  // silent until a key-on
    }
  } else {
    vc.brrAddr = uint16_t(vc.brrAddr + 9);
  }
}

// 1 + the counter value at which `rate` next fires after `counter`, the
// counter running down; the wrap is a multiple of every period.
int NextFiring(int rate, int counter) {
  const RateEntry& e = kRates[rate];
  if (!e.period) return ENV_WAKE_NEVER;
  int k = int((uint32_t(counter) + e.offset) % e.period);
  if (k == 0) k = int(e.period);
  const int at = counter - k;
  return 1 + (at < 0 ? at + COUNTER_WRAP : at);
}

void RunEnvelope(int v, const uint8_t* regs, int counter) {
  Voice& vc = g_dsp.voices[v];
  const uint8_t* vr = regs + v * 16;
  int env = vc.env;
  if (vc.envMode == ENV_RELEASE) {
    vc.env = g_dsp.env[v] = int16_t(std::max(env - 8, 0));
    // Released to silence it stays there until a key-on, which wakes it.
    g_dsp.envWake[v] = vc.env ? ENV_WAKE_BUSY : ENV_WAKE_NEVER;
    return;
  }
  const EnvMode modeBefore = vc.envMode;
  const int hiddenBefore = vc.hiddenEnv, envBefore = env;
  int rate, level;  // level: compared with env >> 8 to end the decay
  const uint8_t adsr1 = vr[V_ADSR1];
  if (adsr1 & 0x80) {
    const uint8_t adsr2 = vr[V_ADSR2];
    level = adsr2 >> 5;
    if (vc.envMode == ENV_ATTACK) {
      rate = (adsr1 & 0x0F) * 2 + 1;
      env += rate == 31 ? 0x400 : 0x20;
    } else {
      env -= ((env - 1) >> 8) + 1;
      rate = vc.envMode == ENV_DECAY ? ((adsr1 >> 4) & 7) * 2 + 16 : adsr2 & 0x1F;
    }
  } else {
    const uint8_t gain = vr[V_GAIN];
    level = gain >> 5;  // the chip compares with GAIN's top bits here
    if (!(gain & 0x80)) {
      env = (gain & 0x7F) * 16;
      rate = 31;
    } else {
      rate = gain & 0x1F;
      switch ((gain >> 5) & 3) {
        case 0:  // linear decrease
          env -= 0x20;
          break;
        case 1:  // exponential decrease
          env -= ((env - 1) >> 8) + 1;
          break;
        case 2:  // linear increase
          env += 0x20;
          break;
        case 3:  // bent line: slower above 3/4
          env += unsigned(vc.hiddenEnv) < 0x600 ? 0x20 : 0x08;
          break;
      }
    }
  }
  // Mode changes follow the computed value even when the rate holds it back.
  if (vc.envMode == ENV_DECAY && (env >> 8) == level) vc.envMode = ENV_SUSTAIN;
  vc.hiddenEnv = env;
  if (env < 0 || env > 0x7FF) {
    env = env < 0 ? 0 : 0x7FF;
    if (vc.envMode == ENV_ATTACK) vc.envMode = ENV_DECAY;
  }
  const bool fires = RateFires(rate);
  if (fires) vc.env = env;
  g_dsp.env[v] = int16_t(vc.env);
  if (vc.envMode != modeBefore || vc.hiddenEnv != hiddenBefore || vc.env != envBefore) {
    g_dsp.envWake[v] = ENV_WAKE_BUSY;
  } else {
    g_dsp.envWake[v] = int16_t(env == vc.env ? ENV_WAKE_NEVER : NextFiring(rate, counter));
  }
}

// The events of the run being made, their samples counted from its start.
const DspEvent* s_events;
unsigned s_eventCount;

// A GAIN write taken between two samples, as a write then would be.
inline void TakeEvent(const DspEvent& e) {
  g_dsp.regs[e.reg] = e.value;
  g_dsp.envWake[e.reg >> 4] = ENV_WAKE_BUSY;
}

// The FIR: C0 weighs the oldest of the last eight echo samples, C7 the newest.
inline int Fir(const int16_t* h, const uint8_t* regs) {
  int s = 0;
  for (int i = 0; i < 7; ++i) s += (h[i] * int8_t(regs[0x0F + 16 * i])) >> 6;
  s = int16_t(s);
  s += (h[7] * int8_t(regs[0x7F])) >> 6;
  return Clamp16(s) & ~1;
}

}  // namespace

const int16_t* GaussTable() {
  static const std::array<int16_t, 512> table = MakeGaussTable();
  return table.data();
}

bool RateFires(int rate) {
  const RateEntry& e = kRates[rate & 31];
  if (!e.period) return false;
  uint32_t x = uint32_t(g_dsp.counter) + e.offset;
  uint32_t q = uint32_t((x * e.reciprocal) >> 32);
  return x == q * e.period;
}

void DspRestart() {
  DspState& d = g_dsp;
  for (Voice& vc : d.voices) {
    std::memset(&vc, 0, sizeof vc);
    vc.envMode = ENV_RELEASE;
    vc.brrOffset = 1;
  }
  std::memset(d.interpPos, 0, sizeof d.interpPos);
  std::memset(d.bufPos, 0, sizeof d.bufPos);
  std::memset(d.env, 0, sizeof d.env);
  std::memset(d.envWake, 0, sizeof d.envWake);  // busy
  d.konBits = 0;
  d.newKon = 0;
  d.pollPhase = false;
  d.counter = 0;
  d.noise = 0x4000;
  d.echoOffset = 0;
  d.echoLength = (d.regs[DSP_EDL] & 0x0F) * 0x800;
  std::memset(d.echoHist, 0, sizeof d.echoHist);
}

void DspReset() {
  std::memset(g_dsp.regs, 0, sizeof g_dsp.regs);
  g_dsp.regs[DSP_FLG] = 0xE0;  // soft reset, mute, echo writes off
  DspRestart();
}

void DspWrite(uint8_t reg, uint8_t value) {
  reg &= 0x7F;
  if (reg == DSP_ENDX) {  // any write clears every end flag
    g_dsp.regs[DSP_ENDX] = 0;
    return;
  }
  if (reg == DSP_KON) g_dsp.newKon |= value;
  const int v = reg >> 4, r = reg & 0x0F;
  if (r == V_ADSR1 || r == V_ADSR2 || r == V_GAIN) g_dsp.envWake[v] = ENV_WAKE_BUSY;
  g_dsp.regs[reg] = value;
}

uint8_t DspRead(uint8_t reg) { return g_dsp.regs[reg & 0x7F]; }

namespace {

// The start of every sample: the rate counter, the noise generator, the
// key-on and key-off poll and the voices in their key-on start-up. Gives
// those voices (silent and still, while their first three groups are
// decoded).
template <class NoiseFires>
[[gnu::always_inline]] inline unsigned SampleStart(DspState& d, uint8_t* regs, NoiseFires noiseFires) {
  if (--d.counter < 0) d.counter = COUNTER_WRAP - 1;
  if (noiseFires()) {
    int feedback = (d.noise << 13) ^ (d.noise << 14);
    d.noise = (feedback & 0x4000) ^ (d.noise >> 1);
  }

  d.pollPhase = !d.pollPhase;
  if (d.pollPhase) {
    const uint8_t kon = d.newKon, koff = regs[DSP_KOFF];
    d.newKon = 0;
    if (kon | koff) {
      for (int v = 0; v < 8; ++v) {
        Voice& vc = d.voices[v];
        if ((koff >> v) & 1) {
          vc.envMode = ENV_RELEASE;
          d.envWake[v] = ENV_WAKE_BUSY;
        }
        if ((kon >> v) & 1) {
          vc.konDelay = 5;
          vc.envMode = ENV_ATTACK;
          d.envWake[v] = ENV_WAKE_BUSY;
          regs[DSP_ENDX] &= uint8_t(~(1u << v));
        }
      }
      d.konBits |= kon;
    }
  }

  const unsigned starting = d.konBits;
  if (starting) [[unlikely]] {
    for (int v = 0; v < 8; ++v) {
      if (!((starting >> v) & 1)) continue;
      Voice& vc = d.voices[v];
      if (vc.konDelay == 5) {
        vc.brrAddr = DirEntry(regs, regs + v * 16, 0);
        vc.brrOffset = 1;
        vc.bufPos = d.bufPos[v] = 0;
      }
      vc.env = vc.hiddenEnv = d.env[v] = 0;
      --vc.konDelay;
      d.interpPos[v] = (vc.konDelay & 3) ? 0x4000 : 0;
      if (!vc.konDelay) d.konBits &= uint8_t(~(1u << v));
    }
  }
  return starting;
}

// After the voices' outputs: the soft reset, the envelope steps due and the
// BRR groups due.
[[gnu::always_inline]] inline void SampleSteps(DspState& d, uint8_t* regs, bool softReset, unsigned envDue,
                                               unsigned decodeDue, int counter) {
  if (softReset) [[unlikely]] {
    for (int v = 0; v < 8; ++v) {
      Voice& vc = d.voices[v];
      vc.envMode = ENV_RELEASE;
      vc.env = d.env[v] = 0;
      d.envWake[v] = ENV_WAKE_BUSY;
    }
    envDue = 0;  // released and silent: nothing to step
  }
  for (; envDue; envDue &= envDue - 1) {
    const int v = __builtin_ctz(envDue);
    const Voice& vc = d.voices[v];
    if (!vc.konDelay && (vc.env != 0 || vc.envMode != ENV_RELEASE)) RunEnvelope(v, regs, counter);
  }
  for (; decodeDue; decodeDue &= decodeDue - 1) {
    const int v = __builtin_ctz(decodeDue);
    Voice& vc = d.voices[v];
    DecodeGroup<true>(vc, v, regs, vc.buf + vc.bufPos);
  }
}

// The echo ring's oldest stereo sample, at `at`, as the FIR takes it.
[[gnu::always_inline]] inline void EchoRead(uint16_t at, bool plain, int16_t* l, int16_t* r) {
  uint8_t bytes[4];
  if (plain) {
    std::memcpy(bytes, g_unit.ram + at, 4);
  } else {
    for (int i = 0; i < 4; ++i) bytes[i] = DspRamRead(uint16_t(at + i));
  }
  *l = int16_t(int16_t(bytes[0] | bytes[1] << 8) >> 1);
  *r = int16_t(int16_t(bytes[2] | bytes[3] << 8) >> 1);
}

// Writes the new echo input (left in the low half) back where it was read.
[[gnu::always_inline]] inline void EchoWrite(uint16_t at, bool plain, uint32_t echoIn) {
  if (plain) {
    const uint8_t out[4] = {uint8_t(echoIn), uint8_t(echoIn >> 8), uint8_t(echoIn >> 16), uint8_t(echoIn >> 24)};
    std::memcpy(g_unit.ram + at, out, 4);
  } else {
    for (int i = 0; i < 4; ++i) DspRamWrite(uint16_t(at + i), uint8_t(echoIn >> (8 * i)));
  }
}

#if !defined(__SSE2__)
void SampleScalar(int16_t* left, int16_t* right) {
  DspState& d = g_dsp;
  uint8_t* regs = d.regs;
  const unsigned starting = SampleStart(d, regs, [regs] { return RateFires(regs[DSP_FLG] & 0x1F); });
  const int counter = d.counter;
  const bool softReset = regs[DSP_FLG] & 0x80;
  const unsigned pmon = regs[DSP_PMON] & 0xFE, non = regs[DSP_NON], eon = regs[DSP_EON];
  const int noiseOut = int16_t(d.noise * 2);
  unsigned envDue = 0, decodeDue = 0;
  int mainL = 0, mainR = 0, echoL = 0, echoR = 0;
  int prevOut = 0;
  for (int v = 0; v < 8; ++v) {
    Voice& vc = d.voices[v];
    uint8_t* vr = regs + v * 16;
    int pitch = (vr[V_PITCHL] | vr[V_PITCHH] << 8) & 0x3FFF;
    if ((pmon >> v) & 1) pitch += ((prevOut >> 5) * pitch) >> 10;
    if ((starting >> v) & 1) pitch = 0;
    const int pos = d.interpPos[v];
    int out = 0;
    if (vc.env != 0) {
      const int s = ((non >> v) & 1) ? noiseOut : Interpolate(vc, pos);
      out = ((s * vc.env) >> 11) & ~1;
    }
    vr[V_ENVX] = uint8_t(vc.env >> 4);
    vr[V_OUTX] = uint8_t(out >> 8);
    vc.out = prevOut = out;
    const int wake = d.envWake[v];
    if (wake == ENV_WAKE_BUSY || wake == counter + 1) envDue |= 1u << v;
    if (pos >= 0x4000) decodeDue |= 1u << v;
    d.interpPos[v] = int16_t(std::min((pos & 0x3FFF) + pitch, 0x7FFF));
    const int l = (out * int8_t(vr[V_VOLL])) >> 7, r = (out * int8_t(vr[V_VOLR])) >> 7;
    mainL = Clamp16(mainL + l);
    mainR = Clamp16(mainR + r);
    if ((eon >> v) & 1) {
      echoL = Clamp16(echoL + l);
      echoR = Clamp16(echoR + r);
    }
  }
  SampleSteps(d, regs, softReset, envDue, decodeDue, counter);

  if (d.echoOffset == 0) d.echoLength = (regs[DSP_EDL] & 0x0F) * 0x800;
  const uint16_t at = uint16_t(regs[DSP_ESA] * 0x100 + d.echoOffset);
  const bool plain = at <= 0xFFBC;  // below the ROM's area: plain RAM, no wrap
  int16_t* histL = d.echoHist[0];
  int16_t* histR = d.echoHist[1];
  std::memmove(histL, histL + 1, 7 * sizeof *histL);
  std::memmove(histR, histR + 1, 7 * sizeof *histR);
  EchoRead(at, plain, &histL[7], &histR[7]);
  const uint8_t flg = regs[DSP_FLG];
  const int firL = Fir(histL, regs);
  const int firR = Fir(histR, regs);
  int outL = Clamp16(((mainL * int8_t(regs[DSP_MVOLL])) >> 7) + ((firL * int8_t(regs[DSP_EVOLL])) >> 7));
  int outR = Clamp16(((mainR * int8_t(regs[DSP_MVOLR])) >> 7) + ((firR * int8_t(regs[DSP_EVOLR])) >> 7));
  const int8_t efb = int8_t(regs[DSP_EFB]);
  const int inL = Clamp16(echoL + ((firL * efb) >> 7)) & ~1;
  const int inR = Clamp16(echoR + ((firR * efb) >> 7)) & ~1;
  if (flg & 0x40) outL = outR = 0;
  if (!(flg & 0x20)) EchoWrite(at, plain, uint16_t(inL) | uint32_t(uint16_t(inR)) << 16);
  d.echoOffset += 4;
  if (d.echoOffset >= d.echoLength) d.echoOffset = 0;
  *left = int16_t(outL);
  *right = int16_t(outR);
}
#endif

// The echo ring's four bytes of each of the next n samples, as offsets from
// ESA: from the present offset up to the ring's end, and from its start (at
// the length EDL sets then) for the samples after a wrap. The offset of the
// first sample wraps first if it already lies past the length (a length of
// 0 keeps the offset at 0).
struct EchoSpans {
  unsigned from[2], bytes[2], count;
};

EchoSpans EchoSpansFor(unsigned n) {
  const DspState& d = g_dsp;
  EchoSpans e{};
  const unsigned edl = (d.regs[DSP_EDL] & 0x0F) * 0x800u;
  const unsigned offset = unsigned(d.echoOffset);
  const unsigned length = offset == 0 ? edl : unsigned(d.echoLength);
  const unsigned before = offset >= length ? 1 : (length - offset + 3) / 4;  // samples up to the wrap
  e.from[0] = offset;
  e.bytes[0] = 4 * std::min(n, before);
  e.count = 1;
  if (n > before) {
    const unsigned ring = edl ? (edl + 3) / 4 : 1;
    e.from[1] = 0;
    e.bytes[1] = 4 * std::min(n - before, ring);
    e.count = 2;
  }
  return e;
}

}  // namespace

#if defined(__SSE2__)
namespace {

// Most runs decode their voices' BRR groups ahead, all voices side by side:
// nothing but the run's own echo writes changes RAM while it lasts, so a
// voice whose blocks those writes miss reads the same bytes now as when each
// group falls due. Each voice's samples then lie in order in a stream of its
// own, the three groups of its ring first; the ring is filled again from it
// at the end of the run.
constexpr unsigned RUN_MAX = 256;                       // samples in one stream run
constexpr unsigned STREAM_MIN = 32;                     // and at least
constexpr unsigned SWEEP_MIN = 16;                       // or this in a run across time
// and the last lanes' rounding to 8, or the places of up to seven samples
// past the run's end in a run across time.
constexpr unsigned STREAM_LEN = 12 + 4 * RUN_MAX + 48;
struct StreamScratch {
  alignas(16) int16_t stream[8][STREAM_LEN];
  // Per decoded sample the eight voices' samples, side by side.
  alignas(16) int16_t lanes[4 * RUN_MAX + 8][8];
  // Per group the voices' two data bytes (the first in the low byte) and
  // their block's form (kForm).
  alignas(16) uint16_t raw[RUN_MAX + 1][8];
  alignas(16) uint16_t form[RUN_MAX + 1][8];
  // The stream places after groups that end a block without a loop.
  int16_t releaseAt[8][RUN_MAX / 4 + 2];
};
StreamScratch s_run;

// A block header as the lanes decode it: the filter in bits 13-14, and
// 1 << the range, or 0 for the ranges above 12.
constexpr std::array<uint16_t, 256> MakeForms() {
  std::array<uint16_t, 256> t{};
  for (unsigned h = 0; h < 256; ++h) {
    const unsigned range = h >> 4;
    t[h] = uint16_t(((h >> 2) & 3) << 13 | (range <= 12 ? 1u << range : 0u));
  }
  return t;
}
constexpr std::array<uint16_t, 256> kForm = MakeForms();

inline bool EchoTouches(const EchoSpans& e, unsigned esa, unsigned addr, unsigned len) {
  for (unsigned i = 0; i < e.count; ++i) {
    if (e.bytes[i] && ((addr - (esa + e.from[i]) + len - 1) & 0xFFFF) < e.bytes[i] + len - 1) return true;
  }
  return false;
}

// Takes voice v's next `groups` groups from where it is into lane v: their
// bytes and their blocks' forms, its end flags set and its place moved on, the
// releases of blocks ending without a loop noted. Changes nothing and gives
// false where the voice would read bytes the run's echo writes (echo null:
// it writes none).
bool PrepareVoice(int v, unsigned groups, const EchoSpans* echo, uint8_t* regs, int& releases) {
  Voice& vc = g_dsp.voices[v];
  const uint8_t* vr = regs + v * 16;
  const unsigned esa = regs[DSP_ESA] * 0x100u;
  const unsigned entry = regs[DSP_DIR] * 0x100u + vr[V_SRCN] * 4u;
  if (echo && EchoTouches(*echo, esa, entry + 2, 2)) return false;  // the loop point
  uint16_t addr = vc.brrAddr;
  int offset = vc.brrOffset;
  if (echo && EchoTouches(*echo, esa, addr, 9)) return false;
  unsigned header = DspRamRead(addr);
  uint16_t form = kForm[header];
  bool ended = false;
  int rel = 0;
  for (unsigned g = 0; g < groups; ++g) {
    const uint16_t at = uint16_t(addr + offset);
    uint16_t pair;
    if (at < 0xFFBF) {  // both bytes below the ROM's area
      std::memcpy(&pair, g_unit.ram + at, 2);
    } else {
      pair = uint16_t(DspRamRead(at) | DspRamRead(uint16_t(at + 1)) << 8);
    }
    s_run.raw[g][v] = pair;
    s_run.form[g][v] = form;
    offset += 2;
    if (offset < 9) continue;
    offset = 1;
    if (header & 1) {
      ended = true;
      if (!(header & 2)) s_run.releaseAt[v][rel++] = int16_t(4 * (g + 1));
      addr = DirEntry(regs, vr, 1);
    } else {
      addr = uint16_t(addr + 9);
    }
    if (g + 1 < groups) {
      if (echo && EchoTouches(*echo, esa, addr, 9)) return false;
      header = DspRamRead(addr);
      form = kForm[header];
    }
  }
  vc.brrAddr = addr;
  vc.brrOffset = offset;
  if (ended) regs[DSP_ENDX] |= uint8_t(1u << v);
  releases = rel;
  return true;
}

// (a * b) >> n of 16-bit lanes, kept to 16 bits.
[[gnu::always_inline]] inline __m128i MulShift(__m128i a, __m128i b, int n) {
  return _mm_or_si128(_mm_slli_epi16(_mm_mulhi_epi16(a, b), 16 - n), _mm_srli_epi16(_mm_mullo_epi16(a, b), n));
}

// Decodes the lanes' groups, the voices side by side from the last two
// samples p1 and p2 (halved) of their rings, and puts them into the streams.
// Each nibble is scaled by its range (halved, as the decoder keeps it) and
// filtered as s + a * p1 + ((b * p1) >> 6) - d * p2 + ((e * p2) >> 4), the
// shifts of the last-but-one sample's terms all taken as >> 6 of a product
// scaled to match. The sum is taken whole and clamped; the stored value is
// the sample doubled, wrapped to 16 bits, and halved it is the next p1.
[[gnu::always_inline]] inline void DecodeLanes(unsigned groups, __m128i p1, __m128i p2) {
  const __m128i zero = _mm_setzero_si128(), nibble = _mm_set1_epi16(15), eight = _mm_set1_epi16(8);
  for (unsigned g = 0; g < groups; ++g) {
    const __m128i bytes = _mm_load_si128(reinterpret_cast<const __m128i*>(s_run.raw[g]));
    const __m128i form = _mm_load_si128(reinterpret_cast<const __m128i*>(s_run.form[g]));
    const __m128i scale = _mm_and_si128(form, _mm_set1_epi16(0x1FFF));
    const __m128i big = _mm_cmpeq_epi16(scale, zero);  // 0 or -2048 by the nibble's sign
    // The filters' (a, -d), b and e: 0 0 0 0, 1 0 -4 0, 2 -1 -6 1, 2 -1 -13 3.
    const __m128i filter = _mm_srli_epi16(form, 13);
    const __m128i f1 = _mm_cmpeq_epi16(filter, _mm_set1_epi16(1));
    const __m128i f2 = _mm_cmpeq_epi16(filter, _mm_set1_epi16(2));
    const __m128i f3 = _mm_cmpeq_epi16(filter, _mm_set1_epi16(3));
    const __m128i f23 = _mm_or_si128(f2, f3);
    const __m128i a = _mm_or_si128(_mm_and_si128(f1, _mm_set1_epi16(1)), _mm_and_si128(f23, _mm_set1_epi16(2)));
    const __m128i b = _mm_or_si128(_mm_or_si128(_mm_and_si128(f1, _mm_set1_epi16(-4)), _mm_and_si128(f2, _mm_set1_epi16(-6))),
                                   _mm_and_si128(f3, _mm_set1_epi16(-13)));
    const __m128i e = _mm_or_si128(_mm_and_si128(f2, _mm_set1_epi16(1)), _mm_and_si128(f3, _mm_set1_epi16(3)));
    const __m128i adLo = _mm_unpacklo_epi16(a, f23), adHi = _mm_unpackhi_epi16(a, f23);
    const __m128i nibbles[4] = {_mm_and_si128(_mm_srli_epi16(bytes, 4), nibble), _mm_and_si128(bytes, nibble),
                                _mm_srli_epi16(bytes, 12), _mm_and_si128(_mm_srli_epi16(bytes, 8), nibble)};
    const bool anyBig = _mm_movemask_epi8(big) != 0;
    for (unsigned j = 0; j < 4; ++j) {
      __m128i* row = reinterpret_cast<__m128i*>(s_run.lanes[4 * g + j]);
      const __m128i n = _mm_sub_epi16(_mm_xor_si128(nibbles[j], eight), eight);
      __m128i scaled = _mm_srai_epi16(_mm_mullo_epi16(n, scale), 1);
      if (anyBig) [[unlikely]]
        scaled = _mm_or_si128(scaled, _mm_and_si128(_mm_and_si128(big, _mm_cmpgt_epi16(zero, n)), _mm_set1_epi16(-2048)));
      // The scaled nibble and the shifted terms fit 16 bits; the rest is added at 32.
      const __m128i q = _mm_add_epi16(_mm_add_epi16(scaled, MulShift(p1, b, 6)), MulShift(p2, e, 4));
      const __m128i lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(p1, p2), adLo),
                                       _mm_srai_epi32(_mm_unpacklo_epi16(q, q), 16));
      const __m128i hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(p1, p2), adHi),
                                       _mm_srai_epi32(_mm_unpackhi_epi16(q, q), 16));
      const __m128i stored = _mm_slli_epi16(_mm_packs_epi32(lo, hi), 1);
      _mm_store_si128(row, stored);
      p2 = p1;
      p1 = _mm_srai_epi16(stored, 1);
    }
  }
  for (unsigned k = 0; k < 4 * groups; k += 8) {  // eight samples of each voice at a time
    const __m128i* r = reinterpret_cast<const __m128i*>(s_run.lanes[k]);
    const __m128i a0 = _mm_unpacklo_epi16(_mm_load_si128(r + 0), _mm_load_si128(r + 1));
    const __m128i a1 = _mm_unpackhi_epi16(_mm_load_si128(r + 0), _mm_load_si128(r + 1));
    const __m128i a2 = _mm_unpacklo_epi16(_mm_load_si128(r + 2), _mm_load_si128(r + 3));
    const __m128i a3 = _mm_unpackhi_epi16(_mm_load_si128(r + 2), _mm_load_si128(r + 3));
    const __m128i a4 = _mm_unpacklo_epi16(_mm_load_si128(r + 4), _mm_load_si128(r + 5));
    const __m128i a5 = _mm_unpackhi_epi16(_mm_load_si128(r + 4), _mm_load_si128(r + 5));
    const __m128i a6 = _mm_unpacklo_epi16(_mm_load_si128(r + 6), _mm_load_si128(r + 7));
    const __m128i a7 = _mm_unpackhi_epi16(_mm_load_si128(r + 6), _mm_load_si128(r + 7));
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    const __m128i cols[8] = {_mm_unpacklo_epi64(b0, b4), _mm_unpackhi_epi64(b0, b4), _mm_unpacklo_epi64(b1, b5),
                             _mm_unpackhi_epi64(b1, b5), _mm_unpacklo_epi64(b2, b6), _mm_unpackhi_epi64(b2, b6),
                             _mm_unpacklo_epi64(b3, b7), _mm_unpackhi_epi64(b3, b7)};
    for (int v = 0; v < 8; ++v) _mm_storeu_si128(reinterpret_cast<__m128i*>(s_run.stream[v] + 12 + k), cols[v]);
  }
}

// A stream run's voices: those that decode in the loop (pitch modulated, or
// reading what the echo writes), those whose groups end a block without a
// loop, and where each stands.
struct StreamVoices {
  unsigned inLoop, releasing;
  int decoded[8];           // groups the voices in the loop have decoded
  int releases[8], next[8];  // of s_run.releaseAt
  alignas(16) int16_t releaseAt[8];  // the next release's stream place, -1 none
};

// Starts a stream run of n samples: the rings into the streams and every
// voice that can be decoded ahead.
[[gnu::always_inline]] inline void BeginStreams(unsigned n, uint8_t* regs, StreamVoices& sv) {
  DspState& d = g_dsp;
  EchoSpans echo;
  const bool echoWrites = !(regs[DSP_FLG] & 0x20);
  if (echoWrites) echo = EchoSpansFor(n);
  const unsigned pmon = regs[DSP_PMON] & 0xFE;
  sv.inLoop = sv.releasing = 0;
  unsigned most = 0;
  alignas(16) int16_t p1[8], p2[8];
  for (int v = 0; v < 8; ++v) {
    const Voice& vc = d.voices[v];
    std::memcpy(s_run.stream[v], vc.buf + vc.bufPos, 12 * sizeof(int16_t));
    p2[v] = int16_t(vc.buf[vc.bufPos + 10] >> 1);
    p1[v] = int16_t(vc.buf[vc.bufPos + 11] >> 1);
    sv.decoded[v] = sv.releases[v] = sv.next[v] = 0;
    sv.releaseAt[v] = -1;
    if ((pmon >> v) & 1) {
      sv.inLoop |= 1u << v;
      continue;
    }
    // With a steady pitch the position goes on by it every sample, and a
    // group falls due at each 0x4000 it passes.
    const uint8_t* vr = regs + v * 16;
    const unsigned pitch = (vr[V_PITCHL] | vr[V_PITCHH] << 8) & 0x3FFF;
    const unsigned groups = (unsigned(d.interpPos[v]) + (n - 1) * pitch) >> 14;
    if (groups == 0) continue;
    int releases = 0;
    if (!PrepareVoice(v, groups, echoWrites ? &echo : nullptr, regs, releases)) {
      sv.inLoop |= 1u << v;
      continue;
    }
    if (releases) {
      sv.releasing |= 1u << v;
      sv.releases[v] = releases;
      sv.releaseAt[v] = s_run.releaseAt[v][0];
    }
    most = std::max(most, groups);
  }
  // Built from the words rather than loaded whole, which would wait for
  // the eight stores to land.
  if (most) {
    DecodeLanes(most, _mm_set_epi16(p1[7], p1[6], p1[5], p1[4], p1[3], p1[2], p1[1], p1[0]),
                _mm_set_epi16(p2[7], p2[6], p2[5], p2[4], p2[3], p2[2], p2[1], p2[0]));
  }
}

// The releases due now of voices decoded ahead; gives the next places.
__m128i StreamReleases(unsigned hit, StreamVoices& sv) {
  DspState& d = g_dsp;
  for (; hit; hit &= hit - 1) {
    const int v = __builtin_ctz(hit);
    Voice& vc = d.voices[v];
    vc.envMode = ENV_RELEASE;
    vc.env = d.env[v] = 0;
    d.envWake[v] = ENV_WAKE_NEVER;  // silent until a key-on
    const int next = ++sv.next[v];
    sv.releaseAt[v] = next < sv.releases[v] ? s_run.releaseAt[v][next] : int16_t(-1);
  }
  return _mm_load_si128(reinterpret_cast<const __m128i*>(sv.releaseAt));
}

// Ends a stream run: each voice's last three groups back into its ring, in
// the places the ring's own steps would have put them (a group is 8 bytes),
// from the stream places the voices reached.
void EndStreams(const int16_t* places) {
  DspState& d = g_dsp;
  int16_t ringAt[8];
  for (int v = 0; v < 8; ++v) {
    Voice& vc = d.voices[v];
    const int place = places[v];
    ringAt[v] = int16_t(vc.bufPos);
    if (!place) continue;
    uint64_t groups[3];
    std::memcpy(groups, s_run.stream[v] + place, sizeof groups);
    // The ring's six slots hold oldest, middle and newest from its place on.
    const int first = (vc.bufPos + place) % 12 / 4;
    const uint64_t a = groups[(3 - first) % 3], b = groups[(4 - first) % 3], c = groups[(5 - first) % 3];
    std::memcpy(vc.buf + 0, &a, 8);
    std::memcpy(vc.buf + 4, &b, 8);
    std::memcpy(vc.buf + 8, &c, 8);
    std::memcpy(vc.buf + 12, &a, 8);
    std::memcpy(vc.buf + 16, &b, 8);
    std::memcpy(vc.buf + 20, &c, 8);
    vc.bufPos = ringAt[v] = int16_t(4 * first);
  }
  // One store, which the next run's load of them need not wait for word by word.
  _mm_store_si128(reinterpret_cast<__m128i*>(d.bufPos),
                  _mm_set_epi16(ringAt[7], ringAt[6], ringAt[5], ringAt[4], ringAt[3], ringAt[2], ringAt[1], ringAt[0]));
}

// 8 rows of 4 words to 4 rows of 8.
[[gnu::always_inline]] inline void Transpose8x4(const __m128i* q, __m128i* t) {
  const __m128i a = _mm_unpacklo_epi16(q[0], q[1]), b = _mm_unpacklo_epi16(q[2], q[3]);
  const __m128i c = _mm_unpacklo_epi16(q[4], q[5]), e = _mm_unpacklo_epi16(q[6], q[7]);
  const __m128i ab0 = _mm_unpacklo_epi32(a, b), ab1 = _mm_unpackhi_epi32(a, b);
  const __m128i ce0 = _mm_unpacklo_epi32(c, e), ce1 = _mm_unpackhi_epi32(c, e);
  t[0] = _mm_unpacklo_epi64(ab0, ce0);
  t[1] = _mm_unpackhi_epi64(ab0, ce0);
  t[2] = _mm_unpacklo_epi64(ab1, ce1);
  t[3] = _mm_unpackhi_epi64(ab1, ce1);
}

// Most stream runs have no pitch modulation, no soft reset, and an echo ring
// that neither feeds the voices nor comes round to its own writes within the
// run. Their voices then depend on nothing but their own state: each one's
// place moves by its pitch alone and its envelope by its own steps, so the
// run is made across time instead, eight samples side by side, each voice in
// turn added into the mix (the voices' order and clamps kept), and the echo's
// FIR slides over the inputs read before the run.
struct SweepScratch {
  alignas(16) int16_t env[8][RUN_MAX + 8];   // each voice's envelope, sample by sample
  alignas(16) int16_t noise[RUN_MAX + 8];    // the noise output, sample by sample
  alignas(16) int16_t hist[2][7 + RUN_MAX + 16];  // the seven echo inputs before the run, then the run's
  uint16_t echoAt[RUN_MAX + 8];
};
SweepScratch s_sweep;

// Whether the echo of the next n samples fits (see above), and if so its
// inputs read into s_sweep.hist and its places into s_sweep.echoAt, with the
// ring's offset and length as they stand after the run.
bool SweepEcho(unsigned n, const uint8_t* regs, bool writes, int& offsetAfter, int& lengthAfter) {
  const DspState& d = g_dsp;
  const unsigned esa = regs[DSP_ESA] * 0x100u;
  const int edl = (regs[DSP_EDL] & 0x0F) * 0x800;
  int offset = d.echoOffset, length = d.echoLength;
  const int first = offset;
  int wraps = 0;
  for (unsigned i = 0; i < n;) {
    if (offset == 0) length = edl;
    // The samples up to the ring's end, eight at a time while they lie in
    // plain RAM: each word is left | right << 16.
    const unsigned upTo = offset >= length ? 1 : unsigned(length - offset + 3) / 4;
    const unsigned stretch = std::min(upTo, n - i);
    // Back at a place this run has written: it would read its own write.
    if (writes && wraps && (wraps > 1 || offset + 4 * int(stretch - 1) >= first)) return false;
    const unsigned at = esa + unsigned(offset);
    unsigned k = 0;
    if (at + 4 * stretch <= 0xFFC0) {
      for (; k + 8 <= stretch; k += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g_unit.ram + at + 4 * k));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g_unit.ram + at + 4 * k + 16));
        const __m128i l = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16), _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
        const __m128i r = _mm_packs_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&s_sweep.hist[0][7 + i + k]), _mm_srai_epi16(l, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&s_sweep.hist[1][7 + i + k]), _mm_srai_epi16(r, 1));
      }
    }
    for (; k < stretch; ++k) {
      const uint16_t a = uint16_t(at + 4 * k);
      EchoRead(a, a <= 0xFFBC, &s_sweep.hist[0][7 + i + k], &s_sweep.hist[1][7 + i + k]);
    }
    for (k = 0; k < stretch; ++k) s_sweep.echoAt[i + k] = uint16_t(at + 4 * k);
    i += stretch;
    offset += int(4 * stretch);
    if (offset >= length) {
      offset = 0;
      ++wraps;
    }
  }
  offsetAfter = offset;
  lengthAfter = length;
  return true;
}

// Voice v's envelope for each of the n samples, as the per-sample steps
// give it: between the samples where it may change (a step due, a key-off's
// poll, a block end that releases it) it holds. `releases`: the samples
// whose group ends a block without a loop, in order. Gives whether any of
// them is not 0; `held`: the envelope holds all through and is not filled in.
bool SweepEnvelope(int v, unsigned n, const uint8_t* regs, int counter0, bool pollPhase0, const unsigned* releases,
                   int releaseCount, bool& held) {
  DspState& d = g_dsp;
  Voice& vc = d.voices[v];
  int16_t* seq = s_sweep.env[v];
  const bool koff = (regs[DSP_KOFF] >> v) & 1;
  // This voice's GAIN writes, from s_events.
  unsigned ev = 0;
  auto nextEvent = [&ev, v] {
    while (ev < s_eventCount && (s_events[ev].reg >> 4) != v) ++ev;
    return ev < s_eventCount ? s_events[ev].sample : ~0u;
  };
  held = false;
  if (!koff && !releaseCount && nextEvent() == ~0u) {
    const int wake = d.envWake[v];
    int j = counter0 - wake;
    if (j < 0) j += COUNTER_WRAP;
    if ((vc.env == 0 && vc.envMode == ENV_RELEASE) || wake == ENV_WAKE_NEVER ||
        (wake != ENV_WAKE_BUSY && unsigned(j) >= n)) {
      held = true;
      return vc.env != 0;
    }
  }
  int r = 0, any = 0;
  unsigned i = 0;
  while (i < n) {
    unsigned next = n;
    const bool idle = vc.env == 0 && vc.envMode == ENV_RELEASE;  // until a key-on
    const int wake = d.envWake[v];
    if (koff) {
      next = i;
    } else if (!idle && wake == ENV_WAKE_BUSY) {
      next = i;
    } else if (!idle && wake != ENV_WAKE_NEVER) {
      // Due at the sample whose counter is wake - 1; the counter runs down.
      int j = counter0 - wake;
      if (j < 0) j += COUNTER_WRAP;
      if (unsigned(j) >= i && unsigned(j) < n) next = unsigned(j);
    }
    if (r < releaseCount && releases[r] < next) next = releases[r];
    next = std::min(next, nextEvent());
    const int16_t held = int16_t(vc.env);
    if (i < next) any |= held;
    const __m128i heldLanes = _mm_set1_epi16(held);
    for (; i + 8 <= next; i += 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(seq + i), heldLanes);
    for (; i < next; ++i) seq[i] = held;
    if (i >= n) break;
    int counter = counter0 - 1 - int(i);
    if (counter < 0) counter += COUNTER_WRAP;
    for (; nextEvent() == i; ++ev) TakeEvent(s_events[ev]);
    // Key-off is polled every other sample, before the voices' outputs.
    if (koff && (pollPhase0 ^ !(i & 1))) {
      vc.envMode = ENV_RELEASE;
      d.envWake[v] = ENV_WAKE_BUSY;
    }
    seq[i] = int16_t(vc.env);
    any |= vc.env;
    const int w = d.envWake[v];
    if ((w == ENV_WAKE_BUSY || w == counter + 1) && (vc.env != 0 || vc.envMode != ENV_RELEASE)) {
      d.counter = counter;  // the step's rate is tested at this sample's counter
      RunEnvelope(v, regs, counter);
    }
    if (r < releaseCount && releases[r] == i) {
      vc.envMode = ENV_RELEASE;
      vc.env = d.env[v] = 0;
      d.envWake[v] = ENV_WAKE_NEVER;  // silent until a key-on
      ++r;
    }
    ++i;
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(seq + n), _mm_setzero_si128());
  return any != 0;
}

// Makes the n samples of a stream run across time; BeginStreams has taken
// every voice's groups. Gives false, having changed nothing beyond that,
// where the run does not fit.
bool RunSweep(int16_t* out, unsigned n, uint8_t* regs, const StreamVoices& sv) {
  DspState& d = g_dsp;
  const uint8_t flg = regs[DSP_FLG];
  if (sv.inLoop || (flg & 0x80) || (regs[DSP_PMON] & 0xFE)) return false;
  const bool echoWrites = !(flg & 0x20);
  int echoOffset, echoLength;
  if (!SweepEcho(n, regs, echoWrites, echoOffset, echoLength)) return false;

  // The rate counter, the poll's phase and the noise, as the samples' starts
  // move them.
  const int counter0 = d.counter;
  const bool pollPhase0 = d.pollPhase;
  const unsigned non = regs[DSP_NON];
  {
    const RateEntry& rate = kRates[flg & 0x1F];
    unsigned left = ~0u;
    if (rate.period) {
      left = (unsigned(counter0) + rate.offset) % rate.period;
      if (left == 0) left = rate.period;
    }
    for (unsigned i = 0; i < n; ++i) {
      if (--left == 0) {
        left = rate.period;
        const int feedback = (d.noise << 13) ^ (d.noise << 14);
        d.noise = (feedback & 0x4000) ^ (d.noise >> 1);
      }
      s_sweep.noise[i] = int16_t(d.noise * 2);
    }
  }

  // Each voice's place: its position plus the stream's place times 0x1000
  // goes on by the pitch every sample.
  alignas(16) int32_t start[8], pitch[8];
  unsigned audible = 0;  // voices whose envelope is not 0 all through
  unsigned steady = 0;   // and those of them whose envelope holds
  __m128i heldEnv[8];
  for (int v = 0; v < 8; ++v) {
    const uint8_t* vr = regs + v * 16;
    pitch[v] = (vr[V_PITCHL] | vr[V_PITCHH] << 8) & 0x3FFF;
    start[v] = d.interpPos[v];
    // The samples whose groups end a block without a loop: the first at
    // which the place reaches the group's end.
    unsigned releases[RUN_MAX / 4 + 2];
    const int count = sv.releases[v];
    for (int k = 0; k < count; ++k) {
      const int32_t end = int32_t(s_run.releaseAt[v][k]) << 12;
      releases[k] = start[v] >= end ? 0 : unsigned((end - start[v] + pitch[v] - 1) / pitch[v]);
    }
    bool held;
    if (SweepEnvelope(v, n, regs, counter0, pollPhase0, releases, count, held)) audible |= 1u << v;
    if (held) {
      steady |= 1u << v;
      heldEnv[v] = _mm_set1_epi16(int16_t(d.voices[v].env));
    }
  }
  d.counter = counter0 - int(n) < 0 ? counter0 - int(n) + COUNTER_WRAP : counter0 - int(n);
  d.pollPhase = pollPhase0 ^ (n & 1);

  const __m128i zero = _mm_setzero_si128();
  const __m128i even = _mm_set1_epi16(int16_t(0xFFFE));
  const unsigned eon = regs[DSP_EON];
  __m128i volL[8], volR[8], rampLo[8], rampHi[8];
  for (int v = 0; v < 8; ++v) {
    volL[v] = _mm_set1_epi16(int8_t(regs[16 * v + V_VOLL]));
    volR[v] = _mm_set1_epi16(int8_t(regs[16 * v + V_VOLR]));
    const int p = pitch[v];
    rampLo[v] = _mm_set_epi32(3 * p, 2 * p, p, 0);
    rampHi[v] = _mm_set_epi32(7 * p, 6 * p, 5 * p, 4 * p);
  }
  __m128i fir[7];
  for (int k = 0; k < 7; ++k) fir[k] = _mm_set1_epi16(int8_t(regs[DSP_FIR + 16 * k]));
  // (x, 0) pairs by (c, 0): x * c whole.
  auto coef32 = [](uint8_t c) { return _mm_set1_epi32(uint16_t(int16_t(int8_t(c)))); };
  const __m128i c7 = coef32(regs[DSP_FIR + 0x70]);
  const __m128i mvolL = coef32(regs[DSP_MVOLL]), mvolR = coef32(regs[DSP_MVOLR]);
  const __m128i evolL = coef32(regs[DSP_EVOLL]), evolR = coef32(regs[DSP_EVOLR]);
  const __m128i efb = coef32(regs[DSP_EFB]);
  // x * c >> 7 of eight lanes at full width, then the sum with `plus` (32-bit
  // halves) saturated to 16 bits.
  auto product = [zero](__m128i x, __m128i c, int shift, __m128i& lo, __m128i& hi) {
    lo = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(x, zero), c), shift);
    hi = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(x, zero), c), shift);
  };
  auto signedLo = [](__m128i x) { return _mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16); };
  auto signedHi = [](__m128i x) { return _mm_srai_epi32(_mm_unpackhi_epi16(x, x), 16); };

  for (int side = 0; side < 2; ++side) std::memcpy(s_sweep.hist[side], d.echoHist[side] + 1, 7 * sizeof(int16_t));
  __m128i lastOuts[8];  // each voice's outputs in the last eight samples
  for (__m128i& o : lastOuts) o = zero;

  for (unsigned i0 = 0; i0 < n; i0 += 8) {
    __m128i mainL = zero, mainR = zero, echoL = zero, echoR = zero;
    for (unsigned voices = audible; voices; voices &= voices - 1) {
      const int v = __builtin_ctz(voices);
      const bool holds = (steady >> v) & 1;
      const __m128i env = holds ? heldEnv[v] : _mm_load_si128(reinterpret_cast<const __m128i*>(s_sweep.env[v] + i0));
      // Silent in these samples: it adds nothing, and its output is 0.
      if (!holds && _mm_movemask_epi8(_mm_cmpeq_epi16(env, zero)) == 0xFFFF) {
        if (i0 + 8 >= n) lastOuts[v] = zero;
        continue;
      }
      __m128i sample;
      if ((non >> v) & 1) {
        sample = _mm_load_si128(reinterpret_cast<const __m128i*>(s_sweep.noise + i0));
      } else {
        // The Gaussian interpolation of the voice's eight samples, taps
        // side by side as in the run across voices.
        const __m128i place = _mm_set1_epi32(start[v] + int32_t(i0) * pitch[v]);
        const __m128i lo = _mm_add_epi32(place, rampLo[v]), hi = _mm_add_epi32(place, rampHi[v]);
        const __m128i phaseMask = _mm_set1_epi32(0xFF);
        alignas(16) int16_t tapAt[8], sampleAt[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(sampleAt),
                        _mm_packs_epi32(_mm_srli_epi32(lo, 12), _mm_srli_epi32(hi, 12)));
        _mm_store_si128(reinterpret_cast<__m128i*>(tapAt),
                        _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(lo, 4), phaseMask),
                                        _mm_and_si128(_mm_srli_epi32(hi, 4), phaseMask)));
        const int16_t* from = s_run.stream[v];
        __m128i taps[8], samples[8];
        for (int k = 0; k < 8; ++k) {
          taps[k] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s_taps.w[tapAt[k]]));
          samples[k] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from + sampleAt[k]));
        }
        __m128i w[4], x[4];
        Transpose8x4(taps, w);
        Transpose8x4(samples, x);
        sample = _mm_add_epi16(_mm_add_epi16(MulShift(w[0], x[0], 11), MulShift(w[1], x[1], 11)),
                               MulShift(w[2], x[2], 11));
        sample = _mm_and_si128(_mm_adds_epi16(sample, MulShift(w[3], x[3], 11)), even);
      }
      const __m128i outs = _mm_and_si128(MulShift(sample, env, 11), even);
      if (i0 + 8 >= n) lastOuts[v] = outs;
      const __m128i l = MulShift(outs, volL[v], 7), r = MulShift(outs, volR[v], 7);
      mainL = _mm_adds_epi16(mainL, l);
      mainR = _mm_adds_epi16(mainR, r);
      if ((eon >> v) & 1) {
        echoL = _mm_adds_epi16(echoL, l);
        echoR = _mm_adds_epi16(echoR, r);
      }
    }

    // The FIR over the eight samples' windows of the inputs: the first seven
    // taps wrap at 16 bits as one sum, the last is added at full width.
    __m128i firOut[2];
    for (int side = 0; side < 2; ++side) {
      const int16_t* h = s_sweep.hist[side] + i0;
      __m128i sum = zero;
      for (int k = 0; k < 7; ++k)
        sum = _mm_add_epi16(sum, MulShift(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h + k)), fir[k], 6));
      __m128i lastLo, lastHi;
      product(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h + 7)), c7, 6, lastLo, lastHi);
      firOut[side] = _mm_and_si128(
          _mm_packs_epi32(_mm_add_epi32(signedLo(sum), lastLo), _mm_add_epi32(signedHi(sum), lastHi)), even);
    }
    // Main and echo volumes; the echo input with the feedback.
    __m128i aLo, aHi, bLo, bHi;
    product(mainL, mvolL, 7, aLo, aHi);
    product(firOut[0], evolL, 7, bLo, bHi);
    const __m128i outL = _mm_packs_epi32(_mm_add_epi32(aLo, bLo), _mm_add_epi32(aHi, bHi));
    product(mainR, mvolR, 7, aLo, aHi);
    product(firOut[1], evolR, 7, bLo, bHi);
    const __m128i outR = _mm_packs_epi32(_mm_add_epi32(aLo, bLo), _mm_add_epi32(aHi, bHi));
    product(firOut[0], efb, 7, aLo, aHi);
    const __m128i inL =
        _mm_and_si128(_mm_packs_epi32(_mm_add_epi32(signedLo(echoL), aLo), _mm_add_epi32(signedHi(echoL), aHi)), even);
    product(firOut[1], efb, 7, aLo, aHi);
    const __m128i inR =
        _mm_and_si128(_mm_packs_epi32(_mm_add_epi32(signedLo(echoR), aLo), _mm_add_epi32(signedHi(echoR), aHi)), even);

    const unsigned count = std::min(8u, n - i0);
    alignas(16) int16_t frames[16];
    if (flg & 0x40) {
      std::memset(frames, 0, sizeof frames);
    } else {
      _mm_store_si128(reinterpret_cast<__m128i*>(frames), _mm_unpacklo_epi16(outL, outR));
      _mm_store_si128(reinterpret_cast<__m128i*>(frames + 8), _mm_unpackhi_epi16(outL, outR));
    }
    std::memcpy(out + 2 * i0, frames, 4 * count);
    if (echoWrites) {
      const __m128i lo = _mm_unpacklo_epi16(inL, inR), hi = _mm_unpackhi_epi16(inL, inR);
      const unsigned at = s_sweep.echoAt[i0];
      // Eight places in a row in plain RAM take two stores.
      const __m128i places = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s_sweep.echoAt + i0));
      const __m128i inRow = _mm_add_epi16(_mm_set1_epi16(int16_t(at)), _mm_set_epi16(28, 24, 20, 16, 12, 8, 4, 0));
      if (count == 8 && at + 32 <= 0xFFC0 && _mm_movemask_epi8(_mm_cmpeq_epi16(places, inRow)) == 0xFFFF) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(g_unit.ram + at), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(g_unit.ram + at + 16), hi);
      } else {
        alignas(16) uint32_t words[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(words), lo);
        _mm_store_si128(reinterpret_cast<__m128i*>(words + 4), hi);
        for (unsigned k = 0; k < count; ++k) {
          const uint16_t a = s_sweep.echoAt[i0 + k];
          EchoWrite(a, a <= 0xFFBC, words[k]);
        }
      }
    }
  }

  for (int side = 0; side < 2; ++side) std::memcpy(d.echoHist[side], s_sweep.hist[side] + n - 1, 8 * sizeof(int16_t));
  d.echoOffset = echoOffset;
  d.echoLength = echoLength;
  // Where each voice stands: the groups it has passed, in stream places,
  // and its position within them.
  int16_t places[8], pos[8], lastOut[8];
  for (int v = 0; v < 8; ++v) {
    alignas(16) int16_t words[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(words), lastOuts[v]);
    lastOut[v] = words[(n - 1) & 7];
  }
  for (int v = 0; v < 8; ++v) {
    const int32_t last = start[v] + int32_t(n - 1) * pitch[v];
    const int32_t groups = last >> 14;
    places[v] = int16_t(4 * groups);
    pos[v] = int16_t(last + pitch[v] - (groups << 14));
    const int env = (steady >> v) & 1 ? d.voices[v].env : s_sweep.env[v][n - 1];
    regs[16 * v + V_ENVX] = uint8_t(env >> 4);
    regs[16 * v + V_OUTX] = uint8_t(lastOut[v] >> 8);
    d.voices[v].out = lastOut[v];
  }
  _mm_store_si128(reinterpret_cast<__m128i*>(d.interpPos),
                  _mm_set_epi16(pos[7], pos[6], pos[5], pos[4], pos[3], pos[2], pos[1], pos[0]));
  EndStreams(places);
  return true;
}

}  // namespace
#endif

#if defined(__SSE2__)
namespace {

// A run of samples in which the CPU changes no register: what the registers
// give is taken once, the voices' state stays in the host's registers, and
// ENVX, OUTX and the voices' outputs are stored after the last sample, the
// first time anything can look at them. STREAM: the voices read their
// streams, most decoded ahead (no key-on in its start-up, at most RUN_MAX
// samples); otherwise their rings, each group decoded as it falls due.
template <bool STREAM>
[[gnu::noinline]] void RunSamples(int16_t* out, unsigned n) {
  DspState& d = g_dsp;
  uint8_t* regs = d.regs;
  StreamVoices sv;
  __m128i streamAt = _mm_setzero_si128(), releaseAt = _mm_setzero_si128();
  // The rings' places kept here too, moved on with the groups decoded: a
  // load of what the decodes stored one by one would wait for the stores.
  __m128i ringAt = _mm_load_si128(reinterpret_cast<const __m128i*>(d.bufPos));
  if (STREAM) {
    BeginStreams(n, regs, sv);
    if (RunSweep(out, n, regs, sv)) return;
    releaseAt = _mm_load_si128(reinterpret_cast<const __m128i*>(sv.releaseAt));
  }

  // Words 0 (VOLL, VOLR), 1 (PITCH), 6 of the first four rows (MVOLL,
  // MVOLR, EVOLL, EVOLR in their low bytes) and 7 (FIR in the high byte) of
  // every voice's row.
  __m128i volWords, pitchWords, globalWords, firWords;
  {
    auto row = [regs](int v) { return _mm_load_si128(reinterpret_cast<const __m128i*>(regs + 16 * v)); };
    const __m128i r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
    const __m128i r4 = row(4), r5 = row(5), r6 = row(6), r7 = row(7);
    const __m128i lo01 = _mm_unpacklo_epi16(r0, r1), lo23 = _mm_unpacklo_epi16(r2, r3);
    const __m128i lo45 = _mm_unpacklo_epi16(r4, r5), lo67 = _mm_unpacklo_epi16(r6, r7);
    const __m128i hi0123 = _mm_unpackhi_epi32(_mm_unpackhi_epi16(r0, r1), _mm_unpackhi_epi16(r2, r3));
    const __m128i hi4567 = _mm_unpackhi_epi32(_mm_unpackhi_epi16(r4, r5), _mm_unpackhi_epi16(r6, r7));
    const __m128i w0123 = _mm_unpacklo_epi32(lo01, lo23), w4567 = _mm_unpacklo_epi32(lo45, lo67);
    volWords = _mm_unpacklo_epi64(w0123, w4567);
    pitchWords = _mm_unpackhi_epi64(w0123, w4567);
    globalWords = hi0123;
    firWords = _mm_unpackhi_epi64(hi0123, hi4567);
  }
  auto laneMask = [](unsigned bits) {  // lane v all ones when bit v is set
    const __m128i b = _mm_set_epi16(128, 64, 32, 16, 8, 4, 2, 1);
    return _mm_cmpeq_epi16(_mm_and_si128(_mm_set1_epi16(int16_t(bits)), b), b);
  };

  const uint8_t flg = regs[DSP_FLG];
  const bool softReset = flg & 0x80;
  const __m128i zero = _mm_setzero_si128();
  const __m128i even = _mm_set1_epi16(int16_t(0xFFFE));
  const __m128i noiseLanes = laneMask(regs[DSP_NON]);
  const __m128i echoMask = laneMask(regs[DSP_EON]);
  const __m128i pmonMask = laneMask(regs[DSP_PMON] & 0xFE);
  // Most runs have no noise and no pitch modulation: those steps are left out.
  const bool noisy = regs[DSP_NON] != 0, modulated = (regs[DSP_PMON] & 0xFE) != 0;
  const __m128i pitchBase = _mm_and_si128(pitchWords, _mm_set1_epi16(0x3FFF));
  const __m128i volL = _mm_srai_epi16(_mm_slli_epi16(volWords, 8), 8);
  const __m128i volR = _mm_srai_epi16(volWords, 8);
  const __m128i fir = _mm_srai_epi16(firWords, 8);
  const __m128i firstSeven = _mm_set_epi16(0, -1, -1, -1, -1, -1, -1, -1);
  auto widen = [zero](__m128i v) { return _mm_unpacklo_epi16(v, zero); };  // lanes 0-3 as (x, 0) pairs
  auto signed32 = [](__m128i v) { return _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16); };  // lanes 0-3
  const __m128i c7 = widen(_mm_shufflelo_epi16(_mm_srli_si128(fir, 14), 0));
  const __m128i gvol = widen(_mm_srai_epi16(_mm_slli_epi16(globalWords, 8), 8));  // MVOLL MVOLR EVOLL EVOLR
  const __m128i efb = widen(_mm_set1_epi16(int8_t(regs[DSP_EFB])));
  const unsigned esa = regs[DSP_ESA] * 0x100u;
  const int edl = (regs[DSP_EDL] & 0x0F) * 0x800;
  __m128i hl = _mm_load_si128(reinterpret_cast<const __m128i*>(d.echoHist[0]));
  __m128i hr = _mm_load_si128(reinterpret_cast<const __m128i*>(d.echoHist[1]));
  __m128i shown = zero, outs = zero;
  // Samples to the noise generator's next step: its rate fires when the
  // counter, running down, meets its period's phase.
  const RateEntry& noiseRate = kRates[flg & 0x1F];
  unsigned noiseLeft = ~0u;
  if (noiseRate.period) {
    noiseLeft = (unsigned(d.counter) + noiseRate.offset) % noiseRate.period;
    if (noiseLeft == 0) noiseLeft = noiseRate.period;
  }
  auto noiseFires = [&noiseLeft, &noiseRate] {
    if (--noiseLeft) return false;
    noiseLeft = noiseRate.period;
    return true;
  };

  unsigned ev = 0;
  for (unsigned i = 0; i < n; ++i) {
    while (ev < s_eventCount && s_events[ev].sample == i) [[unlikely]] TakeEvent(s_events[ev++]);
    const unsigned starting = SampleStart(d, regs, noiseFires);
    if (!STREAM && starting) [[unlikely]] ringAt = _mm_load_si128(reinterpret_cast<const __m128i*>(d.bufPos));
    const int counter = d.counter;
    const int noiseOut = int16_t(d.noise * 2);

    // Gaussian interpolation of all eight voices: the four taps of each,
    // then tap by tap across the voices. The first three products wrap at
    // 16 bits as the chip's adder does; the last is added with the clamp.
    const __m128i pos = _mm_load_si128(reinterpret_cast<const __m128i*>(d.interpPos));
    alignas(16) int16_t tapAt[8], sampleAt[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(tapAt), _mm_and_si128(_mm_srli_epi16(pos, 4), _mm_set1_epi16(0xFF)));
    const __m128i oldest = STREAM ? streamAt : ringAt;
    _mm_store_si128(reinterpret_cast<__m128i*>(sampleAt), _mm_add_epi16(oldest, _mm_srli_epi16(pos, 12)));
    __m128i taps[8], samples[8];
    for (int v = 0; v < 8; ++v) {
      taps[v] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s_taps.w[tapAt[v]]));
      const int16_t* from = STREAM ? s_run.stream[v] : d.voices[v].buf;
      samples[v] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from + sampleAt[v]));
    }
    __m128i w[4], x[4];
    Transpose8x4(taps, w);
    Transpose8x4(samples, x);
    __m128i interp = _mm_add_epi16(_mm_add_epi16(MulShift(w[0], x[0], 11), MulShift(w[1], x[1], 11)),
                                   MulShift(w[2], x[2], 11));
    interp = _mm_adds_epi16(interp, MulShift(w[3], x[3], 11));
    interp = _mm_and_si128(interp, even);
    const __m128i sample =
        noisy ? _mm_or_si128(_mm_and_si128(noiseLanes, _mm_set1_epi16(int16_t(noiseOut))),
                             _mm_andnot_si128(noiseLanes, interp))
              : interp;
    const __m128i envs = _mm_load_si128(reinterpret_cast<const __m128i*>(d.env));
    outs = _mm_and_si128(MulShift(sample, envs, 11), even);  // |out| < 2^15 - 15
    shown = envs;

    // Pitch, modulated by the previous voice's output, still during start-up.
    __m128i pitch = pitchBase;
    const __m128i prevOut = _mm_srai_epi16(_mm_slli_si128(outs, 2), 5);
    if (modulated) pitch = _mm_add_epi16(pitch, _mm_and_si128(pmonMask, MulShift(prevOut, pitch, 10)));
    if (starting) [[unlikely]] pitch = _mm_andnot_si128(laneMask(starting), pitch);

    const __m128i wake = _mm_load_si128(reinterpret_cast<const __m128i*>(d.envWake));
    const __m128i due = _mm_or_si128(_mm_cmpeq_epi16(wake, zero), _mm_cmpeq_epi16(wake, _mm_set1_epi16(int16_t(counter + 1))));
    const unsigned envDue = unsigned(_mm_movemask_epi8(_mm_packs_epi16(due, due))) & 0xFF;
    const __m128i dueLanes = _mm_cmpgt_epi16(pos, _mm_set1_epi16(0x3FFF));
    const unsigned decodeDue = unsigned(_mm_movemask_epi8(_mm_packs_epi16(dueLanes, zero))) & 0xFF;
    if (!STREAM) {  // 0, 4, 8 and round
      const __m128i next = _mm_add_epi16(ringAt, _mm_and_si128(dueLanes, _mm_set1_epi16(4)));
      ringAt = _mm_sub_epi16(next, _mm_and_si128(_mm_cmpgt_epi16(next, _mm_set1_epi16(8)), _mm_set1_epi16(12)));
    }
    // The position after this sample; past 7 samples it holds at 0x7FFF.
    _mm_store_si128(reinterpret_cast<__m128i*>(d.interpPos), _mm_adds_epi16(_mm_and_si128(pos, _mm_set1_epi16(0x3FFF)), pitch));

    // The mix: each voice's output by its volumes, added in voice order with
    // a clamp after every voice, into the main and (EON) the echo sums.
    const __m128i l = MulShift(outs, volL, 7), r = MulShift(outs, volR, 7);
    const __m128i el = _mm_and_si128(l, echoMask), er = _mm_and_si128(r, echoMask);
    // Per voice the four lanes main L, main R, echo L, echo R.
    const __m128i lrLo = _mm_unpacklo_epi16(l, r), lrHi = _mm_unpackhi_epi16(l, r);
    const __m128i eLo = _mm_unpacklo_epi16(el, er), eHi = _mm_unpackhi_epi16(el, er);
    const __m128i q[4] = {_mm_unpacklo_epi32(lrLo, eLo), _mm_unpackhi_epi32(lrLo, eLo),
                          _mm_unpacklo_epi32(lrHi, eHi), _mm_unpackhi_epi32(lrHi, eHi)};
    __m128i mix = zero;
    for (const __m128i& pair : q) {
      mix = _mm_adds_epi16(mix, pair);
      mix = _mm_adds_epi16(mix, _mm_srli_si128(pair, 8));
    }

    if (STREAM) {
      SampleSteps(d, regs, softReset, envDue, 0, counter);
      for (unsigned due = decodeDue & sv.inLoop; due; due &= due - 1) {
        const int v = __builtin_ctz(due);
        DecodeGroup<false>(d.voices[v], v, regs, s_run.stream[v] + 12 + 4 * sv.decoded[v]++);
      }
      streamAt = _mm_add_epi16(streamAt, _mm_and_si128(dueLanes, _mm_set1_epi16(4)));
      if (sv.releasing) {
        const __m128i hit = _mm_and_si128(_mm_cmpeq_epi16(streamAt, releaseAt), dueLanes);
        const unsigned hits = unsigned(_mm_movemask_epi8(_mm_packs_epi16(hit, zero))) & sv.releasing;
        if (hits) [[unlikely]] releaseAt = StreamReleases(hits, sv);
      }
    } else {
      SampleSteps(d, regs, softReset, envDue, decodeDue, counter);
    }

    // Echo: read the oldest stereo sample of the ring, filter, mix, write back.
    if (d.echoOffset == 0) d.echoLength = edl;
    const uint16_t at = uint16_t(esa + d.echoOffset);
    const bool plain = at <= 0xFFBC;  // below the ROM's area: plain RAM, no wrap
    int16_t newL, newR;
    EchoRead(at, plain, &newL, &newR);
    hl = _mm_insert_epi16(_mm_srli_si128(hl, 2), newL, 7);
    hr = _mm_insert_epi16(_mm_srli_si128(hr, 2), newR, 7);
    // The FIR's first seven taps wrap at 16 bits as one sum, so 16-bit lanes
    // give it exactly; the last tap is added at full width. From here on two
    // lanes are left and right; products that need 17 bits are taken whole
    // from pairs (x, 0) . (y, 0), and the clamps are saturating packs.
    const __m128i tl = _mm_and_si128(MulShift(hl, fir, 6), firstSeven);
    const __m128i tr = _mm_and_si128(MulShift(hr, fir, 6), firstSeven);
    __m128i sum = _mm_add_epi16(_mm_unpacklo_epi16(tl, tr), _mm_unpackhi_epi16(tl, tr));
    sum = _mm_add_epi16(sum, _mm_srli_si128(sum, 8));
    sum = _mm_add_epi16(sum, _mm_srli_si128(sum, 4));
    const __m128i newest = _mm_unpacklo_epi16(_mm_srli_si128(hl, 14), _mm_srli_si128(hr, 14));
    const __m128i lastTap = _mm_srai_epi32(_mm_madd_epi16(widen(newest), c7), 6);
    const __m128i firLR = _mm_and_si128(_mm_packs_epi32(_mm_add_epi32(signed32(sum), lastTap), zero), even);
    // Main and echo volumes on the main mix and the FIR; echo feedback.
    const __m128i products = _mm_srai_epi32(_mm_madd_epi16(widen(_mm_unpacklo_epi32(mix, firLR)), gvol), 7);
    const __m128i outLR = _mm_packs_epi32(_mm_add_epi32(products, _mm_srli_si128(products, 8)), zero);
    const __m128i feedback = _mm_srai_epi32(_mm_madd_epi16(widen(firLR), efb), 7);
    const __m128i inLR =
        _mm_and_si128(_mm_packs_epi32(_mm_add_epi32(signed32(_mm_srli_si128(mix, 4)), feedback), zero), even);
    if (!(flg & 0x20)) EchoWrite(at, plain, uint32_t(_mm_cvtsi128_si32(inLR)));
    d.echoOffset += 4;
    if (d.echoOffset >= d.echoLength) d.echoOffset = 0;

    if (flg & 0x40) {
      out[2 * i] = out[2 * i + 1] = 0;
    } else {
      out[2 * i] = int16_t(_mm_extract_epi16(outLR, 0));
      out[2 * i + 1] = int16_t(_mm_extract_epi16(outLR, 1));
    }
  }
  _mm_store_si128(reinterpret_cast<__m128i*>(d.echoHist[0]), hl);
  _mm_store_si128(reinterpret_cast<__m128i*>(d.echoHist[1]), hr);

  // ENVX and OUTX of the last sample: word 4 of each voice's row.
  shown = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(shown, 4), _mm_set1_epi16(0xFF)),
                       _mm_and_si128(outs, _mm_set1_epi16(int16_t(0xFF00))));
  alignas(16) int16_t shownWords[8], outWords[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(shownWords), shown);
  _mm_store_si128(reinterpret_cast<__m128i*>(outWords), outs);
  for (int v = 0; v < 8; ++v) {
    std::memcpy(regs + 16 * v + V_ENVX, &shownWords[v], 2);
    d.voices[v].out = outWords[v];
  }
  if (STREAM) {
    alignas(16) int16_t places[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(places), streamAt);
    EndStreams(places);
  }
}

}  // namespace

APU_AVX2_CLONES void DspRun(int16_t* out, unsigned n, const DspEvent* events, unsigned count) {
  DspEvent local[DSP_EVENTS_MAX];
  for (unsigned done = 0; done < n;) {
    // A key-on's start-up moves the voice to its start: the samples it takes
    // (its poll and five more at most) go through the rings. So do a few
    // samples, which take fewer steps that way than to the streams and back.
    const bool starting = g_dsp.konBits | g_dsp.newKon;
    const unsigned run = std::min(n - done, starting ? 8 : RUN_MAX);
    // The events in this run, counted from its start.
    unsigned in = 0;
    for (; count > 0 && events->sample < done + run; ++events, --count)
      local[in++] = {events->sample - done, events->reg, events->value};
    s_events = local;
    s_eventCount = in;
    const uint8_t* regs = g_dsp.regs;
    const bool acrossTime = !(regs[DSP_FLG] & 0x80) && !(regs[DSP_PMON] & 0xFE);
    if (starting || run < (acrossTime ? SWEEP_MIN : STREAM_MIN)) {
      RunSamples<false>(out, run);
    } else {
      RunSamples<true>(out, run);
    }
    s_eventCount = 0;
    out += 2 * size_t(run);
    done += run;
  }
}
#else
void DspRun(int16_t* out, unsigned n, const DspEvent* events, unsigned count) {
  for (unsigned i = 0; i < n; ++i) {
    for (; count > 0 && events->sample == i; ++events, --count) TakeEvent(*events);
    SampleScalar(&out[2 * i], &out[2 * i + 1]);
  }
}
#endif

namespace {

// Page 0 holds the I/O registers; in page 0xFF an instruction may wrap.
constexpr std::array<uint8_t, 256> MakeFetchSlow() {
  std::array<uint8_t, 256> t{};
  t[0] = t[0xFF] = 1;
  return t;
}
constexpr std::array<uint8_t, 256> kFetchSlow = MakeFetchSlow();

DspWatch MakeWatchNone() {
  DspWatch w{};
  std::memcpy(w.fetchSlow, kFetchSlow.data(), 256);
  return w;
}

// Entries of the three tables by one index: write lines, then read lines,
// then fetch pages.
constexpr unsigned LINES = 0x10000 >> WATCH_SHIFT;
constexpr unsigned LINE_MASK = LINES - 1;
constexpr unsigned AT_READ = LINES, AT_FETCH = 2 * LINES;

inline uint8_t& Entry(unsigned at) {
  return at < AT_READ ? g_watch.write[at] : at < AT_FETCH ? g_watch.read[at - AT_READ] : g_watch.fetchSlow[at - AT_FETCH];
}

// Sets an entry, noting it to be cleared again.
inline void Set(unsigned at) {
  uint8_t& e = Entry(at);
  if (e) return;
  e = 1;
  g_watch.setAt[g_watch.setCount++] = uint16_t(at);
}

// The bytes [addr, addr + len), wrapping at 64 KB, in the map of bytes read.
void MarkReads(unsigned addr, unsigned len) {
  DspWatch& w = g_watch;
  for (unsigned a = addr, end = addr + len; a < end;) {
    const unsigned at = a & 0xFFFF, bit = at & 63;
    const unsigned take = std::min(64 - bit, end - a);
    uint64_t& word = w.reads[at >> 6];
    if (!word) w.readsAt[w.readsCount++] = uint16_t(at >> 6);
    word |= (take == 64 ? ~uint64_t(0) : (uint64_t(1) << take) - 1) << bit;
    a += take;
  }
}

// Marks the bytes and the lines of `len` bytes (at most a line) from `addr`,
// wrapping at 64 KB.
inline void Mark(unsigned addr, unsigned len) {
  Set((addr >> WATCH_SHIFT) & LINE_MASK);
  Set(((addr + len - 1) >> WATCH_SHIFT) & LINE_MASK);
  MarkReads(addr, len);
}

// The same for a block of 9 bytes, the commonest: the lines of the CPU's
// write test and the bits of the bytes set directly.
inline void MarkBlock(uint16_t addr) {
  DspWatch& w = g_watch;
  auto line = [&w](unsigned at) {
    if (w.write[at]) return;
    w.write[at] = 1;
    w.setAt[w.setCount++] = uint16_t(at);
  };
  auto bits = [&w](unsigned word, uint64_t mask) {
    if (!w.reads[word]) w.readsAt[w.readsCount++] = uint16_t(word);
    w.reads[word] |= mask;
  };
  const unsigned first = addr >> WATCH_SHIFT, last = ((addr + 8u) >> WATCH_SHIFT) & LINE_MASK;
  line(first);
  if (last != first) line(last);
  const unsigned word = addr >> 6, bit = addr & 63;
  if (bit <= 55) {
    bits(word, uint64_t(0x1FF) << bit);
  } else {
    bits(word, ~uint64_t(0) << bit);
    bits((word + 1) & 1023, (uint64_t(1) << (bit - 55)) - 1);
  }
}

inline void MarkShape(uint16_t addr) {
  DspWatch& w = g_watch;
  uint64_t& word = w.shape[addr >> 6];
  const uint64_t bit = uint64_t(1) << (addr & 63);
  if (word & bit) return;
  if (w.shapeCount == 256) {  // too many to list: every byte counts
    for (uint64_t& x : w.shape) x = ~uint64_t(0);
    return;
  }
  word |= bit;
  w.shapeAt[w.shapeCount++] = addr;
}

void ClearShapes() {
  DspWatch& w = g_watch;
  if (w.shapeCount == 256) {
    std::memset(w.shape, 0, sizeof w.shape);
  } else {
    for (unsigned i = 0; i < w.shapeCount; ++i) w.shape[w.shapeAt[i] >> 6] = 0;
  }
  w.shapeCount = 0;
}

}  // namespace

DspWatch g_watch = MakeWatchNone();

void DspWatchFor(unsigned n) {
  for (unsigned i = 0; i < g_watch.setCount; ++i) Entry(g_watch.setAt[i]) = 0;  // each was 0 before
  g_watch.setCount = 0;
  for (unsigned i = 0; i < g_watch.readsCount; ++i) g_watch.reads[g_watch.readsAt[i]] = 0;
  g_watch.readsCount = 0;
  ClearShapes();
  if (n == 0) return;
  const DspState& d = g_dsp;
  const uint8_t* regs = d.regs;
  const unsigned dir = regs[DSP_DIR] * 0x100u;
  for (int v = 0; v < 8; ++v) {
    const uint8_t* vr = regs + v * 16;
    const Voice& vc = d.voices[v];
    // Its directory entry: the start at a key-on, the loop at a block end.
    const unsigned entry = dir + vr[V_SRCN] * 4u;
    Mark(entry, 4);
    for (unsigned i = 0; i < 4; ++i) MarkShape(uint16_t(entry + i));
    // At most one group a sample, and no more than the pitch moves on (with
    // up to two groups' worth already in the position), and the three groups
    // of a key-on's start-up.
    const unsigned pitch = (vr[V_PITCHL] | vr[V_PITCHH] << 8) & 0x3FFF;
    const bool modulated = v > 0 && ((regs[DSP_PMON] >> v) & 1);
    const bool keyed = ((d.konBits | d.newKon) >> v) & 1;
    const unsigned groups = modulated ? n : std::min(n, ((0x7FFF + n * pitch) >> 14) + 1 + (keyed ? 3 : 0));
    // The blocks those groups take from where the voice is, and from its
    // start if a key-on is still to come.
    // Once the walk has taken the voice's loop, a second time would only go
    // round the same blocks again.
    auto walk = [&](uint16_t addr, unsigned group, unsigned left) {
      bool looped = false;
      for (;;) {
        MarkBlock(addr);
        const unsigned inBlock = 4 - group;
        if (left <= inBlock) return;
        MarkShape(addr);  // its end and loop bits lead on
        left -= inBlock;
        group = 0;
        if (DspRamRead(addr) & 1) {
          if (looped) return;
          looped = true;
          addr = DirEntry(regs, vr, 1);
        } else {
          addr = uint16_t(addr + 9);
        }
      }
    };
    walk(vc.brrAddr, unsigned(vc.brrOffset - 1) / 2, groups);
    if ((d.newKon >> v) & 1) walk(DirEntry(regs, vr, 0), 0, n);
  }
  // The echo ring's four bytes of each sample, read always, written unless
  // FLG stops it.
  const bool echoWrites = !(regs[DSP_FLG] & 0x20);
  const unsigned esa = regs[DSP_ESA] * 0x100u;
  const EchoSpans echo = EchoSpansFor(n);
  for (unsigned i = 0; i < echo.count; ++i) {
    const unsigned first = esa + echo.from[i], last = first + echo.bytes[i] - 1;
    MarkReads(first, echo.bytes[i]);
    for (unsigned line = first >> WATCH_SHIFT; line <= last >> WATCH_SHIFT; ++line) {
      Set(line & LINE_MASK);
      if (echoWrites) Set(AT_READ + (line & LINE_MASK));
    }
    if (echoWrites) {
      // An instruction may start up to two bytes before a watched read.
      for (unsigned p = (first + 0x10000 - 2) >> 8; p <= (last + 0x10000) >> 8; ++p) Set(AT_FETCH + (p & 0xFF));
    }
  }
}

void DspSample(int16_t* left, int16_t* right) {
  int16_t frame[2];
  DspRun(frame, 1);
  *left = frame[0];
  *right = frame[1];
}

}  // namespace apu
