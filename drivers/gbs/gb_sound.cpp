#include "drivers/gbs/gb_sound.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr int32_t PHASE_STEP = 47;  // phase units per output sample
constexpr int32_t DUTY_THRESHOLD[4] = {2, 4, 8, 12};
constexpr uint32_t NOISE_BASE[8] = {1048576, 524288, 262144, 174762,
                                    131072,  104857, 87381,  74898};

constexpr uint32_t NR52 = 0xFF26;

// Sixteen samples of one channel side by side.
using Bytes16 = int8_t __attribute__((vector_size(16)));

std::atomic<uint32_t> gAllChannels{0xFFFFFFFF};

SoundState gSound = [] {
  SoundState s{};
  s.samplesPerFrame = SAMPLES_PER_FRAME;
  s.toggles = &gAllChannels;
  return s;
}();

// Room past the frame for the 16-byte stores of Fill.
constexpr int32_t CHANNEL_BUFFER = SAMPLES_PER_FRAME + 16;
int8_t gSquareA[CHANNEL_BUFFER];
int8_t gSquareB[CHANNEL_BUFFER];
int8_t gWave[CHANNEL_BUFFER];
int8_t gNoise[CHANNEL_BUFFER];

// Frames of 1/60 s from a 6-bit length in 1/256 s units, as samples.
int32_t ShortLength(uint8_t value) {
  return (64 - (value & 63)) * 60 / 256 * gSound.samplesPerFrame;
}

void ClearStored(uint32_t address, uint8_t bits) {
  if (gSound.memory) gSound.memory[address] &= static_cast<uint8_t>(~bits);
}

void WriteSquare(SquareChannel& ch, uint32_t reg, uint8_t value) {
  switch (reg) {
    case 0:
      ch.nr0 = value;
      break;
    case 1:
      ch.nr1 = value;
      ch.length = ShortLength(value);
      break;
    case 2:
      ch.nr2 = value;
      ch.volume = value >> 4;
      break;
    case 3:
      ch.nr3 = value;
      ch.frequency = (ch.nr4 & 7) << 8 | value;
      break;
    case 4:
      ch.nr4 = value;
      ch.frequency = (value & 7) << 8 | ch.nr3;
      // Several writes in one frame: a trigger among them is not undone by a
      // later write without bit 7.
      if (value & 0x80) ch.trigger = 1;
      break;
  }
}

// The channels are rendered in runs. Between two samples at which an
// envelope, sweep or length step falls only the phase moves, and between two
// phase steps the output holds still, so those stretches are filled whole.
// Every sample still comes out as the step-by-step rules give it.

// Steps the envelope by one sample; `period` is at least one sample.
inline void EnvelopeStep(int32_t& counter, int32_t& volume, uint8_t nrx2, int32_t period) {
  if ((nrx2 & 7) == 0) return;
  --counter;
  while (counter < 0) {
    counter += period;
    if (nrx2 & 8) {
      if (volume < 15) ++volume;
    } else if (volume > 0) {
      --volume;
    }
  }
}

// Phase steps that one output sample makes; `period` is at least 1 and the
// phase is never negative between samples.
inline int32_t PhaseSteps(int32_t& phase, int32_t period) {
  phase -= PHASE_STEP;
  if (phase >= 0) return 0;
  if (period >= PHASE_STEP) {
    phase += period;
    return 1;
  }
  int32_t n = (period - 1 - phase) / period;
  phase += n * period;
  return n;
}

// Phase steps that `samples` output samples make together. Once the phase has
// wrapped it stays below the period, so where it ends and how many steps it
// made follow from the whole distance at once.
inline int32_t PhaseStepsOver(int32_t& phase, int32_t period, int32_t samples) {
  phase -= PHASE_STEP * samples;
  if (phase >= 0) return 0;
  const int32_t n = (period - 1 - phase) / period;
  phase += n * period;
  return n;
}

