// Real GBS modules run on the two cores through a minimal loader: their code
// must reach the sound registers and make sound.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "tests/common/test_support.h"
#include "tests/gbs/gb_machine.h"

namespace {

using gbtest::Machine;

// Plays each fixture module for 600 frames and checks that its calls return, that it writes enough
// sound registers and that the PCM is loud and varied. The write list passed to Machine routes bus
// writes through recorders, which count them in the global gRec and then forward them to the
// normal handler. The counts are cleared before Start(), so writes made by init are included.
struct Recorder {
  int soundWrites[0x30];
  int bankWrites;
};
Recorder gRec;

void RecordSound(uint32_t address, uint8_t value) {
  ++gRec.soundWrites[address - 0xFF10];
  BusWriteHandler(address, value);
}
void RecordBank(uint32_t address, uint8_t value) {
  ++gRec.bankWrites;
  BusWriteHandler(address, value);
}

// The catch-all overlaps both recording ranges, so it stands after them for a lookup in list
// order.
const MemoryHandlerRange RECORDING_WRITES[] = {{0xFF10, 0xFF3F, {.write = RecordSound}},
                                               {0x2000, 0x3FFF, {.write = RecordBank}},
                                               {0x0000, 0xFFFF, {.write = BusWriteHandler}},
                                               {MEMORY_HANDLER_END, 0, {.write = nullptr}}};

struct ModuleCase {
  const char* file;
  uint16_t load;
  bool banked;
};

std::ostream& operator<<(std::ostream& os, const ModuleCase& c) { return os << c.file; }

class GbModuleTest : public ::testing::TestWithParam<ModuleCase> {};

TEST_P(GbModuleTest, PlayRoutineDrivesSoundRegisters) {
  const ModuleCase& t = GetParam();
  const std::string path = std::string("gbs/") + t.file;
  TL_REQUIRE_FIXTURE(path);
  Machine m(testsupport::ReadFile(testsupport::FixturePath(path)), RECORDING_WRITES);
  ASSERT_TRUE(m.Valid());
  ASSERT_EQ(m.Load(), t.load);

  gRec = {};
  // Byte 5 of the header holds the first song counted from one, while Start() puts a zero-based
  // number in A: 1 becomes 0.
  m.Start(uint8_t(m.file[5] - 1));
  EXPECT_EQ(m.Pc(), 0x104u) << "init returned into the stub";

  const int FRAMES = 600;
  int returned = 0, nonZero = 0;
  double energy = 0;
  std::set<int16_t> values;
  for (int f = 0; f < FRAMES; ++f) {
    m.Frame();
    returned += m.Pc() == 0x104u;
    for (int i = 0; i < SAMPLES_PER_FRAME * 2; ++i) {
      // Samples are signed 16-bit, low byte first, with left and right alternating.
      int16_t s = int16_t(m.block[2 * i] | m.block[2 * i + 1] << 8);
      nonZero += s != 0;
      energy += double(s) * s;
      values.insert(s);
    }
  }
  EXPECT_EQ(returned, FRAMES) << "every play call returned into the stub";

  int registers = 0, total = 0;
  for (int w : gRec.soundWrites) {
    registers += w > 0;
    total += w;
  }
  EXPECT_GE(registers, 12) << "distinct sound registers written";
  EXPECT_GE(total, FRAMES) << "sound register writes";
  // The indexes are offsets from 0xFF10, so these are 0xFF14 and 0xFF19, the registers that hold
  // the square channels' trigger bits.
  EXPECT_GT(gRec.soundWrites[0x04] + gRec.soundWrites[0x09], 0) << "square notes started";
  if (t.banked) {
    EXPECT_GT(gRec.bankWrites, 0);
  }

  const double rms = std::sqrt(energy / (FRAMES * SAMPLES_PER_FRAME * 2.0));
  // There are two samples per stereo pair, so this asks for more than a quarter of them to be
  // non-zero.
  EXPECT_GT(nonZero, FRAMES * SAMPLES_PER_FRAME / 2);
  EXPECT_GT(rms, 500.0);
  EXPECT_GE(values.size(), 8u) << "more than a single tone level";
}

INSTANTIATE_TEST_SUITE_P(GbFixtures, GbModuleTest,
                         ::testing::Values(ModuleCase{"nightmode.gbs", 0x3000, false},
                                           ModuleCase{"gyrus.gbs", 0x3EF0, true}),
                         [](const auto& info) {
                           // Test names may not contain a dot, so "gyrus.gbs" becomes "gyrus".
                           std::string n = info.param.file;
                           return n.substr(0, n.find('.'));
                         });

}  // namespace
