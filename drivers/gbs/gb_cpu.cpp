#include "drivers/gbs/gb_cpu.h"

#include <algorithm>
#include <cstring>

#include "drivers/gbs/gb_sound.h"

namespace {

// Base cycles per opcode; branches and calls add their extra cycles as they
// run. 0xCB, 0xE3, 0xFD and the undefined opcodes have 0 here.
constexpr int32_t CYCLES[256] = {
    4,  12, 8,  8,  4,  4,  8,  4,  20, 8,  8,  8,  4,  4,  8,  4,   // 0x00
    4,  12, 8,  8,  4,  4,  8,  4,  8,  8,  8,  8,  4,  4,  8,  4,   // 0x10
    8,  12, 8,  8,  4,  4,  8,  4,  8,  8,  8,  8,  4,  4,  8,  4,   // 0x20
    8,  12, 8,  8,  12, 12, 12, 4,  8,  8,  8,  8,  4,  4,  8,  4,   // 0x30
    4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,   // 0x40
    4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,   // 0x50
    4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,   // 0x60
    8,  8,  8,  8,  8,  8,  4,  8,  4,  4,  4,  4,  4,  4,  8,  4,   // 0x70
    4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,   // 0x80
    4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,   // 0x90
    4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,   // 0xA0
    4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,   // 0xB0
    8,  12, 12, 12, 12, 16, 8,  32, 8,  8,  12, 0,  12, 12, 8,  32,  // 0xC0
    8,  12, 12, 0,  12, 16, 8,  32, 8,  8,  12, 0,  12, 0,  8,  32,  // 0xD0
    12, 12, 8,  0,  0,  16, 8,  32, 16, 4,  16, 0,  0,  0,  8,  32,  // 0xE0
    12, 12, 8,  4,  0,  16, 8,  32, 12, 8,  16, 4,  0,  0,  8,  32,  // 0xF0
};

constexpr int32_t CbCycles(uint8_t op) { return (op & 7) == 6 ? 16 : 8; }

struct ZeroTable {
  uint8_t z[256];
  constexpr ZeroTable() : z{} { z[0] = FLAG_Z; }
};
constexpr ZeroTable ZERO;

struct CpuState {
  CpuContext regs;    // the live register set
  int32_t remaining;  // cycles left in the current run
  uint8_t toGameBoy[256];
  uint8_t fromGameBoy[256];
  const uint8_t* moduleData;
  size_t moduleSize;
  uint32_t moduleLoad;
  // The bank whose bytes 0x4000-0x7FFF hold, or -1, and the window range
  // that other, partial banks have overwritten since.
  int32_t mappedBank = -1;
  uint32_t dirtyFrom, dirtyTo;
};

CpuState gCpu;

void ForgetBank() {
  gCpu.mappedBank = -1;
  gCpu.dirtyFrom = gCpu.dirtyTo = 0;
}

// Copies bank n, or with `fromCode` only what differs from it when it is the
// bank already mapped: play routines select their bank on every call.
void MapBank(uint8_t n, bool fromCode) {
  uint8_t* memory = gCpu.regs.memoryBase;
  if (!memory || !gCpu.moduleData) return;
  // Module data offset of the bank's first byte; negative when the bank
  // starts before the module.
  const int64_t start = int64_t{n} * 0x4000 - int64_t{gCpu.moduleLoad};
  int64_t from = std::max<int64_t>(start, 0);
  int64_t to = std::min<int64_t>(start + 0x4000, static_cast<int64_t>(gCpu.moduleSize));
  if (from >= to) return;
  const bool whole = from == start && to == start + 0x4000;
  const bool again = int32_t{n} == gCpu.mappedBank;
  if (fromCode && again) {
    from = std::max<int64_t>(from, start + gCpu.dirtyFrom);
    to = std::min<int64_t>(to, start + gCpu.dirtyTo);
  }
  if (from < to) {
    std::memcpy(memory + 0x4000 + (from - start), gCpu.moduleData + from,
                static_cast<size_t>(to - from));
  }
  if (again || whole || gCpu.mappedBank < 0) {
    gCpu.mappedBank = n;
    gCpu.dirtyFrom = gCpu.dirtyTo = 0;
  } else {
    const uint32_t lo = static_cast<uint32_t>(from - start), hi = static_cast<uint32_t>(to - start);
    const bool clean = gCpu.dirtyFrom == gCpu.dirtyTo;
    gCpu.dirtyFrom = clean ? lo : std::min(gCpu.dirtyFrom, lo);
    gCpu.dirtyTo = clean ? hi : std::max(gCpu.dirtyTo, hi);
  }
}

void BuildFlagTables() {
  for (int i = 0; i < 256; ++i) {
    gCpu.toGameBoy[i] = static_cast<uint8_t>(((i & 0x40) ? 0x80 : 0) | ((i & 0x10) ? 0x20 : 0) |
                                             ((i & 0x02) ? 0x40 : 0) | ((i & 0x01) ? 0x10 : 0));
    gCpu.fromGameBoy[i] = static_cast<uint8_t>(((i & 0x80) ? 0x40 : 0) | ((i & 0x20) ? 0x10 : 0) |
                                               ((i & 0x40) ? 0x02 : 0) | ((i & 0x10) ? 0x01 : 0));
  }
}

// PUSH AF must work even before the first CpuReset.
const bool gTablesBuilt = (BuildFlagTables(), true);

inline uint8_t ListRead(const MemoryHandlerRange* list, uint8_t* memory, uint32_t address) {
  if (list) {
    for (; list->first != MEMORY_HANDLER_END; ++list) {
      if (address >= list->first && address <= list->last) return list->handler.read(address);
    }
  }
  return memory[address];
}

inline void ListWrite(const MemoryHandlerRange* list, uint8_t* memory, uint32_t address,
                      uint8_t value) {
  if (list) {
    for (; list->first != MEMORY_HANDLER_END; ++list) {
      if (address >= list->first && address <= list->last) {
        list->handler.write(address, value);
        return;
      }
    }
  }
  memory[address] = value;
}

}  // namespace