// One sample's phase steps for a period below PHASE_STEP, without a division
// once the phase is below the period: 47 = q x period + r, so a sample makes q
// or q + 1 steps.
struct ShortPeriod {
  int32_t period, q, r;
  explicit ShortPeriod(int32_t p) : period(p), q(PHASE_STEP / p), r(PHASE_STEP % p) {}
  int32_t Steps(int32_t& phase) const {
    if (phase >= period) return PhaseSteps(phase, period);
    phase -= r;
    if (phase < 0) {
      phase += period;
      return q + 1;
    }
    return q;
  }
};

// `count` copies of v from o on, in 16-byte stores that may reach up to 15
// bytes past the end: the channel buffers have room for that, and the samples
// written next overwrite it. The first store is made whatever the count, so
// the short stretches that most notes are made of take no loop.
inline void Fill(int8_t* o, int8_t v, int32_t count) {
  const Bytes16 word = Bytes16{} + v;
  int32_t j = 0;
  do {
    std::memcpy(o + j, &word, 16);
    j += 16;
  } while (j < count);
}

// Below this period a step of the wave or the noise comes every few samples,
// and its output may change at each, so a plain loop over the samples is
// cheaper than filling stretches. A square's output changes only twice in
// 16 steps: it fills stretches from PHASE_STEP on.
constexpr int32_t STRETCH_PERIOD = 128;

// Renders `run` samples of a generator whose period is at least PHASE_STEP, so
// a sample makes at most one step, from one change of its output to the next.
// `span` tells in how many steps the output changes; `steps` makes that many
// steps (or fewer, at the end of the run) and returns the output after them.
// The k-th step from here falls on the sample that takes the phase, moved on
// by k - 1 periods, below zero.
template <typename Span, typename Steps>
inline void Stretches(int8_t* o, int32_t run, int32_t& phase, int32_t period, int8_t value,
                      Span span, Steps steps) {
  for (;;) {
    const int32_t k = span();
    const int32_t reach = phase + (k - 1) * period;
    const int32_t still = reach / PHASE_STEP;  // samples before the change
    if (still >= run) {
      Fill(o, value, run);
      const int32_t n = PhaseStepsOver(phase, period, run);
      if (n > 0) steps(n);
      return;
    }
    Fill(o, value, still);
    o += still;
    run -= still;
    phase = reach + period - PHASE_STEP * (still + 1);
    value = steps(k);
    *o++ = value;
    if (--run == 0) return;
  }
}

