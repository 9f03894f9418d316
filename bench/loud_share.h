// A benchmark of sound that timed near silence timed the cheap path (notes
// that decayed, a driver that stopped): the audio benchmarks count the
// samples louder than a whisper and fail a run where they are too few.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

inline bool LoudSample(int16_t s) { return s > 256 || s < -256; }

// Of n 16-bit samples at `at` (any alignment), every step-th.
inline uint64_t CountLoud(const void* at, size_t n, size_t step = 1) {
  const auto* bytes = static_cast<const uint8_t*>(at);
  uint64_t loud = 0;
  for (size_t i = 0; i < n; i += step) {
    int16_t s;
    std::memcpy(&s, bytes + 2 * i, 2);
    loud += LoudSample(s);
  }
  return loud;
}

// Reports the share as "loud_share" and fails the run below a quarter.
inline void CheckLoudShare(benchmark::State& state, double share) {
  state.counters["loud_share"] = share;
  if (share < 0.25) state.SkipWithError("the output went quiet: the run timed silence");
}
