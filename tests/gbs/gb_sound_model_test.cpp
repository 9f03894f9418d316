// The block renderer skips per-sample checks between envelope, sweep and
// length steps. Here it is held against a plain sample-by-sample model of the
// channel rules, from the same state, over random register writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "drivers/gbs/gb_sound.h"

namespace {

// Checks RenderFrame() against a reference that advances every channel one sample at a time.
// Before each block the test makes random register writes to the real core, then copies its state
// and register bytes into a Model. Both render that block, and the samples, channel state and
// stored registers must agree. As the model starts afresh from the core's state every frame, a
// mismatch belongs to that block and not to earlier drift.
constexpr int32_t DUTY[4] = {2, 4, 8, 12};

// Holds its own copy of the state, so rendering leaves the core untouched. Clear() indexes mem by
// full address, so it must span the whole 64 KiB.
struct Model {
  SoundState s;
  uint8_t* mem;
  uint32_t toggles;

  void Clear(uint32_t address, uint8_t bits) { mem[address] &= uint8_t(~bits); }

  // Counts down one per sample and steps the volume when it passes zero. After a trigger the
  // counter is 0, so the first sample steps at once; with a period of 1470 the next step comes
  // 1470 samples later. The early return also keeps a zero period out of the loop, which would
  // never end.
  void Envelope(int32_t& counter, int32_t& volume, uint8_t nrx2, int32_t period) {
    if ((nrx2 & 7) == 0) return;
    counter -= 1;
    while (counter < 0) {
      counter += period;
      if ((nrx2 & 8) && volume < 15) ++volume;
      if (!(nrx2 & 8) && volume > 0) --volume;
    }
  }

  void Square(SquareChannel& ch, bool sweep, int8_t* out, uint32_t nr4, uint8_t bit) {
    const int32_t spf = s.samplesPerFrame;
    // A trigger is used up at the start of the block. It restarts the phase and the counters but
    // leaves dutyStep, length and volume as they are.
    if (ch.trigger) {
      ch.on = 1;
      ch.trigger = 0;
      ch.phase = 0;
      ch.envelope = 0;
      if (sweep) ch.sweep = 0;
      Clear(nr4, 0x80);
    }
    const int32_t envelopePeriod = (ch.nr2 & 7) * spf;
    const int32_t sweepPeriod = ((ch.nr0 >> 4) & 7) * spf;
    for (int32_t i = 0; i < spf; ++i) {
      Envelope(ch.envelope, ch.volume, ch.nr2, envelopePeriod);
      if (sweep && ((ch.nr0 >> 4) & 7) != 0) {
        // Taking 2 per sample gives two steps per period: at 735 samples and pace 1, one about
        // every 367.5 samples. With one-sample blocks a single pass can take two steps.
        ch.sweep -= 2;
        while (ch.sweep < 0) {
          ch.sweep += sweepPeriod;
          int32_t d = ch.frequency >> (ch.nr0 & 7);
          ch.frequency = (ch.nr0 & 8) ? ch.frequency - d : ch.frequency + d;
          // With shift 1 upwards, 0x400 goes to 0x600 and then to 0x900, which is over the limit
          // and stops the channel. The clamp also keeps 2048 - frequency at 1 or more, so the
          // phase loop below can end.
          if (ch.frequency > 0x7FF) {
            ch.frequency = 0x7FF;
            ch.on = 0;
            Clear(0xFF26, 0x01);
          }
        }
      }
      // Each duty step costs 2048 - frequency units and each sample pays 47. Frequency 0x700 costs
      // 256, about 5.4 samples a step; 0x7FF costs 1, so 47 steps fall in one sample.
      ch.phase -= 47;
      while (ch.phase < 0) {
        ch.phase += 2048 - ch.frequency;
        ch.dutyStep = (ch.dutyStep + 1) % 16;
      }
      // Tested before the decrement, so a length of n still sounds for n samples. Without bit 0x40
      // the count runs down but the channel stays on.
      if (ch.length == 0 && (ch.nr4 & 0x40)) {
        ch.on = 0;
        Clear(0xFF26, bit);
      }
      if (ch.length > 0) ch.length -= 1;
      // The steps below the threshold are negative: duty 0 is high for 14 of 16 steps, duty 3 for
      // 4.
      int32_t v = ch.dutyStep >= DUTY[ch.nr1 >> 6] ? ch.volume : -ch.volume;
      out[i] = int8_t(ch.on ? v : 0);
    }
  }

