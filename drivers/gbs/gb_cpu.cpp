/*
 * Interprets Game Boy machine code over a flat 64 KB memory, passes sound register writes to
 * SoundWrite and copies module banks into the window at 0x4000. CpuExecute picks the access path
 * once per run: a memory map inlined in Run when both handler lists are the bus handlers, list
 * walks otherwise. Run works on local copies of the registers and writes them back to gCpu as it
 * ends, so gCpu.regs is current between runs but not inside one. A context with a memory base must
 * be set before a run, and a module image before bank selections can copy anything.
 */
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

// z[result] is FLAG_Z for a result of 0 and 0 for the other 255, so flag code can OR in Z without
// a branch.
struct ZeroTable {
  uint8_t z[256];
  constexpr ZeroTable() : z{} { z[0] = FLAG_Z; }
};
constexpr ZeroTable ZERO;

// The memory and module pointers are borrowed; nothing here frees them. The bank fields describe
// what the window holds now, so they must be reset with ForgetBank whenever the memory or the
// module behind them changes.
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
  // Offsets into the window, the end exclusive. Equal values mean that nothing has been
  // overwritten.
  uint32_t dirtyFrom, dirtyTo;
};

CpuState gCpu;

// With no bank on record, the next selection copies in full, even for the bank that was mapped
// before.
void ForgetBank() {
  gCpu.mappedBank = -1;
  gCpu.dirtyFrom = gCpu.dirtyTo = 0;
}

// Copies bank n, or with `fromCode` only what differs from it when it is the
// bank already mapped: play routines select their bank on every call.
[[gnu::noinline]] void MapBank(uint8_t n, bool fromCode) {
  uint8_t* memory = gCpu.regs.memoryBase;
  if (!memory || !gCpu.moduleData) return;
  // Module data offset of the bank's first byte; negative when the bank
  // starts before the module.
  const int64_t start = int64_t{n} * 0x4000 - int64_t{gCpu.moduleLoad};
  // Clip the bank to the module. With a load address of 0x0400, bank 0 starts at -0x0400, so
  // module byte 0 goes to window offset 0x0400; bank 1 starts at module offset 0x3C00 and fills
  // the window if the module reaches 0x7C00.
  int64_t from = std::max<int64_t>(start, 0);
  int64_t to = std::min<int64_t>(start + 0x4000, static_cast<int64_t>(gCpu.moduleSize));
  // A bank wholly outside the module leaves both the window and its record as they were.
  if (from >= to) return;
  const bool whole = from == start && to == start + 0x4000;
  const bool again = int32_t{n} == gCpu.mappedBank;
  if (fromCode && again) {
    // Narrow the copy to the part that other banks overwrote. With an empty dirty range, `to`
    // drops to `start` and the copy below is skipped.
    from = std::max<int64_t>(from, start + gCpu.dirtyFrom);
    to = std::min<int64_t>(to, start + gCpu.dirtyTo);
  }
  if (from < to) {
    std::memcpy(memory + 0x4000 + (from - start), gCpu.moduleData + from,
                static_cast<size_t>(to - from));
  }
  // A whole bank, a reselected one or the first after ForgetBank becomes the mapped bank. A
  // partial bank laid over another is recorded as damage instead: with bank 5 mapped, a bank 7
  // that fills offsets 0 to 0x1000 leaves 5 on record, and selecting 5 again from code copies back
  // just those 0x1000 bytes.
  if (again || whole || gCpu.mappedBank < 0) {
    gCpu.mappedBank = n;
    gCpu.dirtyFrom = gCpu.dirtyTo = 0;
  } else {
    const uint32_t lo = static_cast<uint32_t>(from - start), hi = static_cast<uint32_t>(to - start);
    // Damage is kept as the smallest single range that holds it all: 0x0400-0x4000 joined with
    // 0-0x1000 becomes 0-0x4000. An empty range is replaced rather than joined, because its 0
    // would pull the start down to 0.
    const bool clean = gCpu.dirtyFrom == gCpu.dirtyTo;
    gCpu.dirtyFrom = clean ? lo : std::min(gCpu.dirtyFrom, lo);
    gCpu.dirtyTo = clean ? hi : std::max(gCpu.dirtyTo, hi);
  }
}

// The interpreter holds Z, H, N and C in bits 6, 4, 1 and 0, while the Game Boy's F register has
// them in bits 7, 5, 6 and 4. PUSH AF and POP AF convert through these tables: internal 0x41 (Z
// and C) becomes 0x90, and 0x90 becomes 0x41 again. The remaining bits are dropped both ways.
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

// The list walks, for handler lists other than the driver's bus.
[[gnu::noinline]] uint8_t ListRead(const MemoryHandlerRange* list, uint8_t* memory,
                                   uint32_t address) {
  // The first matching range wins, so the order of the list matters, and an entry whose `first` is
  // MEMORY_HANDLER_END must close it. A null list, like an address that no range covers, leads
  // straight to memory.
  if (list) {
    for (; list->first != MEMORY_HANDLER_END; ++list) {
      if (address >= list->first && address <= list->last) return list->handler.read(address);
    }
  }
  return memory[address];
}

[[gnu::noinline]] void ListWrite(const MemoryHandlerRange* list, uint8_t* memory,
                                  uint32_t address, uint8_t value) {
  if (list) {
    for (; list->first != MEMORY_HANDLER_END; ++list) {
      if (address >= list->first && address <= list->last) {
        // A matching handler replaces the store: memory changes only if the handler writes it
        // itself.
        list->handler.write(address, value);
        return;
      }
    }
  }
  memory[address] = value;
}

}  // namespace

