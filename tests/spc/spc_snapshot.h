// A snapshot's RAM, DSP registers, extra RAM and CPU registers laid into the
// APU library through its entry points, for the tests and benchmarks that
// drive the library without the driver.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "standins/snesapu/snesapu.h"

// spc: the whole file, at least 0x10200 bytes.
inline void LoadSpcSnapshot(const std::vector<uint8_t>& spc) {
  uint8_t *ram, *extra, *dsp;
  GetAPUData(&ram, &extra, nullptr, nullptr, &dsp, nullptr, nullptr, nullptr);
  ResetAPU(35);
  std::memcpy(ram, &spc[0x100], 65536);
  std::memcpy(dsp, &spc[0x10100], 128);
  std::memcpy(extra, &spc[0x101C0], 64);
  FixAPU(uint16_t(spc[0x25] | spc[0x26] << 8), spc[0x27], spc[0x29], spc[0x28], spc[0x2A], spc[0x2B]);
}
