// One 256 x 240 frame through surfaceview's VideoBlit on the scripted display
// (lock, the conversion loop into a 640 x 480 back buffer, unlock, flip), and
// the conversion loop alone; times in microseconds.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "emuplugins/video/ddraw_scripted.h"
#include "emuplugins/video/frame.h"
#include "emuplugins/video/video_plugin.h"

extern "C" {
int32_t VideoInit(int32_t, int32_t, EmuWindow, int32_t, const uint8_t*, const char*);
void VideoShutdown();
int32_t VideoBlit();
void VideoSetPalette(int32_t, uint8_t, uint8_t, uint8_t);
}

namespace {

std::vector<uint8_t> TestFrame() {
  std::vector<uint8_t> frame(256 * 240);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(i * 13 + i / 256);
  return frame;
}

void BM_SurfaceviewBlit(benchmark::State& state) {
  ddraw::script::Reset();
  ddraw::script::SetLogging(false);
  ddraw::script::AddMode(640, 480, 32);
  for (int i = 0; i < 64; ++i) VideoSetPalette(i, uint8_t(i * 4), uint8_t(i * 2), uint8_t(i));
  const std::vector<uint8_t> frame = TestFrame();
  // No settings file: the defaults, full screen in the first mode.
  if (VideoInit(256, 240, 1, 0, frame.data(), "/nonexistent/emu.ini") != 1) {
    state.SkipWithError("VideoInit failed");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(VideoBlit());
  VideoShutdown();
  state.SetItemsProcessed(state.iterations() * 256 * 240);
}
BENCHMARK(BM_SurfaceviewBlit)->Unit(benchmark::kMicrosecond);

void BM_ConvertFrame(benchmark::State& state) {
  video::Palette palette{};
  for (int i = 0; i < 64; ++i) video::SetPaletteColour(&palette, i, uint8_t(i * 4), uint8_t(i * 2), uint8_t(i));
  const std::vector<uint8_t> frame = TestFrame();
  std::vector<uint32_t> screen(640 * 480);
  const video::Surface32 target{reinterpret_cast<uint8_t*>(screen.data()), 640 * 4, 640, 480};
  for (auto _ : state) {
    video::ConvertFrame(palette, frame.data(), 256, 240, target, 192, 120);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 256 * 240);
}
BENCHMARK(BM_ConvertFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
