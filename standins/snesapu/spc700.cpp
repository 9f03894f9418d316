// The SPC700: all 256 opcodes, instruction-level cycle counts.
#include "standins/snesapu/apu.h"

#include <cstring>

namespace apu {

CpuState g_cpu;

namespace {

constexpr unsigned CPU_LINES = 0x10000 >> CPU_WATCH_SHIFT;
constexpr unsigned DSP_LINES = 0x10000 >> WATCH_SHIFT;
constexpr unsigned PER_DSP_LINE = 1u << (WATCH_SHIFT - CPU_WATCH_SHIFT);

// The lines that are always slow: the I/O registers for both, and the
// ROM's area for writes (the RAM beneath may take them).
void MarkFixed(CpuWatch& w) {
  w.read[0xF0 >> CPU_WATCH_SHIFT] = w.write[0xF0 >> CPU_WATCH_SHIFT] = 1;
  for (unsigned i = 0xFFC0 >> CPU_WATCH_SHIFT; i < CPU_LINES; ++i) w.write[i] = 1;
}

CpuWatch MakeCpuWatch() {
  CpuWatch w{};
  MarkFixed(w);
  return w;
}

// The entries of g_watch.setAt taken over last time, to clear them again.
uint16_t s_syncedAt[sizeof g_watch.setAt / sizeof g_watch.setAt[0]];
unsigned s_syncedCount;

// Sets (1) or clears (0) our lines of one entry of g_watch.setAt: a write
// line, a read line or (none of ours) a fetch page.
void SpreadEntry(unsigned at, uint8_t v) {
  uint8_t* t = at < DSP_LINES ? g_cpuWatch.write : at < 2 * DSP_LINES ? g_cpuWatch.read : nullptr;
  if (t) std::memset(t + (at % DSP_LINES) * PER_DSP_LINE, v, PER_DSP_LINE);
}

}  // namespace

CpuWatch g_cpuWatch = MakeCpuWatch();

void CpuWatchSync() {
  for (unsigned i = 0; i < s_syncedCount; ++i) SpreadEntry(s_syncedAt[i], 0);
  s_syncedCount = g_watch.setCount;
  for (unsigned i = 0; i < s_syncedCount; ++i) SpreadEntry(s_syncedAt[i] = g_watch.setAt[i], 1);
  MarkFixed(g_cpuWatch);
}

namespace {

// Base cycles of every opcode; a taken branch adds 2.
constexpr uint8_t kCycles[256] = {
    //  0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 4, 6, 8,   // 0x
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 6, 5, 2, 2, 4, 6,   // 1x
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 4, 5, 4,   // 2x
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 6, 5, 2, 2, 3, 8,   // 3x
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 4, 6, 6,   // 4x
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 4, 5, 2, 2, 4, 3,   // 5x
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 4, 5, 5,   // 6x
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 3, 6,   // 7x
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 2, 4, 5,   // 8x
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 12, 5,  // 9x
    3, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 2, 4, 4,   // Ax
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 3, 4,   // Bx
    3, 8, 4, 5, 4, 5, 4, 7, 2, 5, 6, 4, 5, 2, 4, 9,   // Cx
    2, 8, 4, 5, 5, 6, 6, 7, 4, 5, 5, 5, 2, 2, 6, 3,   // Dx
    2, 8, 4, 5, 3, 4, 3, 6, 2, 4, 5, 3, 4, 3, 4, 3,   // Ex
    2, 8, 4, 5, 4, 5, 5, 6, 3, 4, 5, 4, 2, 2, 4, 3,   // Fx
};

// Length in bytes of every opcode that goes on to the next instruction in
// memory unless it branches; 0 for those that jump.
constexpr uint8_t kLength[256] = {
    //  0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
    1, 0, 2, 3, 2, 3, 1, 2, 2, 3, 3, 2, 3, 1, 3, 0,  // 0x
    2, 0, 2, 3, 2, 3, 3, 2, 3, 1, 2, 2, 1, 1, 3, 0,  // 1x
    1, 0, 2, 3, 2, 3, 1, 2, 2, 3, 3, 2, 3, 1, 3, 0,  // 2x
    2, 0, 2, 3, 2, 3, 3, 2, 3, 1, 2, 2, 1, 1, 2, 0,  // 3x
    1, 0, 2, 3, 2, 3, 1, 2, 2, 3, 3, 2, 3, 1, 3, 0,  // 4x
    2, 0, 2, 3, 2, 3, 3, 2, 3, 1, 2, 2, 1, 1, 3, 0,  // 5x
    1, 0, 2, 3, 2, 3, 1, 2, 2, 3, 3, 2, 3, 1, 3, 0,  // 6x
    2, 0, 2, 3, 2, 3, 3, 2, 3, 1, 2, 2, 1, 1, 2, 0,  // 7x
    1, 0, 2, 3, 2, 3, 1, 2, 2, 3, 3, 2, 3, 2, 1, 3,  // 8x
    2, 0, 2, 3, 2, 3, 3, 2, 3, 1, 2, 2, 1, 1, 1, 1,  // 9x
    1, 0, 2, 3, 2, 3, 1, 2, 2, 3, 3, 2, 3, 2, 1, 1,  // Ax
    2, 0, 2, 3, 2, 3, 3, 2, 3, 1, 2, 2, 1, 1, 1, 1,  // Bx
    1, 0, 2, 3, 2, 3, 1, 2, 2, 3, 3, 2, 3, 2, 1, 1,  // Cx
    2, 0, 2, 3, 2, 3, 3, 2, 2, 2, 2, 2, 1, 1, 3, 1,  // Dx
    1, 0, 2, 3, 2, 3, 1, 2, 2, 3, 3, 2, 3, 1, 1, 1,  // Ex
    2, 0, 2, 3, 2, 3, 3, 2, 2, 2, 3, 2, 1, 1, 2, 1,  // Fx
};

constexpr unsigned F_V = 0x40, F_B = 0x10, F_H = 0x08, F_I = 0x04;

// Working copy of the registers for one run. The flags most instructions
// touch have a word each (N and Z share one); V, B, H and I share one at
// their PSW places, so the whole set fits the host's registers.
struct Core {
  static constexpr bool fast = false;
  unsigned pc, a, x, y, sp;
  unsigned c;     // 0 or 1
  unsigned p;     // direct page base: 0 or 0x100
  unsigned nz;    // N is bit 7 or bit 11; Z is a zero low byte
  unsigned f;     // V, B, H, I
  unsigned cyc;   // cycles of the current instruction, added when it ends
  bool recheck;   // the next instruction's page must be looked up (see RunUntil)
  uint64_t clk;   // between runs
  // During a run the clock is base + rem, base being the run's end, so the
  // run goes on while rem is negative; while an instruction runs, it is the
  // clock at which it began.
  uint64_t base;
  int64_t rem;
  uint64_t haltedAt;  // clock of a SLEEP or STOP, 0 while running
};

// The same registers for an instruction that starts in a page outside
// g_watch.fetchSlow: its bytes are then plain RAM, never I/O registers nor
// what the DSP is about to write, and the program counter cannot wrap
// under it.
struct FastCore : Core {
  static constexpr bool fast = true;
};

inline void SetVH(Core& k, unsigned v, unsigned h) { k.f = (k.f & ~(F_V | F_H)) | v << 6 | h << 3; }

// I/O registers: the DSP is caught up before its register port shows what
// it writes itself (ENVX, OUTX, ENDX), before a register write that changes
// anything, before the boot ROM comes or goes, and around RAM it watches.
// Clocks pass by value, so the core's registers stay in the host's.
[[gnu::noinline]] unsigned IoReadAt(uint16_t addr, uint64_t clk, uint64_t start) {
  if (addr == 0xF3) {  // the DSP's registers, mirrored above 0x7F
    const unsigned reg = g_unit.dspAddr & 0x7F;
    if ((reg & 0x0E) == V_ENVX || reg == DSP_ENDX) DspCatchUp(start);
    return DspShown(reg);
  }
  if (addr == 0xF2) return g_unit.dspAddr;
  if ((addr == 0xF8 || addr == 0xF9) && DspWatchesRead(addr)) DspCatchUp(start);  // plain RAM
  return IoRead(addr, clk);
}
[[gnu::noinline]] void IoWriteAt(uint16_t addr, unsigned v, uint64_t clk, uint64_t start) {
  // Every write lands in the RAM beneath too, which the DSP may read.
  const bool ram = DspWatchesWrite(addr);
  bool dsp = ram, reshape = ram && DspWatchShapes(addr);
  if (addr == 0xF1 && bool(v & 0x80) != g_unit.romMapped) dsp = reshape = true;
  if (addr == 0xF3 && g_unit.dspAddr < 0x80) {
    const unsigned reg = g_unit.dspAddr;
    // Writing a register its own value changes nothing, nor does a key-on
    // of no voice; the end flags clear on every write, and what the DSP
    // writes itself (ENVX, OUTX, ENDX) may be behind here.
    if (reg == DSP_KON ? v != 0 : reg == DSP_ENDX || (reg & 0x0E) == V_ENVX || DspShown(reg) != v) {
      // GAIN, which only the envelope reads, the DSP takes at its time.
      if ((reg & 0x0F) == V_GAIN && !ram && DspWriteLater(start, uint8_t(reg), uint8_t(v))) {
        g_unit.ram[0xF3] = uint8_t(v);
        return;
      }
      dsp = true;
      // What the watched pages depend on: pitch, source, the directory,
      // key-on, pitch modulation, the echo ring and its writes.
      const unsigned r = reg & 0x0F;
      reshape |= (r >= V_PITCHL && r <= V_SRCN) || reg == DSP_KON || reg == DSP_PMON || reg == DSP_DIR ||
                 reg == DSP_ESA || reg == DSP_EDL || reg == DSP_FLG;
    }
  }
  if (!dsp && (addr == 0xF2 || addr == 0xF3)) {  // the address, or a register kept as it is
    g_unit.ram[addr] = uint8_t(v);
    if (addr == 0xF2) g_unit.dspAddr = uint8_t(v);
    return;
  }
  if (dsp) DspCatchUp(start);
  IoWrite(addr, uint8_t(v), clk);
  if (reshape) DspWatchRefresh();
}

// Accesses to the lines that g_cpuWatch marks: the I/O registers, the ROM's
// area, and what the DSP watches. Out of line, so the fast path stays short.
[[gnu::noinline]] unsigned ReadSlow(uint16_t a, uint64_t clk, uint64_t start) {
  if (uint16_t(a - 0xF0) < 0x10) {
    // The DSP's ports as most programs read them: the address, and a
    // register the DSP does not write itself.
    if (a == 0xF2) return g_unit.dspAddr;
    const unsigned reg = g_unit.dspAddr & 0x7F;
    if (a == 0xF3 && (reg & 0x0E) != V_ENVX && reg != DSP_ENDX) return DspShown(reg);
    return IoReadAt(a, clk, start);
  }
  if (DspWatchesRead(a)) DspCatchUp(start);
  return g_unit.ram[a];
}
[[gnu::noinline]] void WriteSlow(uint16_t a, unsigned v, uint64_t clk, uint64_t start) {
  if (a == 0xF2 && !DspWatchesWrite(0xF2)) {  // a new DSP address, the commonest
    g_unit.ram[0xF2] = g_unit.dspAddr = uint8_t(v);
  } else if (uint16_t(a - 0xF0) < 0x10) {
    IoWriteAt(a, v, clk, start);
  } else if (DspWatchesWrite(a)) {
    DspCatchUp(start);
    CpuWrite(a, uint8_t(v), clk);
    if (DspWatchShapes(a)) DspWatchRefresh();
  } else if (a >= 0xFFC0) {
    HighWrite(a, uint8_t(v));
  } else {
    g_unit.ram[a] = uint8_t(v);
  }
}
// The MOV stores read their destination first, which clears a timer counter.
[[gnu::noinline]] void StoreSlow(uint16_t a, unsigned v, uint64_t clk, uint64_t start) {
  if (a - 0xFDu < 3u) IoRead(a, clk);
  WriteSlow(a, v, clk, start);
}

// The clock an access passes on is the one at the end of the instruction
// (k.clk + k.cyc), and the instruction's start for the DSP. Addresses are
// below 0x10000 here.
[[gnu::always_inline]] inline uint64_t Clock(const Core& k) { return k.base + uint64_t(k.rem); }

[[gnu::always_inline]] inline unsigned Rd(Core& k, unsigned a) {
  if (g_cpuWatch.read[a >> CPU_WATCH_SHIFT]) [[unlikely]] {
    if (a == 0xF2) return g_unit.dspAddr;
    return ReadSlow(uint16_t(a), Clock(k) + k.cyc, Clock(k));
  }
  return g_unit.ram[a];
}
// A write that may leave new watched pages behind asks for the next
// instruction's page to be looked at again.
[[gnu::always_inline]] inline void Wr(Core& k, unsigned a, unsigned v) {
  if (g_cpuWatch.write[a >> CPU_WATCH_SHIFT]) [[unlikely]] {
    WriteSlow(uint16_t(a), v, Clock(k) + k.cyc, Clock(k));
    k.recheck = true;
  } else {
    g_unit.ram[a] = uint8_t(v);
  }
}
[[gnu::always_inline]] inline void Store(Core& k, unsigned a, unsigned v) {
  if (g_cpuWatch.write[a >> CPU_WATCH_SHIFT]) [[unlikely]] {
    StoreSlow(uint16_t(a), v, Clock(k) + k.cyc, Clock(k));
    k.recheck = true;
  } else {
    g_unit.ram[a] = uint8_t(v);
  }
}

template <class K>
[[gnu::always_inline]] inline unsigned Fetch(K& k) {
  if constexpr (K::fast) return g_unit.ram[k.pc++];
  unsigned v = Rd(k, k.pc);
  k.pc = (k.pc + 1) & 0xFFFF;
  return v;
}

[[gnu::always_inline]] inline unsigned Dp(const Core& k, unsigned offset) { return k.p | (offset & 0xFF); }
template <class K>
[[gnu::always_inline]] inline unsigned AddrDp(K& k) { return Dp(k, Fetch(k)); }
template <class K>
[[gnu::always_inline]] inline unsigned AddrDpX(K& k) { return Dp(k, Fetch(k) + k.x); }
template <class K>
[[gnu::always_inline]] inline unsigned AddrDpY(K& k) { return Dp(k, Fetch(k) + k.y); }
template <class K>
[[gnu::always_inline]] inline unsigned AddrAbs(K& k) {
  unsigned lo = Fetch(k);
  return lo | Fetch(k) << 8;
}
template <class K>
[[gnu::always_inline]] inline unsigned AddrAbsX(K& k) { return (AddrAbs(k) + k.x) & 0xFFFF; }
template <class K>
[[gnu::always_inline]] inline unsigned AddrAbsY(K& k) { return (AddrAbs(k) + k.y) & 0xFFFF; }
// Pointers in the direct page wrap within it.
[[gnu::always_inline]] inline unsigned ReadWordDp(Core& k, unsigned offset) {
  unsigned lo = Rd(k, Dp(k, offset));
  return lo | Rd(k, Dp(k, offset + 1)) << 8;
}
template <class K>
[[gnu::always_inline]] inline unsigned AddrIndX(K& k) { return ReadWordDp(k, Fetch(k) + k.x); }
template <class K>
[[gnu::always_inline]] inline unsigned AddrIndY(K& k) { return (ReadWordDp(k, Fetch(k)) + k.y) & 0xFFFF; }

// r: an 8-bit result; w: a 16-bit one, its N moved to bit 11.
[[gnu::always_inline]] inline void SetNZ(Core& k, unsigned r) { k.nz = r; }
[[gnu::always_inline]] inline void SetNZ16(Core& k, unsigned w) { k.nz = (w >> 4 & 0x800) | unsigned(w != 0); }
[[gnu::always_inline]] inline bool FlagN(const Core& k) { return k.nz & 0x880; }
[[gnu::always_inline]] inline bool FlagZ(const Core& k) { return !(k.nz & 0xFF); }

[[gnu::always_inline]] inline unsigned Or(Core& k, unsigned a, unsigned b) {
  SetNZ(k, a | b);
  return a | b;
}
[[gnu::always_inline]] inline unsigned And(Core& k, unsigned a, unsigned b) {
  SetNZ(k, a & b);
  return a & b;
}
[[gnu::always_inline]] inline unsigned Eor(Core& k, unsigned a, unsigned b) {
  SetNZ(k, a ^ b);
  return a ^ b;
}
// Compares and gives back the first operand unchanged.
[[gnu::always_inline]] inline unsigned Cmp(Core& k, unsigned a, unsigned b) {
  k.c = a >= b;
  SetNZ(k, (a - b) & 0xFF);
  return a;
}
[[gnu::always_inline]] inline unsigned Adc(Core& k, unsigned a, unsigned b) {
  unsigned r = a + b + k.c;
  k.c = r >> 8;
  SetVH(k, (~(a ^ b) & (a ^ r) & 0x80) >> 7, ((a ^ b ^ r) >> 4) & 1);
  r &= 0xFF;
  SetNZ(k, r);
  return r;
}
[[gnu::always_inline]] inline unsigned Sbc(Core& k, unsigned a, unsigned b) { return Adc(k, a, b ^ 0xFF); }

[[gnu::always_inline]] inline unsigned Asl(Core& k, unsigned m) {
  k.c = m >> 7;
  m = (m << 1) & 0xFF;
  SetNZ(k, m);
  return m;
}
[[gnu::always_inline]] inline unsigned Rol(Core& k, unsigned m) {
  unsigned r = ((m << 1) | k.c) & 0xFF;
  k.c = m >> 7;
  SetNZ(k, r);
  return r;
}
[[gnu::always_inline]] inline unsigned Lsr(Core& k, unsigned m) {
  k.c = m & 1;
  m >>= 1;
  SetNZ(k, m);
  return m;
}
[[gnu::always_inline]] inline unsigned Ror(Core& k, unsigned m) {
  unsigned r = (m >> 1) | k.c << 7;
  k.c = m & 1;
  SetNZ(k, r);
  return r;
}
[[gnu::always_inline]] inline unsigned Dec(Core& k, unsigned m) {
  m = (m - 1) & 0xFF;
  SetNZ(k, m);
  return m;
}
[[gnu::always_inline]] inline unsigned Inc(Core& k, unsigned m) {
  m = (m + 1) & 0xFF;
  SetNZ(k, m);
  return m;
}

[[gnu::always_inline]] inline void Branch(Core& k, unsigned rel) {
  k.pc = (k.pc + unsigned(int8_t(rel))) & 0xFFFF;
  k.rem += 2;
  k.recheck = true;
}

[[gnu::always_inline]] inline void Push(Core& k, unsigned v) {
  if (g_cpuWatch.write[(0x100 | k.sp) >> CPU_WATCH_SHIFT]) [[unlikely]] {
    WriteSlow(uint16_t(0x100 | k.sp), v, Clock(k) + k.cyc, Clock(k));
    k.recheck = true;
  } else {
    g_unit.ram[0x100 | k.sp] = uint8_t(v);
  }
  k.sp = (k.sp - 1) & 0xFF;
}
[[gnu::always_inline]] inline unsigned Pop(Core& k) {
  k.sp = (k.sp + 1) & 0xFF;
  if (g_cpuWatch.read[(0x100 | k.sp) >> CPU_WATCH_SHIFT]) [[unlikely]] DspCatchUp(Clock(k));
  return g_unit.ram[0x100 | k.sp];
}
[[gnu::always_inline]] inline void PushPc(Core& k) {
  Push(k, k.pc >> 8);
  Push(k, k.pc & 0xFF);
}
[[gnu::always_inline]] inline unsigned ReadVector(Core& k, unsigned addr) {
  unsigned lo = Rd(k, addr);
  return lo | Rd(k, (addr + 1) & 0xFFFF) << 8;
}

[[gnu::always_inline]] inline unsigned Psw(const Core& k) {
  return unsigned(FlagN(k)) << 7 | k.f | (k.p ? 0x20 : 0) | unsigned(FlagZ(k)) << 1 | k.c;
}
[[gnu::always_inline]] inline void SetPsw(Core& k, unsigned p) {
  k.nz = (p & 0x80) << 4 | unsigned(!(p & 2));
  k.f = p & (F_V | F_B | F_H | F_I);
  k.p = (p & 0x20) ? 0x100 : 0;
  k.c = p & 1;
}

// Reads the bit operand of the OR1..NOT1 group: 13-bit address, 3-bit index.
[[gnu::always_inline]] inline unsigned MemBit(Core& k, unsigned w) { return (Rd(k, w & 0x1FFF) >> (w >> 13)) & 1; }

#define ALU_ROWS(base, OP, WRITES)                                     \
  case base + 0x04:                                                    \
    k.a = OP(k, k.a, Rd(k, AddrDp(k)));                                \
    break;                                                             \
  case base + 0x05:                                                    \
    k.a = OP(k, k.a, Rd(k, AddrAbs(k)));                               \
    break;                                                             \
  case base + 0x06:                                                    \
    k.a = OP(k, k.a, Rd(k, Dp(k, k.x)));                               \
    break;                                                             \
  case base + 0x07:                                                    \
    k.a = OP(k, k.a, Rd(k, AddrIndX(k)));                              \
    break;                                                             \
  case base + 0x08:                                                    \
    k.a = OP(k, k.a, Fetch(k));                                        \
    break;                                                             \
  case base + 0x09: {                                                  \
    unsigned s = Rd(k, AddrDp(k));                                     \
    unsigned d = AddrDp(k);                                            \
    unsigned r = OP(k, Rd(k, d), s);                                   \
    if (WRITES) Wr(k, d, r);                                           \
    break;                                                             \
  }                                                                    \
  case base + 0x14:                                                    \
    k.a = OP(k, k.a, Rd(k, AddrDpX(k)));                               \
    break;                                                             \
  case base + 0x15:                                                    \
    k.a = OP(k, k.a, Rd(k, AddrAbsX(k)));                              \
    break;                                                             \
  case base + 0x16:                                                    \
    k.a = OP(k, k.a, Rd(k, AddrAbsY(k)));                              \
    break;                                                             \
  case base + 0x17:                                                    \
    k.a = OP(k, k.a, Rd(k, AddrIndY(k)));                              \
    break;                                                             \
  case base + 0x18: {                                                  \
    unsigned s = Fetch(k);                                             \
    unsigned d = AddrDp(k);                                            \
    unsigned r = OP(k, Rd(k, d), s);                                   \
    if (WRITES) Wr(k, d, r);                                           \
    break;                                                             \
  }                                                                    \
  case base + 0x19: {                                                  \
    unsigned s = Rd(k, Dp(k, k.y));                                    \
    unsigned d = Dp(k, k.x);                                           \
    unsigned r = OP(k, Rd(k, d), s);                                   \
    if (WRITES) Wr(k, d, r);                                           \
    break;                                                             \
  }

#define RMW_ROWS(base, OP)          \
  case base + 0x0B: {               \
    unsigned d = AddrDp(k);         \
    Wr(k, d, OP(k, Rd(k, d)));      \
    break;                          \
  }                                 \
  case base + 0x0C: {               \
    unsigned d = AddrAbs(k);        \
    Wr(k, d, OP(k, Rd(k, d)));      \
    break;                          \
  }                                 \
  case base + 0x1B: {               \
    unsigned d = AddrDpX(k);        \
    Wr(k, d, OP(k, Rd(k, d)));      \
    break;                          \
  }                                 \
  case base + 0x1C:                 \
    k.a = OP(k, k.a);               \
    break;

#define EIGHT(op) \
  case op:        \
  case op + 0x20: \
  case op + 0x40: \
  case op + 0x60: \
  case op + 0x80: \
  case op + 0xA0: \
  case op + 0xC0: \
  case op + 0xE0

#define BRANCH_IF(cond)        \
  {                            \
    unsigned rel = Fetch(k);   \
    if (cond) Branch(k, rel);  \
    break;                     \
  }

template <class K>
[[gnu::always_inline]] inline void Execute(K& k, unsigned op) {
  switch (op) {
    ALU_ROWS(0x00, Or, true)
    ALU_ROWS(0x20, And, true)
    ALU_ROWS(0x40, Eor, true)
    ALU_ROWS(0x60, Cmp, false)
    ALU_ROWS(0x80, Adc, true)
    ALU_ROWS(0xA0, Sbc, true)
    RMW_ROWS(0x00, Asl)
    RMW_ROWS(0x20, Rol)
    RMW_ROWS(0x40, Lsr)
    RMW_ROWS(0x60, Ror)
    RMW_ROWS(0x80, Dec)
    RMW_ROWS(0xA0, Inc)

    EIGHT(0x02) : {  // SET1 d.b
      unsigned d = AddrDp(k);
      Wr(k, d, Rd(k, d) | 1u << (op >> 5));
      break;
    }
    EIGHT(0x12) : {  // CLR1 d.b
      unsigned d = AddrDp(k);
      Wr(k, d, Rd(k, d) & ~(1u << (op >> 5)));
      break;
    }
    EIGHT(0x03) : {  // BBS d.b,r
      unsigned m = Rd(k, AddrDp(k));
      BRANCH_IF((m >> (op >> 5)) & 1)
    }
    EIGHT(0x13) : {  // BBC d.b,r
      unsigned m = Rd(k, AddrDp(k));
      BRANCH_IF(!((m >> (op >> 5)) & 1))
    }
    EIGHT(0x01) : EIGHT(0x11) : {  // TCALL n
      PushPc(k);
      k.pc = ReadVector(k, 0xFFDE - 2 * (op >> 4));
      break;
    }

    case 0x00:  // NOP
      break;
    case 0x0A:  // OR1 C,m.b
      k.c |= MemBit(k, AddrAbs(k));
      break;
    case 0x2A:  // OR1 C,/m.b
      k.c |= MemBit(k, AddrAbs(k)) ^ 1;
      break;
    case 0x4A:  // AND1 C,m.b
      k.c &= MemBit(k, AddrAbs(k));
      break;
    case 0x6A:  // AND1 C,/m.b
      k.c &= MemBit(k, AddrAbs(k)) ^ 1;
      break;
    case 0x8A:  // EOR1 C,m.b
      k.c ^= MemBit(k, AddrAbs(k));
      break;
    case 0xAA:  // MOV1 C,m.b
      k.c = MemBit(k, AddrAbs(k));
      break;
    case 0xCA: {  // MOV1 m.b,C
      unsigned w = AddrAbs(k), bit = w >> 13, addr = w & 0x1FFF;
      Wr(k, addr, (Rd(k, addr) & ~(1u << bit)) | k.c << bit);
      break;
    }
    case 0xEA: {  // NOT1 m.b
      unsigned w = AddrAbs(k), addr = w & 0x1FFF;
      Wr(k, addr, Rd(k, addr) ^ (1u << (w >> 13)));
      break;
    }

    case 0x0D:  // PUSH PSW
      Push(k, Psw(k));
      break;
    case 0x2D:  // PUSH A
      Push(k, k.a);
      break;
    case 0x4D:  // PUSH X
      Push(k, k.x);
      break;
    case 0x6D:  // PUSH Y
      Push(k, k.y);
      break;
    case 0x8E:  // POP PSW
      SetPsw(k, Pop(k));
      break;
    case 0xAE:  // POP A
      k.a = Pop(k);
      break;
    case 0xCE:  // POP X
      k.x = Pop(k);
      break;
    case 0xEE:  // POP Y
      k.y = Pop(k);
      break;

    case 0x0E:    // TSET1 !a
    case 0x4E: {  // TCLR1 !a
      unsigned d = AddrAbs(k);
      unsigned m = Rd(k, d);
      SetNZ(k, (k.a - m) & 0xFF);
      Wr(k, d, op == 0x0E ? (m | k.a) : (m & ~k.a));
      break;
    }
    case 0x0F:  // BRK
      PushPc(k);
      Push(k, Psw(k));
      k.f = (k.f | F_B) & ~F_I;
      k.pc = ReadVector(k, 0xFFDE);
      break;

    case 0x10:  // BPL
      BRANCH_IF(!FlagN(k))
    case 0x30:  // BMI
      BRANCH_IF(FlagN(k))
    case 0x50:  // BVC
      BRANCH_IF(!(k.f & F_V))
    case 0x70:  // BVS
      BRANCH_IF(k.f & F_V)
    case 0x90:  // BCC
      BRANCH_IF(!k.c)
    case 0xB0:  // BCS
      BRANCH_IF(k.c)
    case 0xD0:  // BNE
      BRANCH_IF(!FlagZ(k))
    case 0xF0:  // BEQ
      BRANCH_IF(FlagZ(k))
    case 0x2F: {  // BRA: its 4 cycles already count the jump
      unsigned rel = Fetch(k);
      k.pc = (k.pc + unsigned(int8_t(rel))) & 0xFFFF;
      break;
    }
    case 0x2E: {  // CBNE d,r
      unsigned m = Rd(k, AddrDp(k));
      BRANCH_IF(k.a != m)
    }
    case 0xDE: {  // CBNE d+X,r
      unsigned m = Rd(k, AddrDpX(k));
      BRANCH_IF(k.a != m)
    }
    case 0x6E: {  // DBNZ d,r
      unsigned d = AddrDp(k);
      unsigned m = (Rd(k, d) - 1) & 0xFF;
      Wr(k, d, m);
      BRANCH_IF(m != 0)
    }
    case 0xFE:  // DBNZ Y,r
      k.y = (k.y - 1) & 0xFF;
      BRANCH_IF(k.y != 0)

    case 0x1A:    // DECW d
    case 0x3A: {  // INCW d
      unsigned d = Fetch(k);
      unsigned w = (ReadWordDp(k, d) + (op == 0x3A ? 1 : 0xFFFF)) & 0xFFFF;
      Wr(k, Dp(k, d), w & 0xFF);
      Wr(k, Dp(k, d + 1), w >> 8);
      SetNZ16(k, w);
      break;
    }
    case 0x5A: {  // CMPW YA,d
      unsigned w = ReadWordDp(k, Fetch(k));
      unsigned ya = k.y << 8 | k.a;
      k.c = ya >= w;
      SetNZ16(k, (ya - w) & 0xFFFF);
      break;
    }
    case 0x7A: {  // ADDW YA,d
      unsigned w = ReadWordDp(k, Fetch(k));
      unsigned ya = k.y << 8 | k.a;
      unsigned r = ya + w;
      k.c = r >> 16;
      SetVH(k, (~(ya ^ w) & (ya ^ r) & 0x8000) >> 15, ((ya ^ w ^ r) >> 12) & 1);
      r &= 0xFFFF;
      k.a = r & 0xFF;
      k.y = r >> 8;
      SetNZ16(k, r);
      break;
    }
    case 0x9A: {  // SUBW YA,d
      unsigned w = ReadWordDp(k, Fetch(k));
      unsigned ya = k.y << 8 | k.a;
      unsigned r = (ya - w) & 0xFFFF;
      k.c = ya >= w;
      SetVH(k, ((ya ^ w) & (ya ^ r) & 0x8000) >> 15, (((ya ^ w ^ r) >> 12) & 1) ^ 1);
      k.a = r & 0xFF;
      k.y = r >> 8;
      SetNZ16(k, r);
      break;
    }
    case 0xBA: {  // MOVW YA,d
      unsigned w = ReadWordDp(k, Fetch(k));
      k.a = w & 0xFF;
      k.y = w >> 8;
      SetNZ16(k, w);
      break;
    }
    case 0xDA: {  // MOVW d,YA
      unsigned d = Fetch(k);
      Wr(k, Dp(k, d), k.a);
      Wr(k, Dp(k, d + 1), k.y);
      break;
    }

    case 0x1D:  // DEC X
      k.x = Dec(k, k.x);
      break;
    case 0x3D:  // INC X
      k.x = Inc(k, k.x);
      break;
    case 0xDC:  // DEC Y
      k.y = Dec(k, k.y);
      break;
    case 0xFC:  // INC Y
      k.y = Inc(k, k.y);
      break;

    case 0x1E:  // CMP X,!a
      Cmp(k, k.x, Rd(k, AddrAbs(k)));
      break;
    case 0x3E:  // CMP X,d
      Cmp(k, k.x, Rd(k, AddrDp(k)));
      break;
    case 0xC8:  // CMP X,#i
      Cmp(k, k.x, Fetch(k));
      break;
    case 0x5E:  // CMP Y,!a
      Cmp(k, k.y, Rd(k, AddrAbs(k)));
      break;
    case 0x7E:  // CMP Y,d
      Cmp(k, k.y, Rd(k, AddrDp(k)));
      break;
    case 0xAD:  // CMP Y,#i
      Cmp(k, k.y, Fetch(k));
      break;

    case 0x1F:  // JMP [!a+X]
      k.pc = ReadVector(k, AddrAbsX(k));
      break;
    case 0x5F:  // JMP !a
      k.pc = AddrAbs(k);
      break;
    case 0x3F: {  // CALL !a
      unsigned target = AddrAbs(k);
      PushPc(k);
      k.pc = target;
      break;
    }
    case 0x4F: {  // PCALL u
      unsigned u = Fetch(k);
      PushPc(k);
      k.pc = 0xFF00 | u;
      break;
    }
    case 0x6F: {  // RET
      unsigned lo = Pop(k);
      k.pc = lo | Pop(k) << 8;
      break;
    }
    case 0x7F: {  // RETI
      SetPsw(k, Pop(k));
      unsigned lo = Pop(k);
      k.pc = lo | Pop(k) << 8;
      break;
    }

    case 0x20:  // CLRP
      k.p = 0;
      break;
    case 0x40:  // SETP
      k.p = 0x100;
      break;
    case 0x60:  // CLRC
      k.c = 0;
      break;
    case 0x80:  // SETC
      k.c = 1;
      break;
    case 0xE0:  // CLRV
      k.f &= ~(F_V | F_H);
      break;
    case 0xED:  // NOTC
      k.c ^= 1;
      break;
    case 0xA0:  // EI
      k.f |= F_I;
      break;
    case 0xC0:  // DI
      k.f &= ~F_I;
      break;

    case 0x5D:  // MOV X,A
      SetNZ(k, k.x = k.a);
      break;
    case 0x7D:  // MOV A,X
      SetNZ(k, k.a = k.x);
      break;
    case 0xDD:  // MOV A,Y
      SetNZ(k, k.a = k.y);
      break;
    case 0xFD:  // MOV Y,A
      SetNZ(k, k.y = k.a);
      break;
    case 0x9D:  // MOV X,SP
      SetNZ(k, k.x = k.sp);
      break;
    case 0xBD:  // MOV SP,X
      k.sp = k.x;
      break;
    case 0x8D:  // MOV Y,#i
      SetNZ(k, k.y = Fetch(k));
      break;
    case 0xCD:  // MOV X,#i
      SetNZ(k, k.x = Fetch(k));
      break;
    case 0xE8:  // MOV A,#i
      SetNZ(k, k.a = Fetch(k));
      break;

    case 0xE4:  // MOV A,d
      SetNZ(k, k.a = Rd(k, AddrDp(k)));
      break;
    case 0xE5:  // MOV A,!a
      SetNZ(k, k.a = Rd(k, AddrAbs(k)));
      break;
    case 0xE6:  // MOV A,(X)
      SetNZ(k, k.a = Rd(k, Dp(k, k.x)));
      break;
    case 0xE7:  // MOV A,[d+X]
      SetNZ(k, k.a = Rd(k, AddrIndX(k)));
      break;
    case 0xF4:  // MOV A,d+X
      SetNZ(k, k.a = Rd(k, AddrDpX(k)));
      break;
    case 0xF5:  // MOV A,!a+X
      SetNZ(k, k.a = Rd(k, AddrAbsX(k)));
      break;
    case 0xF6:  // MOV A,!a+Y
      SetNZ(k, k.a = Rd(k, AddrAbsY(k)));
      break;
    case 0xF7:  // MOV A,[d]+Y
      SetNZ(k, k.a = Rd(k, AddrIndY(k)));
      break;
    case 0xBF:  // MOV A,(X)+
      SetNZ(k, k.a = Rd(k, Dp(k, k.x)));
      k.x = (k.x + 1) & 0xFF;
      break;
    case 0xF8:  // MOV X,d
      SetNZ(k, k.x = Rd(k, AddrDp(k)));
      break;
    case 0xF9:  // MOV X,d+Y
      SetNZ(k, k.x = Rd(k, AddrDpY(k)));
      break;
    case 0xE9:  // MOV X,!a
      SetNZ(k, k.x = Rd(k, AddrAbs(k)));
      break;
    case 0xEB:  // MOV Y,d
      SetNZ(k, k.y = Rd(k, AddrDp(k)));
      break;
    case 0xFB:  // MOV Y,d+X
      SetNZ(k, k.y = Rd(k, AddrDpX(k)));
      break;
    case 0xEC:  // MOV Y,!a
      SetNZ(k, k.y = Rd(k, AddrAbs(k)));
      break;

    case 0xC4:  // MOV d,A
      Store(k, AddrDp(k), k.a);
      break;
    case 0xC5:  // MOV !a,A
      Store(k, AddrAbs(k), k.a);
      break;
    case 0xC6:  // MOV (X),A
      Store(k, Dp(k, k.x), k.a);
      break;
    case 0xC7:  // MOV [d+X],A
      Store(k, AddrIndX(k), k.a);
      break;
    case 0xD4:  // MOV d+X,A
      Store(k, AddrDpX(k), k.a);
      break;
    case 0xD5:  // MOV !a+X,A
      Store(k, AddrAbsX(k), k.a);
      break;
    case 0xD6:  // MOV !a+Y,A
      Store(k, AddrAbsY(k), k.a);
      break;
    case 0xD7:  // MOV [d]+Y,A
      Store(k, AddrIndY(k), k.a);
      break;
    case 0xAF:  // MOV (X)+,A
      Wr(k, Dp(k, k.x), k.a);
      k.x = (k.x + 1) & 0xFF;
      break;
    case 0xD8:  // MOV d,X
      Store(k, AddrDp(k), k.x);
      break;
    case 0xD9:  // MOV d+Y,X
      Store(k, AddrDpY(k), k.x);
      break;
    case 0xC9:  // MOV !a,X
      Store(k, AddrAbs(k), k.x);
      break;
    case 0xCB:  // MOV d,Y
      Store(k, AddrDp(k), k.y);
      break;
    case 0xDB:  // MOV d+X,Y
      Store(k, AddrDpX(k), k.y);
      break;
    case 0xCC:  // MOV !a,Y
      Store(k, AddrAbs(k), k.y);
      break;
    case 0x8F: {  // MOV d,#i
      unsigned v = Fetch(k);
      Wr(k, AddrDp(k), v);
      break;
    }
    case 0xFA: {  // MOV dd,ds
      unsigned v = Rd(k, AddrDp(k));
      Wr(k, AddrDp(k), v);
      break;
    }

    case 0xCF: {  // MUL YA
      unsigned r = k.y * k.a;
      k.a = r & 0xFF;
      k.y = r >> 8;
      SetNZ(k, k.y);
      break;
    }
    case 0x9E: {  // DIV YA,X, with the hardware's results when the quotient overflows
      unsigned ya = k.y << 8 | k.a, x = k.x;
      SetVH(k, k.y >= x, (k.y & 15) >= (x & 15));
      if (k.y < x << 1) {
        k.a = (ya / x) & 0xFF;
        k.y = ya % x;
      } else {
        unsigned rest = ya - (x << 9);
        k.a = (255 - rest / (256 - x)) & 0xFF;
        k.y = (x + rest % (256 - x)) & 0xFF;
      }
      SetNZ(k, k.a);
      break;
    }
    case 0x9F:  // XCN
      k.a = ((k.a >> 4) | (k.a << 4)) & 0xFF;
      SetNZ(k, k.a);
      break;
    case 0xDF:  // DAA
      if (k.c || k.a > 0x99) {
        k.a = (k.a + 0x60) & 0xFF;
        k.c = 1;
      }
      if ((k.f & F_H) || (k.a & 15) > 9) k.a = (k.a + 6) & 0xFF;
      SetNZ(k, k.a);
      break;
    case 0xBE:  // DAS
      if (!k.c || k.a > 0x99) {
        k.a = (k.a - 0x60) & 0xFF;
        k.c = 0;
      }
      if (!(k.f & F_H) || (k.a & 15) > 9) k.a = (k.a - 6) & 0xFF;
      SetNZ(k, k.a);
      break;

    case 0xEF:  // SLEEP
    case 0xFF:  // STOP: both end the run
      k.haltedAt = Clock(k) + k.cyc;
      k.rem = INT64_MAX / 2;
      break;
  }
}

void Load(Core& k) {
  k.pc = g_cpu.pc;
  k.a = g_cpu.a;
  k.x = g_cpu.x;
  k.y = g_cpu.y;
  k.sp = g_cpu.sp;
  SetPsw(k, g_cpu.psw);
  k.cyc = 0;
  k.clk = g_unit.clock;
  k.haltedAt = 0;
}

void Save(const Core& k) {
  g_cpu.pc = uint16_t(k.pc);
  g_cpu.a = uint8_t(k.a);
  g_cpu.x = uint8_t(k.x);
  g_cpu.y = uint8_t(k.y);
  g_cpu.sp = uint8_t(k.sp);
  g_cpu.psw = uint8_t(Psw(k));
  g_unit.clock = k.clk;
}

// Executes instructions until the clock reaches `until` (the last one may
// run past it); false when a SLEEP or STOP ended the run, with the clock
// then at the later of the halt and `until`.
//
// Threaded: every opcode has its own copy of the code, each ending in its
// own look-up of the next, so the host predicts the next opcode from the
// one before it.
#define APU_NEXT                                              \
  if (k.rem >= 0) goto done;                                  \
  if (g_watch.fetchSlow[k.pc >> 8]) [[unlikely]] goto slow;   \
  op = g_unit.ram[k.pc++];                                    \
  goto* kOps[op];
// Each opcode's copy adds its own cycle count, a constant there. The next
// instruction's page is looked up only where it may differ from this one's
// (a jump, a taken branch, a step over the page's end) or where a write
// may have changed the pages.
#define APU_OP(n)                                                                              \
  op_##n : k.cyc = kCycles[0x##n];                                                             \
  k.recheck = false;                                                                           \
  Execute(k, 0x##n##u);                                                                        \
  k.rem += k.cyc;                                                                              \
  if (k.rem >= 0) goto done;                                                                   \
  if (kLength[0x##n] == 0 || k.recheck) {                                                      \
    if (g_watch.fetchSlow[k.pc >> 8]) [[unlikely]] goto slow;                                  \
  } else if (uint8_t(k.pc) < kLength[0x##n]) [[unlikely]] {                                    \
    if (g_watch.fetchSlow[k.pc >> 8]) goto slow;                                               \
  }                                                                                            \
  op = g_unit.ram[k.pc++];                                                                     \
  goto* kOps[op];
#define APU_ROW(r)                                                                                    \
  APU_OP(r##0) APU_OP(r##1) APU_OP(r##2) APU_OP(r##3) APU_OP(r##4) APU_OP(r##5) APU_OP(r##6)          \
  APU_OP(r##7) APU_OP(r##8) APU_OP(r##9) APU_OP(r##A) APU_OP(r##B) APU_OP(r##C) APU_OP(r##D)          \
  APU_OP(r##E) APU_OP(r##F)
#define APU_AT(n) &&op_##n,
#define APU_AT_ROW(r)                                                                                 \
  APU_AT(r##0) APU_AT(r##1) APU_AT(r##2) APU_AT(r##3) APU_AT(r##4) APU_AT(r##5) APU_AT(r##6)          \
  APU_AT(r##7) APU_AT(r##8) APU_AT(r##9) APU_AT(r##A) APU_AT(r##B) APU_AT(r##C) APU_AT(r##D)          \
  APU_AT(r##E) APU_AT(r##F)

bool RunUntil(FastCore& core, uint64_t until) {
  FastCore k = core;  // a copy of its own, kept in the host's registers
  k.base = until;
  k.rem = int64_t(k.clk - until);
  static const void* const kOps[256] = {
      APU_AT_ROW(0) APU_AT_ROW(1) APU_AT_ROW(2) APU_AT_ROW(3) APU_AT_ROW(4) APU_AT_ROW(5)
      APU_AT_ROW(6) APU_AT_ROW(7) APU_AT_ROW(8) APU_AT_ROW(9) APU_AT_ROW(A) APU_AT_ROW(B)
      APU_AT_ROW(C) APU_AT_ROW(D) APU_AT_ROW(E) APU_AT_ROW(F)};
  unsigned op;
  APU_NEXT
slow : {
  // The bytes may be I/O registers, what the DSP is about to write, or
  // wrap past 0xFFFF: fetched as data. On a copy, so that no reference to
  // the registers keeps them out of the host's.
  Core s = k;
  s.recheck = false;
  s.cyc = 0;  // the opcode's fetch sees the clock at its start
  op = Fetch(s);
  s.cyc = kCycles[op];
  Execute(s, op);
  s.rem += s.cyc;
  static_cast<Core&>(k) = s;
}
  APU_NEXT
  APU_ROW(0) APU_ROW(1) APU_ROW(2) APU_ROW(3) APU_ROW(4) APU_ROW(5) APU_ROW(6) APU_ROW(7)
  APU_ROW(8) APU_ROW(9) APU_ROW(A) APU_ROW(B) APU_ROW(C) APU_ROW(D) APU_ROW(E) APU_ROW(F)
done:
  const bool running = k.haltedAt == 0;
  k.clk = running ? Clock(k) : k.haltedAt < until ? until : k.haltedAt;
  core = k;
  return running;
}

#undef APU_NEXT
#undef APU_OP
#undef APU_ROW
#undef APU_AT
#undef APU_AT_ROW

}  // namespace

void CpuRun(uint64_t until) {
  // A halted CPU lets time pass until a reset.
  if (g_cpu.halted) {
    if (g_unit.clock < until) g_unit.clock = until;
    return;
  }
  FastCore k;
  Load(k);
  if (!RunUntil(k, until)) g_cpu.halted = true;
  Save(k);
}

void CpuRunSamples(unsigned n) {
  FastCore k;
  Load(k);
  bool halted = g_cpu.halted;
  // In batches: the CPU runs to the last sample's time, the DSP follows
  // when the CPU touches what it uses, and at the end.
  for (unsigned left = n; left > 0;) {
    const unsigned batch = left < DSP_BATCH ? left : DSP_BATCH;
    left -= batch;
    DspBatchBegin(batch);
    const uint64_t until = g_out.nextSample + CYCLES_PER_SAMPLE * (batch - 1);
    if (!halted) {
      halted = !RunUntil(k, until);
    } else if (k.clk < until) {
      k.clk = until;
    }
    DspCatchUp(until);
  }
  g_cpu.halted = halted;
  Save(k);
}

int CpuStep() {
  uint64_t before = g_unit.clock;
  CpuRun(before + 1);
  return int(g_unit.clock - before);
}

}  // namespace apu
