// The sound unit around the CPU and the DSP: RAM, the I/O registers at
// 0xF0-0xFF, the three timers, the boot ROM, output timing with the fade,
// and the library's entry points.
#include "standins/snesapu/apu.h"

#include <algorithm>
#include <cstring>

#include "standins/snesapu/snesapu.h"

namespace apu {

UnitState g_unit;
OutputState g_out;

// Our own start-up routine with the entry behaviour programs expect of the
// unit: it clears page zero below the I/O registers, sets the stack to
// 0x01EF, shows 0xAA 0xBB on ports 0 and 1, waits for 0xCC on port 0 and
// then takes blocks from the main CPU. Each block: address on ports 2-3,
// port 1 nonzero, a new value on port 0 (echoed); then byte i arrives on
// port 1 with i on port 0 (echoed). Port 1 zero with a new port 0 value
// jumps to the address instead. The pointer lives at 0x0000-0x0001.
const uint8_t BOOT_ROM[64] = {
    0xCD, 0x00,        // FFC0  mov x,#0
    0x7D,              // FFC2  mov a,x
    0xAF,              // FFC3  mov (x)+,a      clear 0x00-0xEF
    0xC8, 0xF0,        // FFC4  cmp x,#0xF0
    0xD0, 0xFB,        // FFC6  bne FFC3
    0x1D,              // FFC8  dec x
    0xBD,              // FFC9  mov sp,x        stack at 0x01EF
    0x8D, 0xBB,        // FFCA  mov y,#0xBB
    0xE8, 0xAA,        // FFCC  mov a,#0xAA
    0xDA, 0xF4,        // FFCE  movw 0xF4,ya    ready
    0xE4, 0xF4,        // FFD0  mov a,0xF4
    0x68, 0xCC,        // FFD2  cmp a,#0xCC
    0xD0, 0xFA,        // FFD4  bne FFD0
    0xBA, 0xF6,        // FFD6  movw ya,0xF6    command: address
    0xDA, 0x00,        // FFD8  movw 0x00,ya
    0xE4, 0xF4,        // FFDA  mov a,0xF4
    0xEB, 0xF5,        // FFDC  mov y,0xF5
    0xC4, 0xF4,        // FFDE  mov 0xF4,a      echo
    0xF0, 0x18,        // FFE0  beq FFFA        port 1 zero: run it
    0x8D, 0x00,        // FFE2  mov y,#0
    0x64, 0xF4,        // FFE4  cmp a,0xF4      wait for a new port 0 value
    0xF0, 0xFC,        // FFE6  beq FFE4
    0x7E, 0xF4,        // FFE8  cmp y,0xF4      the next index?
    0xD0, 0xEA,        // FFEA  bne FFD6        no: a new command
    0xE4, 0xF5,        // FFEC  mov a,0xF5
    0xD7, 0x00,        // FFEE  mov [0x00]+y,a
    0xDD,              // FFF0  mov a,y
    0xC4, 0xF4,        // FFF1  mov 0xF4,a      echo the index
    0xFC,              // FFF3  inc y
    0xD0, 0xEE,        // FFF4  bne FFE4
    0xAB, 0x01,        // FFF6  inc 0x01        next page
    0x2F, 0xEA,        // FFF8  bra FFE4
    0x1F, 0x11, 0xFF,  // FFFA  jmp [0xFF11+x]  x is 0xEF: the pointer at 0x0000
    0x00,              // FFFD
    0xC0, 0xFF,        // FFFE  reset vector
};

// ---- timers -------------------------------------------------------------------

void TimerCatchUp(Timer& t, uint64_t clock) {
  uint64_t now = clock >> t.shift;
  uint64_t n = now - t.ticksSeen;
  t.ticksSeen = now;
  if (!t.enabled || n == 0) return;
  // Ticks until the stage next meets the target; a target below the stage
  // is met only after the stage wraps.
  uint64_t first = uint8_t(t.target - t.stage);
  if (first == 0) first = 256;
  if (n < first) {
    t.stage = uint8_t(t.stage + n);
    return;
  }
  uint64_t period = t.target ? t.target : 256;
  uint64_t rest = n - first;
  t.counter = uint8_t((t.counter + 1 + rest / period) & 0x0F);
  t.stage = uint8_t(rest % period);
}

// ---- memory and I/O -------------------------------------------------------------

void MapRom(bool on) {
  if (on == g_unit.romMapped) return;
  if (on) {
    std::memcpy(g_unit.extraRam, g_unit.ram + 0xFFC0, 64);
    std::memcpy(g_unit.ram + 0xFFC0, BOOT_ROM, 64);
  } else {
    std::memcpy(g_unit.ram + 0xFFC0, g_unit.extraRam, 64);
  }
  g_unit.romMapped = on;
}

void HighWrite(uint16_t addr, uint8_t value) {
  if (g_unit.romMapped) {
    g_unit.extraRam[addr - 0xFFC0] = value;
  } else {
    g_unit.ram[addr] = value;
  }
}

uint8_t IoRead(uint16_t addr, uint64_t clock) {
  switch (addr) {
    case 0xF2:
      return g_unit.dspAddr;
    case 0xF3:
      return DspShown(g_unit.dspAddr & 0x7F);
    case 0xF4:
    case 0xF5:
    case 0xF6:
    case 0xF7:
      return g_unit.inPorts[addr - 0xF4];
    case 0xF8:
    case 0xF9:
      return g_unit.ram[addr];
    case 0xFD:
    case 0xFE:
    case 0xFF: {
      Timer& t = g_unit.timers[addr - 0xFD];
      TimerCatchUp(t, clock);
      uint8_t v = t.counter;
      t.counter = 0;
      return v;
    }
    default:  // 0xF0, 0xF1 and the targets are write-only
      return 0;
  }
}

static void WriteControl(uint8_t value, uint64_t clock) {
  for (int i = 0; i < 3; ++i) {
    Timer& t = g_unit.timers[i];
    TimerCatchUp(t, clock);
    bool on = (value >> i) & 1;
    if (on && !t.enabled) {
      t.stage = 0;
      t.counter = 0;
    }
    t.enabled = on;
  }
  if (value & 0x10) g_unit.inPorts[0] = g_unit.inPorts[1] = 0;
  if (value & 0x20) g_unit.inPorts[2] = g_unit.inPorts[3] = 0;
  MapRom(value & 0x80);
  g_unit.control = value;
}

void IoWrite(uint16_t addr, uint8_t value, uint64_t clock) {
  g_unit.ram[addr] = value;  // the RAM beneath takes every write too
  switch (addr) {
    case 0xF1:
      WriteControl(value, clock);
      break;
    case 0xF2:
      g_unit.dspAddr = value;
      break;
    case 0xF3:
      if (g_unit.dspAddr < 0x80) DspWrite(g_unit.dspAddr, value);
      break;
    case 0xF4:
    case 0xF5:
    case 0xF6:
    case 0xF7:
      g_unit.outPorts[addr - 0xF4] = value;
      break;
    case 0xFA:
    case 0xFB:
    case 0xFC: {
      Timer& t = g_unit.timers[addr - 0xFA];
      TimerCatchUp(t, clock);
      t.target = value;
      break;
    }
    default:  // 0xF0 (test register: ignored), 0xF8-0xF9 (RAM), counters
      break;
  }
}

void UnitWriteInPort(int i, uint8_t value) { g_unit.inPorts[i & 3] = value; }

// ---- reset and snapshot fix-up ----------------------------------------------------

void UnitReset() {
  std::memset(&g_unit, 0, sizeof g_unit);
  g_unit.timers[0].shift = g_unit.timers[1].shift = 7;
  g_unit.timers[2].shift = 4;
  WriteControl(0xB0, 0);
  g_cpu = CpuState{};
  g_cpu.pc = uint16_t(BOOT_ROM[62] | BOOT_ROM[63] << 8);
  DspReset();
  ResamplerReset();
  g_out.limit.store(LIMIT_OFF);
  g_out.ticks = 0;
  g_out.nextSample = CYCLES_PER_SAMPLE;
  g_out.cycleCarry = 0;
}

void UnitFix(uint16_t pc, uint8_t a, uint8_t y, uint8_t x, uint8_t psw, uint8_t sp) {
  g_cpu.pc = pc;
  g_cpu.a = a;
  g_cpu.x = x;
  g_cpu.y = y;
  g_cpu.psw = psw;
  g_cpu.sp = sp;
  g_cpu.halted = false;

  // The control value is taken without its port-clear bits, which would
  // wipe the ports being restored here.
  const uint8_t* io = g_unit.ram + 0xF0;
  g_unit.dspAddr = io[2];
  for (int i = 0; i < 4; ++i) g_unit.inPorts[i] = g_unit.outPorts[i] = io[4 + i];
  g_unit.control = io[1];
  for (int i = 0; i < 3; ++i) {
    Timer& t = g_unit.timers[i];
    t.target = io[0xA + i];
    t.counter = io[0xD + i] & 0x0F;
    t.stage = 0;
    t.enabled = (io[1] >> i) & 1;
    t.ticksSeen = g_unit.clock >> t.shift;
  }
  // The caller has filled both RAM areas; the 64 KB image holds whatever the
  // snapshot had at the top, so with the ROM mapped it shows the ROM again
  // and the extra area stays the RAM beneath.
  g_unit.romMapped = false;
  if (io[1] & 0x80) {
    std::memcpy(g_unit.ram + 0xFFC0, BOOT_ROM, 64);
    g_unit.romMapped = true;
  }
  DspRestart();
}

// ---- output ---------------------------------------------------------------------

void MakeSample(uint64_t limit, int* left, int* right) {
  int16_t frame[2];
  MakeSamples(limit, frame, 1);
  *left = frame[0];
  *right = frame[1];
}

namespace {

// The MakeSamples call in progress: its fade and where its next sample goes,
// and the samples of the current batch the DSP has not made yet.
struct SampleRun {
  uint64_t song, fade;
  bool off;
  int16_t* out;
  unsigned pending;
} s_run;

// How many of the samples from the next one on are due at clock `at`: an
// access then comes after them.
uint64_t SamplesDueBy(uint64_t at) {
  return at < g_out.nextSample ? 0 : (at - g_out.nextSample) / CYCLES_PER_SAMPLE + 1;
}

// The queued writes due by the start of pending sample `before` (the
// samples due at its time come first), into the DSP's registers.
void TakeWritesBefore(unsigned before) {
  DspWrites& q = g_dspWrites;
  unsigned taken = 0;
  for (; taken < q.count && SamplesDueBy(q.w[taken].at) <= before; ++taken)
    DspWrite(q.w[taken].reg, q.w[taken].value);
  q.count -= taken;
  std::memmove(q.w, q.w + taken, q.count * sizeof q.w[0]);
}

// Makes the next n pending samples, with the fade, and the queued writes
// at their places among them.
void MakePending(unsigned n) {
  int16_t* out = s_run.out;
  DspWrites& q = g_dspWrites;
  DspEvent events[DSP_EVENTS_MAX];
  unsigned count = 0;
  for (; count < q.count; ++count) {
    const DspWrites::Write& w = q.w[count];
    const uint64_t before = SamplesDueBy(w.at);
    if (before >= n) break;
    events[count] = {unsigned(before), w.reg, w.value};
  }
  q.count -= count;
  std::memmove(q.w, q.w + count, q.count * sizeof q.w[0]);
  DspRun(out, n, events, count);
  s_run.out = out + 2 * size_t(n);
  s_run.pending -= n;
  g_out.nextSample += CYCLES_PER_SAMPLE * n;
  uint64_t t = g_out.ticks;
  g_out.ticks = t + 2 * uint64_t(n);
  g_unit.ticks64k = uint32_t(g_out.ticks);
  const uint64_t song = s_run.song, fade = s_run.fade;
  if (s_run.off || t + 2 * uint64_t(n) <= song) return;
  for (unsigned i = 0; i < n; ++i, t += 2) {
    if (t < song) continue;
    if (t >= song + fade) {
      out[2 * i] = out[2 * i + 1] = 0;
    } else {
      const int64_t gain = int64_t(((song + fade - t) << 16) / fade);  // 0..65536
      out[2 * i] = int16_t(out[2 * i] * gain >> 16);
      out[2 * i + 1] = int16_t(out[2 * i + 1] * gain >> 16);
    }
  }
}

}  // namespace

DspWrites g_dspWrites;

bool DspWriteLater(uint64_t start, uint8_t reg, uint8_t value) {
  DspWrites& q = g_dspWrites;
  if (s_run.pending == 0 || q.count == DSP_EVENTS_MAX) return false;
  q.w[q.count++] = {start, reg, value};
  return true;
}

void DspCatchUp(uint64_t start) {
  const uint64_t due = SamplesDueBy(start);
  if (s_run.pending != 0 && due != 0) MakePending(due < s_run.pending ? unsigned(due) : s_run.pending);
  // Writes in the sample now due come before whatever follows at `start`.
  if (g_dspWrites.count) TakeWritesBefore(0);
}

// The DSP's watched pages, and the CPU's view of them.
static void WatchFor(unsigned n) {
  DspWatchFor(n);
  CpuWatchSync();
}

void DspWatchRefresh() { WatchFor(s_run.pending); }

void DspBatchBegin(unsigned n) {
  if (s_run.pending) MakePending(s_run.pending);
  if (g_dspWrites.count) TakeWritesBefore(~0u);
  s_run.pending = n;
  WatchFor(n);
}

void MakeSamples(uint64_t limit, int16_t* out, unsigned n) {
  s_run.song = limit >> 32;
  s_run.fade = uint32_t(limit);
  s_run.off = s_run.song == 0xFFFFFFFFu || (s_run.song == 0 && s_run.fade == 0);
  s_run.out = out;
  s_run.pending = 0;
  CpuRunSamples(n);
  if (s_run.pending) MakePending(s_run.pending);
  if (g_dspWrites.count) TakeWritesBefore(~0u);
  WatchFor(0);
}

}  // namespace apu