// Memory base, handler lists, restart base and module image stay as they were set. Clearing status
// also takes the CPU out of the halted state.
void CpuReset() {
  gCpu.regs.pc = 0x0100;
  gCpu.regs.sp = 0xF000;
  gCpu.regs.af = gCpu.regs.bc = gCpu.regs.de = gCpu.regs.hl = 0;
  gCpu.regs.status = 0;
  BuildFlagTables();
  ForgetBank();
}

// AF comes out with its flags in the internal layout. A handler that calls this during a run gets
// the registers as last stored before that run, since Run holds the live ones in locals.
void CpuGetContext(CpuContext* context) {
  if (context) *context = gCpu.regs;
}

void CpuSetContext(const CpuContext* context) {
  if (!context) return;
  // Compare before the assignment below replaces the old base: a different memory does not hold
  // the bank on record, and reselecting it would otherwise copy nothing.
  if (context->memoryBase != gCpu.regs.memoryBase) ForgetBank();
  gCpu.regs = *context;
  // Run and the byte halves rely on pairs without bits above 15, so stray ones are cut here.
  gCpu.regs.af &= 0xFFFF;
  gCpu.regs.bc &= 0xFFFF;
  gCpu.regs.de &= 0xFFFF;
  gCpu.regs.hl &= 0xFFFF;
  gCpu.regs.pc &= 0xFFFF;
  gCpu.regs.sp &= 0xFFFF;
}

// Reads memory directly, past the read handlers, and wraps pc from 0xFFFF to 0. Without a memory
// base it returns 0 and leaves pc alone.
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

// CpuExecute recognises this function and BusWriteHandler by their addresses and then lets rd and
// wr inside Run do the same work inline. A change to the memory map has to be made in both places.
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
  // A sound write does not end here: the value is stored in memory below as well, which is where
  // later reads find it.
  if (address >= 0xFF10 && address <= 0xFF3F) SoundWrite(address, value);
  if (address <= 0x9FFF) {
    // The byte written is the bank number as it stands, so 0 maps bank 0 into the window.
    if (address >= 0x2000 && address <= 0x3FFF) MapBank(value, true);
    return;  // program memory and video memory are not writable
  }
  if (gCpu.regs.memoryBase) gCpu.regs.memoryBase[address] = value;
}

// Keeps the pointer without copying, so the data must stay alive while banks can be selected.
// Nothing is placed in memory yet; that happens at the next selection. With null data, selections
// do nothing.
void CpuSetModuleImage(const uint8_t* data, size_t size, uint32_t loadAddress) {
  gCpu.moduleData = data;
  gCpu.moduleSize = data ? size : 0;
  gCpu.moduleLoad = loadAddress;
  ForgetBank();
}

// Copies all the module has of the bank even when it is already mapped, which also restores window
// bytes that were changed by something other than MapBank.
void SwitchBank(uint8_t n) { MapBank(n, false); }

