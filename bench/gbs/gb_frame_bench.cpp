// One frame of the Game Boy cores: the play call (CPU) and the 735-sample
// block (sound), in µs per frame and as seconds of audio per second of CPU.
// Each benchmark checks that what it timed made sound (or, for the CPU
// alone, ran its whole budget), so a silent or idle path cannot pass for a
// fast one.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/gbs/gb_machine.h"

namespace {

std::vector<uint8_t> ReadFixture(const std::string& name) {
  std::ifstream in(std::string(TUNELARK_FIXTURES_DIR) + "/gbs/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void SetRealTime(benchmark::State& state) {
  // Each iteration is 1/60 s of audio.
  state.counters["x_realtime"] =
      benchmark::Counter(double(state.iterations()) / 60.0, benchmark::Counter::kIsRate);
}

// Samples away from zero at eight places of a block: a cheap look at every
// timed block.
int LoudProbes(const std::vector<uint8_t>& block) {
  int n = 0;
  for (size_t k = 0; k < 8; ++k) n += block[(k * 91 + 7) * 4 + 1] != 0;
  return n;
}

// Most probes of the timed blocks must have found sound.
bool Audible(benchmark::State& state, int64_t probes) {
  if (probes * 2 >= int64_t(state.iterations()) * 8) return true;
  state.SkipWithError("the timed blocks were silent");
  return false;
}

void ModuleFrame(benchmark::State& state, const char* file) {
  gbtest::Machine m(ReadFixture(file));
  if (!m.Valid()) {
    state.SkipWithError("fixture missing");
    return;
  }
  m.Start(uint8_t(m.file[5] - 1));
  for (int i = 0; i < 120; ++i) m.Frame();  // past the song's opening
  int64_t loud = 0;
  for (auto _ : state) {
    m.Frame();
    loud += LoudProbes(m.block);
  }
  if (Audible(state, loud)) SetRealTime(state);
}

void BM_NightmodeFrame(benchmark::State& state) { ModuleFrame(state, "nightmode.gbs"); }
void BM_GyrusFrame(benchmark::State& state) { ModuleFrame(state, "gyrus.gbs"); }

// All four channels busy: envelopes, a slow upward sweep, a high wave tone,
// fast noise. The notes are keyed again every 16 frames, as a play routine
// would, so the envelopes never decay to silence and the sweep never runs
// channel A off its top.
void BM_RenderFrameFourChannels(benchmark::State& state) {
  std::vector<uint8_t> mem(0x10000), block(SAMPLES_PER_FRAME * 4);
  SoundSetMemory(mem.data());
  SoundReset();
  const std::pair<uint16_t, uint8_t> writes[] = {
      {0xFF10, 0x77}, {0xFF11, 0x80}, {0xFF12, 0xF3}, {0xFF13, 0x00}, {0xFF14, 0x86},
      {0xFF16, 0x40}, {0xFF17, 0x79}, {0xFF18, 0xC0}, {0xFF19, 0x87}, {0xFF1A, 0x80},
      {0xFF1C, 0x20}, {0xFF1D, 0xA0}, {0xFF1E, 0x87}, {0xFF21, 0xF2}, {0xFF22, 0x00},
      {0xFF23, 0x80}, {0xFF30, 0x9C}, {0xFF35, 0x3F}};
  int64_t frame = 0, loud = 0;
  bool allOn = true;
  for (auto _ : state) {
    if (frame++ % 16 == 0) {
      for (auto [a, v] : writes) SoundWrite(a, v);
    }
    RenderFrame(block.data());
    loud += LoudProbes(block);
    const SoundState& s = SoundGetState();
    allOn &= s.squareA.on && s.squareA.volume > 0 && s.squareB.on && s.squareB.volume > 0 &&
             s.wave.on && s.noise.on && s.noise.volume > 0;
  }
  SoundSetMemory(nullptr);
  if (!allOn) state.SkipWithError("a channel fell silent");
  if (allOn && Audible(state, loud)) SetRealTime(state);
}

// A play routine that never returns: the interpreter runs the whole budget of
// 69905 cycles on a copy loop with a call in it.
void BM_CpuWholeBudget(benchmark::State& state) {
  std::vector<uint8_t> mem(0x10000);
  const uint8_t code[] = {
      0x21, 0x00, 0xC0,  // 0200 LD HL,0xC000
      0x11, 0x00, 0xD0,  // 0203 LD DE,0xD000
      0x0E, 0x40,        // 0206 LD C,0x40
      0x2A,              // 0208 LD A,(HL+)
      0x80,              // 0209 ADD A,B
      0x12,              // 020A LD (DE),A
      0x13,              // 020B INC DE
      0xCD, 0x20, 0x02,  // 020C CALL 0x0220
      0x0D,              // 020F DEC C
      0x20, 0xF6,        // 0210 JR NZ,0x0208
      0x18, 0xEC,        // 0212 JR 0x0200
  };
  const uint8_t sub[] = {0xCB, 0x38, 0x04, 0xE0, 0x80, 0xC9};  // SRL B; INC B; LDH (0x80),A; RET
  std::copy(std::begin(code), std::end(code), mem.begin() + 0x200);
  std::copy(std::begin(sub), std::end(sub), mem.begin() + 0x220);
  SoundSetMemory(mem.data());
  CpuContext ctx{};
  ctx.memoryBase = mem.data();
  ctx.readHandlers = gbtest::BUS_READS;
  ctx.writeHandlers = gbtest::BUS_WRITES;
  CpuSetContext(&ctx);
  CpuReset();
  CpuGetContext(&ctx);
  bool whole = true;
  for (auto _ : state) {
    ctx.pc = 0x200;
    ctx.sp = 0xE000;
    CpuSetContext(&ctx);
    whole &= CpuExecute(CYCLES_PER_FRAME) <= 0;
  }
  SoundSetMemory(nullptr);
  ctx = CpuContext{};
  CpuSetContext(&ctx);
  if (!whole) state.SkipWithError("a run ended before its budget");
  if (whole) SetRealTime(state);
}

BENCHMARK(BM_NightmodeFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GyrusFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderFrameFourChannels)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CpuWholeBudget)->Unit(benchmark::kMicrosecond);

}  // namespace
