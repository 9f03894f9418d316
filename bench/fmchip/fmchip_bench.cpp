// Seconds of GYM audio per CPU second through the whole driver: its playback
// thread replays the log into both chips and mixes, as fast as a host that
// always has room lets it. Goal: 300 times real time.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/loud_share.h"
#include "tests/common/driver_harness.h"
#include "tests/common/test_support.h"

namespace {

// Counts the CPU time of every thread in the process, so the work of the driver's playback thread
// is included while time spent asleep is not.
double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// A log that keeps the DAC queue full: six FM notes held, the PSG's three
// tones, and 735 DAC bytes a frame, as a game streaming samples does.
std::string DacHeavyLog(const std::string& dir) {
  // In the log, 0x01 and 0x02 prefix a register and value for the FM chip's first and second port,
  // 0x03 prefixes one PSG byte and 0x00 ends a frame. Writing 0x80 to 0x2B turns the DAC on.
  std::vector<uint8_t> s = {0x01, 0x2B, 0x80};
  for (int ch = 0; ch < 6; ++ch) {
    const uint8_t port = ch < 3 ? 0x01 : 0x02, c = uint8_t(ch % 3);
    for (int op = 0; op < 4; ++op) {
      // Registers step by 4 per operator and 1 per channel: channel 4, operator 2 gives c = 1 and
      // r = 9, so its level goes to 0x49 on the second port.
      const uint8_t r = uint8_t(op * 4 + c);
      s.insert(s.end(), {port, uint8_t(0x30 + r), 0x01, port, uint8_t(0x40 + r), 0x20,
                         port, uint8_t(0x50 + r), 0x1F, port, uint8_t(0x60 + r), 0x05,
                         port, uint8_t(0x80 + r), 0x27});
    }
    // The high frequency byte must come first, as the chip latches it until the low byte arrives.
    // Key-on codes skip 3, so channels 3 to 5 are sent as 4 to 6.
    s.insert(s.end(), {port, uint8_t(0xB0 + c), 0x04, port, uint8_t(0xB4 + c), 0xC0,
                       port, uint8_t(0xA4 + c), uint8_t(0x20 + ch), port, uint8_t(0xA0 + c), 0x80,
                       0x01, 0x28, uint8_t(0xF0 | (ch < 3 ? ch : ch + 1))});
  }
  // Each tone takes a latch byte, a data byte and a volume: 0x8F then 0x08 makes period 0x08F.
  s.insert(s.end(), {0x03, 0x8F, 0x03, 0x08, 0x03, 0x92, 0x03, 0xAF, 0x03, 0x06, 0x03, 0xB4,
                     0x03, 0xCF, 0x03, 0x04, 0x03, 0xD6});
  for (int frame = 0; frame < 120; ++frame) {
    for (int i = 0; i < 735; ++i) s.insert(s.end(), {0x01, 0x2A, uint8_t((frame * 735 + i) * 7)});
    s.push_back(0x00);
  }
  const std::string path = dir + "/dac.gym";
  // The temporary stream closes at the end of this statement, so the log is complete on disk
  // before its path is returned.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(s.data()), std::streamsize(s.size()));
  return path;
}

void PlayThroughDriver(benchmark::State& state, const std::string& path, int seconds) {
  testsupport::DriverLibrary driver(FMCHIP_SO);
  auto block = std::make_unique<PlaylistBlock>();
  std::memset(block.get(), 0, sizeof *block);
  if (!driver.record() || !driver->AddToPlaylist(nullptr, path.c_str(), block.get())) {
    state.SkipWithError("the log or the driver is missing");
    return;
  }
  // Starts at 1 so that the minimum below keeps the quietest run.
  double audioSeconds = 0, loudShare = 1;
  for (auto _ : state) {
    testsupport::ResetAudio();
    testsupport::Audio().pcmLimit = size_t(seconds) * 176400;
    const double start = CpuSeconds();
    driver->Play(nullptr, &block->entries[0], 0);
    testsupport::DriverLibrary::WaitForBytes(testsupport::Audio().pcmLimit, 60000);
    // Read before Stop, which keeps the shutdown out of the timing.
    const double end = CpuSeconds();
    driver->Stop(nullptr);
    state.SetIterationTime(end - start);
    audioSeconds += seconds;
    const std::vector<uint8_t>& pcm = testsupport::Audio().pcm;
    const size_t samples = pcm.size() / 2;
    loudShare = std::min(loudShare, samples ? double(CountLoud(pcm.data(), samples)) / double(samples) : 0);
  }
  CheckLoudShare(state, loudShare);
  // The rate divides by the manual time, here CPU seconds: 20 s of audio in 0.05 s reads 400.
  state.counters["x_real_time"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
}

void BM_FmchipDemo(benchmark::State& state) {
  PlayThroughDriver(state, std::string(TUNELARK_SOURCE_DIR) + "/examples/demo.gym", 20);
}
BENCHMARK(BM_FmchipDemo)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FmchipFullDacQueue(benchmark::State& state) {
  PlayThroughDriver(state, DacHeavyLog(testsupport::TempDir()), 5);
}
BENCHMARK(BM_FmchipFullDacQueue)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