template <bool kSweep>
void RenderSquare(SquareChannel& ch, int8_t* out, uint32_t nr4Address, uint8_t statusBit) {
  const int32_t spf = gSound.samplesPerFrame;
  if (ch.trigger) {
    ch.on = 1;
    ch.trigger = 0;
    ch.phase = 0;
    ch.envelope = 0;
    if (kSweep) ch.sweep = 0;
    ClearStored(nr4Address, 0x80);
  }
  const uint8_t nr2 = ch.nr2;
  const bool envelopeOn = (nr2 & 7) != 0;
  const int32_t envelopePeriod = (nr2 & 7) * spf;
  const int32_t sweepTime = (ch.nr0 >> 4) & 7;
  const bool sweepOn = kSweep && sweepTime != 0;
  const int32_t sweepPeriod = sweepTime * spf;
  const int32_t sweepShift = ch.nr0 & 7;
  const bool sweepDown = ch.nr0 & 8;
  const bool lengthEnabled = ch.nr4 & 0x40;
  const int32_t threshold = DUTY_THRESHOLD[ch.nr1 >> 6];

  int32_t frequency = ch.frequency, length = ch.length, volume = ch.volume;
  int32_t phase = ch.phase, duty = ch.dutyStep, envelope = ch.envelope, sweep = ch.sweep;
  uint32_t on = ch.on;
  int32_t period = 2048 - frequency;
  bool stopped = false;  // the status bit is cleared once, after the block

  int32_t i = 0;
  while (i < spf) {
    if (lengthEnabled && length == 0) {  // stopped on every sample from here
      on = 0;
      stopped = true;
    }
    int32_t run = spf - i;
    if (envelopeOn) run = std::min(run, envelope);
    if (sweepOn) run = std::min(run, sweep / 2);
    if (lengthEnabled && length > 0) run = std::min(run, length);

    if (run == 0) {  // a sample with a step due: every rule in its order
      EnvelopeStep(envelope, volume, nr2, envelopePeriod);
      if (sweepOn) {
        sweep -= 2;
        while (sweep < 0) {
          sweep += sweepPeriod;
          const int32_t delta = frequency >> sweepShift;
          frequency = sweepDown ? frequency - delta : frequency + delta;
          if (frequency > 0x7FF) {
            frequency = 0x7FF;
            on = 0;
            stopped = true;
          }
          period = 2048 - frequency;
        }
      }
      duty = (duty + PhaseSteps(phase, period)) & 15;
      if (length == 0) {
        if (lengthEnabled) {
          on = 0;
          stopped = true;
        }
      } else if (length > 0) {
        --length;
      }
      const int32_t sample = duty >= threshold ? volume : -volume;
      out[i++] = static_cast<int8_t>(on ? sample : 0);
      continue;
    }

    if (envelopeOn) envelope -= run;
    if (sweepOn) sweep -= 2 * run;
    length = length > run ? length - run : 0;
    const int8_t high = static_cast<int8_t>(on ? volume : 0);
    const int8_t low = static_cast<int8_t>(-high);
    int8_t* o = out + i;
    if (high == 0) {  // silent: only the duty step moves
      Fill(o, 0, run);
      duty = (duty + PhaseStepsOver(phase, period, run)) & 15;
    } else if (period >= PHASE_STEP) {
      // The output changes where the duty step reaches the threshold and
      // where it wraps to 0: every 16 steps, twice.
      Stretches(
          o, run, phase, period, duty >= threshold ? high : low,
          [&] { return duty < threshold ? threshold - duty : 16 - duty; },
          [&](int32_t n) {
            duty = (duty + n) & 15;
            return duty >= threshold ? high : low;
          });
    } else {
      const ShortPeriod shortPeriod(period);
      for (int32_t k = 0; k < run; ++k) {
        duty = (duty + shortPeriod.Steps(phase)) & 15;
        o[k] = duty >= threshold ? high : low;
      }
    }
    i += run;
  }
  if (stopped) ClearStored(NR52, statusBit);

  ch.frequency = frequency;
  ch.length = length;
  ch.volume = volume;
  ch.phase = phase;
  ch.dutyStep = duty;
  ch.envelope = envelope;
  ch.sweep = sweep;
  ch.on = on;
}

void RenderWave(int8_t* out) {
  WaveChannel& ch = gSound.wave;
  const int32_t spf = gSound.samplesPerFrame;
  if (ch.trigger) {
    ch.on = 1;
    ch.trigger = 0;
    ch.position = 0;
    ch.phase = 0;
    ClearStored(0xFF1E, 0x80);
  }
  const int32_t level = (ch.nr2 >> 5) & 3;
  const bool lengthEnabled = ch.nr4 & 0x40;
  const bool dacOn = ch.nr0 & 0x80;
  const int32_t period = 2048 - ch.frequency;

  // What each position sounds like in this block; the low nibble of each
  // byte plays first. A cleared DAC bit mutes the channel and clears its
  // status bit but leaves it on, so setting the bit again brings it back
  // without a trigger.
  int8_t sound[32];
  int32_t heard = 0;
  for (int32_t p = 0; p < 32; ++p) {
    const uint8_t byte = ch.table[p >> 1];
    const int32_t nibble = (p & 1) ? byte >> 4 : byte & 15;
    sound[p] = static_cast<int8_t>(!dacOn || level == 0 ? 0 : nibble >> (level - 1));
    heard |= sound[p];
  }

  int32_t length = ch.length, phase = ch.phase, position = ch.position;
  uint32_t on = ch.on;
  bool stopped = !dacOn && spf > 0;

  int32_t i = 0;
  while (i < spf) {
    if (lengthEnabled && length == 0) {
      on = 0;
      stopped = true;
    }
    int32_t run = spf - i;
    if (lengthEnabled && length > 0) run = std::min(run, length);
    // Within the run the length ends nowhere: only the position moves.
    length = length > run ? length - run : 0;
    int8_t* o = out + i;
    i += run;
    if (!on || heard == 0) {  // silent: only the position moves
      Fill(o, 0, run);
      position = (position + PhaseStepsOver(phase, period, run)) & 31;
    } else if (period >= STRETCH_PERIOD) {
      Stretches(
          o, run, phase, period, sound[position],
          [&] {  // positions ahead that sound the same
            int32_t k = 1;
            while (k < 32 && sound[(position + k) & 31] == sound[position]) ++k;
            return k;
          },
          [&](int32_t n) {
            position = (position + n) & 31;
            return sound[position];
          });
    } else if (period >= PHASE_STEP) {
      for (int32_t k = 0; k < run; ++k) {
        phase -= PHASE_STEP;
        if (phase < 0) {
          phase += period;
          position = (position + 1) & 31;
        }
        o[k] = sound[position];
      }
    } else {
      const ShortPeriod shortPeriod(period);
      for (int32_t k = 0; k < run; ++k) {
        position = (position + shortPeriod.Steps(phase)) & 31;
        o[k] = sound[position];
      }
    }
  }
  if (stopped) ClearStored(NR52, 0x04);

  ch.on = on;
  ch.length = length;
  ch.phase = phase;
  ch.position = position;
}

