// One frame of the full window on the built-in skin with everything on it:
// eight long rows, three full info lines, the entered number, a pressed
// button, the volume fill and the scope (line or bars) over a busy signal.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/display.h"
#include "host/hit_regions.h"
#include "host/paint.h"
#include "host/scope.h"
#include "host/skin.h"

namespace {

struct Scene {
  PlaylistBlock block;
  int8_t scope[200];
  HitRegion regions[HIT_REGION_COUNT];
  PaintInput in;
};

Scene* MakeScene(int style) {
  static Scene s;
  std::memset(&s, 0, sizeof s);
  for (int i = 0; i < PLAYLIST_MAX_ENTRIES; ++i) {
    std::snprintf(s.block.entries[i].title, sizeof s.block.entries[i].title,
                  "Stage %d: The Longest Road Through The Night", i + 1);
    s.block.entries[i].lengthSeconds = 60 + i;
  }
  s.block.count = PLAYLIST_MAX_ENTRIES;
  s.block.current = 3;
  // Two tones beating: the line climbs and falls across its whole range.
  for (int k = 0; k < 100; ++k) {
    s.scope[2 * k] = int8_t(120 * std::sin(k * 0.9));
    s.scope[2 * k + 1] = int8_t(100 * std::sin(k * 0.37));
  }
  LayoutRegions(false);
  std::memcpy(s.regions, HitRegions(), sizeof s.regions);
  s.regions[3].pressed = 1;
  PaintInput& in = s.in;
  in.active = true;
  in.outputStarted = true;
  in.elapsedSeconds = 754;
  in.visualization = style;
  in.scope = s.scope;
  in.volume = 100;
  in.info[0] = "SONIC ADVENTURE OF THE DEEP SEA!";
  in.info[1] = "MEGA FM SOUNDTRACK COLLECTION 02";
  in.info[2] = "(C) 1993 THE COMPOSERS' COLLECT.";
  in.enteredNumber = 123;
  in.playlist = &s.block;
  in.scrollOffset = 0;
  in.regions = s.regions;
  return &s;
}

// Drawn whole, as after a mode or skin change.
void BM_PaintFullFrame(benchmark::State& state) {
  ClearSkinList();
  DisplayInit(nullptr, 300, 250);
  LoadSkin(0);
  const Scene* scene = MakeScene(int(state.range(0)));
  for (auto _ : state) {
    DisplayInit(nullptr, 300, 250);
    PaintFrame(scene->in);
    DisplayPresent();
    benchmark::DoNotOptimize(DisplayBackBuffer(nullptr, nullptr));
    benchmark::ClobberMemory();
  }
  ReleaseSkin();
  DisplayRelease();
}
BENCHMARK(BM_PaintFullFrame)
    ->ArgName("style")
    ->Arg(SCOPE_LINE)
    ->Arg(SCOPE_THICK_BARS)
    ->Arg(SCOPE_THIN_BARS)
    ->Unit(benchmark::kMicrosecond);

// While a song plays: each frame a new scope and, now and then, a new time;
// only what changed is drawn again.
void BM_PaintPlayingFrame(benchmark::State& state) {
  ClearSkinList();
  DisplayInit(nullptr, 300, 250);
  LoadSkin(0);
  Scene* scene = MakeScene(int(state.range(0)));
  int8_t scopes[2][200];
  for (int k = 0; k < 200; ++k) {
    scopes[0][k] = scene->scope[k];
    scopes[1][k] = int8_t(-scene->scope[k]);
  }
  unsigned frame = 0;
  for (auto _ : state) {
    scene->in.scope = scopes[frame & 1];
    scene->in.elapsedSeconds = 754 + frame / 30;
    ++frame;
    PaintFrame(scene->in);
    DisplayPresent();
    benchmark::DoNotOptimize(DisplayBackBuffer(nullptr, nullptr));
    benchmark::ClobberMemory();
  }
  ReleaseSkin();
  DisplayRelease();
}
BENCHMARK(BM_PaintPlayingFrame)
    ->ArgName("style")
    ->Arg(SCOPE_LINE)
    ->Arg(SCOPE_THICK_BARS)
    ->Arg(SCOPE_THIN_BARS)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
