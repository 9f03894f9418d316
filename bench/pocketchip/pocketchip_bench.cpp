// Seconds of GBS audio per second through the whole driver: its playback
// thread runs the module's play routine and the mixer as fast as a host
// that always has room lets it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "tests/common/driver_harness.h"

namespace {

void BM_PocketchipNightmode(benchmark::State& state) {
  const std::string path = std::string(TUNELARK_FIXTURES_DIR) + "/gbs/nightmode.gbs";
  testsupport::DriverLibrary driver(POCKETCHIP_SO);
  auto block = std::make_unique<PlaylistBlock>();
  std::memset(block.get(), 0, sizeof *block);
  if (!driver.record() || !driver->AddToPlaylist(nullptr, path.c_str(), block.get())) {
    state.SkipWithError("nightmode.gbs or the driver is missing");
    return;
  }
  constexpr int kSeconds = 20;
  double audioSeconds = 0;
  for (auto _ : state) {
    testsupport::ResetAudio();  // keeps no PCM: only the driver's own work is timed
    const auto start = std::chrono::steady_clock::now();
    driver->Play(nullptr, &block->entries[0], 0);
    testsupport::DriverLibrary::WaitForBytes(size_t(kSeconds) * 176400, 60000);
    const auto end = std::chrono::steady_clock::now();
    driver->Stop(nullptr);
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    audioSeconds += kSeconds;
  }
  state.counters["x_real_time"] =
      benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PocketchipNightmode)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