// Bit 0 of the 15-bit noise register now and after each of the next 63
// shifts: its own bits come down first, then the feedback they make,
// b[k + 15] = b[k] xor b[k + 1], 14 at a time.
inline uint64_t NoiseAhead(uint32_t shift) {
  uint64_t bits = shift & 0x7FFF;
  for (int32_t at = 15; at < 64; at += 14) {
    bits |= (((bits >> (at - 15)) ^ (bits >> (at - 14))) & 0x3FFF) << at;
  }
  return bits;
}

// +level while bit 0 of the register is 0, -level while it is 1. Without a
// branch: the bit is as good as random, so a branch on it would miss every
// other time.
inline int8_t NoiseSample(uint32_t shift, int32_t level) {
  const int32_t negate = -static_cast<int32_t>(shift & 1);
  return static_cast<int8_t>((level ^ negate) - negate);
}

void RenderNoise(int8_t* out) {
  NoiseChannel& ch = gSound.noise;
  const int32_t spf = gSound.samplesPerFrame;
  if (ch.trigger) {
    ch.on = 1;
    ch.trigger = 0;
    ch.envelope = 0;
    ch.phase = 0;
    ClearStored(0xFF23, 0x80);
  }
  const uint8_t nr2 = ch.nr2;
  const bool envelopeOn = (nr2 & 7) != 0;
  const int32_t envelopePeriod = (nr2 & 7) * spf;
  const bool lengthEnabled = ch.nr4 & 0x40;
  const bool sevenBit = ch.nr3 & 8;
  const int32_t period = static_cast<int32_t>(ch.period);

  int32_t length = ch.length, volume = ch.volume, envelope = ch.envelope, phase = ch.phase;
  uint32_t shift = ch.shift, on = ch.on;
  bool stopped = false;

  // n shifts of the register: x = bit 0 xor bit 1 enters at bit 14, or in the
  // 7-bit mode at bit 6 (combined with the bit that moves down there).
  auto advance = [&](int32_t n) {
    if (!sevenBit) {
      // The first 14 feedback bits come from the register as it stands.
      for (;; n -= 14) {
        const int32_t m = std::min(n, 14);
        const uint32_t x = (shift ^ (shift >> 1)) & ((1u << m) - 1);
        shift = ((shift >> m) | (x << (15 - m))) & 0x7FFF;
        if (n <= 14) return;
      }
    }
    // After 8 shifts the bits above bit 6 are clear and the low seven repeat
    // every 127 shifts.
    if (n > 8 + 127) n = 8 + (n - 8) % 127;
    for (int32_t s = 0; s < n; ++s) {
      const uint32_t x = (shift ^ (shift >> 1)) & 1;
      shift = ((shift >> 1) | (x << (sevenBit ? 6 : 14))) & 0x7FFF;
    }
  };
  auto steps = [&]() -> int32_t { return period == 0 ? 0 : PhaseSteps(phase, period); };

  int32_t i = 0;
  while (i < spf) {
    if (lengthEnabled && length == 0) {
      on = 0;
      stopped = true;
    }
    int32_t run = spf - i;
    if (envelopeOn) run = std::min(run, envelope);
    // The counter is decremented before its check: the channel stops on the
    // sample that takes it from 1 to 0.
    if (lengthEnabled && length > 0) run = std::min(run, length - 1);

    if (run == 0) {
      EnvelopeStep(envelope, volume, nr2, envelopePeriod);
      if (length > 0) --length;
      advance(steps());
      if (length == 0 && lengthEnabled) {
        on = 0;
        stopped = true;
      }
      out[i++] = NoiseSample(shift, on ? volume : 0);
      continue;
    }

    if (envelopeOn) envelope -= run;
    length = length > run ? length - run : 0;
    const int32_t level = on ? volume : 0;
    int8_t* o = out + i;
    if (period == 0) {
      Fill(o, NoiseSample(shift, level), run);
    } else if (level == 0) {  // silent: only the register moves
      Fill(o, 0, run);
      advance(PhaseStepsOver(phase, period, run));
    } else if (period >= STRETCH_PERIOD) {
      Stretches(
          o, run, phase, period, NoiseSample(shift, level),
          [&] {
            // The next shifts bring bits 1, 2, ... down to bit 0 unchanged:
            // 14 of them in the 15-bit mode, 6 in the 7-bit one, where bit 6
            // takes the feedback. The output holds while they equal bit 0.
            const uint32_t ahead = ((shift & 1) ? ~shift : shift) >> 1;
            return std::countr_zero(ahead | (1u << (sevenBit ? 6 : 14))) + 1;
          },
          [&](int32_t n) {
            advance(n);
            return NoiseSample(shift, level);
          });
    } else if (period >= PHASE_STEP) {
      for (int32_t k = 0; k < run; ++k) {
        phase -= PHASE_STEP;
        if (phase < 0) {
          phase += period;
          advance(1);
        }
        o[k] = NoiseSample(shift, level);
      }
    } else {
      // Short periods are the usual case for noise. In the 15-bit mode the
      // samples are read from the register's bits to come: bit j of `ahead`
      // is bit 0 after j more shifts. A period of at least 8 makes at most 6
      // shifts a sample, so after 40 the register is taken from the bits and
      // their next 64 are made.
      const ShortPeriod shortPeriod(period);
      if (!sevenBit && period >= 8) {
        const int8_t sounds[2] = {static_cast<int8_t>(level), static_cast<int8_t>(-level)};
        uint64_t ahead = NoiseAhead(shift);
        int32_t pos = 0;
        for (int32_t k = 0; k < run; ++k) {
          pos += shortPeriod.Steps(phase);
          o[k] = sounds[(ahead >> pos) & 1];
          if (pos > 40) {
            ahead = NoiseAhead(static_cast<uint32_t>(ahead >> pos) & 0x7FFF);
            pos = 0;
          }
        }
        shift = static_cast<uint32_t>(ahead >> pos) & 0x7FFF;
      } else {
        for (int32_t k = 0; k < run; ++k) {
          advance(shortPeriod.Steps(phase));
          o[k] = NoiseSample(shift, level);
        }
      }
    }
    i += run;
  }
  if (stopped) ClearStored(NR52, 0x08);

  ch.length = length;
  ch.volume = volume;
  ch.envelope = envelope;
  ch.phase = phase;
  ch.shift = shift;
  ch.on = on;
}

