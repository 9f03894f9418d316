// Speed of the SPC700 interpreter alone, as "x real time" of its 1.024 MHz
// clock, on two programs that run the same kinds of instruction: a short
// loop, whose every next opcode the host predicts, and a long straight run
// of a random mix, where each dispatch is a fresh guess for the host as it
// is in a real driver's code. The gap between them is, almost all of it,
// the host's mispredicted dispatch.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "standins/snesapu/apu.h"
#include "standins/snesapu/snesapu.h"
#include "tests/spc/spc_snapshot.h"

namespace {

constexpr uint16_t ORIGIN = 0x1000;
constexpr uint8_t COUNTER = 0x80;  // incremented once a round: proof that the program ran

// Ends the program at `at` with the round's count and a jump back.
void CloseRound(uint8_t* ram, unsigned at) {
  const uint8_t tail[] = {0xAB, COUNTER, 0x5F, uint8_t(ORIGIN), uint8_t(ORIGIN >> 8)};  // inc d; jmp
  std::memcpy(ram + at, tail, sizeof tail);
}

std::vector<uint8_t> Snapshot(unsigned instructions) {
  std::vector<uint8_t> spc(0x10200, 0);
  uint8_t* ram = &spc[0x100];
  // Register moves and arithmetic, direct-page loads, stores and compares
  // away from the I/O registers; nothing that branches.
  const uint8_t oneByte[] = {0x7D, 0x5D, 0xDD, 0xFD, 0xBC, 0x9C, 0x1C, 0x5C, 0x60, 0x80, 0x3D, 0x1D, 0xFC, 0xDC, 0x00, 0x9F};
  const uint8_t twoBytes[] = {0xE4, 0xC4, 0x84, 0xA4, 0x64, 0x68, 0x28, 0x08, 0x48, 0xE8, 0xCD, 0x8D, 0xEB, 0xF8};
  std::mt19937 rng(19);
  unsigned at = ORIGIN;
  for (unsigned i = 0; i < instructions; ++i) {
    if (rng() & 1) {
      ram[at++] = oneByte[rng() % sizeof oneByte];
    } else {
      ram[at++] = twoBytes[rng() % sizeof twoBytes];
      ram[at++] = uint8_t(0x20 + rng() % 0x40);
    }
  }
  CloseRound(ram, at);
  spc[0x25] = uint8_t(ORIGIN);
  spc[0x26] = uint8_t(ORIGIN >> 8);
  spc[0x2B] = 0xEF;
  return spc;
}

void Run(benchmark::State& state, unsigned instructions) {
  LoadSpcSnapshot(Snapshot(instructions));
  uint8_t* ram;
  GetAPUData(&ram, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  constexpr uint64_t SLICE = 8192;  // cycles a call, about as long as a batch of samples
  const uint64_t start = apu::g_unit.clock;
  unsigned rounds = 0;
  uint8_t last = ram[COUNTER];
  for (auto _ : state) {
    apu::CpuRun(apu::g_unit.clock + SLICE);
    rounds += uint8_t(ram[COUNTER] - last);  // a slice runs far fewer than 256 rounds
    last = ram[COUNTER];
  }
  if (apu::g_cpu.halted || rounds == 0) state.SkipWithError("the program stopped");
  state.counters["x_realtime"] = benchmark::Counter(double(apu::g_unit.clock - start) / 1024000.0,
                                                    benchmark::Counter::kIsRate);
}

void BM_CpuShortLoop(benchmark::State& state) { Run(state, 20); }
BENCHMARK(BM_CpuShortLoop)->Unit(benchmark::kMicrosecond);

void BM_CpuLongStraightRun(benchmark::State& state) { Run(state, 2000); }
BENCHMARK(BM_CpuLongStraightRun)->Unit(benchmark::kMicrosecond);

}  // namespace
