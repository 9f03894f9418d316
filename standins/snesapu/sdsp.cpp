// The S-DSP: eight BRR voices with pitch modulation, Gaussian interpolation,
// ADSR/GAIN envelopes on the global rate counter, noise, and the echo unit
// with its 8-tap FIR working on a ring buffer in the unit's RAM.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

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

const int16_t* const s_gauss = GaussTable();

inline int Clamp16(int v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : v; }

inline uint16_t DirEntry(const uint8_t* regs, const uint8_t* vr, int word) {
  uint16_t at = uint16_t(regs[DSP_DIR] * 0x100 + vr[V_SRCN] * 4 + word * 2);
  return uint16_t(DspRamRead(at) | DspRamRead(uint16_t(at + 1)) << 8);
}

inline int Interpolate(const Voice& vc) {
  int off = (vc.interpPos >> 4) & 0xFF;
  const int16_t* fwd = s_gauss + 255 - off;
  const int16_t* rev = s_gauss + off;
  const int16_t* s = vc.buf + vc.bufPos + (vc.interpPos >> 12);
  int out = (fwd[0] * s[0]) >> 11;
  out += (fwd[256] * s[1]) >> 11;
  out += (rev[256] * s[2]) >> 11;
  out = int16_t(out);  // the chip's adder wraps here before the last tap
  out += (rev[0] * s[3]) >> 11;
  return Clamp16(out) & ~1;
}

// Decodes the next four samples of the voice's BRR block into its buffer and
// moves to the next block (or the loop point) after the last four.
void DecodeGroup(Voice& vc, int v, uint8_t* regs) {
  const uint8_t header = DspRamRead(vc.brrAddr);
  const int shift = header >> 4, filter = (header >> 2) & 3;
  const uint16_t at = uint16_t(vc.brrAddr + vc.brrOffset);
  const unsigned nibbles = unsigned(DspRamRead(at)) << 8 | DspRamRead(uint16_t(at + 1));
  int16_t* buf = vc.buf;
  const int pos = vc.bufPos;
  int p2 = buf[pos + 10] >> 1, p1 = buf[pos + 11] >> 1;
  for (int i = 0; i < 4; ++i) {
    int s = int16_t((nibbles << (4 * i)) & 0xF000) >> 12;
    s = shift <= 12 ? (s << shift) >> 1 : (s < 0 ? -2048 : 0);
    // The buffer holds each sample doubled; the filters work on 15 bits.
    if (filter == 1) {
      s += p1 + ((-p1) >> 4);
    } else if (filter == 2) {
      s += 2 * p1 + ((-3 * p1) >> 5) - p2 + (p2 >> 4);
    } else if (filter == 3) {
      s += 2 * p1 + ((-13 * p1) >> 6) - p2 + ((3 * p2) >> 4);
    }
    // Doubling wraps a clamped value past 15 bits, as the chip does.
    const int16_t stored = int16_t(Clamp16(s) * 2);
    buf[pos + i] = buf[pos + i + 12] = stored;
    p2 = p1;
    p1 = stored >> 1;
  }
  vc.bufPos = pos == 8 ? 0 : pos + 4;
  vc.brrOffset += 2;
  if (vc.brrOffset < 9) return;
  vc.brrOffset = 1;
  const uint8_t* vr = regs + v * 16;
  if (header & 1) {
    regs[DSP_ENDX] |= uint8_t(1u << v);
    vc.brrAddr = DirEntry(regs, vr, 1);
    if (!(header & 2)) {
      vc.envMode = ENV_RELEASE;
      vc.env = 0;
      vc.envIdle = ENV_BUSY;
    }
  } else {
    vc.brrAddr = uint16_t(vc.brrAddr + 9);
  }
}