void CpuReset() {
  gCpu.regs.pc = 0x0100;
  gCpu.regs.sp = 0xF000;
  gCpu.regs.af = gCpu.regs.bc = gCpu.regs.de = gCpu.regs.hl = 0;
  gCpu.regs.status = 0;
  BuildFlagTables();
  ForgetBank();
}

void CpuGetContext(CpuContext* context) {
  if (context) *context = gCpu.regs;
}

void CpuSetContext(const CpuContext* context) {
  if (!context) return;
  if (context->memoryBase != gCpu.regs.memoryBase) ForgetBank();
  gCpu.regs = *context;
  gCpu.regs.af &= 0xFFFF;
  gCpu.regs.bc &= 0xFFFF;
  gCpu.regs.de &= 0xFFFF;
  gCpu.regs.hl &= 0xFFFF;
  gCpu.regs.pc &= 0xFFFF;
  gCpu.regs.sp &= 0xFFFF;
}

uint8_t FetchByte() {
  if (!gCpu.regs.memoryBase) return 0;
  uint8_t v = gCpu.regs.memoryBase[gCpu.regs.pc & 0xFFFF];
  gCpu.regs.pc = (gCpu.regs.pc + 1) & 0xFFFF;
  return v;
}

uint8_t ReadByte(uint32_t address) {
  if (!gCpu.regs.memoryBase) return 0;
  return ListRead(gCpu.regs.readHandlers, gCpu.regs.memoryBase, address & 0xFFFF);
}

void WriteByte(uint32_t address, uint8_t value) {
  if (!gCpu.regs.memoryBase) return;
  ListWrite(gCpu.regs.writeHandlers, gCpu.regs.memoryBase, address & 0xFFFF, value);
}

uint8_t BusReadHandler(uint32_t address) {
  uint8_t* memory = gCpu.regs.memoryBase;
  if (!memory) return 0;
  address &= 0xFFFF;
  uint8_t v = memory[address];
  // The channel control registers read back only their length-enable bit.
  if (address == 0xFF14 || address == 0xFF19 || address == 0xFF1E || address == 0xFF23) {
    return v & 0x40;
  }
  return v;
}

void BusWriteHandler(uint32_t address, uint8_t value) {
  address &= 0xFFFF;
  if (address >= 0xFF10 && address <= 0xFF3F) SoundWrite(address, value);
  if (address <= 0x9FFF) {
    if (address >= 0x2000 && address <= 0x3FFF) MapBank(value, true);
    return;  // program memory and video memory are not writable
  }
  if (gCpu.regs.memoryBase) gCpu.regs.memoryBase[address] = value;
}

