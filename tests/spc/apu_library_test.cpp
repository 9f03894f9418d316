// The APU library through its five entry points: the driver's call order,
// output size, song length and fade, the resampler, odd snapshots, and the
// shared library beside the program.
#if !defined(_WIN32)
#include <dlfcn.h>
#endif
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "standins/snesapu/apu.h"
#include "standins/snesapu/snesapu.h"
#include "tests/common/test_support.h"

namespace {

// Drives the library the way a host would: build or read a snapshot image, load it, render in
// frame-sized calls, then check the PCM. LoadSnapshot and Render take an Api table of function
// pointers, so the same steps run against the linked code and against the shared library. Library
// state is global and outlives a test, so the rendering tests load a snapshot first, which resets
// the unit. Most checks use a home-made constant tone, where any change of level must come from
// the length limit, the fade or the resampler's edges.
constexpr size_t SPC_SIZE = 66048;
// One sixtieth of a second at 44100 Hz, so Render(api, 60) yields one second.
constexpr int FRAMES = 735;

// Defaults to the linked functions; the shared library test replaces all five pointers with ones
// from dlsym.
struct Api {
  decltype(&GetAPUData) getData = GetAPUData;
  decltype(&ResetAPU) reset = ResetAPU;
  decltype(&FixAPU) fix = FixAPU;
  decltype(&SetAPULength) setLength = SetAPULength;
  decltype(&EmuAPU) emu = EmuAPU;
};

// What the SPC driver does with a snapshot, in its order.
void LoadSnapshot(const Api& api, const std::vector<uint8_t>& spc) {
  uint8_t *ram = nullptr, *extra = nullptr, *dsp = nullptr;
  api.getData(&ram, &extra, nullptr, nullptr, &dsp, nullptr, nullptr, nullptr);
  api.reset(35);
  std::memcpy(ram, &spc[0x100], 65536);
  std::memcpy(dsp, &spc[0x10100], 128);
  std::memcpy(extra, &spc[0x101C0], 64);
  api.fix(uint16_t(spc[0x25] | spc[0x26] << 8), spc[0x27], spc[0x29], spc[0x28], spc[0x2A],
          spc[0x2B]);
}

// Returns interleaved left and right samples, so frame f sits at f * 2 and f * 2 + 1.
std::vector<int16_t> Render(const Api& api, int calls) {
  std::vector<int16_t> out(size_t(calls) * FRAMES * 2);
  for (int i = 0; i < calls; ++i) api.emu(&out[size_t(i) * FRAMES * 2], FRAMES, 1);
  return out;
}

// Takes frame indices, not sample indices, with `to` excluded. The range must not be empty, as its
// length is the divisor.
double Rms(const std::vector<int16_t>& pcm, size_t from, size_t to, int channel) {
  double sum = 0;
  for (size_t f = from; f < to; ++f) sum += double(pcm[f * 2 + channel]) * pcm[f * 2 + channel];
  return std::sqrt(sum / double(to - from));
}

// A snapshot of our own: a program keys on voice 0 (a constant, full GAIN)
// and sleeps, so the output is a steady level.
std::vector<uint8_t> SteadyToneSnapshot() {
  std::vector<uint8_t> spc(SPC_SIZE, 0);
  uint8_t* ram = &spc[0x100];
  uint8_t* dsp = &spc[0x10100];
  const uint8_t program[] = {0x8F, 0x4C, 0xF2, 0x8F, 0x01, 0xF3, 0xEF};  // KON = 1; sleep
  std::memcpy(ram + 0x0400, program, sizeof program);
  ram[0x0200] = 0x00;  // directory: start and loop at 0x1000
  ram[0x0201] = 0x10;
  ram[0x0202] = 0x00;
  ram[0x0203] = 0x10;
  // The header's low bits mark the block as both end and loop, and the directory's loop address
  // points back to it, so the constant never runs out.
  const uint8_t block[9] = {0xB3, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44};
  std::memcpy(ram + 0x1000, block, 9);
  dsp[apu::DSP_FLG] = 0x20;
  dsp[apu::DSP_DIR] = 0x02;
  dsp[apu::DSP_MVOLL] = dsp[apu::DSP_MVOLR] = 0x7F;
  dsp[apu::V_VOLL] = dsp[apu::V_VOLR] = 0x7F;
  // High byte of pitch 0x1000, which steps one source sample per 32 kHz output sample.
  dsp[apu::V_PITCHH] = 0x10;
  dsp[apu::V_GAIN] = 0x7F;
  spc[0x25] = 0x00;  // PC 0x0400
  spc[0x26] = 0x04;
  spc[0x2B] = 0xEF;
  return spc;
}

TEST(ApuLibrary, HandsOutItsAreas) {
  uint8_t *ram = nullptr, *extra = nullptr, *outPorts = nullptr, *dsp = nullptr, *inPorts = nullptr;
  uint32_t* ticks = nullptr;
  // Both start non-null, so finding nullptr afterwards proves the call wrote to them.
  void* r7 = &ram;
  void* r8 = &ram;
  GetAPUData(&ram, &extra, &outPorts, &ticks, &dsp, &inPorts, &r7, &r8);
  EXPECT_EQ(ram, apu::g_unit.ram);
  EXPECT_EQ(extra, apu::g_unit.extraRam);
  EXPECT_EQ(dsp, apu::g_dsp.regs);
  EXPECT_NE(outPorts, nullptr);
  EXPECT_NE(inPorts, nullptr);
  EXPECT_NE(ticks, nullptr);
  EXPECT_EQ(r7, nullptr);
  EXPECT_EQ(r8, nullptr);
  GetAPUData(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

TEST(ApuLibrary, FixTakesYBeforeX) {
  ResetAPU(35);
  // Each register gets a different value, so any two swapped arguments show up.
  FixAPU(0x1234, 0x11, 0x22, 0x33, 0x44, 0x55);
  EXPECT_EQ(apu::g_cpu.pc, 0x1234);
  EXPECT_EQ(apu::g_cpu.a, 0x11);
  EXPECT_EQ(apu::g_cpu.y, 0x22);
  EXPECT_EQ(apu::g_cpu.x, 0x33);
  EXPECT_EQ(apu::g_cpu.psw, 0x44);
  EXPECT_EQ(apu::g_cpu.sp, 0x55);
}

TEST(ApuLibrary, EveryCallOf735LeavesExactly2940Bytes) {
  Api api;
  LoadSnapshot(api, SteadyToneSnapshot());
  // 735 frames of two 16-bit channels make 2940 bytes; the 64 extra bytes are a guard that must
  // keep its 0xA5 fill.
  std::vector<uint8_t> buf(2940 + 64);
  for (int call = 0; call < 100; ++call) {
    std::fill(buf.begin(), buf.end(), 0xA5);
    void* end = EmuAPU(buf.data(), 735, 1);
    ASSERT_EQ(end, buf.data() + 2940);
    for (size_t i = 2940; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0xA5) << "call " << call;
  }
}

TEST(ApuLibrary, CyclesModeYieldsTheFramesOfThatTime) {
  Api api;
  LoadSnapshot(api, SteadyToneSnapshot());
  std::vector<int16_t> buf(2 * 4500);
  size_t frames = 0;
  for (int i = 0; i < 10; ++i) {  // ten tenths of a second
    uint8_t* p = static_cast<uint8_t*>(static_cast<void*>(buf.data()));
    // With a last argument of 0 the length is in CPU cycles: 102400 at 1.024 MHz is 0.1 s, about
    // 4410 frames, which fits the 4500 allocated. The frame count is known only from the returned
    // end pointer.
    uint8_t* end = static_cast<uint8_t*>(EmuAPU(p, 102400, 0));
    ASSERT_LE(size_t(end - p), buf.size() * 2);
    frames += size_t(end - p) / 4;
  }
  // A second's worth, less the 22 frames the resampler still waits for.
  EXPECT_NEAR(double(frames), 44100.0 - 22, 2.0);
  EXPECT_EQ(EmuAPU(nullptr, 735, 1), nullptr) << "a null buffer only runs the time";
}

TEST(ApuLibrary, SongTimeThenLinearFadeThenSilence) {
  Api api;
  LoadSnapshot(api, SteadyToneSnapshot());
  // Lengths count 64000 units to the second.
  SetAPULength(64000, 64000);  // one second, one second of fade
  std::vector<int16_t> pcm = Render(api, 60 * 3);
  const double level = pcm[size_t(44100 * 0.5) * 2];
  ASSERT_GT(level, 4000);
  // Starts after the attack has settled and stops 100 frames short of the fade, so the filter's
  // reach across the corner cannot disturb the exact comparison.
  for (size_t f = 4410; f < 44000; ++f) ASSERT_EQ(pcm[f * 2], level) << f;
  EXPECT_NEAR(pcm[size_t(44100 * 1.5) * 2], level / 2, level * 0.01);
  EXPECT_NEAR(pcm[size_t(44100 * 1.25) * 2], level * 3 / 4, level * 0.01);
  // Compares with the frame 40 earlier instead of the neighbour, which tolerates small ripple on
  // the slope.
  for (size_t f = 44100 + 40; f < 88200 - 40; ++f) ASSERT_LE(pcm[f * 2], pcm[(f - 40) * 2]) << f;
  for (size_t f = 88200 + 40; f < pcm.size() / 2; ++f) ASSERT_EQ(pcm[f * 2] | pcm[f * 2 + 1], 0) << f;
}

TEST(ApuLibrary, LimitOffValuesAndResetClearTheLimit) {
  Api api;
  struct Case {
    uint32_t song, fade;
  };
  // A song length of 0xFFFFFFFF, with or without a fade, and a zero length with zero fade must all
  // leave the song unlimited: the level at 1.9 s equals that at 0.5 s.
  for (Case c : {Case{0xFFFFFFFFu, 0}, Case{0xFFFFFFFFu, 64000}, Case{0, 0}}) {
    LoadSnapshot(api, SteadyToneSnapshot());
    SetAPULength(c.song, c.fade);
    std::vector<int16_t> pcm = Render(api, 120);
    EXPECT_EQ(pcm[size_t(44100 * 1.9) * 2], pcm[size_t(44100 * 0.5) * 2]) << c.song << " " << c.fade;
  }
  LoadSnapshot(api, SteadyToneSnapshot());
  SetAPULength(32000, 0);
  LoadSnapshot(api, SteadyToneSnapshot());  // ResetAPU forgets the old song's limit
  std::vector<int16_t> pcm = Render(api, 60);
  EXPECT_NE(pcm[size_t(44100 * 0.9) * 2], 0);
}

// The limit counts from the start of the song, whenever it is set.
TEST(ApuLibrary, LengthSetLateCountsFromTheStart) {
  Api api;
  LoadSnapshot(api, SteadyToneSnapshot());
  Render(api, 150);  // 2.5 s
  // The two-second limit is already past at 2.5 s, so the output must fall silent at once; lifting
  // it afterwards must bring the tone back, as the voice is still playing.
  SetAPULength(2 * 64000, 0);
  std::vector<int16_t> pcm = Render(api, 10);
  // Silent once the samples already made and the filter's tail are out.
  for (size_t f = 64; f < pcm.size() / 2; ++f) ASSERT_EQ(pcm[f * 2], 0) << f;
  SetAPULength(0xFFFFFFFFu, 0);
  pcm = Render(api, 10);
  EXPECT_NE(pcm[pcm.size() - 2], 0);
}

TEST(ApuLibrary, LengthMayChangeWhileAnotherThreadRenders) {
  Api api;
  LoadSnapshot(api, SteadyToneSnapshot());
  std::atomic<bool> done{false};
  std::thread setter([&] {
    // Alternates between a one-second limit with fade and no limit. What the render hears depends
    // on timing, so only the state after the join is checked.
    for (uint32_t i = 0; !done; ++i) SetAPULength(i % 2 ? 64000 : 0xFFFFFFFFu, i % 2 ? 64000 : 0);
  });
  std::vector<int16_t> pcm = Render(api, 200);
  done = true;
  setter.join();
  // Comes after the join so that this setting is the last one made.
  SetAPULength(0xFFFFFFFFu, 0);
  pcm = Render(api, 2);
  EXPECT_NE(pcm[pcm.size() - 2], 0);
}

TEST(ApuLibrary, RealSnapshotPlaysAloud) {
  TL_REQUIRE_FIXTURE("spc/gtme.spc");
  std::vector<uint8_t> spc = testsupport::ReadFile(testsupport::FixturePath("spc/gtme.spc"));
  ASSERT_EQ(spc.size(), SPC_SIZE);
  Api api;
  LoadSnapshot(api, spc);
  std::vector<int16_t> pcm = Render(api, 60 * 3);
  for (int second = 0; second < 3; ++second) {
    SCOPED_TRACE(second);
    const size_t from = size_t(second) * 44100, to = from + 44100;
    EXPECT_GT(Rms(pcm, from, to, 0), 500);
    EXPECT_GT(Rms(pcm, from, to, 1), 500);
  }
  size_t clipped = 0;
  for (int16_t v : pcm) clipped += v == 32767 || v == -32768;
  // Fewer than one sample in a thousand may sit at either 16-bit extreme.
  EXPECT_LT(clipped, pcm.size() / 1000);
}

// ---- the resampler --------------------------------------------------------------

TEST(ApuResampler, TonesComeThroughCleanAtTheirTimes) {
  for (double hz : {1000.0, 7000.0, 12000.0}) {
    SCOPED_TRACE(hz);
    apu::ResamplerReset();
    const double amp = 12000;
    double worst = 0;
    int in = 0;
    for (int k = 0; k < 20000; ++k) {
      int16_t l, r;
      // Pop fails until enough input has arrived, so input is fed one sample at a time, only on
      // demand. The right channel carries the negated tone, which exposes channels that are
      // swapped or treated differently.
      while (!apu::ResamplerPop(&l, &r)) {
        int v = int(std::lround(amp * std::sin(2 * M_PI * hz * in / 32000.0)));
        apu::ResamplerPush(v, -v);
        ++in;
      }
      // Frame k is the input at 32 kHz sample k * 320 / 441.
      const double want = amp * std::sin(2 * M_PI * hz * (k * 320.0 / 441.0) / 32000.0);
      // The first frames are skipped because the filter still reaches back before the first input.
      if (k > 64) worst = std::max(worst, std::abs(l - want));
      ASSERT_EQ(r, -l);
    }
    // Aliases of the 32 kHz images would show here; 1e-3 is -60 dB.
    EXPECT_LT(worst, amp * 1e-3 + 1) << "worst error " << worst;
  }
}

// ---- odd snapshots ------------------------------------------------------------------

// No RAM content, register value or program reaches outside the library.
TEST(ApuLibrary, RandomSnapshotsRunWithinBounds) {
  Api api;
  for (unsigned seed = 1; seed <= 8; ++seed) {
    // Fixed seeds make a failing snapshot repeatable. Coming back from the render is the main
    // result here; the content of the sound is not judged.
    std::mt19937 rng(seed);
    std::vector<uint8_t> spc(SPC_SIZE);
    for (uint8_t& b : spc) b = uint8_t(rng());
    LoadSnapshot(api, spc);
    std::vector<int16_t> pcm = Render(api, 15);
    EXPECT_EQ(pcm.size(), size_t(15 * 735 * 2));
  }
  // Extreme DSP settings: every voice on, echo over the whole of RAM at the top.
  std::vector<uint8_t> spc(SPC_SIZE, 0xFF);
  spc[0x100 + 0xF1] = 0x80;
  LoadSnapshot(api, spc);
  uint8_t* dsp = nullptr;
  GetAPUData(nullptr, nullptr, nullptr, nullptr, &dsp, nullptr, nullptr, nullptr);
  // Clears the reset, mute and echo-write-disable bits that the 0xFF fill had set. This precedes
  // the key-on because the reset bit keys every voice off.
  dsp[apu::DSP_FLG] = 0x1F;
  apu::DspWrite(apu::DSP_KON, 0xFF);
  Render(api, 30);
}

// ---- the shared library beside the program ----------------------------------------------

// (SNESAPU.DLL of the Windows build: tests/win32.)
#if !defined(_WIN32)
TEST(ApuSharedLibrary, ExportsOnlyTheFiveEntryPointsAndPlays) {
  const std::string path = std::string(TUNELARK_DECK_DIR) + "/snesapu.so";
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  Api api;
  api.getData = reinterpret_cast<decltype(&GetAPUData)>(dlsym(lib, "GetAPUData"));
  api.reset = reinterpret_cast<decltype(&ResetAPU)>(dlsym(lib, "ResetAPU"));
  api.fix = reinterpret_cast<decltype(&FixAPU)>(dlsym(lib, "FixAPU"));
  api.setLength = reinterpret_cast<decltype(&SetAPULength)>(dlsym(lib, "SetAPULength"));
  api.emu = reinterpret_cast<decltype(&EmuAPU)>(dlsym(lib, "EmuAPU"));
  ASSERT_TRUE(api.getData && api.reset && api.fix && api.setLength && api.emu);
  // Internal symbols must stay hidden. These mangled names encode namespace and parameter types,
  // so they have to follow any change to the declarations.
  EXPECT_EQ(dlsym(lib, "_ZN3apu6g_unitE"), nullptr);
  EXPECT_EQ(dlsym(lib, "_ZN3apu6CpuRunEm"), nullptr);
  EXPECT_EQ(dlsym(lib, "_ZN3apu9DspSampleEPsS0_"), nullptr);

  LoadSnapshot(api, SteadyToneSnapshot());
  // Half a second without a fade: the tone must be there at 0.25 s and gone at 0.75 s.
  api.setLength(32000, 0);
  std::vector<int16_t> pcm = Render(api, 60);
  EXPECT_NE(pcm[size_t(44100 * 0.25) * 2], 0);
  EXPECT_EQ(pcm[size_t(44100 * 0.75) * 2], 0);
  // Closed last, since the pointers in `api` lead into the library.
  dlclose(lib);
}
#endif

}  // namespace
