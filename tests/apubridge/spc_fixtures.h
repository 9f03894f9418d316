// Snapshots made by the tests, the recording APU library of the test
// program folder (fake_snesapu.cpp) as the tests reach it, and the driver's
// copy beside it.
#pragma once

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/common/driver_harness.h"

namespace spctest {

using Bytes = std::vector<uint8_t>;

constexpr size_t SPC_SIZE = 0x10200;

inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct Tag {
  uint8_t flag = 26;
  std::string title = "Song", game = "Game", artist = "Artist";
  Bytes seconds = Text("180"), fade = Text("10000");
};

// A snapshot with the tag, CPU registers and memory areas that tell one
// snapshot from another by `seed`.
inline Bytes Snapshot(const Tag& tag, uint8_t seed = 1) {
  Bytes f(SPC_SIZE, 0);
  std::memcpy(f.data(), "SNES-SPC700 Sound File Data v0.30", 33);
  f[0x23] = tag.flag;
  f[0x25] = 0x34;
  f[0x26] = seed;  // PC 0xSS34
  f[0x27] = 0xA0;  // A
  f[0x28] = 0xB1;  // X
  f[0x29] = 0xC2;  // Y
  f[0x2A] = 0xD3;  // PSW
  f[0x2B] = 0xE4;  // SP
  std::memcpy(&f[0x2E], tag.title.data(), std::min<size_t>(32, tag.title.size()));
  std::memcpy(&f[0x4E], tag.game.data(), std::min<size_t>(32, tag.game.size()));
  std::memcpy(&f[0xA9], tag.seconds.data(), std::min<size_t>(3, tag.seconds.size()));
  std::memcpy(&f[0xAC], tag.fade.data(), std::min<size_t>(5, tag.fade.size()));
  std::memcpy(&f[0xB1], tag.artist.data(), std::min<size_t>(32, tag.artist.size()));
  for (size_t i = 0x100; i < SPC_SIZE; ++i) f[i] = uint8_t(i * 7 + seed);
  return f;
}

// The recording library's own entry points, in the copy the driver uses.
struct FakeApu {
  void* module = dlopen(FAKE_DECK "/snesapu.so", RTLD_NOW | RTLD_LOCAL);
  const char* (*calls)() = reinterpret_cast<const char* (*)()>(dlsym(module, "FakeApuCalls"));
  void (*clear)() = reinterpret_cast<void (*)()>(dlsym(module, "FakeApuClear"));
  int (*emuCalls)(int*) = reinterpret_cast<int (*)(int*)>(dlsym(module, "FakeApuEmuCalls"));
  const uint8_t* (*area)(int) = reinterpret_cast<const uint8_t* (*)(int)>(dlsym(module, "FakeApuArea"));
};

inline FakeApu& Apu() {
  static FakeApu apu;  // held for the whole run, so it outlives every driver copy
  return apu;
}

inline std::string Calls() { return Apu().calls(); }

// The driver brings GTK in for its message boxes, and GTK cannot be unloaded
// and loaded again in one process; the player keeps it for its whole run.
inline void KeepGtkLoaded() {
  static void* gtk = dlopen("libgtk-3.so.0", RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
  (void)gtk;
}

constexpr char SETTINGS_KEY[] = "Software\\Tunelark Deck\\Input\\SPC";

// The driver of the test program folder, with the recording library's
// record of calls cleared and a host that takes no sound unless a test
// asks for it.
class SpcDriverTest : public testsupport::DriverTest {
 protected:
  SpcDriverTest() : DriverTest(FAKE_DECK "/Input/apubridge.so") {}
  static void SetUpTestSuite() {
    KeepGtkLoaded();
    // The RAR library is looked for in the current directory first.
    ASSERT_EQ(chdir(FAKE_DECK), 0);
  }
  void SetUp() override {
    ASSERT_NE(Apu().module, nullptr) << dlerror();
    DriverTest::SetUp();
    testsupport::Audio().writableAnswer = 0;
    Apu().clear();
  }
};

}  // namespace spctest
