// Inside of the APU library: one sound unit per process. The CPU, the DSP
// and the resampler are separate modules over the unit's memory; the tests
// drive them through these procedures.
#pragma once

#include <atomic>
#include <cstdint>

// The busiest procedures are built twice on x86-64, for any such host and
// for hosts with AVX2 (three-operand forms, wider lanes), the one to use
// chosen when the library is loaded. Both compute the same, bit for bit.
#if defined(__x86_64__) && defined(__GNUC__)
#define APU_AVX2_CLONES [[gnu::target_clones("avx2", "default")]]
#else
#define APU_AVX2_CLONES
#endif

namespace apu {

constexpr uint64_t CYCLES_PER_SAMPLE = 32;  // 1.024 MHz CPU clock, 32 kHz DSP

// ---- the unit: memory, I/O registers, timers -------------------------------

struct Timer {
  uint8_t target;   // 0 counts as 256
  uint8_t stage;    // internal 8-bit count towards the target
  uint8_t counter;  // the 4-bit value the CPU reads (and so clears)
  bool enabled;
  uint8_t shift;    // log2 of CPU cycles per tick: 7 (8 kHz) or 4 (64 kHz)
  uint64_t ticksSeen;
};

struct UnitState {
  alignas(64) uint8_t ram[0x10000];
  // While the boot ROM is mapped, ram[0xFFC0..] shows the ROM and the RAM
  // beneath lives here; CPU writes and DSP accesses go here meanwhile.
  uint8_t extraRam[64];
  uint8_t inPorts[4];   // written by the main CPU (the snapshot), read by the SPC700
  uint8_t outPorts[4];  // written by the SPC700
  uint8_t control;      // last value written to 0xF1
  uint8_t dspAddr;      // 0xF2
  bool romMapped;
  Timer timers[3];
  uint64_t clock;       // CPU cycles since ResetAPU
  uint32_t ticks64k;    // time since ResetAPU in 64 kHz ticks (low 32 bits)
};

extern UnitState g_unit;

// The unit's own boot routine, mapped at 0xFFC0.
extern const uint8_t BOOT_ROM[64];

uint8_t IoRead(uint16_t addr, uint64_t clock);
void IoWrite(uint16_t addr, uint8_t value, uint64_t clock);
// Stores above 0xFFBF while the ROM is mapped.
void HighWrite(uint16_t addr, uint8_t value);
void MapRom(bool on);
void TimerCatchUp(Timer& t, uint64_t clock);

inline uint8_t CpuRead(uint16_t addr, uint64_t clock) {
  if (uint16_t(addr - 0xF0) < 0x10) return IoRead(addr, clock);
  return g_unit.ram[addr];
}

inline void CpuWrite(uint16_t addr, uint8_t value, uint64_t clock) {
  if (uint16_t(addr - 0xF0) < 0x10) {
    IoWrite(addr, value, clock);
  } else if (addr >= 0xFFC0) {
    HighWrite(addr, value);
  } else {
    g_unit.ram[addr] = value;
  }
}

// The DSP sees plain RAM, never the ROM.
inline uint8_t DspRamRead(uint16_t addr) {
  if (addr >= 0xFFC0 && g_unit.romMapped) return g_unit.extraRam[addr - 0xFFC0];
  return g_unit.ram[addr];
}

inline void DspRamWrite(uint16_t addr, uint8_t value) {
  if (addr >= 0xFFC0 && g_unit.romMapped) {
    g_unit.extraRam[addr - 0xFFC0] = value;
  } else {
    g_unit.ram[addr] = value;
  }
}

// Whole-unit reset and snapshot fix-up, as the entry points do them.
void UnitReset();
void UnitFix(uint16_t pc, uint8_t a, uint8_t y, uint8_t x, uint8_t psw, uint8_t sp);
// Sets what the SPC700 reads from port 0xF4 + i (the main CPU's side).
void UnitWriteInPort(int i, uint8_t value);

// ---- SPC700 -----------------------------------------------------------------

struct CpuState {
  uint16_t pc;
  uint8_t a, x, y, sp, psw;
  bool halted;  // SLEEP or STOP: only a reset wakes it
};

extern CpuState g_cpu;

// Executes instructions until g_unit.clock reaches `until` (the last one may
// run past it).
void CpuRun(uint64_t until);
// Executes one instruction and returns the cycles it took.
int CpuStep();
// Runs the CPU up to each of the next n samples' times (g_out.nextSample),
// with the DSP making them in batches behind it.
void CpuRunSamples(unsigned n);

// Where a CPU access leaves the fast path, in lines of 16 bytes: the I/O
// registers, writes to the ROM's area, and the lines the DSP watches
// (g_watch), one test for all of them. CpuWatchSync takes the DSP's lines
// over again; it follows every DspWatchFor.
constexpr unsigned CPU_WATCH_SHIFT = 4;

struct CpuWatch {
  uint8_t read[0x10000 >> CPU_WATCH_SHIFT];
  uint8_t write[0x10000 >> CPU_WATCH_SHIFT];
};

extern CpuWatch g_cpuWatch;

void CpuWatchSync();

// ---- S-DSP ------------------------------------------------------------------

// Per-voice registers (voice v at v * 16 + the offset) and the global ones.
enum : uint8_t {
  V_VOLL = 0, V_VOLR = 1, V_PITCHL = 2, V_PITCHH = 3, V_SRCN = 4,
  V_ADSR1 = 5, V_ADSR2 = 6, V_GAIN = 7, V_ENVX = 8, V_OUTX = 9,
};
enum : uint8_t {
  DSP_MVOLL = 0x0C, DSP_MVOLR = 0x1C, DSP_EVOLL = 0x2C, DSP_EVOLR = 0x3C,
  DSP_KON = 0x4C, DSP_KOFF = 0x5C, DSP_FLG = 0x6C, DSP_ENDX = 0x7C,
  DSP_EFB = 0x0D, DSP_PMON = 0x2D, DSP_NON = 0x3D, DSP_EON = 0x4D,
  DSP_DIR = 0x5D, DSP_ESA = 0x6D, DSP_EDL = 0x7D,
  DSP_FIR = 0x0F,  // C0..C7 at 0x0F, 0x1F, ... 0x7F
};

enum EnvMode : uint8_t { ENV_ATTACK, ENV_DECAY, ENV_SUSTAIN, ENV_RELEASE };

struct Voice {
  int16_t buf[24];     // 12 decoded samples, stored twice so 4 taps never wrap
  int bufPos;          // where the next 4 decoded samples go
  uint16_t brrAddr;    // current block
  int brrOffset;       // next byte pair within the block, 1..7
  int konDelay;        // samples left of the key-on start-up
  EnvMode envMode;
  int env;             // 11-bit envelope
  int hiddenEnv;       // the last envelope computed, written or not
  int out;             // last output after the envelope (feeds the next voice's PMON)
};

// When a voice's envelope step must run: every sample (busy); never, while
// it would compute exactly what it did last time and nothing changes until
// the registers, the mode or the value do; or at 1 + the rate counter's
// value at which its rate next fires, until when it would only compute the
// same again.
enum : int16_t { ENV_WAKE_BUSY = 0, ENV_WAKE_NEVER = -1 };

struct DspState {
  alignas(16) uint8_t regs[128];
  Voice voices[8];
  // What the eight voices use every sample, side by side, voice v at v.
  alignas(16) int16_t interpPos[8];  // 3-bit sample index and 12-bit fraction
  alignas(16) int16_t env[8];        // copies of each voice's env and bufPos
  alignas(16) int16_t bufPos[8];
  alignas(16) int16_t envWake[8];
  uint8_t konBits;     // voices in their key-on start-up
  uint8_t newKon;      // key-on bits written since the last poll
  bool pollPhase;      // key on/off are polled every other sample
  int counter;         // the global rate counter
  int noise;           // 15-bit noise shift register
  int echoOffset;
  int echoLength;
  alignas(16) int16_t echoHist[2][8];  // last 8 echo inputs per side, oldest first
};

extern DspState g_dsp;

// Gaussian interpolation table, 512 entries (see sdsp.cpp for its origin).
const int16_t* GaussTable();
// True when an event of the given rate (0..31) fires at the current counter.
bool RateFires(int rate);

void DspReset();             // power-on: registers cleared, FLG = 0xE0
void DspRestart();           // voices silent, echo and noise restarted; registers kept
void DspWrite(uint8_t reg, uint8_t value);  // as the CPU writes through 0xF3
uint8_t DspRead(uint8_t reg);
// One 32 kHz output sample.
void DspSample(int16_t* left, int16_t* right);
// A register write that the DSP takes at its place in a run instead of
// being caught up before it: GAIN, which only the voice's envelope reads.
// It counts from sample `sample` of the run on.
struct DspEvent {
  unsigned sample;
  uint8_t reg, value;
};
constexpr unsigned DSP_EVENTS_MAX = 16;  // waiting at once; beyond, the DSP is caught up
// n samples, interleaved left first, with no register written in between
// but the `count` events, in order of their samples (each below n).
void DspRun(int16_t* out, unsigned n, const DspEvent* events = nullptr, unsigned count = 0);

// ---- 32 kHz -> 44.1 kHz ------------------------------------------------------

void ResamplerReset();
// Takes one 32 kHz stereo sample.
void ResamplerPush(int left, int right);
// Gives the next 44.1 kHz frame if the input so far allows it. Output frame
// k is the input signal at 32 kHz sample k * 320 / 441 (no delay); it needs
// the input up to 16 samples beyond that.
bool ResamplerPop(int16_t* left, int16_t* right);
// The same in blocks: how many more inputs `frames` further frames need;
// takes n interleaved stereo inputs; gives up to maxFrames frames
// (interleaved, or only counted when `out` is null) and returns how many.
// Between two pops that take all they can, at most RESAMPLER_BLOCK inputs
// may be pushed: the ring keeps no more besides the window before them.
constexpr unsigned RESAMPLER_BLOCK = 960;  // as many as the ring allows
unsigned ResamplerInputsFor(unsigned frames);
void ResamplerPushBlock(const int16_t* frames, unsigned n);
unsigned ResamplerPopBlock(int16_t* out, unsigned maxFrames);

// ---- the DSP behind the CPU --------------------------------------------------------
//
// While MakeSamples runs, the DSP makes its samples in batches behind the
// CPU: its output depends only on time, its registers and the RAM it reads,
// so it is caught up (DspCatchUp) before any CPU access that could observe
// or change what the pending samples use, and at the end of each batch.
// The pages below tell the CPU where that is.

// How many samples a batch holds at most: a whole block of EmuAPU's, so
// that the DSP is caught up at the end of each block only.
constexpr unsigned DSP_BATCH = RESAMPLER_BLOCK;

// Watched RAM in lines of 64 bytes.
constexpr unsigned WATCH_SHIFT = 6;

struct DspWatch {
  uint8_t write[0x10000 >> WATCH_SHIFT];  // lines holding a byte of `reads` (the CPU's coarse test)
  uint8_t read[0x10000 >> WATCH_SHIFT];   // a CPU read too (the echo writes of the batch)
  uint8_t fetchSlow[256];  // pages where no instruction starts on the fast path
  // The bytes the pages above follow from (the headers of the blocks the
  // voices reach and their directory entries), one bit each: a write that
  // changes one of them calls for new pages.
  uint64_t shape[1024];
  uint16_t shapeAt[256];   // the bits set, to clear them
  unsigned shapeCount;
  // The entries of write, read and fetchSlow set beyond their resting
  // state, to clear them again without wiping the whole tables.
  uint16_t setAt[2 * (0x10000 >> WATCH_SHIFT) + 256];
  unsigned setCount;
  // The bytes themselves that the DSP reads, one bit each: a CPU write to
  // one of them must catch the DSP up first. A write beside them in a line
  // of `write` (a program's variables next to a silent voice's block, say)
  // changes nothing the DSP has still to make. The words set, to clear them.
  uint64_t reads[1024];
  uint16_t readsAt[1024];
  unsigned readsCount;
};

extern DspWatch g_watch;

// Makes the pending samples due at or before `start`, the clock at which
// the accessing instruction began.
void DspCatchUp(uint64_t start);
// Recomputes the watched pages for the pending samples, after a CPU write
// that may change what they read.
void DspWatchRefresh();
// GAIN writes of the CPU that the DSP takes at their time within its next
// run, rather than being caught up before each. The DSP's registers keep
// the value its pending samples use; the CPU sees the last one written.
struct DspWrites {
  struct Write {
    uint64_t at;  // the writing instruction's start
    uint8_t reg, value;
  } w[DSP_EVENTS_MAX];
  unsigned count;
};
extern DspWrites g_dspWrites;
// Queues a write of a GAIN register at `start`; false when it must be made
// the usual way (no pending samples, or the queue full).
bool DspWriteLater(uint64_t start, uint8_t reg, uint8_t value);
// A register (below 0x80) as the CPU sees it.
inline uint8_t DspShown(unsigned reg) {
  for (unsigned i = g_dspWrites.count; i-- > 0;)
    if (g_dspWrites.w[i].reg == reg) return g_dspWrites.w[i].value;
  return g_dsp.regs[reg];
}
inline bool DspWatchShapes(uint16_t addr) { return (g_watch.shape[addr >> 6] >> (addr & 63)) & 1; }
inline bool DspWatchesWrite(uint16_t addr) { return (g_watch.reads[addr >> 6] >> (addr & 63)) & 1; }
inline bool DspWatchesRead(uint16_t addr) { return g_watch.read[addr >> WATCH_SHIFT]; }
// The pages the DSP reads or writes while making the next n samples from
// its present state (n 0: none).
void DspWatchFor(unsigned n);

// ---- output timing and fade ---------------------------------------------------

struct OutputState {
  // Song and fade time packed in one word (song << 32 | fade) so that
  // SetAPULength from another thread never tears it.
  std::atomic<uint64_t> limit;
  uint64_t ticks;          // 64 kHz ticks of sound made since reset
  uint64_t nextSample;     // CPU clock at which the next DSP sample is due
  uint32_t cycleCarry;     // cycles asked for (type 0) not yet a whole sample
};

extern OutputState g_out;

constexpr uint64_t LIMIT_OFF = uint64_t(0xFFFFFFFFu) << 32;

// Runs CPU and DSP for one 32 kHz sample, with the fade of `limit` applied.
void MakeSample(uint64_t limit, int* left, int* right);
// The same for n samples, interleaved into `out`.
void MakeSamples(uint64_t limit, int16_t* out, unsigned n);
// Starts a batch of n samples of MakeSamples, the first at g_out.nextSample.
void DspBatchBegin(unsigned n);

}  // namespace apu