namespace {

// One half of a register pair, used like an 8-bit register.
struct HighByte {
  // Refers to the pair itself, so the other half is kept and the pair is up to date at once:
  // writing 0x56 to the high half of 0x1234 gives 0x5634.
  uint32_t& pair;
  operator uint8_t() const { return static_cast<uint8_t>(pair >> 8); }
  HighByte& operator=(uint8_t v) {
    pair = (pair & 0x00FF) | uint32_t{v} << 8;
    return *this;
  }
  // The reference member deletes the implicit copy assignment. This one makes `b = d` copy the
  // byte and leaves b tied to its own pair.
  HighByte& operator=(const HighByte& other) { return *this = static_cast<uint8_t>(other); }
};
struct LowByte {
  uint32_t& pair;
  operator uint8_t() const { return static_cast<uint8_t>(pair); }
  LowByte& operator=(uint8_t v) {
    pair = (pair & 0xFF00) | v;
    return *this;
  }
  LowByte& operator=(const LowByte& other) { return *this = static_cast<uint8_t>(other); }
};

// A list whose first range covers the whole address space: that entry gets
// every access.
bool Whole(const MemoryHandlerRange* list) {
  return list && list->first == 0 && list->last >= 0xFFFF;
}

// The interpreter. With `bus` the two lists are the driver's bus handlers,
// and their memory map is done here instead of through a call per access.
// Dispatch is threaded: every opcode's code ends in a jump of its own to the
// next one, and subtracts its table cycles as a constant.
//
// The helpers below are lambdas over the registers: each must be inlined, or
// the registers they capture would have to live in memory for the whole run.
#define TL_INLINE __attribute__((always_inline))

// Needs a non-null memory base. The base, lists and restart base are read once, so this run keeps
// them even if a handler sets another context, and registers set that way are overwritten at
// `done`. Returns the cycles left: zero, or the overrun as a negative number, when the count ran
// out; above zero only after opcode 0xFD.
int32_t Run(int32_t budget, bool bus) {
  uint8_t* const mem = gCpu.regs.memoryBase;
  const MemoryHandlerRange* const readList = gCpu.regs.readHandlers;
  const MemoryHandlerRange* const writeList = gCpu.regs.writeHandlers;
  const uint16_t restartBase = gCpu.regs.restartBase;

  // A budget of 0 or less still runs one instruction; starting from 0 keeps
  // the count far from overflow.
  int32_t cycles = budget > 0 ? budget : 0;
  uint8_t a = gCpu.regs.af >> 8, f = gCpu.regs.af & 0xFF;
  // The pairs are kept whole: three fewer values to hold in the host's
  // registers, and BC, DE and HL as addresses need no assembling. b, c, d, e,
  // h and l are their halves.
  uint32_t rbc = gCpu.regs.bc & 0xFFFF, rde = gCpu.regs.de & 0xFFFF, rhl = gCpu.regs.hl & 0xFFFF;
  HighByte b{rbc}, d{rde}, h{rhl};
  LowByte c{rbc}, e{rde}, l{rhl};
  uint16_t pc = static_cast<uint16_t>(gCpu.regs.pc);
  uint16_t sp = static_cast<uint16_t>(gCpu.regs.sp);
  uint8_t status = gCpu.regs.status;

  auto rd = [&](uint32_t address) TL_INLINE -> uint8_t {
    address &= 0xFFFF;
    if (bus) [[likely]] {
      const uint8_t v = mem[address];
      // The channel control registers read back only their length-enable bit.
      if (address - 0xFF14u <= 0xFu) [[unlikely]] {
        // The test above is a single unsigned compare: addresses below 0xFF14 wrap to huge values,
        // so just 0xFF14 to 0xFF23 get as far as these four.
        if (address == 0xFF14 || address == 0xFF19 || address == 0xFF1E || address == 0xFF23) {
          return v & 0x40;
        }
      }
      return v;
    } else {
      return ListRead(readList, mem, address);
    }
  };
  auto wr = [&](uint32_t address, uint8_t v) TL_INLINE {
    address &= 0xFFFF;
    if (bus) [[likely]] {
      // RAM and registers start at 0xA000. Lower writes are dropped, except that 0x2000-0x3FFF
      // selects a bank. The unsigned difference below 0x30 picks out 0xFF10 to 0xFF3F, the same
      // range as in BusWriteHandler.
      if (address >= 0xA000) [[likely]] {
        if (address - 0xFF10u < 0x30u) SoundWrite(address, v);
        mem[address] = v;
      } else if (address >= 0x2000 && address <= 0x3FFF) {
        // The new bank's bytes are already in mem when this returns, so the next fetch from the
        // window runs its code.
        MapBank(v, true);
      }
    } else {
      ListWrite(writeList, mem, address, v);
    }
  };
  // Code bytes bypass the handlers in both modes. pc is 16 bits wide, so it wraps by itself.
  auto fetch = [&]() TL_INLINE -> uint8_t { return mem[pc++]; };
  auto fetch16 = [&]() TL_INLINE -> uint16_t {
    // Low byte first. Two statements fix the order, which two `pc++` in one expression would not.
    uint8_t lo = mem[pc++];
    uint8_t hi = mem[pc++];
    return static_cast<uint16_t>(hi << 8 | lo);
  };
  // The high byte goes to the higher address: with sp at 0xF000, pushing 0x1234 puts 0x12 at
  // 0xEFFF and 0x34 at 0xEFFE. pop reads them back in the opposite order.
  auto push = [&](uint16_t v) TL_INLINE {
    --sp;
    wr(sp, static_cast<uint8_t>(v >> 8));
    --sp;
    wr(sp, static_cast<uint8_t>(v));
  };
  auto pop = [&]() TL_INLINE -> uint16_t {
    uint8_t lo = rd(sp);
    uint8_t hi = rd(static_cast<uint16_t>(sp + 1));
    sp = static_cast<uint16_t>(sp + 2);
    return static_cast<uint16_t>(hi << 8 | lo);
  };
  auto HL = [&]() TL_INLINE -> uint16_t { return static_cast<uint16_t>(rhl); };
  auto setHL = [&](uint32_t v) TL_INLINE { rhl = v & 0xFFFF; };

  // 8-bit arithmetic: H is bit 4 of (A xor operand xor result), which is
  // where the internal layout keeps it.
  auto add = [&](uint8_t v, uint32_t carry) TL_INLINE {
    // 0x3A + 0xC6 gives r = 0x100: the low byte is 0, so Z is set; the exclusive or has bit 4 set,
    // so H is; bit 8 is the carry. The flags need the old A, so A is replaced last.
    uint32_t r = a + v + carry;
    f = static_cast<uint8_t>(ZERO.z[r & 0xFF] | ((a ^ v ^ r) & FLAG_H) | ((r >> 8) & FLAG_C));
    a = static_cast<uint8_t>(r);
  };
  auto sub = [&](uint8_t v, uint32_t carry) TL_INLINE -> uint8_t {
    // A borrow wraps r below zero and sets bit 8: 0x10 - 0x20 gives 0xFFFFFFF0, so C is set and
    // the result is 0xF0. The result is returned and not stored, which lets CP take the flags
    // alone.
    uint32_t r = a - v - carry;
    f = static_cast<uint8_t>(ZERO.z[r & 0xFF] | FLAG_N | ((a ^ v ^ r) & FLAG_H) |
                             ((r >> 8) & FLAG_C));
    return static_cast<uint8_t>(r);
  };
  // The kinds follow the order of the 0x80-0xBF opcode rows: ADD, ADC, SUB, SBC, AND, XOR, OR, CP.
  // Callers pass a constant, so the switch disappears once this is inlined.
  auto alu = [&](uint32_t kind, uint8_t v) TL_INLINE {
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
  // C is kept, as in dec. H is set when the low digit rolls over: 0x0F to 0x10 here, 0x10 to 0x0F
  // in dec.
  auto inc = [&](uint8_t v) TL_INLINE -> uint8_t {
    uint8_t r = static_cast<uint8_t>(v + 1);
    f = static_cast<uint8_t>((f & FLAG_C) | ZERO.z[r] | ((r & 0xF) == 0 ? FLAG_H : 0));
    return r;
  };
  auto dec = [&](uint8_t v) TL_INLINE -> uint8_t {
    uint8_t r = static_cast<uint8_t>(v - 1);
    f = static_cast<uint8_t>((f & FLAG_C) | ZERO.z[r] | FLAG_N | ((r & 0xF) == 0xF ? FLAG_H : 0));
    return r;
  };
  // Z is kept and N cleared; H is the carry out of bit 11 and C the one out of bit 15. 0x8800 +
  // 0x8800 makes 0x11000: both are set and HL becomes 0x1000.
  auto addHL = [&](uint32_t v) TL_INLINE {
    uint32_t hl = HL();
    uint32_t r = hl + v;
    f = static_cast<uint8_t>((f & FLAG_Z) | (((hl ^ v ^ r) & 0x1000) ? FLAG_H : 0) |
                             ((r >> 16) & FLAG_C));
    setHL(r);
  };
  auto jr = [&](bool taken) TL_INLINE {
    // The offset byte is fetched even when the jump is not taken, so that pc moves past it. It
    // counts from the next instruction: a jump at 0x0150 with offset 0xFE reaches 0x0152 - 2,
    // which is itself.
    int8_t offset = static_cast<int8_t>(fetch());
    if (taken) {
      pc = static_cast<uint16_t>(pc + offset);
      cycles -= 4;
    }
  };
  auto jp = [&](bool taken) TL_INLINE {
    uint16_t target = fetch16();
    // The table holds the cost of the jump not taken, 12 cycles; a taken one adds 4 and makes 16.
    if (taken) {
      pc = target;
      cycles -= 4;
    }
  };
  auto call = [&](bool taken) TL_INLINE {
    uint16_t target = fetch16();
    if (taken) {
      // By now pc has passed the operand, so the pushed address is that of the instruction after
      // the call.
      push(pc);
      pc = target;
      cycles -= 28;
    }
  };
  auto ret = [&](bool taken) TL_INLINE {
    if (taken) {
      pc = pop();
      cycles -= 8;
    }
  };
  // RST n goes to restartBase + n, not to the fixed address n, and saves the address after its
  // single byte.
  auto rst = [&](uint16_t t) TL_INLINE {
    push(pc);
    pc = static_cast<uint16_t>(restartBase + t);
  };
  // Ends the run without touching an overrun: a count already below zero stays. Run does not test
  // the halted bit, so the next run executes the same opcode again until the caller moves pc.
  auto halt = [&]() TL_INLINE {
    --pc;  // stays on the instruction
    status |= CPU_STATUS_HALTED;
    if (cycles > 0) cycles = 0;
  };
  // Corrects A to two decimal digits after an addition or subtraction. 0x15 + 0x27 leaves 0x3C,
  // whose low digit is above 9, so 0x06 is added to give 0x42. After a subtraction the corrections
  // are negative: 0x42 - 0x15 leaves 0x2D with H set, and 0xFA, which is -6, gives 0x27.
  auto daa = [&]() TL_INLINE {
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
      // Here the limit is 0x90, not 0xA0, because adding 6 carries into the high digit. 0x9A needs
      // 0x66 and becomes 0x00 with C set.
      carry = a >= 0x90;
      adjust = carry ? 0x66 : 0x06;
    }
    a = static_cast<uint8_t>(a + adjust);
    f = static_cast<uint8_t>(ZERO.z[a] | (f & FLAG_N) | (carry ? FLAG_C : 0));
  };
  // The 0xCB page, each operation on a value: the rotates and shifts set Z
  // from the result, clear N and H and take C from the bit shifted out.
  auto rlc = [&](uint8_t v) TL_INLINE -> uint8_t {
    const uint8_t r = static_cast<uint8_t>(v << 1 | v >> 7);
    f = ZERO.z[r] | (v >> 7);
    return r;
  };
  auto rrc = [&](uint8_t v) TL_INLINE -> uint8_t {
    const uint8_t r = static_cast<uint8_t>(v >> 1 | v << 7);
    f = ZERO.z[r] | (v & 1);
    return r;
  };
  auto rl = [&](uint8_t v) TL_INLINE -> uint8_t {
    // The old C enters at bit 0, so r must be formed before f is overwritten; rr does the same at
    // bit 7.
    const uint8_t r = static_cast<uint8_t>(v << 1 | (f & FLAG_C));
    f = ZERO.z[r] | (v >> 7);
    return r;
  };
  auto rr = [&](uint8_t v) TL_INLINE -> uint8_t {
    const uint8_t r = static_cast<uint8_t>(v >> 1 | (f & FLAG_C) << 7);
    f = ZERO.z[r] | (v & 1);
    return r;
  };
  auto sla = [&](uint8_t v) TL_INLINE -> uint8_t {
    const uint8_t r = static_cast<uint8_t>(v << 1);
    f = ZERO.z[r] | (v >> 7);
    return r;
  };
  auto sra = [&](uint8_t v) TL_INLINE -> uint8_t {
    // Bit 7 is kept as the sign: 0x81 becomes 0xC0 with C set, where srl would give 0x40.
    const uint8_t r = static_cast<uint8_t>(v >> 1 | (v & 0x80));
    f = ZERO.z[r] | (v & 1);
    return r;
  };
  auto swap = [&](uint8_t v) TL_INLINE -> uint8_t {  // keeps every flag
    return static_cast<uint8_t>(v << 4 | v >> 4);
  };
  auto srl = [&](uint8_t v) TL_INLINE -> uint8_t {
    const uint8_t r = static_cast<uint8_t>(v >> 1);
    f = ZERO.z[r] | (v & 1);
    return r;
  };
  auto bit = [&](uint32_t n, uint8_t v) TL_INLINE {
    // Z is the inverse of the tested bit; C is kept and N cleared.
    f = static_cast<uint8_t>((f & FLAG_C) | FLAG_H | ((v >> n) & 1 ? 0 : FLAG_Z));
  };

// Makes the label that the jump table points at and charges the base cost before the body adds
// extras.
#define TL_OP(n) op_##n : cycles -= CYCLES[n];
// The count is tested between instructions, so one that has begun is finished and may push the
// count below zero. A body must end in this or in a jump of its own, or it would run on into the
// next opcode's code.
#define TL_NEXT                   \
  do {                            \
    if (cycles <= 0) goto done;   \
    goto* kOps[mem[pc++]];        \
  } while (0)
// The low three bits of these opcodes choose the operand in the order B, C, D, E, H, L, (HL), A.
// With TL_LD_B, 0x46 therefore loads B from memory at HL.
#define TL_SRC8(o0, o1, o2, o3, o4, o5, o6, o7, ACTION) \
  TL_OP(o0) ACTION(b); TL_NEXT;                         \
  TL_OP(o1) ACTION(c); TL_NEXT;                         \
  TL_OP(o2) ACTION(d); TL_NEXT;                         \
  TL_OP(o3) ACTION(e); TL_NEXT;                         \
  TL_OP(o4) ACTION(h); TL_NEXT;                         \
  TL_OP(o5) ACTION(l); TL_NEXT;                         \
  TL_OP(o6) ACTION(rd(HL())); TL_NEXT;                  \
  TL_OP(o7) ACTION(a); TL_NEXT;
// Pastes a row digit into sixteen label addresses, TL_ROW(C) giving op_0xC0 to op_0xCF. Opcodes
// passed to TL_OP must be spelled the same way, with upper-case hex digits.
#define TL_ROW(r)                                                                          \
  &&op_0x##r##0, &&op_0x##r##1, &&op_0x##r##2, &&op_0x##r##3, &&op_0x##r##4, &&op_0x##r##5, \
      &&op_0x##r##6, &&op_0x##r##7, &&op_0x##r##8, &&op_0x##r##9, &&op_0x##r##A,           \
      &&op_0x##r##B, &&op_0x##r##C, &&op_0x##r##D, &&op_0x##r##E, &&op_0x##r##F
// The 0xCB page: register forms cost 8 cycles, (HL) forms 16.
#define TL_CB(n, r, OP) \
  cb_##n : cycles -= 8; \
  r = OP(r);            \
  TL_NEXT;
// Reads, changes and writes back one byte. The address is taken once and both accesses go through
// rd and wr, so handlers and sound registers see them.
#define TL_CB_HL(n, OP)                   \
  cb_##n : cycles -= 16;                  \
  {                                       \
    const uint16_t hl = HL();             \
    wr(hl, OP(rd(hl)));                   \
  }                                       \
  TL_NEXT;
#define TL_CB8(o0, o1, o2, o3, o4, o5, o6, o7, OP) \
  TL_CB(o0, b, OP)                                 \
  TL_CB(o1, c, OP)                                 \
  TL_CB(o2, d, OP)                                 \
  TL_CB(o3, e, OP)                                 \
  TL_CB(o4, h, OP)                                 \
  TL_CB(o5, l, OP)                                 \
  TL_CB_HL(o6, OP)                                 \
  TL_CB(o7, a, OP)
// A lambda in place of a named operation, so TL_CB8 can apply it like rlc. RES and SET leave f
// alone.
#define TL_RES(n) [&](uint8_t v) TL_INLINE { return static_cast<uint8_t>(v & ~(1u << n)); }
#define TL_SET(n) [&](uint8_t v) TL_INLINE { return static_cast<uint8_t>(v | 1u << n); }
// BIT has no result to store, so its (HL) form reads memory and writes nothing.
#define TL_BIT8(o0, o1, o2, o3, o4, o5, o6, o7, n)       \
  cb_##o0 : cycles -= 8; bit(n, b); TL_NEXT;              \
  cb_##o1 : cycles -= 8; bit(n, c); TL_NEXT;              \
  cb_##o2 : cycles -= 8; bit(n, d); TL_NEXT;              \
  cb_##o3 : cycles -= 8; bit(n, e); TL_NEXT;              \
  cb_##o4 : cycles -= 8; bit(n, h); TL_NEXT;              \
  cb_##o5 : cycles -= 8; bit(n, l); TL_NEXT;              \
  cb_##o6 : cycles -= 16; bit(n, rd(HL())); TL_NEXT;      \
  cb_##o7 : cycles -= 8; bit(n, a); TL_NEXT;
#define TL_CBROW(r)                                                                        \
  &&cb_0x##r##0, &&cb_0x##r##1, &&cb_0x##r##2, &&cb_0x##r##3, &&cb_0x##r##4, &&cb_0x##r##5, \
      &&cb_0x##r##6, &&cb_0x##r##7, &&cb_0x##r##8, &&cb_0x##r##9, &&cb_0x##r##A,           \
      &&cb_0x##r##B, &&cb_0x##r##C, &&cb_0x##r##D, &&cb_0x##r##E, &&cb_0x##r##F
// The value is complete before the assignment, so LD H,(HL) still reads from the old HL.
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

  // Indexed by the opcode byte, so the rows must stay in order and all 256 labels must exist,
  // including those of undefined opcodes.
  static const void* const kOps[256] = {TL_ROW(0), TL_ROW(1), TL_ROW(2), TL_ROW(3),
                                        TL_ROW(4), TL_ROW(5), TL_ROW(6), TL_ROW(7),
                                        TL_ROW(8), TL_ROW(9), TL_ROW(A), TL_ROW(B),
                                        TL_ROW(C), TL_ROW(D), TL_ROW(E), TL_ROW(F)};
  // The second table is indexed by the byte after 0xCB.
  static const void* const kCb[256] = {TL_CBROW(0), TL_CBROW(1), TL_CBROW(2), TL_CBROW(3),
                                       TL_CBROW(4), TL_CBROW(5), TL_CBROW(6), TL_CBROW(7),
                                       TL_CBROW(8), TL_CBROW(9), TL_CBROW(A), TL_CBROW(B),
                                       TL_CBROW(C), TL_CBROW(D), TL_CBROW(E), TL_CBROW(F)};
  goto* kOps[mem[pc++]];  // at least one instruction

      TL_OP(0x00) TL_NEXT;
      TL_OP(0x01) rbc = fetch16(); TL_NEXT;
      TL_OP(0x02) wr(rbc, a); TL_NEXT;
      TL_OP(0x03) rbc = (rbc + 1) & 0xFFFF; TL_NEXT;
      TL_OP(0x04) b = inc(b); TL_NEXT;
      TL_OP(0x05) b = dec(b); TL_NEXT;
      TL_OP(0x06) b = fetch(); TL_NEXT;
      // f takes bit 7 of the old A, so it is set before A rotates. Unlike the 0xCB rotates, the
      // four one-byte rotates of A keep Z instead of setting it from the result.
      TL_OP(0x07) f = static_cast<uint8_t>((f & FLAG_Z) | (a >> 7)); a = static_cast<uint8_t>(a << 1 | a >> 7); TL_NEXT;
      // SP is stored low byte first; at nn = 0xFFFF the second byte wraps to address 0 through the
      // mask in wr.
      TL_OP(0x08) { uint16_t nn = fetch16(); wr(nn, static_cast<uint8_t>(sp)); wr(nn + 1u, static_cast<uint8_t>(sp >> 8)); TL_NEXT; }
      TL_OP(0x09) addHL(rbc); TL_NEXT;
      TL_OP(0x0A) a = rd(rbc); TL_NEXT;
      TL_OP(0x0B) rbc = (rbc - 1) & 0xFFFF; TL_NEXT;
      TL_OP(0x0C) c = inc(c); TL_NEXT;
      TL_OP(0x0D) c = dec(c); TL_NEXT;
      TL_OP(0x0E) c = fetch(); TL_NEXT;
      TL_OP(0x0F) f = static_cast<uint8_t>((f & FLAG_Z) | (a & 1)); a = static_cast<uint8_t>(a >> 1 | a << 7); TL_NEXT;

      TL_OP(0x10) halt(); TL_NEXT;  // STOP is one byte here
      TL_OP(0x11) rde = fetch16(); TL_NEXT;
      TL_OP(0x12) wr(rde, a); TL_NEXT;
      TL_OP(0x13) rde = (rde + 1) & 0xFFFF; TL_NEXT;
      TL_OP(0x14) d = inc(d); TL_NEXT;
      TL_OP(0x15) d = dec(d); TL_NEXT;
      TL_OP(0x16) d = fetch(); TL_NEXT;
      // The outgoing bit is saved first because both A and the old C are overwritten here.
      TL_OP(0x17) { uint8_t out = a >> 7; a = static_cast<uint8_t>(a << 1 | (f & FLAG_C)); f = static_cast<uint8_t>((f & FLAG_Z) | out); TL_NEXT; }
      TL_OP(0x18) jr(true); TL_NEXT;
      TL_OP(0x19) addHL(rde); TL_NEXT;
      TL_OP(0x1A) a = rd(rde); TL_NEXT;
      TL_OP(0x1B) rde = (rde - 1) & 0xFFFF; TL_NEXT;
      TL_OP(0x1C) e = inc(e); TL_NEXT;
      TL_OP(0x1D) e = dec(e); TL_NEXT;
      TL_OP(0x1E) e = fetch(); TL_NEXT;
      TL_OP(0x1F) { uint8_t out = a & 1; a = static_cast<uint8_t>(a >> 1 | (f & FLAG_C) << 7); f = static_cast<uint8_t>((f & FLAG_Z) | out); TL_NEXT; }

      TL_OP(0x20) jr(!(f & FLAG_Z)); TL_NEXT;
      TL_OP(0x21) rhl = fetch16(); TL_NEXT;
      // Memory is accessed at the old HL; the step follows, here and in 0x2A, 0x32 and 0x3A.
      TL_OP(0x22) { uint16_t hl = HL(); wr(hl, a); setHL(hl + 1u); TL_NEXT; }
      TL_OP(0x23) setHL(HL() + 1u); TL_NEXT;
      TL_OP(0x24) h = inc(h); TL_NEXT;
      TL_OP(0x25) h = dec(h); TL_NEXT;
      TL_OP(0x26) h = fetch(); TL_NEXT;
      TL_OP(0x27) daa(); TL_NEXT;
      TL_OP(0x28) jr(f & FLAG_Z); TL_NEXT;
      TL_OP(0x29) addHL(HL()); TL_NEXT;
      TL_OP(0x2A) { uint16_t hl = HL(); a = rd(hl); setHL(hl + 1u); TL_NEXT; }
      TL_OP(0x2B) setHL(HL() - 1u); TL_NEXT;
      TL_OP(0x2C) l = inc(l); TL_NEXT;
      TL_OP(0x2D) l = dec(l); TL_NEXT;
      TL_OP(0x2E) l = fetch(); TL_NEXT;
      TL_OP(0x2F) a = static_cast<uint8_t>(~a); f |= FLAG_N | FLAG_H; TL_NEXT;

      TL_OP(0x30) jr(!(f & FLAG_C)); TL_NEXT;
      TL_OP(0x31) sp = fetch16(); TL_NEXT;
      TL_OP(0x32) { uint16_t hl = HL(); wr(hl, a); setHL(hl - 1u); TL_NEXT; }
      TL_OP(0x33) ++sp; TL_NEXT;
      // The count changes in memory, but the flags are those of the 8-bit inc and dec.
      TL_OP(0x34) { uint16_t hl = HL(); wr(hl, inc(rd(hl))); TL_NEXT; }
      TL_OP(0x35) { uint16_t hl = HL(); wr(hl, dec(rd(hl))); TL_NEXT; }
      TL_OP(0x36) { uint8_t n = fetch(); wr(HL(), n); TL_NEXT; }
      TL_OP(0x37) f = static_cast<uint8_t>((f & FLAG_Z) | FLAG_C); TL_NEXT;
      TL_OP(0x38) jr(f & FLAG_C); TL_NEXT;
      TL_OP(0x39) addHL(sp); TL_NEXT;
      TL_OP(0x3A) { uint16_t hl = HL(); a = rd(hl); setHL(hl - 1u); TL_NEXT; }
      TL_OP(0x3B) --sp; TL_NEXT;
      TL_OP(0x3C) a = inc(a); TL_NEXT;
      TL_OP(0x3D) a = dec(a); TL_NEXT;
      TL_OP(0x3E) a = fetch(); TL_NEXT;
      TL_OP(0x3F) f = static_cast<uint8_t>((f & FLAG_Z) | ((f & FLAG_C) ? FLAG_H : FLAG_C)); TL_NEXT;  // H = old C

      TL_SRC8(0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, TL_LD_B)
      TL_SRC8(0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, TL_LD_C)
      TL_SRC8(0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, TL_LD_D)
      TL_SRC8(0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, TL_LD_E)
      TL_SRC8(0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, TL_LD_H)
      TL_SRC8(0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, TL_LD_L)
      TL_OP(0x70) wr(HL(), b); TL_NEXT;
      TL_OP(0x71) wr(HL(), c); TL_NEXT;
      TL_OP(0x72) wr(HL(), d); TL_NEXT;
      TL_OP(0x73) wr(HL(), e); TL_NEXT;
      TL_OP(0x74) wr(HL(), h); TL_NEXT;
      TL_OP(0x75) wr(HL(), l); TL_NEXT;
      // HALT takes the place that LD (HL),(HL) would have in this grid, so the 0x70 row is written
      // out instead of using TL_SRC8.
      TL_OP(0x76) halt(); TL_NEXT;
      TL_OP(0x77) wr(HL(), a); TL_NEXT;
      TL_SRC8(0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F, TL_LD_A)

      TL_SRC8(0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, TL_ADD)
      TL_SRC8(0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F, TL_ADC)
      TL_SRC8(0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, TL_SUB)
      TL_SRC8(0x98, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F, TL_SBC)
      TL_SRC8(0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, TL_AND)
      TL_SRC8(0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, TL_XOR)
      TL_SRC8(0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, TL_OR)
      TL_SRC8(0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF, TL_CP)

      TL_OP(0xC0) ret(!(f & FLAG_Z)); TL_NEXT;
      TL_OP(0xC1) rbc = pop(); TL_NEXT;
      TL_OP(0xC2) jp(!(f & FLAG_Z)); TL_NEXT;
      TL_OP(0xC3) jp(true); TL_NEXT;
      TL_OP(0xC4) call(!(f & FLAG_Z)); TL_NEXT;
      TL_OP(0xC5) push(static_cast<uint16_t>(rbc)); TL_NEXT;
      TL_OP(0xC6) alu(0, fetch()); TL_NEXT;
      TL_OP(0xC7) rst(0x00); TL_NEXT;
      TL_OP(0xC8) ret(f & FLAG_Z); TL_NEXT;
      TL_OP(0xC9) ret(true); TL_NEXT;
      TL_OP(0xCA) jp(f & FLAG_Z); TL_NEXT;
      // Jumps on without testing the count, so the prefix and its operation cannot be split
      // between two runs. The prefix costs 0 here; the cb_ code charges for both bytes.
      TL_OP(0xCB) goto* kCb[mem[pc++]];
      TL_OP(0xCC) call(f & FLAG_Z); TL_NEXT;
      TL_OP(0xCD) call(true); TL_NEXT;
      TL_OP(0xCE) alu(1, fetch()); TL_NEXT;
      TL_OP(0xCF) rst(0x08); TL_NEXT;

      TL_OP(0xD0) ret(!(f & FLAG_C)); TL_NEXT;
      TL_OP(0xD1) rde = pop(); TL_NEXT;
      TL_OP(0xD2) jp(!(f & FLAG_C)); TL_NEXT;
      TL_OP(0xD4) call(!(f & FLAG_C)); TL_NEXT;
      TL_OP(0xD5) push(static_cast<uint16_t>(rde)); TL_NEXT;
      TL_OP(0xD6) alu(2, fetch()); TL_NEXT;
      TL_OP(0xD7) rst(0x10); TL_NEXT;
      TL_OP(0xD8) ret(f & FLAG_C); TL_NEXT;
      // The interrupt enable is only noted in status, as in 0xF3 and 0xFB; Run itself does not
      // start any interrupt.
      TL_OP(0xD9) status |= CPU_STATUS_IME; ret(true); TL_NEXT;
      TL_OP(0xDA) jp(f & FLAG_C); TL_NEXT;
      TL_OP(0xDC) call(f & FLAG_C); TL_NEXT;
      TL_OP(0xDE) alu(3, fetch()); TL_NEXT;
      TL_OP(0xDF) rst(0x18); TL_NEXT;

      // The operand byte is an offset into page 0xFF00, which is how code reaches the sound
      // registers with two-byte instructions.
      TL_OP(0xE0) wr(0xFF00u + fetch(), a); TL_NEXT;
      TL_OP(0xE1) { uint16_t v = pop(); setHL(v); TL_NEXT; }
      TL_OP(0xE2) wr(0xFF00u + c, a); TL_NEXT;
      TL_OP(0xE3) {  // exchange HL with the stack top; SP stays
        uint8_t lo = rd(sp);
        wr(sp, l);
        l = lo;
        uint16_t above = static_cast<uint16_t>(sp + 1);
        uint8_t hi = rd(above);
        wr(above, h);
        h = hi;
        TL_NEXT;
      }
      TL_OP(0xE5) push(HL()); TL_NEXT;
      TL_OP(0xE6) alu(4, fetch()); TL_NEXT;
      TL_OP(0xE7) rst(0x20); TL_NEXT;
      TL_OP(0xE8) sp = static_cast<uint16_t>(sp + static_cast<int8_t>(fetch())); TL_NEXT;  // flags kept
      TL_OP(0xE9) pc = HL(); TL_NEXT;
      TL_OP(0xEA) wr(fetch16(), a); TL_NEXT;
      TL_OP(0xEE) alu(5, fetch()); TL_NEXT;
      TL_OP(0xEF) rst(0x28); TL_NEXT;

      TL_OP(0xF0) a = rd(0xFF00u + fetch()); TL_NEXT;
      // The flags byte on the stack is in Game Boy layout and its low four bits are lost. 0x1290
      // gives A = 0x12 and an internal f of 0x41.
      TL_OP(0xF1) { uint16_t v = pop(); a = v >> 8; f = gCpu.fromGameBoy[v & 0xFF]; TL_NEXT; }
      TL_OP(0xF2) a = rd(0xFF00u + c); TL_NEXT;
      TL_OP(0xF3) status &= static_cast<uint8_t>(~CPU_STATUS_IME); TL_NEXT;
      TL_OP(0xF5) push(static_cast<uint16_t>(a << 8 | gCpu.toGameBoy[f])); TL_NEXT;
      TL_OP(0xF6) alu(6, fetch()); TL_NEXT;
      TL_OP(0xF7) rst(0x30); TL_NEXT;
      // The offset is signed, and setHL cuts the sum to 16 bits: SP 0x0001 with offset -2 gives
      // 0xFFFF.
      TL_OP(0xF8) setHL(sp + static_cast<int8_t>(fetch())); TL_NEXT;  // flags kept
      TL_OP(0xF9) sp = HL(); TL_NEXT;
      TL_OP(0xFA) a = rd(fetch16()); TL_NEXT;
      TL_OP(0xFB) status |= CPU_STATUS_IME; TL_NEXT;
      // Leaves pc just after this byte and the unspent cycles in the count.
      TL_OP(0xFD) goto done;  // exit opcode of the call stub
      TL_OP(0xFE) alu(7, fetch()); TL_NEXT;
      TL_OP(0xFF) rst(0x38); TL_NEXT;

      // Undefined opcodes act as one-byte instructions that do nothing. The table gives them 0, so
      // the 4 cycles are charged here; without a cost, a loop over them would not use up the
      // count.
      TL_OP(0xD3) cycles -= 4; TL_NEXT;
      TL_OP(0xDB) cycles -= 4; TL_NEXT;
      TL_OP(0xDD) cycles -= 4; TL_NEXT;
      TL_OP(0xE4) cycles -= 4; TL_NEXT;
      TL_OP(0xEB) cycles -= 4; TL_NEXT;
      TL_OP(0xEC) cycles -= 4; TL_NEXT;
      TL_OP(0xED) cycles -= 4; TL_NEXT;
      TL_OP(0xF4) cycles -= 4; TL_NEXT;
      TL_OP(0xFC) cycles -= 4; TL_NEXT;


      // The 0xCB page.
      TL_CB8(0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, rlc)
      TL_CB8(0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, rrc)
      TL_CB8(0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, rl)
      TL_CB8(0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, rr)
      TL_CB8(0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, sla)
      TL_CB8(0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F, sra)
      TL_CB8(0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, swap)
      TL_CB8(0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, srl)
      TL_BIT8(0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0)
      TL_BIT8(0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 1)
      TL_BIT8(0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 2)
      TL_BIT8(0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 3)
      TL_BIT8(0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 4)
      TL_BIT8(0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 5)
      TL_BIT8(0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 6)
      TL_BIT8(0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F, 7)
      TL_CB8(0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, TL_RES(0))
      TL_CB8(0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F, TL_RES(1))
      TL_CB8(0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, TL_RES(2))
      TL_CB8(0x98, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F, TL_RES(3))
      TL_CB8(0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, TL_RES(4))
      TL_CB8(0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, TL_RES(5))
      TL_CB8(0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, TL_RES(6))
      TL_CB8(0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF, TL_RES(7))
      TL_CB8(0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, TL_SET(0))
      TL_CB8(0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF, TL_SET(1))
      TL_CB8(0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, TL_SET(2))
      TL_CB8(0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, TL_SET(3))
      TL_CB8(0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, TL_SET(4))
      TL_CB8(0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF, TL_SET(5))
      TL_CB8(0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, TL_SET(6))
      TL_CB8(0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF, TL_SET(7))

#undef TL_INLINE
#undef TL_OP
#undef TL_NEXT
#undef TL_SRC8
#undef TL_ROW
#undef TL_CB
#undef TL_CB_HL
#undef TL_CB8
#undef TL_RES
#undef TL_SET
#undef TL_BIT8
#undef TL_CBROW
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
  // Both ways out of the loop end here, and this is where the locals become visible outside. AF
  // keeps the internal flag layout, which the next run expects.
  gCpu.regs.af = static_cast<uint32_t>(a << 8 | f);
  gCpu.regs.bc = rbc;
  gCpu.regs.de = rde;
  gCpu.regs.hl = rhl;
  gCpu.regs.pc = pc;
  gCpu.regs.sp = sp;
  gCpu.regs.status = status;
  gCpu.remaining = cycles;
  return cycles;
}

}  // namespace

int32_t CpuExecute(int32_t budget) {
  // Without memory nothing runs and the budget comes back unspent.
  if (!gCpu.regs.memoryBase) return budget;
  const MemoryHandlerRange* reads = gCpu.regs.readHandlers;
  const MemoryHandlerRange* writes = gCpu.regs.writeHandlers;
  // Whole comes first in each pair because it also rejects a null list before the handler is read.
  // Both lists must match: if one differs, reads and writes alike go through the list walks.
  const bool bus = Whole(reads) && reads->handler.read == BusReadHandler && Whole(writes) &&
                   writes->handler.write == BusWriteHandler;
  return Run(budget, bus);
}
