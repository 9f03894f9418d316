// The APU library's output, pinned: digests of the PCM, of the DSP registers
// after every call and of the RAM and CPU at the end, for the real snapshot
// and for snapshots made here. Work on the library's speed must leave every
// digest as it is; a deliberate change of the sound records new ones (the
// failure message prints them).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "standins/snesapu/apu.h"
#include "standins/snesapu/snesapu.h"
#include "tests/common/test_support.h"
#include "tests/spc/spc_snapshot.h"

namespace {

constexpr size_t SPC_SIZE = 66048;

using testsupport::Digest;
using testsupport::Hex;


// `calls` calls of EmuAPU: 735 frames each (type 1), or a varying number of
// cycles each (type 0).
uint64_t Render(int calls, int type = 1) {
  uint8_t *ram, *extra, *dsp;
  GetAPUData(&ram, &extra, nullptr, nullptr, &dsp, nullptr, nullptr, nullptr);
  Digest d;
  std::vector<uint8_t> buf(4096 * 4);
  for (int i = 0; i < calls; ++i) {
    uint8_t* end = static_cast<uint8_t*>(
        type ? EmuAPU(buf.data(), 735, 1) : EmuAPU(buf.data(), 17000 + 37 * unsigned(i % 50), 0));
    d.Add(buf.data(), size_t(end - buf.data()));
    d.Add(dsp, 128);
  }
  d.Add(ram, 65536);
  d.Add(extra, 64);
  const apu::CpuState& c = apu::g_cpu;
  const uint8_t cpu[7] = {uint8_t(c.pc), uint8_t(c.pc >> 8), c.a, c.x, c.y, c.sp, c.psw};
  d.Add(cpu, sizeof cpu);
  return d.h;
}

std::vector<uint8_t> RandomSnapshot(unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> spc(SPC_SIZE);
  for (uint8_t& b : spc) b = uint8_t(rng());
  return spc;
}

// Random bytes throughout, the first 4 KB of RAM clear, and at 0x0400 a
// program that writes (register, value) pairs from the table at 0x0800 to
// the DSP, pausing after each for the count at 0x0900 (y loops of dbnz),
// and with `longPauses` 256 loops more.
std::vector<uint8_t> RegisterWriterSnapshot(std::mt19937& rng, bool longPauses) {
  std::vector<uint8_t> spc(SPC_SIZE);
  for (uint8_t& b : spc) b = uint8_t(rng());
  uint8_t* ram = &spc[0x100];
  std::memset(ram, 0, 0x1000);
  const uint8_t program[] = {
      0xCD, 0x00,        // 0400  mov x,#0
      0xF5, 0x00, 0x08,  // 0402  mov a,!0800+x
      0xC4, 0xF2,        //       mov $F2,a
      0x3D,              //       inc x
      0xF5, 0x00, 0x08,  //       mov a,!0800+x
      0xC4, 0xF3,        //       mov $F3,a
      0xF5, 0x00, 0x09,  //       mov a,!0900+x
      0xFD,              //       mov y,a
      0xFE, 0xFE,        // 0411  dbnz y,0411
  };
  const uint8_t more[] = {0xFE, 0xFE};  // 0413  dbnz y,0413
  const uint8_t next[] = {
      0x3D,                              //  inc x
      0x2F, uint8_t(longPauses ? 0xEA : 0xEC),  //  bra 0402
  };
  uint8_t* at = ram + 0x400;
  at = std::copy(std::begin(program), std::end(program), at);
  if (longPauses) at = std::copy(std::begin(more), std::end(more), at);
  std::copy(std::begin(next), std::end(next), at);
  return spc;
}

// Random RAM as BRR data, and a program that writes (register, value) pairs
// from a table to the DSP with random pauses: key on and off, FLG, echo,
// FIR, volumes, pitch modulation, noise, envelopes, ENDX. One in three has
// no block ends, so its voices live through their envelopes; one in three
// has the ROM mapped, where the echo may reach the top of RAM.
std::vector<uint8_t> BusySnapshot(unsigned seed) {
  std::mt19937 rng(seed * 7919u + 17);
  auto r = [&](unsigned n) { return unsigned(rng() % n); };
  std::vector<uint8_t> spc = RegisterWriterSnapshot(rng, false);
  uint8_t* ram = &spc[0x100];
  uint8_t* dsp = &spc[0x10100];
  // The echo ring stays clear of the program; it may wrap into page zero.
  const uint8_t esa = uint8_t(0x10 + r(0xF0));
  int maxEdl = 15;
  while (maxEdl > 0 && esa * 256 + maxEdl * 2048 > 0x10100) --maxEdl;
  for (int i = 0; i < 128; ++i) {
    uint8_t reg, val = uint8_t(rng());
    switch (r(16)) {
      case 0: reg = apu::DSP_KON; break;
      case 1: reg = apu::DSP_KOFF; val = r(3) ? 0 : val; break;
      case 2: reg = apu::DSP_FLG; val = r(8) ? (val & 0x3F) : val; break;
      case 3:  // EFB, PMON, NON, EON; ESA only to its own value
        reg = uint8_t(0x0D + 16 * r(5));
        if (reg == apu::DSP_ESA) val = esa;
        break;
      case 4: reg = apu::DSP_EDL; val = uint8_t(r(maxEdl + 1)); break;
      case 5: reg = uint8_t(apu::DSP_FIR + 16 * r(8)); break;
      case 6: reg = uint8_t(0x0C + 16 * r(4)); break;  // main and echo volumes
      case 7: reg = apu::DSP_ENDX; break;
      default: reg = uint8_t(16 * r(8) + r(10)); break;  // voice registers
    }
    ram[0x800 + 2 * i] = reg;
    ram[0x801 + 2 * i] = val;
  }
  for (int i = 0; i < 256; ++i) ram[0x900 + i] = uint8_t(rng());
  for (int i = 0; i < 256; ++i) {  // directory at 0x0A00
    const uint16_t start = uint16_t(0x1000 + r(0xE000)), loop = uint16_t(0x1000 + r(0xE000));
    ram[0xA00 + 4 * i] = uint8_t(start);
    ram[0xA01 + 4 * i] = uint8_t(start >> 8);
    ram[0xA02 + 4 * i] = uint8_t(loop);
    ram[0xA03 + 4 * i] = uint8_t(loop >> 8);
  }
  if (seed % 3 == 0)
    for (int a = 0x1000; a < 0x10000; ++a) ram[a] &= 0xFE;
  ram[0xF1] = r(3) == 0 ? 0x80 : 0x00;
  ram[0xF2] = 0;
  for (int v = 0; v < 8; ++v) dsp[v * 16 + apu::V_ENVX] = dsp[v * 16 + apu::V_OUTX] = 0;
  dsp[apu::DSP_DIR] = 0x0A;
  dsp[apu::DSP_ESA] = esa;
  dsp[apu::DSP_EDL] = uint8_t(r(maxEdl + 1));
  dsp[apu::DSP_FLG] = uint8_t(dsp[apu::DSP_FLG] & 0x3F);
  dsp[apu::DSP_KON] = dsp[apu::DSP_KOFF] = 0;
  spc[0x25] = 0x00;  // PC 0x0400
  spc[0x26] = 0x04;
  spc[0x2B] = 0xEF;
  return spc;
}

// Long stretches between register writes, without pitch modulation: noise
// on some voices, key-offs left standing, blocks that end without a loop,
// every kind of envelope, mute and echo writes switched, and the echo ring
// at the top of RAM with the ROM mapped, so that its last samples read and
// write the RAM beneath the ROM.
std::vector<uint8_t> QuietStretchesSnapshot(unsigned seed) {
  std::mt19937 rng(seed * 2654435761u + 5);
  auto r = [&](unsigned n) { return unsigned(rng() % n); };
  std::vector<uint8_t> spc = RegisterWriterSnapshot(rng, true);
  uint8_t* ram = &spc[0x100];
  uint8_t* dsp = &spc[0x10100];
  for (int i = 0; i < 128; ++i) {
    uint8_t reg, val = uint8_t(rng());
    switch (r(12)) {
      case 0: case 1: reg = apu::DSP_KON; break;
      case 2: reg = apu::DSP_KOFF; val = r(2) ? 0 : val; break;
      case 3: reg = apu::DSP_FLG; val &= 0x7F; break;  // no soft reset
      case 4: reg = r(2) ? apu::DSP_NON : apu::DSP_EON; break;
      case 5: reg = apu::DSP_ENDX; break;
      case 6: reg = uint8_t(r(2) ? apu::DSP_FIR + 16 * r(8) : int(apu::DSP_EFB)); break;
      default: {  // a voice's volumes, pitch and envelope
        static constexpr uint8_t kVoiceRegs[] = {apu::V_VOLL, apu::V_VOLR, apu::V_PITCHL, apu::V_PITCHH,
                                                 apu::V_SRCN, apu::V_ADSR1, apu::V_ADSR2, apu::V_GAIN};
        reg = uint8_t(16 * r(8) + kVoiceRegs[r(8)]);
        break;
      }
    }
    ram[0x800 + 2 * i] = reg;
    ram[0x801 + 2 * i] = val;
  }
  for (int i = 0; i < 256; ++i) ram[0x900 + i] = uint8_t(1 + r(255));
  for (int i = 0; i < 256; ++i) {  // directory at 0x0A00, blocks below the echo ring
    const uint16_t start = uint16_t(0x1000 + r(0xE700)), loop = uint16_t(0x1000 + r(0xE700));
    ram[0xA00 + 4 * i] = uint8_t(start);
    ram[0xA01 + 4 * i] = uint8_t(start >> 8);
    ram[0xA02 + 4 * i] = uint8_t(loop);
    ram[0xA03 + 4 * i] = uint8_t(loop >> 8);
  }
  ram[0xF1] = 0x80;  // the ROM mapped
  ram[0xF2] = 0;
  for (int v = 0; v < 8; ++v) dsp[v * 16 + apu::V_ENVX] = dsp[v * 16 + apu::V_OUTX] = 0;
  dsp[apu::DSP_DIR] = 0x0A;
  dsp[apu::DSP_ESA] = 0xF8;  // 0xF800-0xFFFF
  dsp[apu::DSP_EDL] = 0x01;
  dsp[apu::DSP_FLG] = uint8_t(dsp[apu::DSP_FLG] & 0x1F);
  dsp[apu::DSP_PMON] = 0;
  dsp[apu::DSP_KON] = 0;
  dsp[apu::DSP_KOFF] = 0;
  spc[0x25] = 0x00;  // PC 0x0400
  spc[0x26] = 0x04;
  spc[0x2B] = 0xEF;
  return spc;
}

// Every voice on a looping block of filtered noise, pitch-modulated, with
// echo over 240 ms.
std::vector<uint8_t> AllVoicesSnapshot() {
  std::vector<uint8_t> spc(SPC_SIZE, 0);
  uint8_t* ram = &spc[0x100];
  uint8_t* dsp = &spc[0x10100];
  const uint8_t program[] = {0x8F, 0x4C, 0xF2, 0x8F, 0xFF, 0xF3, 0xE8, 0x00,
                             0xBC, 0x3F, 0x10, 0x04, 0x2F, 0xF9};
  std::memcpy(ram + 0x0400, program, sizeof program);
  ram[0x0410] = 0x6F;  // ret
  for (int s = 0; s < 8; ++s) {
    ram[0x0200 + s * 4 + 1] = ram[0x0200 + s * 4 + 3] = uint8_t(0x10 + s);
    uint8_t* block = ram + 0x1000 + s * 0x100;
    for (int b = 0; b < 8; ++b) {
      block[b * 9] = uint8_t(0x94 + (b % 3) * 4 + (b == 7 ? 3 : 0));
      for (int k = 1; k < 9; ++k) block[b * 9 + k] = uint8_t(s * 37 + b * 11 + k * 73);
    }
  }
  for (int v = 0; v < 8; ++v) {
    uint8_t* vr = dsp + v * 16;
    vr[apu::V_VOLL] = 0x30;
    vr[apu::V_VOLR] = 0x28;
    vr[apu::V_PITCHL] = uint8_t(v * 0x35);
    vr[apu::V_PITCHH] = uint8_t(0x08 + v);
    vr[apu::V_SRCN] = uint8_t(v);
    vr[apu::V_ADSR1] = 0x8F;
    vr[apu::V_ADSR2] = 0xE0;
  }
  dsp[apu::DSP_MVOLL] = dsp[apu::DSP_MVOLR] = 0x60;
  dsp[apu::DSP_EVOLL] = dsp[apu::DSP_EVOLR] = 0x30;
  dsp[apu::DSP_EFB] = 0x40;
  dsp[apu::DSP_PMON] = 0x0A;
  dsp[apu::DSP_EON] = 0xFF;
  dsp[apu::DSP_DIR] = 0x02;
  dsp[apu::DSP_ESA] = 0x80;
  dsp[apu::DSP_EDL] = 0x0F;
  for (int t = 0; t < 8; ++t) dsp[apu::DSP_FIR + 16 * t] = uint8_t(t == 0 ? 0x50 : 0x08);
  spc[0x26] = 0x04;  // PC 0x0400
  spc[0x2B] = 0xEF;
  return spc;
}

// The voices of AllVoicesSnapshot, without pitch modulation and on their
// GAIN, which a program steps up four times a sample, voice after voice:
// more writes between two looks at the DSP than it holds waiting.
std::vector<uint8_t> GainStormSnapshot() {
  std::vector<uint8_t> spc = AllVoicesSnapshot();
  uint8_t* ram = &spc[0x100];
  uint8_t* dsp = &spc[0x10100];
  uint8_t program[0x42] = {
      0x8F, 0x4C, 0xF2,  // 0400  mov $F2,#KON
      0x8F, 0xFF, 0xF3,  //       mov $F3,#$FF
      0x8F, 0x07, 0xF2,  //       mov $F2,#GAIN of voice 0
  };
  for (int i = 0; i < 24; ++i) {  // 0409  inc $F3, 24 times
    program[0x09 + 2 * i] = 0xAB;
    program[0x0A + 2 * i] = 0xF3;
  }
  const uint8_t next[] = {
      0x60,              // 0439  clrc
      0x98, 0x10, 0xF2,  //       adc $F2,#$10    the next voice's GAIN
      0x38, 0x7F, 0xF2,  //       and $F2,#$7F
      0x2F, 0xC7,        //       bra 0409
  };
  std::memcpy(program + 0x39, next, sizeof next);
  std::memcpy(ram + 0x0400, program, sizeof program);
  for (int v = 0; v < 8; ++v) {
    dsp[v * 16 + apu::V_ADSR1] = 0x00;
    dsp[v * 16 + apu::V_GAIN] = uint8_t(0x10 * v);
  }
  dsp[apu::DSP_PMON] = 0;
  return spc;
}

// The CPU and the DSP on the same RAM: eight voices on looping blocks (one
// in the stack's page, one under the I/O registers), echo writes on, and a
// program that writes random bytes into the blocks, their headers, the
// directory and the echo ring, reads each back, reads ENVX, OUTX or ENDX,
// pushes and pops, and logs what it read, with random pauses.
std::vector<uint8_t> SharedRamSnapshot(unsigned seed) {
  std::mt19937 rng(seed * 104729u + 3);
  auto r = [&](unsigned n) { return unsigned(rng() % n); };
  std::vector<uint8_t> spc(SPC_SIZE, 0);
  uint8_t* ram = &spc[0x100];
  uint8_t* dsp = &spc[0x10100];
  const uint8_t program[] = {
      0x8F, 0x4C, 0xF2, 0x8F, 0xFF, 0xF3,  // 2000  key on every voice
      0x8F, 0x7C, 0xF2,                    //       mov $F2,#ENDX
      0xCD, 0x00,                          //       mov x,#0
      0xF5, 0x00, 0x30, 0xC4, 0x00,        // 200B  the address from 3000+x, 3100+x
      0xF5, 0x00, 0x31, 0xC4, 0x01,        //
      0xF5, 0x00, 0x32, 0x8D, 0x00,        //       the value from 3200+x
      0xD7, 0x00, 0xF7, 0x00,              //       mov [$00]+y,a; mov a,[$00]+y
      0xD5, 0x00, 0x33,                    //       log it at 3300+x
      0xE4, 0xF3, 0xD5, 0x00, 0x34,        //       log the DSP register at 3400+x
      0x2D, 0xAE,                          //       push a; pop a
      0xF5, 0x00, 0x35, 0xFD, 0xFE, 0xFE,  //       pause 3500+x
      0x3D, 0x2F, 0xDA,                    //       inc x; bra 200B
  };
  std::memcpy(ram + 0x2000, program, sizeof program);
  for (int i = 0; i < 256; ++i) {
    unsigned at;
    uint8_t value = uint8_t(rng());
    switch (r(10)) {
      case 0: case 1: case 2: case 3: at = 0x4000 + r(0x400); break;  // the blocks
      case 4: at = 0x01C0 + r(0x40); break;                           // those in page 1
      case 5:  // the directory: starts and loops into what the program writes
        at = 0x0200 + r(0x20);
        if (at & 1) value = uint8_t(r(2) ? 0x40 + r(4) : 0x60 + r(8));
        break;
      case 6: case 7: case 8: at = 0x6000 + r(0x800); break;          // the echo ring
      default:  // which DSP register the program reads: ENVX, OUTX or ENDX
        at = 0xF2;
        value = r(3) == 0 ? 0x7C : uint8_t(16 * r(8) + 8 + r(2));
        break;
    }
    ram[0x3000 + i] = uint8_t(at);
    ram[0x3100 + i] = uint8_t(at >> 8);
    ram[0x3200 + i] = value;
    ram[0x3500 + i] = uint8_t(1 + r(r(4) ? 40 : 256));
  }
  for (int v = 0; v < 8; ++v) {
    // Voice 1 in the stack's page, voice 2 under the I/O registers.
    const unsigned start = v == 1 ? 0x01C0 : v == 2 ? 0x00C0 : 0x4000 + 0x80 * v;
    ram[0x0200 + 4 * v] = ram[0x0202 + 4 * v] = uint8_t(start);
    ram[0x0201 + 4 * v] = ram[0x0203 + 4 * v] = uint8_t(start >> 8);
    for (int b = 0; b < 7; ++b) {  // seven blocks, the last looping
      uint8_t* block = ram + start + 9 * b;
      block[0] = uint8_t(0x80 + r(4) * 4 + (b == 6 ? 3 : 0));
      for (int k = 1; k < 9; ++k) block[k] = uint8_t(rng());
    }
    uint8_t* vr = dsp + 16 * v;
    vr[apu::V_VOLL] = uint8_t(0x20 + r(0x30));
    vr[apu::V_VOLR] = uint8_t(0x20 + r(0x30));
    const unsigned pitch = 0x0400 + r(0x2800);
    vr[apu::V_PITCHL] = uint8_t(pitch);
    vr[apu::V_PITCHH] = uint8_t(pitch >> 8);
    vr[apu::V_SRCN] = uint8_t(v);
    vr[apu::V_ADSR1] = 0x8F;
    vr[apu::V_ADSR2] = 0xE0;
  }
  dsp[apu::DSP_MVOLL] = dsp[apu::DSP_MVOLR] = 0x50;
  dsp[apu::DSP_EVOLL] = dsp[apu::DSP_EVOLR] = 0x40;
  dsp[apu::DSP_EFB] = 0x50;
  dsp[apu::DSP_PMON] = uint8_t(r(256) & 0xFE);
  dsp[apu::DSP_EON] = 0xFF;
  dsp[apu::DSP_DIR] = 0x02;
  dsp[apu::DSP_ESA] = 0x60;
  dsp[apu::DSP_EDL] = 0x01;
  dsp[apu::DSP_FLG] = 0x00;  // echo writes on
  for (int t = 0; t < 8; ++t) dsp[apu::DSP_FIR + 16 * t] = uint8_t(t == 7 ? 0x40 : r(32));
  spc[0x26] = 0x20;  // PC 0x2000
  spc[0x2B] = 0xEF;
  return spc;
}

// Programs that run through the echo ring (0x1100-0x18FF) while the DSP
// writes it with silence, so that they run NOPs from the moment each write
// lands. One switches the echo writes on from inside the ring and goes on
// there in line, slower than the writes (each step an INC, which counts,
// and DIVs), so that they overtake it. The other has them on from the
// start and walks in steps of 3 bytes from the pages before the ring into
// it, the last step before it taking its operand's high byte from the
// ring, and on through it faster than the writes.
std::vector<uint8_t> EchoOverCodeSnapshot(bool echoOn) {
  std::vector<uint8_t> spc(SPC_SIZE, 0);
  uint8_t* ram = &spc[0x100];
  uint8_t* dsp = &spc[0x10100];
  const uint8_t back[] = {0x5F, uint8_t(echoOn ? 0xF0 : 0x00), uint8_t(echoOn ? 0x0F : 0x11)};
  std::memcpy(ram + 0x1900, back, sizeof back);  // jmp to the start
  if (echoOn) {
    for (unsigned at = 0x0FF0; at < 0x1100; at += 3) {  // mov a,!$0040 ... mov a,!$2040
      ram[at] = 0xE5;
      ram[at + 1] = 0x40;
    }
    ram[0x1100] = 0x20;
    ram[0x2040] = 0x77;
    for (unsigned at = 0x1101; at + 2 <= 0x1900; at += 2) {  // inc $41
      ram[at] = 0xAB;
      ram[at + 1] = 0x41;
    }
    spc[0x25] = 0xF0;  // PC 0x0FF0
    spc[0x26] = 0x0F;
  } else {
    const uint8_t on[] = {0x8F, 0x6C, 0xF2, 0x8F, 0x00, 0xF3};  // FLG = 0
    std::memcpy(ram + 0x1100, on, sizeof on);
    std::memset(ram + 0x1106, 0x9E, 0x1900 - 0x1106);  // div ya,x
    for (unsigned at = 0x1106; at + 2 <= 0x1900; at += 8) {  // inc $41, in one write of the DSP's
      ram[at] = 0xAB;
      ram[at + 1] = 0x41;
    }
    spc[0x25] = 0x00;  // PC 0x1100
    spc[0x26] = 0x11;
  }
  dsp[apu::DSP_FLG] = echoOn ? 0x00 : 0x20;
  dsp[apu::DSP_ESA] = 0x11;
  dsp[apu::DSP_EDL] = 0x01;
  spc[0x2B] = 0xEF;
  return spc;
}

// The echo ring over the sample directory, echo writes on: every voice
// plays looping blocks of noise, and each block end takes the loop point the
// echo last wrote into the directory, wherever that leads in random RAM.
std::vector<uint8_t> EchoOnDirectorySnapshot() {
  std::mt19937 rng(11);
  std::vector<uint8_t> spc(SPC_SIZE, 0);
  uint8_t* ram = &spc[0x100];
  uint8_t* dsp = &spc[0x10100];
  for (int a = 0x1000; a < 0x10000; ++a) ram[a] = uint8_t(rng());
  const uint8_t program[] = {0x8F, 0x4C, 0xF2, 0x8F, 0xFF, 0xF3, 0x2F, 0xFE};  // key on all, wait
  std::memcpy(ram + 0x0A00, program, sizeof program);
  for (int v = 0; v < 8; ++v) {
    const unsigned start = 0x1000 + 0x100 * v;
    ram[0x0200 + 4 * v] = ram[0x0202 + 4 * v] = uint8_t(start);
    ram[0x0201 + 4 * v] = ram[0x0203 + 4 * v] = uint8_t(start >> 8);
    for (int b = 0; b < 4; ++b) ram[start + 9 * b] = uint8_t(0x90 + 4 * (b & 3) + (b == 3 ? 3 : 0));
    uint8_t* vr = dsp + 16 * v;
    vr[apu::V_VOLL] = vr[apu::V_VOLR] = 0x40;
    const unsigned pitch = 0x0C00 + 0x2A0 * v;
    vr[apu::V_PITCHL] = uint8_t(pitch);
    vr[apu::V_PITCHH] = uint8_t(pitch >> 8);
    vr[apu::V_SRCN] = uint8_t(v);
    vr[apu::V_ADSR1] = 0x8F;
    vr[apu::V_ADSR2] = 0xE0;
  }
  dsp[apu::DSP_MVOLL] = dsp[apu::DSP_MVOLR] = 0x60;
  dsp[apu::DSP_EVOLL] = dsp[apu::DSP_EVOLR] = 0x40;
  dsp[apu::DSP_EFB] = 0x30;
  dsp[apu::DSP_EON] = 0xFF;
  dsp[apu::DSP_DIR] = 0x02;
  dsp[apu::DSP_ESA] = 0x02;  // 0x0200-0x09FF
  dsp[apu::DSP_EDL] = 0x01;
  dsp[apu::DSP_FLG] = 0x00;
  dsp[apu::DSP_FIR + 0x70] = 0x7F;
  spc[0x26] = 0x0A;  // PC 0x0A00
  spc[0x2B] = 0xEF;
  return spc;
}

// The boot ROM mapped and two voices on blocks at the top of RAM, where the
// DSP reads the RAM beneath the ROM: one chain of blocks from below the
// ROM's area into it, looping, and one looping inside it.
std::vector<uint8_t> HighBlocksSnapshot() {
  std::mt19937 rng(23);
  std::vector<uint8_t> spc(SPC_SIZE, 0);
  uint8_t* ram = &spc[0x100];
  uint8_t* dsp = &spc[0x10100];
  uint8_t* extra = &spc[0x101C0];
  const uint8_t program[] = {0x8F, 0x4C, 0xF2, 0x8F, 0x03, 0xF3, 0x2F, 0xFE};  // key on 0 and 1, wait
  std::memcpy(ram + 0x0400, program, sizeof program);
  for (int a = 0xFF00; a < 0x10000; ++a) ram[a] = uint8_t(rng());
  for (int i = 0; i < 64; ++i) extra[i] = uint8_t(rng());
  auto header = [&](unsigned at, uint8_t h) { (at >= 0xFFC0 ? extra[at - 0xFFC0] : ram[at]) = h; };
  for (unsigned b = 0xFFAF; b <= 0xFFF7; b += 9) header(b, uint8_t(0x84 + 4 * (b % 3) + (b == 0xFFF7 ? 3 : 0)));
  for (unsigned b = 0xFFC0; b <= 0xFFF6; b += 9) header(b, uint8_t(0x80 + 4 * (b % 3) + (b == 0xFFE4 ? 3 : 0)));
  const unsigned starts[2][2] = {{0xFFAF, 0xFFAF}, {0xFFC0, 0xFFD2}};
  for (int v = 0; v < 2; ++v) {
    for (int w = 0; w < 2; ++w) {
      ram[0x0200 + 4 * v + 2 * w] = uint8_t(starts[v][w]);
      ram[0x0201 + 4 * v + 2 * w] = uint8_t(starts[v][w] >> 8);
    }
    uint8_t* vr = dsp + 16 * v;
    vr[apu::V_VOLL] = vr[apu::V_VOLR] = 0x50;
    vr[apu::V_PITCHL] = uint8_t(0x40 * v);
    vr[apu::V_PITCHH] = uint8_t(0x0D + 4 * v);
    vr[apu::V_SRCN] = uint8_t(v);
    vr[apu::V_ADSR1] = 0x8F;
    vr[apu::V_ADSR2] = 0xE0;
  }
  dsp[apu::DSP_MVOLL] = dsp[apu::DSP_MVOLR] = 0x60;
  dsp[apu::DSP_DIR] = 0x02;
  dsp[apu::DSP_FLG] = 0x20;  // no echo writes
  ram[0xF1] = 0x80;          // the ROM mapped
  spc[0x26] = 0x04;          // PC 0x0400
  spc[0x2B] = 0xEF;
  return spc;
}

TEST(ApuSameOutput, RealSnapshotWithLengthAndFade) {
  TL_REQUIRE_FIXTURE("spc/gtme.spc");
  const std::vector<uint8_t> spc = testsupport::ReadFile(testsupport::FixturePath("spc/gtme.spc"));
  ASSERT_EQ(spc.size(), SPC_SIZE);
  LoadSpcSnapshot(spc);
  SetAPULength(20 * 64000, 5 * 64000);
  EXPECT_EQ(Hex(Render(60 * 30)), Hex(0xff1e41ea151ef5e2ull)) << "30 s, fading from 20 s";
  LoadSpcSnapshot(spc);
  EXPECT_EQ(Hex(Render(300, 0)), Hex(0x6c2231afc98f5c65ull)) << "in cycles";
}

TEST(ApuSameOutput, SnapshotsOfOurOwn) {
  LoadSpcSnapshot(AllVoicesSnapshot());
  EXPECT_EQ(Hex(Render(300)), Hex(0xc7199f639934fecbull)) << "all voices";
  const uint64_t random[8] = {
      0xaaf07fe02390b3c2ull, 0x715a6dcd03422ee2ull, 0x5a86efef07450dfbull,
      0x4cd25a2bb9171f2cull, 0x0b5250dd6ad3a1f3ull, 0x62a5f5559768d83eull,
      0x449b7b0b2abc20a9ull, 0x8bc18ec81bc5ad44ull,
  };
  for (unsigned seed = 1; seed <= 8; ++seed) {
    LoadSpcSnapshot(RandomSnapshot(seed));
    EXPECT_EQ(Hex(Render(60)), Hex(random[seed - 1])) << "random " << seed;
  }
  const uint64_t busy[12] = {
      0x49be33ecbdd9ceb3ull, 0xae622e1461909e9full, 0xc509aca4cab1aea6ull,
      0x38b994b6d1de7e00ull, 0x0380a36b28f298e3ull, 0x787474b462a275a5ull,
      0x56fe458f0fd07924ull, 0x52a2102370f4eb9cull, 0x485efe882366adabull,
      0xb5fe63e14a548b39ull, 0x1623426e9b68f8a8ull, 0x1eff58070db01f74ull,
  };
  for (unsigned seed = 1; seed <= 12; ++seed) {
    LoadSpcSnapshot(BusySnapshot(seed));
    EXPECT_EQ(Hex(Render(seed % 4 ? 120 : 300, seed % 5 ? 1 : 0)), Hex(busy[seed - 1]))
        << "busy " << seed;
  }
  // Seed 40 moves a loop point into blocks the program then writes.
  const struct {
    unsigned seed;
    uint64_t digest;
  } shared[] = {
      {1, 0xe3f3c5eba163e8a6ull}, {2, 0x0e56605b0bc8f300ull},  {3, 0x018a495185747e58ull},
      {4, 0xa440d324cb17723bull}, {40, 0x98dbdec8dfc779a4ull},
  };
  for (const auto& c : shared) {
    LoadSpcSnapshot(SharedRamSnapshot(c.seed));
    EXPECT_EQ(Hex(Render(120, c.seed % 2)), Hex(c.digest)) << "shared RAM " << c.seed;
  }
  const uint64_t quiet[3] = {0xbfa07fc20df98aeaull, 0xb1a9e8ddeb5a15d6ull, 0xcbfaf040cc675935ull};
  for (unsigned seed = 1; seed <= 3; ++seed) {
    LoadSpcSnapshot(QuietStretchesSnapshot(seed));
    EXPECT_EQ(Hex(Render(200, seed % 2)), Hex(quiet[seed - 1])) << "quiet stretches " << seed;
  }
  LoadSpcSnapshot(GainStormSnapshot());
  EXPECT_EQ(Hex(Render(60)), Hex(0x843417e82cedf1d5ull)) << "GAIN written four times a sample";
  LoadSpcSnapshot(EchoOverCodeSnapshot(false));
  EXPECT_EQ(Hex(Render(30)), Hex(0x91af992314a09961ull)) << "echo writes switched on over the code";
  LoadSpcSnapshot(EchoOverCodeSnapshot(true));
  EXPECT_EQ(Hex(Render(30)), Hex(0xa78c9cc914aa00ceull)) << "code stepping into the echo ring";
  LoadSpcSnapshot(EchoOnDirectorySnapshot());
  EXPECT_EQ(Hex(Render(300)), Hex(0x927dd01a53b78dd9ull)) << "echo over the directory";
  LoadSpcSnapshot(HighBlocksSnapshot());
  EXPECT_EQ(Hex(Render(300)), Hex(0xb9ae605db0e55160ull)) << "blocks beneath the ROM";
  std::vector<uint8_t> spc(SPC_SIZE, 0xFF);  // everything on, echo over all of RAM
  spc[0x100 + 0xF1] = 0x80;
  LoadSpcSnapshot(spc);
  uint8_t* dsp;
  GetAPUData(nullptr, nullptr, nullptr, nullptr, &dsp, nullptr, nullptr, nullptr);
  dsp[apu::DSP_FLG] = 0x1F;
  apu::DspWrite(apu::DSP_KON, 0xFF);
  EXPECT_EQ(Hex(Render(60)), Hex(0x6f755d860ab49c3dull)) << "extreme";
}

}  // namespace
