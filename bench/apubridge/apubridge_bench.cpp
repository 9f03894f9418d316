// Speed of SPC playback through the driver, as "x real time": seconds of
// 44.1 kHz audio that apubridge's playback thread hands to the player per
// second of CPU, on the real snapshot of the shared fixtures.
#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "bench/loud_share.h"
#include "plugin_api/input_driver.h"

namespace {

constexpr uint64_t BYTES_PER_SECOND = 176400;

std::atomic<uint64_t> g_written{0};
// Samples above a whisper among those handed over: a driver that went quiet
// would time the cheap path.
std::atomic<uint64_t> g_loud{0};
// The timing thread sleeps until the driver has written up to here: a
// watcher that woke to look would take its share of the CPU timed.
std::atomic<uint64_t> g_wakeAt{~uint64_t(0)};
std::mutex g_wakeLock;
std::condition_variable g_wake;

int OpenAudio(int rate, int, int) { return rate; }
void CloseAudio() {}
int GetWritableBytes() { return int(BYTES_PER_SECOND); }  // a host that never holds back
void WriteAudio(void* data, int bytes) {
  g_loud += CountLoud(data, size_t(bytes) / 2);
  const uint64_t written = g_written += uint64_t(bytes);
  if (written >= g_wakeAt.load()) {
    std::lock_guard<std::mutex> hold(g_wakeLock);
    g_wakeAt = ~uint64_t(0);
    g_wake.notify_one();
  }
}
HostAudioServices g_services = {OpenAudio, CloseAudio, GetWritableBytes, WriteAudio};

double ProcessCpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void BM_GtmeThroughTheDriver(benchmark::State& state) {
  const std::string spc = TUNELARK_FIXTURES_DIR "/spc/gtme.spc";
  void* module = dlopen(TUNELARK_DECK_DIR "/Input/apubridge.so", RTLD_NOW | RTLD_LOCAL);
  auto entry = module ? reinterpret_cast<InputDriverInterfaceFn>(dlsym(module, TL_PLUGIN_EXPORT_NAME))
                      : nullptr;
  if (!entry) {
    state.SkipWithError("apubridge.so cannot be loaded");
    return;
  }
  // The driver reads its settings here: from an empty folder, the defaults.
  char config[] = "/tmp/tunelark-bench-XXXXXX";
  if (!mkdtemp(config) || setenv("XDG_CONFIG_HOME", config, 1) != 0) {
    state.SkipWithError("no temporary folder");
    return;
  }
  InputDriverRecord* driver = entry();
  rmdir(config);
  driver->audio = &g_services;
  auto block = std::make_unique<PlaylistBlock>();
  if (!driver->AddToPlaylist(nullptr, spc.c_str(), block.get()) ||
      !driver->Play(nullptr, &block->entries[0], 0)) {
    state.SkipWithError("fixture missing or refused: spc/gtme.spc");
    return;
  }
  double audio = 0, cpu = 0;
  const uint64_t writtenBefore = g_written.load(), loudBefore = g_loud.load();
  for (auto _ : state) {
    const uint64_t start = g_written.load();
    const double cpuStart = ProcessCpuSeconds();
    // The playback thread does the work; this one waits for its second.
    {
      std::unique_lock<std::mutex> hold(g_wakeLock);
      g_wakeAt = start + BYTES_PER_SECOND;
      g_wake.wait(hold, [start] { return g_written.load() - start >= BYTES_PER_SECOND; });
    }
    const double spent = ProcessCpuSeconds() - cpuStart;
    state.SetIterationTime(spent);
    audio += double(g_written.load() - start) / BYTES_PER_SECOND;
    cpu += spent;
  }
  driver->Stop(nullptr);
  dlclose(module);
  const uint64_t samples = (g_written.load() - writtenBefore) / 2;
  CheckLoudShare(state, samples ? double(g_loud.load() - loudBefore) / double(samples) : 0);
  state.counters["x_realtime"] = cpu > 0 ? audio / cpu : 0;
}
BENCHMARK(BM_GtmeThroughTheDriver)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
