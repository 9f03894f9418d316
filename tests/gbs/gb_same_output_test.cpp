// The Game Boy cores' output, pinned: digests of the PCM, the registers and
// the I/O page after every frame and of the whole address space at the end,
// for the real modules, our demo module and programs of random bytes; and
// of the WAV that tunelark-render exports through the driver. Work on the
// cores' speed must leave every digest as it is; a deliberate change of the
// sound records new ones (the failure message prints them).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/common/test_support.h"
#include "tests/gbs/gb_machine.h"

namespace {

using testsupport::Digest;
using testsupport::Hex;

void AddRegisters(Digest& d, int32_t left) {
  CpuContext c{};
  CpuGetContext(&c);
  const uint32_t r[7] = {c.af, c.bc, c.de, c.hl, c.pc, c.sp, c.status};
  d.Add(r, sizeof r);
  d.Add(&left, sizeof left);
}

// `frames` play calls and blocks after the init call.
uint64_t Play(gbtest::Machine& m, uint8_t song, int frames) {
  Digest d;
  m.Start(song);
  AddRegisters(d, 0);
  for (int f = 0; f < frames; ++f) {
    CpuContext ctx{};
    CpuGetContext(&ctx);
    m.Stub(m.Word(10));
    ctx.pc = 0x100;
    CpuSetContext(&ctx);
    const int32_t left = CpuExecute(CYCLES_PER_FRAME);
    RenderFrame(m.block.data());
    d.Add(m.block.data(), m.block.size());
    AddRegisters(d, left);
    d.Add(&m.mem[0xFF00], 0x100);
  }
  d.Add(m.mem.data(), m.mem.size());
  return d.h;
}

struct ModuleCase {
  const char* name;
  std::string path;
  uint8_t song;
  uint32_t toggles;
  uint64_t digest;
};

TEST(GbSameOutput, ModulesPlayAsRecorded) {
  TL_REQUIRE_FIXTURE("gbs/nightmode.gbs");
  const std::string demo = TUNELARK_SOURCE_DIR "/examples/demo.gbs";
  const std::string night = testsupport::FixturePath("gbs/nightmode.gbs");
  const ModuleCase cases[] = {
      {"nightmode", night, 0, 0xFFFFFFFF, 0x11220b02134cb87aull},
      {"nightmode, channels 2 and 4", night, 0, 0x0A, 0xa1666f55c7ef6132ull},
      {"gyrus", testsupport::FixturePath("gbs/gyrus.gbs"), 0, 0xFFFFFFFF, 0x443a490ee5e46f48ull},
      {"demo 1", demo, 0, 0xFFFFFFFF, 0x0c790ff014ff559full},
      {"demo 2", demo, 1, 0xFFFFFFFF, 0xd4d860b81bcaf622ull},
      {"demo 3", demo, 2, 0x05, 0xdf48bf09c1a7f263ull},
  };
  for (const ModuleCase& c : cases) {
    gbtest::Machine m(testsupport::ReadFile(c.path));
    ASSERT_TRUE(m.Valid()) << c.name;
    const std::atomic<uint32_t> toggles{c.toggles};
    SoundSetToggles(&toggles);
    const uint64_t got = Play(m, c.song, 1800);  // 30 s
    SoundSetToggles(nullptr);
    EXPECT_EQ(Hex(got), Hex(c.digest)) << c.name;
  }
}

// A module of random bytes: code that reaches every opcode, banks, the sound
// registers and the stack wherever they fall. Most leave out the exit, HALT
// and STOP opcodes, so their play calls run the whole budget; some seed the
// code with sound register writes.
std::vector<uint8_t> RandomModule(unsigned seed) {
  std::mt19937 rng(seed);
  auto r = [&](unsigned n) { return unsigned(rng() % n); };
  const uint16_t load = uint16_t(r(4) == 0 ? 0x4000 + 0x10 * r(0x300) : 0x0400 + 0x10 * r(0x300));
  const size_t size = 0x4000 * (1 + r(6)) + r(0x4000);
  std::vector<uint8_t> f(gbtest::GBS_HEADER + size);
  f[0] = 'G', f[1] = 'B', f[2] = 'S', f[4] = 1, f[5] = 1;
  const uint16_t init = uint16_t(load + r(0x100)), play = uint16_t(load + r(0x3000));
  const uint16_t sp = uint16_t(r(2) ? 0xFFFE : 0xA000 + r(0x6000));
  const uint16_t words[4] = {load, init, play, sp};
  for (int i = 0; i < 4; ++i) {
    f[6 + 2 * i] = uint8_t(words[i]);
    f[7 + 2 * i] = uint8_t(words[i] >> 8);
  }
  const bool stops = seed % 5 == 0;
  const bool loud = seed % 3 != 0;
  uint8_t* data = f.data() + gbtest::GBS_HEADER;
  for (size_t i = 0; i < size; ++i) {
    if (loud && r(6) == 0 && i + 4 <= size) {  // LD A,n; LDH (0x10-0x3F),A
      data[i] = 0x3E;
      data[i + 1] = uint8_t(rng());
      data[i + 2] = 0xE0;
      data[i + 3] = uint8_t(0x10 + r(0x30));
      i += 3;
      continue;
    }
    uint8_t b = uint8_t(rng());
    while (!stops && (b == 0xFD || b == 0x76 || b == 0x10)) b = uint8_t(rng());
    data[i] = b;
  }
  return f;
}

TEST(GbSameOutput, RandomProgramsRunAsRecorded) {
  Digest all;
  for (unsigned seed = 1; seed <= 120; ++seed) {
    gbtest::Machine m(RandomModule(seed));
    ASSERT_TRUE(m.Valid());
    const uint64_t h = Play(m, uint8_t(seed), 20);
    all.Add(&h, sizeof h);
  }
  EXPECT_EQ(Hex(all.h), Hex(0x4312cf6d33e10377ull));
}

#ifdef TUNELARK_RENDER
// The user's road: the player's export of a module through the driver.
TEST(GbSameOutput, ExportsAsRecorded) {
  TL_REQUIRE_FIXTURE("gbs/nightmode.gbs");
  const std::string dir = testsupport::TempDir();
  struct Case {
    std::string path, track;
    uint64_t digest;
  } cases[] = {{testsupport::FixturePath("gbs/nightmode.gbs"), "1", 0x972c08a55351d254ull},
               {testsupport::FixturePath("gbs/gyrus.gbs"), "1", 0xec397f6aeacf2245ull},
               {TUNELARK_SOURCE_DIR "/examples/demo.gbs", "2", 0xf5a631bc8f380244ull}};
  for (const Case& c : cases) {
    const std::string out = dir + "/out.wav";
    int rc = -1;
    const std::string printed = testsupport::RunCommand(
        "'" TUNELARK_RENDER "' '" + c.path + "' --track " + c.track + " --seconds 20 --out '" +
            out + "' 2>&1",
        &rc);
    ASSERT_EQ(rc, 0) << printed;
    const std::vector<uint8_t> wav = testsupport::ReadFile(out);
    ASSERT_EQ(wav.size(), 44u + 20u * 176400u) << c.path;
    Digest d;
    d.Add(wav.data(), wav.size());
    EXPECT_EQ(Hex(d.h), Hex(c.digest)) << c.path;
  }
}
#endif

}  // namespace
