// PsgChip: latch-and-data port, tone and noise counters, area-sampled mix.
#include "drivers/gym/psg_chip.h"

namespace {

// 2 dB per step; attenuation 15 is off.
constexpr int32_t VOLUME_TABLE[16] = {10922, 8675, 6891, 5473, 4348, 3453, 2743, 2179,
                                      1731,  1374, 1092, 867,  689,  547,  434,  0};

constexpr uint32_t NOISE_START = 0x0F35;
constexpr uint32_t WHITE_FEEDBACK = 0x12000;
constexpr uint32_t PERIODIC_FEEDBACK = 0x8000;

// Samples per render piece: keeps n x PSG_STEP within 32 bits.
constexpr int PIECE = 8192;

// Bounds of the update step: at least 1 so every counter advances, and small
// enough that the longest noise period (2 x 1023 steps) and a counter pushed
// past a piece stay well inside a signed 32-bit counter.
constexpr uint64_t MAX_UPDATE_STEP = 0x3FFFFFFF / 2046;

PsgChipState psg;  // zero at program start, the noise feedback included

void SetTonePeriod(int c) {
  uint32_t p = psg.updateStep * uint32_t(psg.registers[2 * c]);
  psg.period[c] = p ? int32_t(p) : int32_t(psg.updateStep);
  // At the tone-3 rate the noise shifts once per tone-3 cycle.
  if (c == 2 && (psg.registers[6] & 3) == 3) psg.period[3] = 2 * psg.period[2];
}

// Samples mixed at a time: the weighted high times of one stretch of
// samples, channel after channel, before they are cut to 16 bits.
constexpr int CHUNK = 512;

// One sample of tone channel c; returns its high time.
inline int64_t ToneSample(int c) {
  int32_t& count = psg.count[c];
  int32_t& out = psg.output[c];
  const int32_t period = psg.period[c];
  int64_t h = 0;
  if (out) h = count;
  count -= PSG_STEP;
  while (count <= 0) {
    count += period;
    if (count > 0) {
      out ^= 1;
      if (out) h += period;
      break;
    }
    // A whole cycle inside the sample: high for one half of it.
    count += period;
    h += period;
  }
  if (out) h -= count;
  return h;
}

// One sample of the noise channel; returns its high time.
inline int64_t NoiseSample() {
  int64_t h = 0;
  int32_t left = PSG_STEP;
  do {
    int32_t next = psg.count[3] < left ? psg.count[3] : left;
    if (psg.output[3]) h += psg.count[3];
    psg.count[3] -= next;
    if (psg.count[3] <= 0) {
      if (psg.noise & 1) psg.noise ^= psg.noiseFeedback;
      psg.noise >>= 1;
      psg.output[3] = int32_t(psg.noise & 1);
      psg.count[3] += psg.period[3];
      if (psg.output[3]) h += psg.period[3];
    }
    if (psg.output[3]) h -= psg.count[3];
    left -= next;
  } while (left > 0);
  return h;
}

// Adds channel c's weighted high times of m samples into sum. While the
// counter stays above one sample the output holds: high for all of each
// sample or for none of it.
template <bool NOISE>
void AddChannel(int c, uint32_t* sum, int m) {
  const uint32_t volume = uint32_t(psg.volume[c]);
  int32_t& count = psg.count[c];
  for (int i = 0; i < m;) {
    if (count > PSG_STEP) {
      int k = (count - 1) >> 16;
      if (k > m - i) k = m - i;
      count -= k * PSG_STEP;
      if (psg.output[c]) {
        const uint32_t add = uint32_t(PSG_STEP) * volume;
        for (int j = i; j < i + k; ++j) sum[j] += add;
      }
      i += k;
    } else {
      sum[i++] += uint32_t(NOISE ? NoiseSample() : ToneSample(c)) * volume;
    }
  }
}

void RenderPiece(int16_t* buffer, int n) {
  // A silent channel stands still: its counter is pushed past this piece.
  const int32_t span = n * PSG_STEP;
  for (int c = 0; c < 4; ++c)
    if (psg.volume[c] == 0 && psg.count[c] <= span) psg.count[c] += span;

  // The channels do not meet before the mix, so each runs a stretch on its
  // own. A silent one never reaches a change of its output within the piece.
  uint32_t sum[CHUNK];
  for (int done = 0; done < n; done += CHUNK) {
    const int m = n - done < CHUNK ? n - done : CHUNK;
    for (int i = 0; i < m; ++i) sum[i] = 0;
    for (int c = 0; c < 4; ++c) {
      if (psg.volume[c] == 0)
        psg.count[c] -= m * PSG_STEP;
      else if (c == 3)
        AddChannel<true>(c, sum, m);
      else
        AddChannel<false>(c, sum, m);
    }
    for (int i = 0; i < m; ++i) {
      const uint32_t s = sum[i] > 0x7FFF0000u ? 0x7FFF0000u : sum[i];
      buffer[done + i] = int16_t(s >> 16);
    }
  }
}

}  // namespace

void PsgInit(uint32_t clock, uint32_t rate) {
  psg.rate = rate;
  uint64_t step = clock ? (uint64_t(PSG_STEP) * 16 * rate) / clock : MAX_UPDATE_STEP;
  if (step < 1) step = 1;
  if (step > MAX_UPDATE_STEP) step = MAX_UPDATE_STEP;
  psg.updateStep = uint32_t(step);
  for (int i = 0; i < 16; ++i) psg.volumeTable[i] = VOLUME_TABLE[i];
  for (int r = 0; r < 8; ++r) psg.registers[r] = (r & 1) ? 15 : 0;
  psg.lastRegister = 0;
  for (int c = 0; c < 4; ++c) {
    psg.volume[c] = 0;
    psg.period[c] = int32_t(psg.updateStep);
    psg.count[c] = int32_t(psg.updateStep);
    psg.output[c] = c == 3 ? 1 : 0;
  }
  psg.noise = NOISE_START;
}

void PsgWrite(uint8_t value) {
  if (value & 0x80) {
    const int r = (value >> 4) & 7;
    const int c = r >> 1;
    psg.lastRegister = r;
    psg.registers[r] = (psg.registers[r] & 0x3F0) | (value & 0x0F);
    if (r == 6) {
      psg.noiseFeedback = (psg.registers[6] & 4) ? WHITE_FEEDBACK : PERIODIC_FEEDBACK;
      const int s = psg.registers[6] & 3;
      psg.period[3] = s == 3 ? 2 * psg.period[2] : int32_t(psg.updateStep << (5 + s));
      psg.noise = NOISE_START;
      psg.output[3] = 1;
    } else if (r & 1) {
      psg.volume[c] = psg.volumeTable[value & 0x0F];
    } else {
      SetTonePeriod(c);
    }
    return;
  }
  const int r = psg.lastRegister;
  if (r == 0 || r == 2 || r == 4) {
    psg.registers[r] = (psg.registers[r] & 0x0F) | ((value & 0x3F) << 4);
    SetTonePeriod(r >> 1);
  }
}

void PsgRender(int16_t* buffer, int n) {
  while (n > 0) {
    int m = n < PIECE ? n : PIECE;
    RenderPiece(buffer, m);
    buffer += m;
    n -= m;
  }
}

const PsgChipState& PsgInspect() { return psg; }
