// Speed of the APU library as "x real time": seconds of 44.1 kHz audio made
// per second of CPU, on a real snapshot and on a worst case of our own.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "bench/loud_share.h"
#include "standins/snesapu/apu.h"
#include "standins/snesapu/snesapu.h"
#include "tests/spc/spc_snapshot.h"

namespace {

std::vector<uint8_t> ReadAll(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}


// Times calls of 735 frames, as the driver makes them. A case whose sound
// has died away would time the cheap path, so every call's samples are
// counted and a run that is mostly quiet fails.
void Play(benchmark::State& state) {
  static int16_t buffer[735 * 2];
  uint64_t loud = 0, calls = 0;
  for (auto _ : state) {
    EmuAPU(buffer, 735, 1);
    benchmark::DoNotOptimize(buffer);
    loud += CountLoud(buffer, 735 * 2);
    ++calls;
  }
  CheckLoudShare(state, calls ? double(loud) / double(calls * 735 * 2) : 0);
  state.counters["x_realtime"] =
      benchmark::Counter(double(state.iterations()) * 735 / 44100, benchmark::Counter::kIsRate);
}

void BM_GtmeSnapshot(benchmark::State& state) {
  std::vector<uint8_t> spc = ReadAll(TUNELARK_FIXTURES_DIR "/spc/gtme.spc");
  if (spc.size() < 0x10200) {
    state.SkipWithError("fixture missing: spc/gtme.spc");
    return;
  }
  LoadSpcSnapshot(spc);
  for (int i = 0; i < 120; ++i) EmuAPU(nullptr, 735, 1);  // past the song's start-up
  Play(state);
}
BENCHMARK(BM_GtmeSnapshot)->Unit(benchmark::kMicrosecond);

// Every voice sounding, pitch-modulated, with echo over 240 ms and a busy
// CPU loop: the most the DSP ever has to do.
void BM_AllVoicesWithEcho(benchmark::State& state) {
  std::vector<uint8_t> spc(0x10200, 0);
  uint8_t* ram = &spc[0x100];
  uint8_t* dsp = &spc[0x10100];
  const uint8_t program[] = {
      0x8F, 0x4C, 0xF2,  // mov $F2,#KON
      0x8F, 0xFF, 0xF3,  // mov $F3,#$FF
      0xE8, 0x00,        // loop: mov a,#0
      0xBC,              // inc a
      0x3F, 0x10, 0x04,  // call $0410
      0x2F, 0xF9,        // bra loop
  };
  std::memcpy(ram + 0x0400, program, sizeof program);
  ram[0x0410] = 0x6F;  // ret
  for (int s = 0; s < 8; ++s) {
    ram[0x0200 + s * 4 + 0] = 0x00;
    ram[0x0200 + s * 4 + 1] = uint8_t(0x10 + s);
    ram[0x0200 + s * 4 + 2] = 0x00;
    ram[0x0200 + s * 4 + 3] = uint8_t(0x10 + s);
    uint8_t* block = ram + 0x1000 + s * 0x100;
    for (int b = 0; b < 8; ++b) {  // eight looping blocks of filtered noise
      block[b * 9] = uint8_t(0x94 + (b % 3) * 4 + (b == 7 ? 3 : 0));
      for (int k = 1; k < 9; ++k) block[b * 9 + k] = uint8_t(s * 37 + b * 11 + k * 73);
    }
  }
  for (int v = 0; v < 8; ++v) {
    uint8_t* r = dsp + v * 16;
    r[apu::V_VOLL] = 0x30;
    r[apu::V_VOLR] = 0x28;
    r[apu::V_PITCHL] = uint8_t(v * 0x35);
    r[apu::V_PITCHH] = uint8_t(0x08 + v);
    r[apu::V_SRCN] = uint8_t(v);
    r[apu::V_ADSR1] = 0x8F;
    r[apu::V_ADSR2] = 0xE0;
  }
  dsp[apu::DSP_MVOLL] = dsp[apu::DSP_MVOLR] = 0x60;
  dsp[apu::DSP_EVOLL] = dsp[apu::DSP_EVOLR] = 0x30;
  dsp[apu::DSP_EFB] = 0x40;
  dsp[apu::DSP_PMON] = 0x0A;
  dsp[apu::DSP_EON] = 0xFF;
  dsp[apu::DSP_DIR] = 0x02;
  dsp[apu::DSP_ESA] = 0x80;
  dsp[apu::DSP_EDL] = 0x0F;
  dsp[apu::DSP_FLG] = 0x00;
  for (int t = 0; t < 8; ++t) dsp[apu::DSP_FIR + 16 * t] = uint8_t(t == 0 ? 0x50 : 0x08);
  spc[0x26] = 0x04;  // PC 0x0400
  spc[0x2B] = 0xEF;
  LoadSpcSnapshot(spc);
  Play(state);
}
BENCHMARK(BM_AllVoicesWithEcho)->Unit(benchmark::kMicrosecond);

}  // namespace