// Per channel, all bits set when it reaches that side of the mix.
struct MixMasks {
  int8_t left[4];
  int8_t right[4];
};

MixMasks MasksFor(uint32_t nr51, uint32_t toggles) {
  MixMasks m{};
  for (uint32_t ch = 0; ch < 4; ++ch) {
    const bool enabled = toggles & (1u << ch);
    m.left[ch] = enabled && (nr51 & (1u << ch)) ? -1 : 0;
    m.right[ch] = enabled && (nr51 & (0x10u << ch)) ? -1 : 0;
  }
  return m;
}

// Four channels of at most 15 each (the wave 0 to 15): a sum stays within
// -60..60, so byte arithmetic is exact and the clamp to -128..127 never acts.
// Each sample goes out as 0, left, 0, right.
inline void MixRange(const MixMasks& m, int32_t from, int32_t to, uint8_t* block) {
  for (int32_t i = from; i < to; ++i) {
    const int left = (gSquareA[i] & m.left[0]) + (gSquareB[i] & m.left[1]) +
                     (gWave[i] & m.left[2]) + (gNoise[i] & m.left[3]);
    const int right = (gSquareA[i] & m.right[0]) + (gSquareB[i] & m.right[1]) +
                      (gWave[i] & m.right[2]) + (gNoise[i] & m.right[3]);
    block[4 * i] = 0;
    block[4 * i + 1] = static_cast<uint8_t>(left);
    block[4 * i + 2] = 0;
    block[4 * i + 3] = static_cast<uint8_t>(right);
  }
}