  void Wave(int8_t* out) {
    WaveChannel& ch = s.wave;
    if (ch.trigger) {
      ch.on = 1;
      ch.trigger = 0;
      ch.position = 0;
      ch.phase = 0;
      Clear(0xFF1E, 0x80);
    }
    for (int32_t i = 0; i < s.samplesPerFrame; ++i) {
      ch.phase -= 47;
      while (ch.phase < 0) {
        ch.phase += 2048 - ch.frequency;
        ch.position = ch.position == 31 ? 0 : ch.position + 1;
      }
      uint8_t byte = ch.table[ch.position / 2];
      // Byte 0xA5 gives 5 at an even position and 0xA at an odd one.
      int32_t nibble = ch.position % 2 ? byte >> 4 : byte & 0xF;
      int32_t level = (ch.nr2 >> 5) & 3;
      // Levels 1, 2 and 3 turn a nibble of 12 into 12, 6 and 3. Level 0 is handled apart because
      // its shift would be negative.
      int32_t v = level == 0 ? 0 : nibble >> (level - 1);
      if (ch.length == 0 && (ch.nr4 & 0x40)) {
        ch.on = 0;
        Clear(0xFF26, 0x04);
      }
      if (ch.length > 0) ch.length -= 1;
      // This mutes the output but leaves ch.on set and the position moving, so sound can resume
      // once the bit returns.
      if (!(ch.nr0 & 0x80)) {
        v = 0;
        Clear(0xFF26, 0x04);
      }
      out[i] = int8_t(ch.on ? v : 0);
    }
  }

  void Noise(int8_t* out) {
    NoiseChannel& ch = s.noise;
    if (ch.trigger) {
      ch.on = 1;
      ch.trigger = 0;
      ch.envelope = 0;
      ch.phase = 0;
      Clear(0xFF23, 0x80);
    }
    const int32_t envelopePeriod = (ch.nr2 & 7) * s.samplesPerFrame;
    for (int32_t i = 0; i < s.samplesPerFrame; ++i) {
      Envelope(ch.envelope, ch.volume, ch.nr2, envelopePeriod);
      // Unlike in the other channels, the decrement comes before the test, so an enabled length of
      // n sounds for n - 1 samples.
      if (ch.length > 0) ch.length -= 1;
      if (ch.period != 0) {
        ch.phase -= 47;
        while (ch.phase < 0) {
          ch.phase += int32_t(ch.period);
          uint32_t x = (ch.shift & 1) ^ ((ch.shift >> 1) & 1);
          // The XOR of the two low bits enters at bit 14, or at bit 6 in short mode: 0x0001
          // becomes 0x4000 or 0x0040.
          ch.shift = (ch.shift >> 1) | (x << ((ch.nr3 & 8) ? 6 : 14));
          ch.shift &= 0x7FFF;
        }
      }
      if (ch.length == 0 && (ch.nr4 & 0x40)) {
        ch.on = 0;
        Clear(0xFF26, 0x08);
      }
      int32_t v = (ch.shift & 1) ? -ch.volume : ch.volume;
      out[i] = int8_t(ch.on ? v : 0);
    }
  }

