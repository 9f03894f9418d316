// WriteAudio with an empty DSP chain into a device that finishes at once,
// and the cost of one scope tap.
#include <benchmark/benchmark.h>

#include <vector>

#include "host/wave_out.h"

namespace {

// Each benchmark attaches its own null device to the shared output, opens it, times its loop, then
// closes and detaches. The first times the room check with the write, the second the tap alone.
void BM_WriteAudio(benchmark::State& state) {
  auto device = platform::CreateNullAudioDevice();
  WaveUseDevice(device.get());
  OpenAudio(44100, AUDIO_STEREO | AUDIO_16BIT, 2);
  const int chunk = int(state.range(0));
  std::vector<uint8_t> block(size_t(chunk), 0x5A);
  for (auto _ : state) {
    if (GetWritableBytes() >= chunk) WriteAudio(block.data(), chunk);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * chunk);
  // Close, then detach, while the local device still exists: the output was given only its raw
  // pointer.
  CloseAudio();
  WaveUseDevice(nullptr);
}
// At 176400 bytes per second these are 1/60 s and 1/30 s of sound.
BENCHMARK(BM_WriteAudio)->Arg(2940)->Arg(5880);

void BM_ScopeTap(benchmark::State& state) {
  auto device = platform::CreateNullAudioDevice();
  WaveUseDevice(device.get());
  OpenAudio(44100, AUDIO_STEREO | AUDIO_16BIT, 2);
  std::vector<uint8_t> block(2940, 0x33);
  // Untimed: 90 x 2940 = 264600 bytes, 1.5 s of sound, are written before the first tap.
  for (int i = 0; i < 90; ++i) WriteAudio(block.data(), 2940);
  int8_t scope[WAVE_SCOPE_BYTES];
  for (auto _ : state) {
    WaveScopeTap(scope);
    benchmark::DoNotOptimize(scope);
  }
  CloseAudio();
  WaveUseDevice(nullptr);
}
BENCHMARK(BM_ScopeTap);

}  // namespace
