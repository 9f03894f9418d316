// A minimal GBS loader over the two cores, for tests and benchmarks: lays the
// module into the address space, runs init, then one play call and one
// rendered block per Frame(), the way the driver's frame loop does.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "drivers/gbs/gb_cpu.h"
#include "drivers/gbs/gb_sound.h"

namespace gbtest {

// Runs one GBS file on the shared CPU and sound cores. Start() copies the module into a 64 KiB
// array, hands that array to both cores and runs init; each Frame() then runs play and renders
// into block. Both enter the module through a small stub at 0x100. The cores are global and keep
// pointers into this object, so use one Machine at a time and call Start() before Frame().
constexpr size_t GBS_HEADER = 112;

inline const MemoryHandlerRange BUS_READS[] = {{0x0000, 0xFFFF, {.read = BusReadHandler}},
                                               {MEMORY_HANDLER_END, 0, {.read = nullptr}}};
inline const MemoryHandlerRange BUS_WRITES[] = {{0x0000, 0xFFFF, {.write = BusWriteHandler}},
                                                {MEMORY_HANDLER_END, 0, {.write = nullptr}}};

struct Machine {
  std::vector<uint8_t> file;
  const MemoryHandlerRange* writes;
  std::vector<uint8_t> mem = std::vector<uint8_t>(0x10000);
  std::vector<uint8_t> block = std::vector<uint8_t>(SAMPLES_PER_FRAME * 4);

  explicit Machine(std::vector<uint8_t> bytes, const MemoryHandlerRange* writeList = BUS_WRITES)
      : file(std::move(bytes)), writes(writeList) {}
  // Start() gave the cores raw pointers into file and mem, so they are detached before those
  // vectors are freed.
  ~Machine() {
    CpuSetModuleImage(nullptr, 0, 0);
    SoundSetMemory(nullptr);
    CpuContext none{};
    CpuSetContext(&none);
  }
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // A header and a load address the loader can lay in below 0x8000.
  bool Valid() const { return file.size() > GBS_HEADER && Word(6) < 0x8000; }
  uint16_t Word(size_t at) const { return uint16_t(file[at] | file[at + 1] << 8); }
  uint16_t Load() const { return Word(6); }

  // Writes CALL routine and then the exit opcode 0xFD: routine 0x3EF0 gives CD F0 3E FD. A routine
  // that returns runs into the exit, which leaves pc at 0x104.
  void Stub(uint16_t routine) {
    mem[0x100] = 0xCD;
    mem[0x101] = uint8_t(routine);
    mem[0x102] = uint8_t(routine >> 8);
    mem[0x103] = 0xFD;
  }

  void Start(uint8_t song) {
    const uint8_t* data = file.data() + GBS_HEADER;
    const size_t size = file.size() - GBS_HEADER;
    const uint16_t load = Load();
    SoundSetMemory(mem.data());
    SoundReset();
    std::fill(mem.begin(), mem.end(), 0);
    // A low load fills only the part below 0x4000: load 0x3EF0 copies at most 0x110 bytes. Valid()
    // must hold, or end - load could wrap.
    const size_t end = load < 0x4000 ? 0x4000 : 0x8000;
    std::memcpy(mem.data() + load, data, std::min(size, end - load));
    CpuSetModuleImage(data, size, load);
    CpuContext ctx{};
    ctx.memoryBase = mem.data();
    ctx.readHandlers = BUS_READS;
    ctx.writeHandlers = writes;
    ctx.restartBase = load;
    CpuSetContext(&ctx);
    if (load < 0x4000) SwitchBank(1);
    CpuReset();
    // Read back after the reset, so that setting pc, af and sp keeps the rest of the reset state.
    CpuGetContext(&ctx);
    mem[0xFF24] = 0xFF;
    mem[0xFF25] = 0xFF;
    mem[0xFF26] = 0xF1;
    Stub(Word(8));
    ctx.pc = 0x100;
    ctx.af = uint32_t(song) << 8;
    ctx.sp = Word(12);
    CpuSetContext(&ctx);
    CpuExecute(CYCLES_PER_FRAME);
  }

  // Only pc is set anew; the other registers carry over from the previous call.
  void Frame() {
    CpuContext ctx{};
    CpuGetContext(&ctx);
    Stub(Word(10));
    ctx.pc = 0x100;
    CpuSetContext(&ctx);
    CpuExecute(CYCLES_PER_FRAME);
    RenderFrame(block.data());
  }

  uint32_t Pc() const {
    CpuContext ctx{};
    CpuGetContext(&ctx);
    return ctx.pc;
  }
};

}  // namespace gbtest