using namespace apu;

extern "C" {

SNESAPU_EXPORT void GetAPUData(uint8_t** ram, uint8_t** extraRam, uint8_t** outPorts,
                               uint32_t** ticks64k, uint8_t** dsp, uint8_t** inPorts,
                               void** reserved7, void** reserved8) {
  if (ram) *ram = g_unit.ram;
  if (extraRam) *extraRam = g_unit.extraRam;
  if (outPorts) *outPorts = g_unit.outPorts;
  if (ticks64k) *ticks64k = &g_unit.ticks64k;
  if (dsp) *dsp = g_dsp.regs;
  if (inPorts) *inPorts = g_unit.inPorts;
  if (reserved7) *reserved7 = nullptr;
  if (reserved8) *reserved8 = nullptr;
}

SNESAPU_EXPORT void ResetAPU(uint32_t) { UnitReset(); }

SNESAPU_EXPORT void FixAPU(uint16_t pc, uint8_t a, uint8_t y, uint8_t x, uint8_t psw,
                           uint8_t sp) {
  UnitFix(pc, a, y, x, psw, sp);
}

SNESAPU_EXPORT void SetAPULength(uint32_t song, uint32_t fade) {
  g_out.limit.store(uint64_t(song) << 32 | fade, std::memory_order_release);
}

SNESAPU_EXPORT void* EmuAPU(void* buffer, uint32_t len, uint8_t type) {
  const uint64_t limit = g_out.limit.load(std::memory_order_acquire);
  int16_t* p = static_cast<int16_t*>(buffer);
  // Samples are made in blocks, each as late as the frames asked for need
  // it, so the unit runs exactly as far as frame by frame.
  constexpr unsigned BLOCK = RESAMPLER_BLOCK;
  int16_t block[2 * BLOCK];
  if (type) {
    for (uint32_t n = 0; n < len;) {
      const unsigned make = std::min(ResamplerInputsFor(len - n), BLOCK);
      MakeSamples(limit, block, make);
      ResamplerPushBlock(block, make);
      const unsigned got = ResamplerPopBlock(p ? p + 2 * size_t(n) : nullptr, len - n);
      n += got;
    }
    if (p) p += 2 * size_t(len);
  } else {
    uint64_t total = uint64_t(g_out.cycleCarry) + len;
    g_out.cycleCarry = uint32_t(total % CYCLES_PER_SAMPLE);
    for (uint64_t left = total / CYCLES_PER_SAMPLE; left > 0;) {
      const unsigned make = unsigned(std::min<uint64_t>(left, BLOCK));
      MakeSamples(limit, block, make);
      ResamplerPushBlock(block, make);
      left -= make;
      // Everything the inputs allow comes out at once.
      const unsigned got = ResamplerPopBlock(p, 0xFFFFFFFFu);
      if (p) p += 2 * size_t(got);
    }
  }
  return p ? static_cast<void*>(p) : buffer;
}

}  // extern "C"
