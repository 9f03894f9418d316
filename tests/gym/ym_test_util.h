// Register helpers for driving YmChip in tests.
#pragma once

#include <cstdint>
#include <vector>

#include "drivers/gym/ym_chip.h"

namespace ymtest {

constexpr uint32_t YM_CLOCK = 7670442;
constexpr uint32_t RATE = 44100;

// reg 0x000-0x0FF is part I, 0x100-0x1FF part II.
inline int Write(int reg, int value) {
  int port = reg >= 0x100 ? 2 : 0;
  YmWrite(port, uint8_t(reg));
  return YmWrite(port + 1, uint8_t(value));
}

// Register of channel c (0-5) for operator op (1-4).
inline int OpReg(int c, int op, int base) {
  static const int slot[5] = {0, 0x0, 0x8, 0x4, 0xC};
  return (c >= 3 ? 0x100 : 0) + base + c % 3 + slot[op];
}
inline int ChReg(int c, int base) { return (c >= 3 ? 0x100 : 0) + base + c % 3; }

// Key register value: operator bits (bit 0 operator 1 ... bit 3 operator 4).
inline int KeyValue(int c, int ops) { return (ops << 4) | (c % 3) | (c >= 3 ? 4 : 0); }
inline void Key(int c, int ops) { Write(0x28, KeyValue(c, ops)); }

struct Voice {
  int algorithm = 7;
  int feedback = 0;
  int pan = 0xC0;                  // register 0xB4 value
  int totalLevel[4] = {0, 0, 0, 0};
  int attack = 31;
  int decay1 = 0;
  int sustainRelease = 0x0F;       // sustain level 0, release 15
  int detuneMultiple = 0x01;       // detune 0, multiple 1
  int keyScale = 0;
  int block = 4;
  int fn = 0x284;
};

// A steady tone: full attack, no decay, held at the total level.
inline void Program(int c, const Voice& v) {
  Write(ChReg(c, 0xB0), v.algorithm | (v.feedback << 3));
  Write(ChReg(c, 0xB4), v.pan);
  for (int op = 1; op <= 4; ++op) {
    Write(OpReg(c, op, 0x30), v.detuneMultiple);
    Write(OpReg(c, op, 0x40), v.totalLevel[op - 1]);
    Write(OpReg(c, op, 0x50), (v.keyScale << 6) | v.attack);
    Write(OpReg(c, op, 0x60), v.decay1);
    Write(OpReg(c, op, 0x70), 0);
    Write(OpReg(c, op, 0x80), v.sustainRelease);
  }
  Write(ChReg(c, 0xA4), (v.block << 3) | (v.fn >> 8));
  Write(ChReg(c, 0xA0), v.fn & 0xFF);
}

struct Stereo {
  std::vector<int16_t> left, right;
};

inline Stereo Render(int n) {
  Stereo s{std::vector<int16_t>(size_t(n)), std::vector<int16_t>(size_t(n))};
  YmRender(s.left.data(), s.right.data(), n);
  return s;
}

inline const YmOperator& Op(int c, int op) { return YmInspect().channel[c].op[op - 1]; }

inline bool AllZero(const std::vector<int16_t>& v) {
  for (int16_t x : v)
    if (x != 0) return false;
  return true;
}

}  // namespace ymtest
