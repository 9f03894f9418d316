// examples/demo.gbs on the Game Boy CPU and sound cores: init and play
// return into the call stub, reach only work RAM and the sound registers, and
// start every channel; the tuning note sounds at its named value's pitch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/test_support.h"
#include "tests/gbs/gb_machine.h"
#include "tools/gbsasm/assembler.h"

namespace {

// Runs the example module on the emulated machine and judges it by its bus writes and its sound.
// RecordWrite stands in the machine's write table, logs each write in gWrites and passes it on, so
// the machine still behaves normally. The log is global because the handler is a plain function,
// so a test must clear it before a run it wants to inspect. The source is assembled as well, but
// only to look up symbols and table bytes; the committed module is what plays.
struct Write {
  uint32_t address;
  uint8_t value;
};
std::vector<Write> gWrites;

// The log keeps the byte as the program wrote it, so trigger bits can still be counted after the
// sound core has cleared them in memory.
void RecordWrite(uint32_t address, uint8_t value) {
  gWrites.push_back({address, value});
  BusWriteHandler(address, value);
}

const MemoryHandlerRange RECORDING_WRITES[] = {{0x0000, 0xFFFF, {.write = RecordWrite}},
                                               {MEMORY_HANDLER_END, 0, {.write = nullptr}}};

const std::string kSource = std::string(TUNELARK_SOURCE_DIR) + "/examples/demo_gbs/demo.asm";
const std::string kModule = std::string(TUNELARK_SOURCE_DIR) + "/examples/demo.gbs";

bool Allowed(uint32_t address) {
  return (address >= 0xC000 && address < 0xE000) || (address >= 0xFF10 && address <= 0xFF3F);
}

bool Stopped() {
  CpuContext ctx{};
  CpuGetContext(&ctx);
  return ctx.pc == 0x104 && !(ctx.status & CPU_STATUS_HALTED);
}

struct SongCase {
  uint8_t song;
  const char* wave;
  bool sweeps;  // NR10 gets a sweep
};

TEST(DemoGbsOnCpu, EverySongStartsAllFourChannels) {
  const gbsasm::Program program = gbsasm::AssembleFile(kSource);
  ASSERT_TRUE(program.Ok());
  const SongCase songs[] = {{0, "WaveTriangle", false}, {1, "WaveSaw", true}, {2, "WaveSine", false}};
  for (const SongCase& s : songs) {
    SCOPED_TRACE("song " + std::to_string(s.song));
    gbtest::Machine m(testsupport::ReadFile(kModule), RECORDING_WRITES);
    ASSERT_TRUE(m.Valid());
    gWrites.clear();
    m.Start(s.song);
    EXPECT_TRUE(Stopped()) << "init returned into the stub";
    // Symbols are addresses, while the image starts at the program's origin, so the difference is
    // the table's index in the image.
    const size_t wave = size_t(program.symbols.at(s.wave) - program.origin);
    EXPECT_TRUE(std::equal(m.mem.begin() + 0xFF30, m.mem.begin() + 0xFF40, program.image.begin() + long(wave)));
    EXPECT_EQ(m.mem[0xFF26], 0x80);
    EXPECT_EQ(m.mem[0xFF25], 0xFF);

    int triggers[4] = {}, notReturned = 0, sweeps = 0;
    for (int frame = 0; frame < 600; ++frame) {
      m.Frame();
      if (!Stopped()) ++notReturned;
    }
    for (const Write& w : gWrites) {
      EXPECT_TRUE(Allowed(w.address)) << std::hex << "write to " << w.address;
      const uint32_t controls[4] = {0xFF14, 0xFF19, 0xFF1E, 0xFF23};
      for (int c = 0; c < 4; ++c) triggers[c] += w.address == controls[c] && (w.value & 0x80);
      // A sweep counts only when both its time and its shift are non-zero; a write that merely
      // switches it off does not.
      sweeps += w.address == 0xFF10 && (w.value & 0x70) && (w.value & 0x07);
    }
    EXPECT_EQ(notReturned, 0);
    for (int c = 0; c < 4; ++c) EXPECT_GT(triggers[c], 4) << "channel " << c + 1;
    EXPECT_EQ(sweeps > 0, s.sweeps);
  }
}

TEST(DemoGbsOnCpu, TuningNotePlaysAtTheModelsPitch) {
  const gbsasm::Program program = gbsasm::AssembleFile(kSource);
  ASSERT_TRUE(program.Ok());
  const int f = int(program.symbols.at("NOTE_A4"));
  gbtest::Machine m(testsupport::ReadFile(kModule), RECORDING_WRITES);
  m.Start(2);
  gWrites.clear();
  std::vector<int16_t> right;
  for (int frame = 0; frame < 180; ++frame) {  // 3 of its 4 seconds
    m.Frame();
    for (int i = 0; i < SAMPLES_PER_FRAME; ++i)
      right.push_back(int16_t(m.block[size_t(i) * 4 + 2] | m.block[size_t(i) * 4 + 3] << 8));
  }
  EXPECT_EQ(m.mem[0xFF18], f & 0xFF);
  EXPECT_EQ(m.mem[0xFF19] & 7, f >> 8);
  // With NOTE_A4 at 1750, 298 units remain per step and the pitch is about 434.7 Hz; the half
  // percent allowed is about 2.2 Hz.
  const double expected = 44100.0 * 47 / (16.0 * (2048 - f));
  EXPECT_NEAR(testsupport::PeakFrequency(right, 44100), expected, expected * 0.005);
}

}  // namespace