inline Bytes16 Load16(const int8_t* p) {
  Bytes16 v;
  std::memcpy(&v, p, 16);
  return v;
}

// Mixes with the masks of `first` while every read of the toggles word, one
// per sample, still gives `first`, sixteen samples at a time: the left and
// right sums are interleaved, then each byte pair gets its zero low byte.
// Returns where that stopped: `count`, or the start of the sixteen samples in
// which a read gave another value, which are left for the caller to mix
// sample by sample.
int32_t MixWhileSame(const std::atomic<uint32_t>* toggles, uint32_t first, const MixMasks& m,
                     int32_t count, uint8_t* block) {
  const Bytes16 l0 = Bytes16{} + m.left[0], l1 = Bytes16{} + m.left[1];
  const Bytes16 l2 = Bytes16{} + m.left[2], l3 = Bytes16{} + m.left[3];
  const Bytes16 r0 = Bytes16{} + m.right[0], r1 = Bytes16{} + m.right[1];
  const Bytes16 r2 = Bytes16{} + m.right[2], r3 = Bytes16{} + m.right[3];
  const Bytes16 zero{};
  int32_t i = 0;
  for (; i + 16 <= count; i += 16) {
    uint32_t differ = 0;
#pragma GCC unroll 16
    for (int32_t k = 0; k < 16; ++k) differ |= toggles->load(std::memory_order_relaxed) ^ first;
    if (differ != 0) return i;
    const Bytes16 a = Load16(gSquareA + i), b = Load16(gSquareB + i);
    const Bytes16 w = Load16(gWave + i), n = Load16(gNoise + i);
    const Bytes16 left = (a & l0) + (b & l1) + (w & l2) + (n & l3);
    const Bytes16 right = (a & r0) + (b & r1) + (w & r2) + (n & r3);
    const Bytes16 lo = __builtin_shufflevector(left, right, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5,
                                               21, 6, 22, 7, 23);
    const Bytes16 hi = __builtin_shufflevector(left, right, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28,
                                               13, 29, 14, 30, 15, 31);
    const Bytes16 out[4] = {
        __builtin_shufflevector(zero, lo, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23),
        __builtin_shufflevector(zero, lo, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15,
                                31),
        __builtin_shufflevector(zero, hi, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23),
        __builtin_shufflevector(zero, hi, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15,
                                31)};
    std::memcpy(block + 4 * i, out, sizeof out);
  }
  for (; i < count; ++i) {
    if (toggles->load(std::memory_order_relaxed) != first) return i;
    MixRange(m, i, i + 1, block);
  }
  return count;
}

}  // namespace

void SoundReset() {
  uint8_t* memory = gSound.memory;
  const std::atomic<uint32_t>* toggles = gSound.toggles;
  int32_t spf = gSound.samplesPerFrame;
  gSound = SoundState{};
  gSound.memory = memory;
  gSound.toggles = toggles;
  gSound.samplesPerFrame = spf;

  // A fixed seed: the same song starts the same way every time, so an export
  // and a playback of it give the same PCM.
  uint32_t seed = 0x2F6E2B1u;
  for (uint8_t& b : gSound.wave.table) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    b = static_cast<uint8_t>(seed >> 24);
  }
  gSound.nr50 = 0xFF;
  gSound.nr51 = 0xFF;
  gSound.nr52 = 0xF1;
  gSound.squareA.on = gSound.squareB.on = gSound.wave.on = gSound.noise.on = 1;
  gSound.noise.shift = 0x4000;
}

