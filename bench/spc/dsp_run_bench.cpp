// Speed of the DSP alone, in runs of a given length as the CPU's catch-ups
// leave them: the real snapshot played past its start-up, its whole state
// then kept, and the DSP made to go on from it (the state put back every
// half second of sound, so that the notes do not all die away).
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

void BM_GtmeDspRuns(benchmark::State& state) {
  std::ifstream in(TUNELARK_FIXTURES_DIR "/spc/gtme.spc", std::ios::binary);
  const std::vector<uint8_t> spc(std::istreambuf_iterator<char>(in), {});
  if (spc.size() < 0x10200) {
    state.SkipWithError("fixture missing: spc/gtme.spc");
    return;
  }
  LoadSpcSnapshot(spc);
  for (int i = 0; i < 600; ++i) EmuAPU(nullptr, 735, 1);  // ten seconds in: the song in full
  static apu::UnitState unit;
  static apu::DspState dsp;
  std::memcpy(&unit, &apu::g_unit, sizeof unit);
  std::memcpy(&dsp, &apu::g_dsp, sizeof dsp);
  const unsigned run = unsigned(state.range(0));
  std::vector<int16_t> out(2 * size_t(run));
  uint64_t loud = 0, made = 0, sinceRestore = 0;
  for (auto _ : state) {
    apu::DspRun(out.data(), run);
    benchmark::DoNotOptimize(out.data());
    loud += CountLoud(out.data(), 2 * size_t(run));
    made += run;
    sinceRestore += run;
    if (sinceRestore >= 16000) {
      std::memcpy(&apu::g_unit, &unit, sizeof unit);
      std::memcpy(&apu::g_dsp, &dsp, sizeof dsp);
      sinceRestore = 0;
    }
  }
  CheckLoudShare(state, made ? double(loud) / double(2 * made) : 0);
  state.counters["ns_per_sample"] =
      benchmark::Counter(double(made), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["x_realtime"] = benchmark::Counter(double(made) / 32000, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GtmeDspRuns)->Arg(2)->Arg(8)->Arg(12)->Arg(16)->Arg(32)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);

}  // namespace
