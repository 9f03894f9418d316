// YmChip: the Genesis YM2612 FM synthesizer. Six channels of four operators,
// an LFO, two timers and a DAC that can stand in for channel 6. One chip per
// process; integer arithmetic at the output rate, floating point only while
// the tables are built.
#pragma once

#include <cstdint>

// YmInit's result when the level table cannot be allocated.
constexpr int YM_ERROR_NO_MEMORY = 1;

// Builds every table for a master clock and an output rate (both in Hz), then
// resets the chip. Returns 0, or YM_ERROR_NO_MEMORY with nothing else done.
int YmInit(uint32_t clock, uint32_t rate);
// Rebuilds the frequency-dependent tables and brings every register to its
// power-on value. Phase counters, operator-1 histories, the LFO counter and
// the DAC value stay as they are.
void YmReset();
// Port 0 and 2 latch a register number of part I and part II, port 1 and 3
// write a value to the latched register. Returns the IRQ line.
int YmWrite(int port, uint8_t value);
// Writes n 16-bit samples to each side, from the first element.
void YmRender(int16_t* left, int16_t* right, int n);
// The same samples and state as, for each run i in turn, the DAC byte
// bytes[i] written to register 0x2A (ports 0 and 1) and then YmRender of
// lengths[i] samples into the next samples of both sides; in one call, for
// a block with DAC bytes spread over it.
void YmRenderDacRuns(int16_t* left, int16_t* right, const uint8_t* bytes, const int* lengths,
                     int runs);

// The chip's state, readable for tests and tools.

enum YmEnvelopeState : int32_t {
  YM_ENV_OFF = 0,
  YM_ENV_RELEASE = 1,
  YM_ENV_SUSTAIN = 2,
  YM_ENV_DECAY = 3,
  YM_ENV_ATTACK = 4,
};

struct YmOperator {
  int32_t detuneRow;       // 0-7, a row of detuneTable
  int32_t multiple;        // twice the register's multiple (1 for 0)
  int32_t totalLevel;      // 0-4095 level steps
  int32_t effectiveLevel;  // where the envelope output starts from
  int32_t keyScaleShift;   // 3 - KS
  int32_t rateOffset;      // cached key code >> key scale shift
  const int32_t* attackRow;
  const int32_t* decay1Row;
  const int32_t* decay2Row;
  const int32_t* releaseRow;
  int32_t attackStep, decay1Step, decay2Step, releaseStep;
  int32_t sustainLevel;
  int32_t ssgEg;           // stored, without effect
  uint32_t phase;          // one waveform cycle is 2^24
  uint32_t phaseStep;
  int32_t envState;        // YmEnvelopeState
  int32_t envCounter;      // attack 0..0x10000000, then up to 0x20000000 (off)
  int32_t envEnd;
  int32_t envStep;
  int32_t amOn;
  int32_t amDepth;         // amOn x the channel's AMS depth
};

struct YmChannel {
  YmOperator op[4];        // operators 1, 2, 3, 4 in computation order
  int32_t algorithm;
  int32_t feedbackShift;   // 0 (none) or 8 down to 2
  int32_t pan;             // 2 left, 1 right, 3 both, 0 neither
  int32_t amsDepth;
  int32_t pmsDepth;
  int32_t freqHighLatch;   // block and frequency number bits 8-10
  int32_t keyCode;
  int32_t baseStep;
  int32_t history[2];      // last two outputs of operator 1
  bool needsRefresh;
};

// One of channel 3's separate frequencies in special mode.
struct YmSpecialFrequency {
  int32_t freqHighLatch;
  int32_t keyCode;
  int32_t baseStep;
};

struct YmChipState {
  uint32_t clock;
  uint32_t rate;
  double freqbase;         // clock / rate / 144
  double timerBase;        // seconds per timer count, 0 when rate is 0
  uint8_t addressLatch[2]; // part I, part II
  int32_t mode;            // last value of register 0x27
  int32_t status;          // bit 0 timer A, bit 1 timer B expired
  int32_t irqMask;
  int32_t irqLine;
  int32_t ta;              // 10 bits
  int32_t tb;              // 8 bits
  // Timer counters, 0 when stopped. A timer count is 144 x rate units and one
  // output sample is clock units, so a sample is exactly freqbase counts.
  int64_t timerACounter;
  int64_t timerBCounter;
  uint32_t lfoStep;
  uint32_t lfoCounter;
  int32_t lfoAmplitude;    // 0..65536
  int32_t lfoPhase;        // -32768..32768
  int32_t dacEnable;
  int32_t dacValue;        // (byte - 128) << 19
  YmSpecialFrequency special[3];
  YmChannel channel[6];

  int32_t* levelTable;     // 16384 entries, allocated by YmInit
  uint16_t sineTable[2048];
  int16_t envCurve[8193];
  int32_t fnTable[2048];
  int32_t detuneTable[8][32];
  int32_t attackRateTable[94];
  int32_t decayRateTable[94];
  int32_t lfoWave[512];
  uint32_t lfoStepTable[8];
};

const YmChipState& YmInspect();