void SoundWrite(uint32_t address, uint8_t value) {
  if (address >= 0xFF30 && address <= 0xFF3F) {
    gSound.wave.table[address & 0xF] = value;
    return;
  }
  switch (address) {
    case 0xFF10: case 0xFF11: case 0xFF12: case 0xFF13: case 0xFF14:
      WriteSquare(gSound.squareA, address - 0xFF10, value);
      break;
    case 0xFF16: case 0xFF17: case 0xFF18: case 0xFF19:
      WriteSquare(gSound.squareB, address - 0xFF15, value);
      break;
    case 0xFF1A:
      gSound.wave.nr0 = value;
      break;
    case 0xFF1B:
      gSound.wave.nr1 = value;
      gSound.wave.length = (256 - value) * 60 / 2 * gSound.samplesPerFrame;
      break;
    case 0xFF1C:
      gSound.wave.nr2 = value;
      break;
    case 0xFF1D:
      gSound.wave.nr3 = value;
      gSound.wave.frequency = (gSound.wave.nr4 & 7) << 8 | value;
      break;
    case 0xFF1E:
      gSound.wave.nr4 = value;
      gSound.wave.frequency = (value & 7) << 8 | gSound.wave.nr3;
      if (value & 0x80) gSound.wave.trigger = 1;
      break;
    case 0xFF20:
      gSound.noise.nr1 = value;
      gSound.noise.length = ShortLength(value);
      break;
    case 0xFF21:
      gSound.noise.nr2 = value;
      gSound.noise.volume = value >> 4;
      break;
    case 0xFF22: {
      gSound.noise.nr3 = value;
      uint32_t f = NOISE_BASE[value & 7] >> ((value >> 4) + 1);
      gSound.noise.period = 4194304u / f;  // f is at least 1
      break;
    }
    case 0xFF23:
      gSound.noise.nr4 = value;
      if (value & 0x80) gSound.noise.trigger = 1;
      break;
    case 0xFF24:
      gSound.nr50 = value;
      break;
    case 0xFF25:
      gSound.nr51 = value;
      break;
    case 0xFF26:
      gSound.nr52 = value;
      break;
    default:
      break;
  }
}

void RenderFrame(uint8_t* block) {
  RenderSquare<true>(gSound.squareA, gSquareA, 0xFF14, 0x01);
  RenderSquare<false>(gSound.squareB, gSquareB, 0xFF19, 0x02);
  RenderWave(gWave);
  RenderNoise(gNoise);

  // `Toggles` is read for every sample, since the dialog may change it while
  // we mix. Up to the first read that differs the block is mixed in sweeps;
  // from there each sample is mixed with the value read for it.
  const std::atomic<uint32_t>* const toggles = gSound.toggles;
  const uint32_t nr51 = gSound.nr51;
  const int32_t spf = gSound.samplesPerFrame;
  const uint32_t first = toggles->load(std::memory_order_relaxed);
  for (int32_t i = MixWhileSame(toggles, first, MasksFor(nr51, first), spf, block); i < spf; ++i) {
    MixRange(MasksFor(nr51, toggles->load(std::memory_order_relaxed)), i, i + 1, block);
  }
}

void SoundSetMemory(uint8_t* memory) { gSound.memory = memory; }

void SoundSetToggles(const std::atomic<uint32_t>* toggles) {
  gSound.toggles = toggles ? toggles : &gAllChannels;
}

void SoundSetSamplesPerFrame(int32_t samples) {
  if (samples < 1) samples = 1;
  if (samples > SAMPLES_PER_FRAME) samples = SAMPLES_PER_FRAME;
  gSound.samplesPerFrame = samples;
}

const SoundState& SoundGetState() { return gSound; }