void RunEnvelope(Voice& vc, const uint8_t* vr) {
  int env = vc.env;
  if (vc.envMode == ENV_RELEASE) {
    vc.env = std::max(env - 8, 0);
    vc.envIdle = ENV_BUSY;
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
  vc.envRate = uint8_t(rate);
  if (vc.envMode != modeBefore || vc.hiddenEnv != hiddenBefore || vc.env != envBefore) {
    vc.envIdle = ENV_BUSY;
  } else {
    vc.envIdle = env == vc.env ? ENV_STEADY : ENV_UNTIL_RATE;
  }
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
  d.newKon = 0;
  d.pollPhase = false;
  d.counter = 0;
  d.noise = 0x4000;
  d.echoOffset = 0;
  d.echoLength = (d.regs[DSP_EDL] & 0x0F) * 0x800;
  d.echoHistPos = 0;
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
  if (r == V_ADSR1 || r == V_ADSR2 || r == V_GAIN) g_dsp.voices[v].envIdle = ENV_BUSY;
  g_dsp.regs[reg] = value;
}

uint8_t DspRead(uint8_t reg) { return g_dsp.regs[reg & 0x7F]; }

void DspSample(int16_t* left, int16_t* right) {
  DspState& d = g_dsp;
  uint8_t* regs = d.regs;

  if (--d.counter < 0) d.counter = COUNTER_WRAP - 1;
  if (RateFires(regs[DSP_FLG] & 0x1F)) {
    int feedback = (d.noise << 13) ^ (d.noise << 14);
    d.noise = (feedback & 0x4000) ^ (d.noise >> 1);
  }

  d.pollPhase = !d.pollPhase;
  if (d.pollPhase) {
    const uint8_t kon = d.newKon, koff = regs[DSP_KOFF];
    d.newKon = 0;
    for (int v = 0; v < 8; ++v) {
      Voice& vc = d.voices[v];
      if ((koff >> v) & 1) {
        vc.envMode = ENV_RELEASE;
        vc.envIdle = ENV_BUSY;
      }
      if ((kon >> v) & 1) {
        vc.konDelay = 5;
        vc.envMode = ENV_ATTACK;
        vc.envIdle = ENV_BUSY;
        regs[DSP_ENDX] &= uint8_t(~(1u << v));
      }
    }
  }

  const bool softReset = regs[DSP_FLG] & 0x80;
  const uint8_t pmon = regs[DSP_PMON], non = regs[DSP_NON], eon = regs[DSP_EON];
  int mainL = 0, mainR = 0, echoL = 0, echoR = 0, prevOut = 0;
  for (int v = 0; v < 8; ++v) {
    Voice& vc = d.voices[v];
    uint8_t* vr = regs + v * 16;
    int pitch = (vr[V_PITCHL] | vr[V_PITCHH] << 8) & 0x3FFF;
    if (v > 0 && ((pmon >> v) & 1)) pitch += ((prevOut >> 5) * pitch) >> 10;

    if (vc.konDelay) {
      if (vc.konDelay == 5) {
        vc.brrAddr = DirEntry(regs, vr, 0);
        vc.brrOffset = 1;
        vc.bufPos = 0;
      }
      vc.env = vc.hiddenEnv = 0;
      // The first three groups are decoded before the voice sounds.
      --vc.konDelay;
      vc.interpPos = (vc.konDelay & 3) ? 0x4000 : 0;
      pitch = 0;
    }

    int out = 0;
    if (vc.env != 0) {
      int s = ((non >> v) & 1) ? int16_t(d.noise * 2) : Interpolate(vc);
      out = ((s * vc.env) >> 11) & ~1;
    }
    vr[V_ENVX] = uint8_t(vc.env >> 4);
    vr[V_OUTX] = uint8_t(out >> 8);
    vc.out = prevOut = out;

    if (softReset) {
      vc.envMode = ENV_RELEASE;
      vc.env = 0;
      vc.envIdle = ENV_BUSY;
    }
    if (!vc.konDelay && (vc.env != 0 || vc.envMode != ENV_RELEASE) &&
        !(vc.envIdle == ENV_STEADY || (vc.envIdle == ENV_UNTIL_RATE && !RateFires(vc.envRate)))) {
      RunEnvelope(vc, vr);
    }

    if (out) {
      const int l = (out * int8_t(vr[V_VOLL])) >> 7, r = (out * int8_t(vr[V_VOLR])) >> 7;
      mainL = Clamp16(mainL + l);
      mainR = Clamp16(mainR + r);
      if ((eon >> v) & 1) {
        echoL = Clamp16(echoL + l);
        echoR = Clamp16(echoR + r);
      }
    }

    if (vc.interpPos >= 0x4000) DecodeGroup(vc, v, regs);
    vc.interpPos = std::min((vc.interpPos & 0x3FFF) + pitch, 0x7FFF);
  }

  // Echo: read the oldest stereo sample of the ring, filter, mix, write back.
  if (d.echoOffset == 0) d.echoLength = (regs[DSP_EDL] & 0x0F) * 0x800;
  const uint16_t at = uint16_t(regs[DSP_ESA] * 0x100 + d.echoOffset);
  // Below the ROM's area the four bytes are plain RAM and never wrap.
  const bool plain = at <= 0xFFBC;
  uint8_t bytes[4];
  if (plain) {
    std::memcpy(bytes, g_unit.ram + at, 4);
  } else {
    for (int i = 0; i < 4; ++i) bytes[i] = DspRamRead(uint16_t(at + i));
  }
  const int hp = d.echoHistPos = (d.echoHistPos + 1) & 7;
  d.echoHist[0][hp] = d.echoHist[0][hp + 8] = int16_t(int16_t(bytes[0] | bytes[1] << 8) >> 1);
  d.echoHist[1][hp] = d.echoHist[1][hp + 8] = int16_t(int16_t(bytes[2] | bytes[3] << 8) >> 1);
  const int firL = Fir(d.echoHist[0] + hp + 1, regs);
  const int firR = Fir(d.echoHist[1] + hp + 1, regs);

  int outL = Clamp16(((mainL * int8_t(regs[DSP_MVOLL])) >> 7) +
                     ((firL * int8_t(regs[DSP_EVOLL])) >> 7));
  int outR = Clamp16(((mainR * int8_t(regs[DSP_MVOLR])) >> 7) +
                     ((firR * int8_t(regs[DSP_EVOLR])) >> 7));
  if (regs[DSP_FLG] & 0x40) outL = outR = 0;

  if (!(regs[DSP_FLG] & 0x20)) {
    const int8_t efb = int8_t(regs[DSP_EFB]);
    const int inL = Clamp16(echoL + ((firL * efb) >> 7)) & ~1;
    const int inR = Clamp16(echoR + ((firR * efb) >> 7)) & ~1;
    const uint8_t out[4] = {uint8_t(inL), uint8_t(inL >> 8), uint8_t(inR), uint8_t(inR >> 8)};
    if (plain) {
      std::memcpy(g_unit.ram + at, out, 4);
    } else {
      for (int i = 0; i < 4; ++i) DspRamWrite(uint16_t(at + i), out[i]);
    }
  }
  d.echoOffset += 4;
  if (d.echoOffset >= d.echoLength) d.echoOffset = 0;

  *left = int16_t(outL);
  *right = int16_t(outR);
}

}  // namespace apu
