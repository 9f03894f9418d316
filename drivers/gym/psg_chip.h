// PsgChip: the Genesis SN76496-type sound generator. Three square-wave tones
// and one noise channel, area-sampled into mono 16-bit samples (0 to 32767)
// at the output rate. One chip per process.
#pragma once

#include <cstdint>

// Sets every field to its power-on value for an input clock and an output
// rate (both in Hz). The noise feedback keeps the value of the last noise
// control write, also one made for an earlier module.
void PsgInit(uint32_t clock, uint32_t rate);
// One byte to the chip's port: a latch byte (bit 7 set) or a data byte.
void PsgWrite(uint8_t value);
// Writes n samples to buffer.
void PsgRender(int16_t* buffer, int n);

// The chip's state, readable for tests and tools. Counters are in units of
// which one output sample is PSG_STEP.
constexpr int32_t PSG_STEP = 0x10000;

struct PsgChipState {
  uint32_t rate;
  uint32_t updateStep;     // counter units of 16 input clock periods
  int32_t volumeTable[16];
  int32_t registers[8];    // 0, 2, 4 tone periods; 1, 3, 5, 7 attenuations; 6 noise control
  int32_t lastRegister;
  int32_t volume[4];
  int32_t period[4];
  int32_t count[4];
  int32_t output[4];
  uint32_t noise;          // shift register
  uint32_t noiseFeedback;  // 0x12000 white, 0x8000 periodic
};

const PsgChipState& PsgInspect();
