// A stand-in for the APU library that records how the driver calls it. It is
// built as snesapu.so into a test program folder of its own, beside a copy
// of the real driver, which finds it there by its needed-library name.
// EmuAPU writes a counting pattern, so a test can tell the library's output
// from anything else that reaches the audio services.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "standins/snesapu/snesapu.h"

namespace {

std::mutex g_mutex;
std::string g_calls;  // "name args;" for every call but EmuAPU
int g_emuCalls = 0;
bool g_emuOk = true;  // every EmuAPU call asked for 735 frames of type 1
uint32_t g_frame = 0;

uint8_t g_ram[65536];
uint8_t g_extraRam[64];
uint8_t g_dsp[128];

void Note(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Note(const char* format, ...) {
  char text[200];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::lock_guard<std::mutex> lock(g_mutex);
  g_calls += text;
  g_calls += ';';
}

const char* Given(const void* p) { return p ? "p" : "-"; }

}  // namespace

extern "C" {

SNESAPU_EXPORT void GetAPUData(uint8_t** ram, uint8_t** extraRam, uint8_t** outPorts,
                               uint32_t** ticks64k, uint8_t** dsp, uint8_t** inPorts,
                               void** reserved7, void** reserved8) {
  Note("GetAPUData %s%s%s%s%s%s%s%s", Given(ram), Given(extraRam), Given(outPorts),
       Given(ticks64k), Given(dsp), Given(inPorts), Given(reserved7), Given(reserved8));
  if (ram) *ram = g_ram;
  if (extraRam) *extraRam = g_extraRam;
  if (dsp) *dsp = g_dsp;
}

// Fills the areas, so a snapshot copied in before the reset would be lost.
SNESAPU_EXPORT void ResetAPU(uint32_t amp) {
  Note("ResetAPU %u", amp);
  std::memset(g_ram, 0xEE, sizeof g_ram);
  std::memset(g_extraRam, 0xEE, sizeof g_extraRam);
  std::memset(g_dsp, 0xEE, sizeof g_dsp);
  std::lock_guard<std::mutex> lock(g_mutex);
  g_frame = 0;
}

SNESAPU_EXPORT void FixAPU(uint16_t pc, uint8_t a, uint8_t y, uint8_t x, uint8_t psw, uint8_t sp) {
  Note("FixAPU pc=%04X a=%02X y=%02X x=%02X psw=%02X sp=%02X", pc, a, y, x, psw, sp);
}

SNESAPU_EXPORT void SetAPULength(uint32_t song, uint32_t fade) {
  Note("SetAPULength %u %u", song, fade);
}

// Frame n holds n in the left sample and ~n in the right one (low 16 bits).
SNESAPU_EXPORT void* EmuAPU(void* buffer, uint32_t len, uint8_t type) {
  std::lock_guard<std::mutex> lock(g_mutex);
  ++g_emuCalls;
  if (len != 735 || type != 1) g_emuOk = false;
  auto* out = static_cast<uint16_t*>(buffer);
  for (uint32_t i = 0; i < len; ++i, ++g_frame) {
    out[2 * i] = uint16_t(g_frame);
    out[2 * i + 1] = uint16_t(~g_frame);
  }
  return out + 2 * len;
}

// ---- for the tests --------------------------------------------------------------

SNESAPU_EXPORT const char* FakeApuCalls() {
  static std::string copy;
  std::lock_guard<std::mutex> lock(g_mutex);
  copy = g_calls;
  return copy.c_str();
}

SNESAPU_EXPORT void FakeApuClear() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_calls.clear();
  g_emuCalls = 0;
  g_emuOk = true;
}

SNESAPU_EXPORT int FakeApuEmuCalls(int* allAsExpected) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (allAsExpected) *allAsExpected = g_emuOk;
  return g_emuCalls;
}

SNESAPU_EXPORT const uint8_t* FakeApuArea(int which) {
  return which == 0 ? g_ram : which == 1 ? g_extraRam : g_dsp;
}

}  // extern "C"