void CpuSetModuleImage(const uint8_t* data, size_t size, uint32_t loadAddress) {
  gCpu.moduleData = data;
  gCpu.moduleSize = data ? size : 0;
  gCpu.moduleLoad = loadAddress;
  ForgetBank();
}

void SwitchBank(uint8_t n) { MapBank(n, false); }

int32_t CpuExecute(int32_t budget) {
  uint8_t* const mem = gCpu.regs.memoryBase;
  if (!mem) return budget;
  const MemoryHandlerRange* const readList = gCpu.regs.readHandlers;
  const MemoryHandlerRange* const writeList = gCpu.regs.writeHandlers;
  const uint16_t restartBase = gCpu.regs.restartBase;

  // A budget of 0 or less still runs one instruction; starting from 0 keeps
  // the count far from overflow.
  int32_t cycles = budget > 0 ? budget : 0;
  uint8_t a = gCpu.regs.af >> 8, f = gCpu.regs.af & 0xFF;
  uint8_t b = gCpu.regs.bc >> 8, c = gCpu.regs.bc & 0xFF;
  uint8_t d = gCpu.regs.de >> 8, e = gCpu.regs.de & 0xFF;
  uint8_t h = gCpu.regs.hl >> 8, l = gCpu.regs.hl & 0xFF;
  uint16_t pc = static_cast<uint16_t>(gCpu.regs.pc);
  uint16_t sp = static_cast<uint16_t>(gCpu.regs.sp);
  uint8_t status = gCpu.regs.status;

  auto rd = [&](uint32_t address) -> uint8_t { return ListRead(readList, mem, address & 0xFFFF); };
  auto wr = [&](uint32_t address, uint8_t v) { ListWrite(writeList, mem, address & 0xFFFF, v); };
  auto fetch = [&]() -> uint8_t { return mem[pc++]; };
  auto fetch16 = [&]() -> uint16_t {
    uint8_t lo = mem[pc++];
    uint8_t hi = mem[pc++];
    return static_cast<uint16_t>(hi << 8 | lo);
  };
  auto push = [&](uint16_t v) {
    --sp;
    wr(sp, static_cast<uint8_t>(v >> 8));
    --sp;
    wr(sp, static_cast<uint8_t>(v));
  };
  auto pop = [&]() -> uint16_t {
    uint8_t lo = rd(sp);
    uint8_t hi = rd(static_cast<uint16_t>(sp + 1));
    sp = static_cast<uint16_t>(sp + 2);
    return static_cast<uint16_t>(hi << 8 | lo);
  };
  auto HL = [&]() -> uint16_t { return static_cast<uint16_t>(h << 8 | l); };
  auto setHL = [&](uint32_t v) {
    h = static_cast<uint8_t>(v >> 8);
    l = static_cast<uint8_t>(v);
  };

  // 8-bit arithmetic: H is bit 4 of (A xor operand xor result), which is
  // where the internal layout keeps it.
  auto add = [&](uint8_t v, uint32_t carry) {
    uint32_t r = a + v + carry;
    f = static_cast<uint8_t>(ZERO.z[r & 0xFF] | ((a ^ v ^ r) & FLAG_H) | ((r >> 8) & FLAG_C));
    a = static_cast<uint8_t>(r);
  };
  auto sub = [&](uint8_t v, uint32_t carry) -> uint8_t {
    uint32_t r = a - v - carry;
    f = static_cast<uint8_t>(ZERO.z[r & 0xFF] | FLAG_N | ((a ^ v ^ r) & FLAG_H) |
                             ((r >> 8) & FLAG_C));
    return static_cast<uint8_t>(r);
  };
  auto alu = [&](uint32_t kind, uint8_t v) {
    switch (kind) {
      case 0: add(v, 0); break;
      case 1: add(v, f & FLAG_C); break;
      case 2: a = sub(v, 0); break;
      case 3: a = sub(v, f & FLAG_C); break;
      case 4: a &= v; f = ZERO.z[a] | FLAG_H; break;
      case 5: a ^= v; f = ZERO.z[a]; break;
      case 6: a |= v; f = ZERO.z[a]; break;
      default: sub(v, 0); break;
    }
  };
  auto inc = [&](uint8_t v) -> uint8_t {
    uint8_t r = static_cast<uint8_t>(v + 1);
    f = static_cast<uint8_t>((f & FLAG_C) | ZERO.z[r] | ((r & 0xF) == 0 ? FLAG_H : 0));
    return r;
  };
  auto dec = [&](uint8_t v) -> uint8_t {
    uint8_t r = static_cast<uint8_t>(v - 1);
    f = static_cast<uint8_t>((f & FLAG_C) | ZERO.z[r] | FLAG_N | ((r & 0xF) == 0xF ? FLAG_H : 0));
    return r;
  };
  auto addHL = [&](uint32_t v) {
    uint32_t hl = HL();
    uint32_t r = hl + v;
    f = static_cast<uint8_t>((f & FLAG_Z) | (((hl ^ v ^ r) & 0x1000) ? FLAG_H : 0) |
                             ((r >> 16) & FLAG_C));
    setHL(r);
  };
  auto jr = [&](bool taken) {
    int8_t offset = static_cast<int8_t>(fetch());
    if (taken) {
      pc = static_cast<uint16_t>(pc + offset);
      cycles -= 4;
    }
  };
  auto jp = [&](bool taken) {
    uint16_t target = fetch16();
    if (taken) {
      pc = target;
      cycles -= 4;
    }
  };
  auto call = [&](bool taken) {
    uint16_t target = fetch16();
    if (taken) {
      push(pc);
      pc = target;
      cycles -= 28;
    }
  };
  auto ret = [&](bool taken) {
    if (taken) {
      pc = pop();
      cycles -= 8;
    }
  };
  auto rst = [&](uint16_t t) {
    push(pc);
    pc = static_cast<uint16_t>(restartBase + t);
  };
  auto halt = [&]() {
    --pc;  // stays on the instruction
    status |= CPU_STATUS_HALTED;
    if (cycles > 0) cycles = 0;
  };
  auto daa = [&]() {
    const bool n = f & FLAG_N, cy = f & FLAG_C, hc = f & FLAG_H;
    uint8_t adjust;
    bool carry;
    if (n) {
      adjust = cy ? (hc ? 0x9A : 0xA0) : (hc ? 0xFA : 0x00);
      carry = cy;
    } else if (cy) {
      adjust = (hc || (a & 0xF) >= 0xA) ? 0x66 : 0x60;
      carry = true;
    } else if (hc) {
      carry = a >= 0xA0;
      adjust = carry ? 0x66 : 0x06;
    } else if ((a & 0xF) < 0xA) {
      carry = a >= 0xA0;
      adjust = carry ? 0x60 : 0x00;
    } else {
      carry = a >= 0x90;
      adjust = carry ? 0x66 : 0x06;
    }
    a = static_cast<uint8_t>(a + adjust);
    f = static_cast<uint8_t>(ZERO.z[a] | (f & FLAG_N) | (carry ? FLAG_C : 0));
  };
  auto cbPage = [&]() {
    const uint8_t op = fetch();
    cycles -= CbCycles(op);
    const uint32_t r = op & 7;
    uint8_t v;
    switch (r) {
      case 0: v = b; break;
      case 1: v = c; break;
      case 2: v = d; break;
      case 3: v = e; break;
      case 4: v = h; break;
      case 5: v = l; break;
      case 6: v = rd(HL()); break;
      default: v = a; break;
    }
    const uint32_t kind = op >> 3;
    const uint32_t bit = kind & 7;
    uint8_t res;
    switch (kind) {
      case 0: res = static_cast<uint8_t>(v << 1 | v >> 7); f = ZERO.z[res] | (v >> 7); break;
      case 1: res = static_cast<uint8_t>(v >> 1 | v << 7); f = ZERO.z[res] | (v & 1); break;
      case 2: res = static_cast<uint8_t>(v << 1 | (f & FLAG_C)); f = ZERO.z[res] | (v >> 7); break;
      case 3: res = static_cast<uint8_t>(v >> 1 | (f & FLAG_C) << 7); f = ZERO.z[res] | (v & 1); break;
      case 4: res = static_cast<uint8_t>(v << 1); f = ZERO.z[res] | (v >> 7); break;
      case 5: res = static_cast<uint8_t>(v >> 1 | (v & 0x80)); f = ZERO.z[res] | (v & 1); break;
      case 6: res = static_cast<uint8_t>(v << 4 | v >> 4); break;  // SWAP keeps every flag
      case 7: res = static_cast<uint8_t>(v >> 1); f = ZERO.z[res] | (v & 1); break;
      default:
        if (kind < 16) {  // BIT: no write-back
          f = static_cast<uint8_t>((f & FLAG_C) | FLAG_H | ((v >> bit) & 1 ? 0 : FLAG_Z));
          return;
        }
        res = kind < 24 ? static_cast<uint8_t>(v & ~(1u << bit)) : static_cast<uint8_t>(v | 1u << bit);
        break;
    }
    switch (r) {
      case 0: b = res; break;
      case 1: c = res; break;
      case 2: d = res; break;
      case 3: e = res; break;
      case 4: h = res; break;
      case 5: l = res; break;
      case 6: wr(HL(), res); break;
      default: a = res; break;
    }
  };

#define TL_SRC_CASES(base, ACTION)           \
  case base + 0: ACTION(b); break;           \
  case base + 1: ACTION(c); break;           \
  case base + 2: ACTION(d); break;           \
  case base + 3: ACTION(e); break;           \
  case base + 4: ACTION(h); break;           \
  case base + 5: ACTION(l); break;           \
  case base + 6: ACTION(rd(HL())); break;    \
  case base + 7: ACTION(a); break;
#define TL_LD_B(v) b = (v)
#define TL_LD_C(v) c = (v)
#define TL_LD_D(v) d = (v)
#define TL_LD_E(v) e = (v)
#define TL_LD_H(v) h = (v)
#define TL_LD_L(v) l = (v)
#define TL_LD_A(v) a = (v)
#define TL_ADD(v) alu(0, (v))
#define TL_ADC(v) alu(1, (v))
#define TL_SUB(v) alu(2, (v))
#define TL_SBC(v) alu(3, (v))
#define TL_AND(v) alu(4, (v))
#define TL_XOR(v) alu(5, (v))
#define TL_OR(v) alu(6, (v))
#define TL_CP(v) alu(7, (v))

  do {
    const uint8_t op = mem[pc++];
    cycles -= CYCLES[op];
    switch (op) {
      case 0x00: break;
      case 0x01: c = fetch(); b = fetch(); break;
      case 0x02: wr(b << 8 | c, a); break;
      case 0x03: if (++c == 0) ++b; break;
      case 0x04: b = inc(b); break;
      case 0x05: b = dec(b); break;
      case 0x06: b = fetch(); break;
      case 0x07: f = static_cast<uint8_t>((f & FLAG_Z) | (a >> 7)); a = static_cast<uint8_t>(a << 1 | a >> 7); break;
      case 0x08: { uint16_t nn = fetch16(); wr(nn, static_cast<uint8_t>(sp)); wr(nn + 1u, static_cast<uint8_t>(sp >> 8)); break; }
      case 0x09: addHL(b << 8 | c); break;
      case 0x0A: a = rd(b << 8 | c); break;
      case 0x0B: if (c-- == 0) --b; break;
      case 0x0C: c = inc(c); break;
      case 0x0D: c = dec(c); break;
      case 0x0E: c = fetch(); break;
      case 0x0F: f = static_cast<uint8_t>((f & FLAG_Z) | (a & 1)); a = static_cast<uint8_t>(a >> 1 | a << 7); break;

      case 0x10: halt(); break;  // STOP is one byte here
      case 0x11: e = fetch(); d = fetch(); break;
      case 0x12: wr(d << 8 | e, a); break;
      case 0x13: if (++e == 0) ++d; break;
      case 0x14: d = inc(d); break;
      case 0x15: d = dec(d); break;
      case 0x16: d = fetch(); break;
      case 0x17: { uint8_t out = a >> 7; a = static_cast<uint8_t>(a << 1 | (f & FLAG_C)); f = static_cast<uint8_t>((f & FLAG_Z) | out); break; }
      case 0x18: jr(true); break;
      case 0x19: addHL(d << 8 | e); break;
      case 0x1A: a = rd(d << 8 | e); break;
      case 0x1B: if (e-- == 0) --d; break;
      case 0x1C: e = inc(e); break;
      case 0x1D: e = dec(e); break;
      case 0x1E: e = fetch(); break;
      case 0x1F: { uint8_t out = a & 1; a = static_cast<uint8_t>(a >> 1 | (f & FLAG_C) << 7); f = static_cast<uint8_t>((f & FLAG_Z) | out); break; }

      case 0x20: jr(!(f & FLAG_Z)); break;
      case 0x21: l = fetch(); h = fetch(); break;
      case 0x22: { uint16_t hl = HL(); wr(hl, a); setHL(hl + 1u); break; }
      case 0x23: setHL(HL() + 1u); break;
      case 0x24: h = inc(h); break;
      case 0x25: h = dec(h); break;
      case 0x26: h = fetch(); break;
      case 0x27: daa(); break;
      case 0x28: jr(f & FLAG_Z); break;
      case 0x29: addHL(HL()); break;
      case 0x2A: { uint16_t hl = HL(); a = rd(hl); setHL(hl + 1u); break; }
      case 0x2B: setHL(HL() - 1u); break;
      case 0x2C: l = inc(l); break;
      case 0x2D: l = dec(l); break;
      case 0x2E: l = fetch(); break;
      case 0x2F: a = static_cast<uint8_t>(~a); f |= FLAG_N | FLAG_H; break;

      case 0x30: jr(!(f & FLAG_C)); break;
      case 0x31: sp = fetch16(); break;
      case 0x32: { uint16_t hl = HL(); wr(hl, a); setHL(hl - 1u); break; }
      case 0x33: ++sp; break;
      case 0x34: { uint16_t hl = HL(); wr(hl, inc(rd(hl))); break; }
      case 0x35: { uint16_t hl = HL(); wr(hl, dec(rd(hl))); break; }
      case 0x36: { uint8_t n = fetch(); wr(HL(), n); break; }
      case 0x37: f = static_cast<uint8_t>((f & FLAG_Z) | FLAG_C); break;
      case 0x38: jr(f & FLAG_C); break;
      case 0x39: addHL(sp); break;
      case 0x3A: { uint16_t hl = HL(); a = rd(hl); setHL(hl - 1u); break; }
      case 0x3B: --sp; break;
      case 0x3C: a = inc(a); break;
      case 0x3D: a = dec(a); break;
      case 0x3E: a = fetch(); break;
      case 0x3F: f = static_cast<uint8_t>((f & FLAG_Z) | ((f & FLAG_C) ? FLAG_H : FLAG_C)); break;  // H = old C

      TL_SRC_CASES(0x40, TL_LD_B)
      TL_SRC_CASES(0x48, TL_LD_C)
      TL_SRC_CASES(0x50, TL_LD_D)
      TL_SRC_CASES(0x58, TL_LD_E)
      TL_SRC_CASES(0x60, TL_LD_H)
      TL_SRC_CASES(0x68, TL_LD_L)
      case 0x70: wr(HL(), b); break;
      case 0x71: wr(HL(), c); break;
      case 0x72: wr(HL(), d); break;
      case 0x73: wr(HL(), e); break;
      case 0x74: wr(HL(), h); break;
      case 0x75: wr(HL(), l); break;
      case 0x76: halt(); break;
      case 0x77: wr(HL(), a); break;
      TL_SRC_CASES(0x78, TL_LD_A)

      TL_SRC_CASES(0x80, TL_ADD)
      TL_SRC_CASES(0x88, TL_ADC)
      TL_SRC_CASES(0x90, TL_SUB)
      TL_SRC_CASES(0x98, TL_SBC)
      TL_SRC_CASES(0xA0, TL_AND)
      TL_SRC_CASES(0xA8, TL_XOR)
      TL_SRC_CASES(0xB0, TL_OR)
      TL_SRC_CASES(0xB8, TL_CP)

      case 0xC0: ret(!(f & FLAG_Z)); break;
      case 0xC1: { uint16_t v = pop(); b = v >> 8; c = v & 0xFF; break; }
      case 0xC2: jp(!(f & FLAG_Z)); break;
      case 0xC3: jp(true); break;
      case 0xC4: call(!(f & FLAG_Z)); break;
      case 0xC5: push(static_cast<uint16_t>(b << 8 | c)); break;
      case 0xC6: alu(0, fetch()); break;
      case 0xC7: rst(0x00); break;
      case 0xC8: ret(f & FLAG_Z); break;
      case 0xC9: ret(true); break;
      case 0xCA: jp(f & FLAG_Z); break;
      case 0xCB: cbPage(); break;
      case 0xCC: call(f & FLAG_Z); break;
      case 0xCD: call(true); break;
      case 0xCE: alu(1, fetch()); break;
      case 0xCF: rst(0x08); break;

      case 0xD0: ret(!(f & FLAG_C)); break;
      case 0xD1: { uint16_t v = pop(); d = v >> 8; e = v & 0xFF; break; }
      case 0xD2: jp(!(f & FLAG_C)); break;
      case 0xD4: call(!(f & FLAG_C)); break;
      case 0xD5: push(static_cast<uint16_t>(d << 8 | e)); break;
      case 0xD6: alu(2, fetch()); break;
      case 0xD7: rst(0x10); break;
      case 0xD8: ret(f & FLAG_C); break;
      case 0xD9: status |= CPU_STATUS_IME; ret(true); break;
      case 0xDA: jp(f & FLAG_C); break;
      case 0xDC: call(f & FLAG_C); break;
      case 0xDE: alu(3, fetch()); break;
      case 0xDF: rst(0x18); break;

      case 0xE0: wr(0xFF00u + fetch(), a); break;
      case 0xE1: { uint16_t v = pop(); setHL(v); break; }
      case 0xE2: wr(0xFF00u + c, a); break;
      case 0xE3: {  // exchange HL with the stack top; SP stays
        uint8_t lo = rd(sp);
        wr(sp, l);
        l = lo;
        uint16_t above = static_cast<uint16_t>(sp + 1);
        uint8_t hi = rd(above);
        wr(above, h);
        h = hi;
        break;
      }
      case 0xE5: push(HL()); break;
      case 0xE6: alu(4, fetch()); break;
      case 0xE7: rst(0x20); break;
      case 0xE8: sp = static_cast<uint16_t>(sp + static_cast<int8_t>(fetch())); break;  // flags kept
      case 0xE9: pc = HL(); break;
      case 0xEA: wr(fetch16(), a); break;
      case 0xEE: alu(5, fetch()); break;
      case 0xEF: rst(0x28); break;

      case 0xF0: a = rd(0xFF00u + fetch()); break;
      case 0xF1: { uint16_t v = pop(); a = v >> 8; f = gCpu.fromGameBoy[v & 0xFF]; break; }
      case 0xF2: a = rd(0xFF00u + c); break;
      case 0xF3: status &= static_cast<uint8_t>(~CPU_STATUS_IME); break;
      case 0xF5: push(static_cast<uint16_t>(a << 8 | gCpu.toGameBoy[f])); break;
      case 0xF6: alu(6, fetch()); break;
      case 0xF7: rst(0x30); break;
      case 0xF8: setHL(sp + static_cast<int8_t>(fetch())); break;  // flags kept
      case 0xF9: sp = HL(); break;
      case 0xFA: a = rd(fetch16()); break;
      case 0xFB: status |= CPU_STATUS_IME; break;
      case 0xFD: goto done;  // exit opcode of the call stub
      case 0xFE: alu(7, fetch()); break;
      case 0xFF: rst(0x38); break;

      default:  // 0xD3 0xDB 0xDD 0xE4 0xEB 0xEC 0xED 0xF4 0xFC
        cycles -= 4;
        break;
    }
  } while (cycles > 0);

#undef TL_SRC_CASES
#undef TL_LD_B
#undef TL_LD_C
#undef TL_LD_D
#undef TL_LD_E
#undef TL_LD_H
#undef TL_LD_L
#undef TL_LD_A
#undef TL_ADD
#undef TL_ADC
#undef TL_SUB
#undef TL_SBC
#undef TL_AND
#undef TL_XOR
#undef TL_OR
#undef TL_CP

done:
  gCpu.regs.af = static_cast<uint32_t>(a << 8 | f);
  gCpu.regs.bc = static_cast<uint32_t>(b << 8 | c);
  gCpu.regs.de = static_cast<uint32_t>(d << 8 | e);
  gCpu.regs.hl = static_cast<uint32_t>(h << 8 | l);
  gCpu.regs.pc = pc;
  gCpu.regs.sp = sp;
  gCpu.regs.status = status;
  gCpu.remaining = cycles;
  return cycles;
}