  void Render(uint8_t* block) {
    // The buffers are fixed at SAMPLES_PER_FRAME, so s.samplesPerFrame must not be larger.
    int8_t ch[4][SAMPLES_PER_FRAME];
    Square(s.squareA, true, ch[0], 0xFF14, 0x01);
    Square(s.squareB, false, ch[1], 0xFF19, 0x02);
    Wave(ch[2]);
    Noise(ch[3]);
    for (int32_t i = 0; i < s.samplesPerFrame; ++i) {
      int32_t l = 0, r = 0;
      for (int c = 0; c < 4; ++c) {
        // Toggles act only in the mix, so a muted channel still advances. In nr51 the low four
        // bits feed the left side and the high four the right: 0x21 puts channel 0 left and
        // channel 1 right.
        if (!(toggles & (1u << c))) continue;
        if (s.nr51 & (1u << c)) l += ch[c][i];
        if (s.nr51 & (0x10u << c)) r += ch[c][i];
      }
      block[4 * i] = 0;
      // The mix is the high byte of a 16-bit sample whose low byte is 0, so -3 is stored as 00 FD,
      // or -768.
      block[4 * i + 1] = uint8_t(std::clamp(l, -128, 127));
      block[4 * i + 2] = 0;
      block[4 * i + 3] = uint8_t(std::clamp(r, -128, 127));
    }
  }
};

void ExpectSquare(const SquareChannel& want, const SquareChannel& got, const char* name) {
  EXPECT_EQ(got.frequency, want.frequency) << name;
  EXPECT_EQ(got.length, want.length) << name;
  EXPECT_EQ(got.volume, want.volume) << name;
  EXPECT_EQ(got.phase, want.phase) << name;
  EXPECT_EQ(got.dutyStep, want.dutyStep) << name;
  EXPECT_EQ(got.envelope, want.envelope) << name;
  EXPECT_EQ(got.sweep, want.sweep) << name;
  EXPECT_EQ(got.on, want.on) << name;
}

// Register values that lead to the interesting cases more often than chance.
uint8_t Pick(std::mt19937& rng, uint16_t address) {
  static const uint8_t control[] = {0x80, 0xC0, 0x87, 0xC7, 0x47, 0x07, 0xC3, 0x84};
  static const uint8_t high[] = {0xFF, 0xF0, 0xE8, 0xD1, 0xC0, 0x00};
  switch (rng() % 3) {
    case 0:
      if (address == 0xFF14 || address == 0xFF19 || address == 0xFF1E || address == 0xFF23) {
        return control[rng() % std::size(control)];
      }
      if (address == 0xFF13 || address == 0xFF18 || address == 0xFF1D) return high[rng() % std::size(high)];
      // A length field of 0x3C to 0x3F is near its top, so the length runs out soon; the top two
      // bits pick a random duty.
      if (address == 0xFF11 || address == 0xFF16 || address == 0xFF20) return uint8_t(0x3C | rng() % 4 | (rng() % 4) << 6);
      return uint8_t(rng());
    default:
      return uint8_t(rng());
  }
}

struct Scenario {
  uint32_t seed;
  int32_t samplesPerFrame;
};

TEST(GbSoundModelTest, BlockRendererMatchesSampleBySampleModel) {
  const uint16_t registers[] = {0xFF10, 0xFF11, 0xFF12, 0xFF13, 0xFF14, 0xFF16, 0xFF17, 0xFF18,
                                0xFF19, 0xFF1A, 0xFF1B, 0xFF1C, 0xFF1D, 0xFF1E, 0xFF20, 0xFF21,
                                0xFF22, 0xFF23, 0xFF25, 0xFF30, 0xFF35, 0xFF3A, 0xFF3F};
  // Blocks of 7 samples and 1 sample shrink the envelope and sweep periods, so that steps crowd
  // together or fall on block edges.
  const Scenario scenarios[] = {{1, 735}, {2, 735}, {3, 735}, {4, 735}, {5, 7}, {6, 1}};
  std::vector<uint8_t> mem(0x10000), modelMem(0x10000);
  std::atomic<uint32_t> toggles{0xFFFFFFFF};
  std::vector<uint8_t> block(SAMPLES_PER_FRAME * 4), modelBlock(SAMPLES_PER_FRAME * 4);
  for (const Scenario& sc : scenarios) {
    SCOPED_TRACE("seed " + std::to_string(sc.seed));
    std::mt19937 rng(sc.seed);
    std::fill(mem.begin(), mem.end(), 0);
    SoundSetMemory(mem.data());
    SoundSetToggles(&toggles);
    SoundSetSamplesPerFrame(sc.samplesPerFrame);
    SoundReset();
    mem[0xFF26] = 0xF1;
    for (int frame = 0; frame < 400; ++frame) {
      int writes = rng() % 5;
      for (int w = 0; w < writes; ++w) {
        uint16_t a = registers[rng() % std::size(registers)];
        uint8_t v = Pick(rng, a);
        SoundWrite(a, v);
        // SoundWrite() is called directly here, without the bus, so the test stores the byte
        // itself for both sides to clear bits in.
        mem[a] = v;
      }
      // Sets the status bits again, so that later clears show up in the comparison.
      if (rng() % 8 == 0) mem[0xFF26] = 0xFF;
      toggles = rng() % 6 == 0 ? uint32_t(rng()) : 0xFFFFFFFF;

      // Must be taken before RenderFrame(), which advances the core's state.
      Model model{SoundGetState(), modelMem.data(), toggles.load()};
      std::copy(mem.begin() + 0xFF10, mem.begin() + 0xFF40, modelMem.begin() + 0xFF10);
      model.Render(modelBlock.data());
      RenderFrame(block.data());

      // Short scenarios fill only the front of the buffers, so only that part is compared.
      const size_t bytes = size_t(sc.samplesPerFrame) * 4;
      ASSERT_TRUE(std::equal(block.begin(), block.begin() + bytes, modelBlock.begin()))
          << "frame " << frame;
      const SoundState& got = SoundGetState();
      ExpectSquare(model.s.squareA, got.squareA, "A");
      ExpectSquare(model.s.squareB, got.squareB, "B");
      EXPECT_EQ(got.wave.length, model.s.wave.length);
      EXPECT_EQ(got.wave.phase, model.s.wave.phase);
      EXPECT_EQ(got.wave.position, model.s.wave.position);
      EXPECT_EQ(got.wave.on, model.s.wave.on);
      EXPECT_EQ(got.noise.length, model.s.noise.length);
      EXPECT_EQ(got.noise.volume, model.s.noise.volume);
      EXPECT_EQ(got.noise.envelope, model.s.noise.envelope);
      EXPECT_EQ(got.noise.phase, model.s.noise.phase);
      EXPECT_EQ(got.noise.shift, model.s.noise.shift);
      EXPECT_EQ(got.noise.on, model.s.noise.on);
      // Shows that both sides cleared the same trigger and status bits.
      ASSERT_TRUE(std::equal(mem.begin() + 0xFF10, mem.begin() + 0xFF40, modelMem.begin() + 0xFF10))
          << "stored registers, frame " << frame;
    }
  }
  // mem and toggles are locals, so the core must let go of them; the block size goes back to the
  // default for later tests.
  SoundSetMemory(nullptr);
  SoundSetToggles(nullptr);
  SoundSetSamplesPerFrame(SAMPLES_PER_FRAME);
}

}  // namespace
