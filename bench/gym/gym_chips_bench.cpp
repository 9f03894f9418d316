// The Genesis chips at the GYM driver's block size, in x real time.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/loud_share.h"
#include "drivers/gym/psg_chip.h"
#include "drivers/gym/ym_chip.h"

namespace {

constexpr int BLOCK = 1470;  // two 1/60-second frames at 44100 Hz

void YmReg(int reg, int value) {
  int port = reg >= 0x100 ? 2 : 0;
  YmWrite(port, uint8_t(reg));
  YmWrite(port + 1, uint8_t(value));
}

// Six channels sounding, one of each kind of algorithm and a few feedbacks,
// envelopes moving slowly; with lfo, every channel is sensitive to the LFO.
void SetUpSixChannels(bool lfo) {
  YmInit(7670442, 44100);
  const int algorithms[6] = {0, 2, 4, 5, 6, 7};
  const int slots[4] = {0x0, 0x8, 0x4, 0xC};
  for (int c = 0; c < 6; ++c) {
    const int base = (c >= 3 ? 0x100 : 0) + c % 3;
    YmReg(base + 0xB0, algorithms[c] | ((c + 2) % 8) << 3);
    YmReg(base + 0xB4, lfo ? 0xC0 | 0x30 | 0x03 : 0xC0);
    for (int op = 0; op < 4; ++op) {
      const int r = base + slots[op];
      YmReg(r + 0x30, 0x01 + op + (op << 4));
      YmReg(r + 0x40, 0x08 + 4 * op);
      YmReg(r + 0x50, 0x1F);
      YmReg(r + 0x60, (lfo ? 0x80 : 0) | 0x02);
      YmReg(r + 0x70, 0x01);
      YmReg(r + 0x80, 0x4F);
    }
    YmReg(base + 0xA4, (4 << 3) | 0x02);
    YmReg(base + 0xA0, 0x84 + 0x11 * c);
    YmReg(0x28, 0xF0 | (c % 3) | (c >= 3 ? 4 : 0));
  }
  YmReg(0x22, lfo ? 0x0B : 0x00);
}

void SetRealTimeCounter(benchmark::State& state) {
  state.counters["x_realtime"] =
      benchmark::Counter(double(BLOCK) / 44100.0, benchmark::Counter::kIsIterationInvariantRate);
}

// Looks at every 32nd sample of each timed block, which costs the loop next
// to nothing.
struct LoudProbe {
  uint64_t probes = 0, loud = 0;
  void Take(const int16_t* s, int n) {
    loud += CountLoud(s, size_t(n), 32);
    probes += (size_t(n) + 31) / 32;
  }
  void Check(benchmark::State& state) const { CheckLoudShare(state, probes ? double(loud) / double(probes) : 0); }
};

// Keys all six channels off and on again, as new notes do: left alone they
// decay to silence within a minute and a half of sound.
void Rekey(int block) {
  if (block % 150 != 0) return;
  for (int c = 0; c < 6; ++c) {
    const int ch = (c % 3) | (c >= 3 ? 4 : 0);
    YmReg(0x28, ch);
    YmReg(0x28, 0xF0 | ch);
  }
}

void BM_YmRender(benchmark::State& state) {
  SetUpSixChannels(state.range(0) != 0);
  int16_t left[BLOCK], right[BLOCK];
  int block = 0;
  LoudProbe probe;
  for (auto _ : state) {
    Rekey(++block);
    YmRender(left, right, BLOCK);
    benchmark::DoNotOptimize(left);
    benchmark::DoNotOptimize(right);
    probe.Take(left, BLOCK);
  }
  probe.Check(state);
  SetRealTimeCounter(state);
}
BENCHMARK(BM_YmRender)->ArgName("lfo")->Arg(0)->Arg(1);

// A block with a DAC byte before every sample, channel 6 playing the DAC:
// one YmRender call per sample (the fixed cost of a call), or all of them
// in one YmRenderDacRuns call.
void BM_YmRenderDacEverySample(benchmark::State& state) {
  SetUpSixChannels(false);
  YmReg(0x2B, 0x80);
  int16_t left[BLOCK], right[BLOCK];
  uint8_t bytes[BLOCK];
  int lengths[BLOCK];
  for (int i = 0; i < BLOCK; ++i) {
    bytes[i] = uint8_t(i * 7);
    lengths[i] = 1;
  }
  const bool runs = state.range(0) != 0;
  int block = 0;
  LoudProbe probe;
  for (auto _ : state) {
    Rekey(++block);
    if (runs) {
      YmRenderDacRuns(left, right, bytes, lengths, BLOCK);
    } else {
      for (int i = 0; i < BLOCK; ++i) {
        YmReg(0x2A, bytes[i]);
        YmRender(left + i, right + i, 1);
      }
    }
    benchmark::DoNotOptimize(left);
    benchmark::DoNotOptimize(right);
    probe.Take(left, BLOCK);
  }
  probe.Check(state);
  SetRealTimeCounter(state);
}
BENCHMARK(BM_YmRenderDacEverySample)->ArgName("runs")->Arg(0)->Arg(1);

void BM_PsgRender(benchmark::State& state) {
  PsgInit(3579580, 44100);
  const uint8_t writes[] = {0x8E, 0x0F, 0x90, 0xA4, 0x03, 0xB2, 0xC1, 0x01, 0xD4, 0xE4, 0xF3};
  for (uint8_t w : writes) PsgWrite(w);
  int16_t out[BLOCK];
  LoudProbe probe;
  for (auto _ : state) {
    PsgRender(out, BLOCK);
    benchmark::DoNotOptimize(out);
    probe.Take(out, BLOCK);
  }
  probe.Check(state);
  SetRealTimeCounter(state);
}
BENCHMARK(BM_PsgRender);

}  // namespace
