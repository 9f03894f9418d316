// `Toggles` changed by another thread while a block is mixed: every sample is
// mixed with one value of the word, never with a torn or stale mix.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "drivers/gbs/gb_sound.h"

namespace {

void StartChannels(std::vector<uint8_t>& mem) {
  SoundSetMemory(mem.data());
  SoundReset();
  const std::pair<uint16_t, uint8_t> writes[] = {
      {0xFF11, 0x80}, {0xFF12, 0xF0}, {0xFF13, 0x40}, {0xFF14, 0x86}, {0xFF16, 0x40},
      {0xFF17, 0xA0}, {0xFF18, 0x10}, {0xFF19, 0x85}, {0xFF1A, 0x80}, {0xFF1C, 0x20},
      {0xFF1D, 0x00}, {0xFF1E, 0x86}, {0xFF21, 0xF0}, {0xFF22, 0x21}, {0xFF23, 0x80}};
  for (auto [a, v] : writes) {
    SoundWrite(a, v);
    mem[a] = v;
  }
}

TEST(GbTogglesTest, ChangedWhileMixingTakesEffectPerSample) {
  constexpr int FRAMES = 600;  // long enough for the other thread to get a core
  std::vector<uint8_t> mem(0x10000);
  std::atomic<uint32_t> toggles{0xFFFFFFFF};
  SoundSetToggles(&toggles);

  std::vector<uint8_t> reference(FRAMES * SAMPLES_PER_FRAME * 4);
  StartChannels(mem);
  for (int f = 0; f < FRAMES; ++f) RenderFrame(&reference[f * SAMPLES_PER_FRAME * 4]);

  std::vector<uint8_t> out(reference.size());
  StartChannels(mem);
  std::atomic<bool> done{false}, running{false};
  std::thread dialog([&] {
    running = true;
    // Each value held for a fraction of the time a block's mix takes.
    std::atomic<int> spin{0};
    auto hold = [&] {
      for (int k = 0; k < 8; ++k) spin.fetch_add(1, std::memory_order_relaxed);
    };
    while (!done.load()) {
      toggles.store(0);
      hold();
      toggles.store(0xFFFFFFFF);
      hold();
    }
  });
  while (!running.load()) std::this_thread::yield();
  for (int f = 0; f < FRAMES; ++f) RenderFrame(&out[f * SAMPLES_PER_FRAME * 4]);
  done = true;
  dialog.join();

  // Whether a change lands inside a block is up to the scheduler; what must
  // hold in every case is that each sample is one of the two mixes.
  for (size_t i = 0; i < out.size(); i += 4) {
    const bool asReference = std::equal(&out[i], &out[i + 4], &reference[i]);
    const bool silent = out[i] == 0 && out[i + 1] == 0 && out[i + 2] == 0 && out[i + 3] == 0;
    ASSERT_TRUE(asReference || silent) << "sample " << i / 4;
  }
  SoundSetToggles(nullptr);
  SoundSetMemory(nullptr);
}

}  // namespace
