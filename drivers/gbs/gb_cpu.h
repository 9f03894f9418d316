// GbCpu: the Game Boy CPU interpreter that runs a module's init and play
// routines against a flat 64 KB address space for a budget of cycles.
//
// One core per process. The driver owns the address space and the module
// data; it hands them over with CpuSetContext (memory base, handler lists,
// restart base) and CpuSetModuleImage (what SwitchBank copies from), then
// calls CpuReset and, per routine, CpuExecute. No interrupts, timer or video.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t CYCLES_PER_FRAME = 69905;  // 4,194,304 Hz / 60

// F as the core keeps it; the Game Boy layout exists only on the stack.
constexpr uint8_t FLAG_Z = 0x40;
constexpr uint8_t FLAG_H = 0x10;
constexpr uint8_t FLAG_N = 0x02;
constexpr uint8_t FLAG_C = 0x01;

constexpr uint8_t CPU_STATUS_IME = 0x01;     // EI / RETI set it, DI clears it
constexpr uint8_t CPU_STATUS_HALTED = 0x80;  // HALT / STOP

constexpr uint32_t MEMORY_HANDLER_END = 0xFFFFFFFF;

using MemoryReadHandler = uint8_t (*)(uint32_t address);
using MemoryWriteHandler = void (*)(uint32_t address, uint8_t value);

// One entry of a handler list; a list ends with first = MEMORY_HANDLER_END.
struct MemoryHandlerRange {
  uint32_t first;
  uint32_t last;  // inclusive
  union {
    MemoryReadHandler read;
    MemoryWriteHandler write;
  } handler;
};

// The complete saveable register set. Pairs hold the high register in bits
// 15-8 (A above F in af); the upper 16 bits are zero.
struct CpuContext {
  uint8_t* memoryBase;
  uint32_t af;
  uint32_t bc;
  uint32_t de;
  uint32_t hl;
  uint32_t pc;
  uint32_t sp;
  const MemoryHandlerRange* readHandlers;   // null: straight to memory
  const MemoryHandlerRange* writeHandlers;  // null: straight to memory
  uint16_t restartBase;                     // RST t jumps to restartBase + t
  uint8_t status;
};

// PC 0x0100, SP 0xF000, AF BC DE HL 0, status 0; memory base, handler lists
// and restart base are kept.
void CpuReset();
void CpuGetContext(CpuContext* context);
// Only the low 16 bits of the pairs, PC and SP are taken.
void CpuSetContext(const CpuContext* context);
// Runs until the budget is used up, a HALT or STOP, or the exit opcode 0xFD;
// at least one instruction. Returns the cycles left at that point (0 or less
// when the budget ran out). Does nothing without a memory base.
int32_t CpuExecute(int32_t cycles);

// The byte at PC, read straight from memory; PC advances.
uint8_t FetchByte();
// Data accesses through the handler lists.
uint8_t ReadByte(uint32_t address);
void WriteByte(uint32_t address, uint8_t value);

// The memory map the driver installs for 0x0000-0xFFFF: masked sound control
// registers on read; sound register effects, bank selection and write
// protection below 0xA000 on write.
uint8_t BusReadHandler(uint32_t address);
void BusWriteHandler(uint32_t address, uint8_t value);

// The module data whose byte k belongs at linear address load + k. The core
// only borrows it: pass null before freeing it.
void CpuSetModuleImage(const uint8_t* data, size_t size, uint32_t loadAddress);
// Copies bank n (linear n * 0x4000 ...) to 0x4000-0x7FFF; bytes of the bank
// that lie outside the module data leave their addresses as they were.
//
// A bank that the code selects while it is already mapped is not copied
// again, only the bytes that other banks have overwritten since: the CPU
// cannot write to 0x4000-0x7FFF. Whoever writes there directly calls CpuReset,
// CpuSetModuleImage or SwitchBank (which always copies) before the code runs
// again; CpuSetContext with another memory base forgets the mapping too.
void SwitchBank(uint8_t n);
