// Seconds of GBS audio per second through the whole driver: the real
// pocketchip loaded with dlopen plays nightmode.gbs on its own playback
// thread, as fast as a host that always has room lets it. The host here
// copies every block into its buffer, as the player's ring does, and notes
// the moment the last byte of the run arrives, so the time is not rounded up
// to a polling step. A run whose audio is silent, or differs from the first
// run's, is an error, not a figure.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plugin_api/input_driver.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSeconds = 20;
constexpr size_t kBytesPerSecond = 176400;
constexpr size_t kRunBytes = kSeconds * kBytesPerSecond;

struct BenchHost {
  std::vector<uint8_t> pcm = std::vector<uint8_t>(kRunBytes);
  size_t written = 0;  // only the playback thread touches it before `done`
  std::mutex mutex;
  std::condition_variable arrived;
  bool done = false;
  Clock::time_point end;
};
BenchHost g_host;

int OpenAudio(int rate, int, int) { return rate; }
void CloseAudio() {}
int GetWritableBytes() { return int(kBytesPerSecond); }
void WriteAudio(void* samples, int bytes) {
  if (g_host.written >= kRunBytes || bytes <= 0) return;
  const size_t n = std::min(size_t(bytes), kRunBytes - g_host.written);
  std::memcpy(g_host.pcm.data() + g_host.written, samples, n);
  g_host.written += n;
  if (g_host.written < kRunBytes) return;
  const Clock::time_point now = Clock::now();
  std::lock_guard<std::mutex> lock(g_host.mutex);
  g_host.end = now;
  g_host.done = true;
  g_host.arrived.notify_one();
}
HostAudioServices g_services = {OpenAudio, CloseAudio, GetWritableBytes, WriteAudio};

// Every second of the run must carry sound: a peak above 1000 and most
// samples away from zero.
bool Audible(const std::vector<uint8_t>& pcm) {
  for (size_t s = 0; s < kSeconds; ++s) {
    const int16_t* p = reinterpret_cast<const int16_t*>(pcm.data() + s * kBytesPerSecond);
    int peak = 0;
    size_t nonZero = 0;
    for (size_t i = 0; i < kBytesPerSecond / 2; ++i) {
      peak = std::max(peak, std::abs(int(p[i])));
      nonZero += p[i] != 0;
    }
    if (peak < 1000 || nonZero < kBytesPerSecond / 8) return false;
  }
  return true;
}

void BM_PocketchipNightmode(benchmark::State& state) {
  const std::string path = std::string(TUNELARK_FIXTURES_DIR) + "/gbs/nightmode.gbs";
  void* module = dlopen(POCKETCHIP_SO, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  void* symbol = module ? dlsym(module, TL_PLUGIN_EXPORT_NAME) : nullptr;
  auto entry = reinterpret_cast<InputDriverInterfaceFn>(symbol);
  InputDriverRecord* driver = entry ? entry() : nullptr;
  auto block = std::make_unique<PlaylistBlock>();
  std::memset(block.get(), 0, sizeof *block);
  if (!driver) {
    state.SkipWithError("the driver is missing");
    return;
  }
  driver->moduleHandle = module;
  driver->audio = &g_services;
  if (!driver->AddToPlaylist(nullptr, path.c_str(), block.get())) {
    state.SkipWithError("nightmode.gbs is missing");
    return;
  }
  std::vector<uint8_t> first;
  double audioSeconds = 0;
  for (auto _ : state) {
    g_host.written = 0;
    g_host.done = false;
    const Clock::time_point start = Clock::now();
    PlaylistEntry& song = block->entries[block->current];
    if (!driver->Play(nullptr, &song, song.track)) {
      state.SkipWithError("Play failed");
      return;
    }
    bool arrived;
    {
      std::unique_lock<std::mutex> lock(g_host.mutex);
      arrived = g_host.arrived.wait_for(lock, std::chrono::seconds(120),
                                        [] { return g_host.done; });
    }
    driver->Stop(nullptr);
    if (!arrived) {
      state.SkipWithError("the driver did not deliver 20 s of audio within two minutes");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(g_host.end - start).count());
    audioSeconds += kSeconds;
    if (first.empty()) {
      if (!Audible(g_host.pcm)) {
        state.SkipWithError("the driver rendered silence");
        return;
      }
      first = g_host.pcm;
    } else if (first != g_host.pcm) {
      state.SkipWithError("a run rendered other audio than the first");
      return;
    }
  }
  state.counters["x_real_time"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PocketchipNightmode)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
