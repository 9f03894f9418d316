// GbSound: the Game Boy's four sound channels and their mix, rendered once
// per frame of 1/60 second from the register state the CPU left behind.
//
// One set of state per process. The driver attaches its 64 KB address space
// (the channels clear trigger and status bits in the stored register bytes)
// and its `Toggles` word, then calls SoundReset at every song start,
// SoundWrite from the bus write handler and RenderFrame once per frame.
#pragma once

#include <atomic>
#include <cstdint>

constexpr int32_t SAMPLES_PER_FRAME = 735;  // 44100 / 60

// `Toggles` bits: which channels reach the mix.
constexpr uint32_t TOGGLE_SQUARE_A = 0x01;
constexpr uint32_t TOGGLE_SQUARE_B = 0x02;
constexpr uint32_t TOGGLE_PCM = 0x04;
constexpr uint32_t TOGGLE_NOISE = 0x08;

struct SquareChannel {
  uint8_t nr0, nr1, nr2, nr3, nr4;  // NRx0-NRx4 as last written (B has no NRx0)
  int32_t frequency;                // 11 bits; the sweep moves it, not the copies
  int32_t length;                   // samples
  int32_t volume;                   // 0-15
  int32_t phase;
  int32_t dutyStep;  // 0-15
  int32_t envelope;  // samples
  int32_t sweep;     // A only
  uint32_t trigger;
  uint32_t on;
};

struct WaveChannel {
  uint8_t nr0, nr1, nr2, nr3, nr4;  // NR30-NR34
  int32_t frequency;
  int32_t length;
  int32_t phase;
  int32_t position;  // 0-31
  uint8_t table[16];
  uint32_t trigger;
  uint32_t on;
};

struct NoiseChannel {
  uint8_t nr1, nr2, nr3, nr4;  // NR41-NR44
  int32_t length;
  int32_t volume;
  int32_t envelope;
  uint32_t period;  // phase units per shift; 0 until NR43 is written
  int32_t phase;
  uint32_t shift;  // 15-bit register
  uint32_t trigger;
  uint32_t on;
};

struct SoundState {
  SquareChannel squareA;
  SquareChannel squareB;
  WaveChannel wave;
  NoiseChannel noise;
  uint8_t nr50, nr51, nr52;
  int32_t samplesPerFrame;
  uint8_t* memory;                     // the address space, or null
  const std::atomic<uint32_t>* toggles;  // never null
};

// Clears every channel for a new song. Keeps samples per frame, the attached
// address space and the toggles word.
void SoundReset();
// A write of `value` to a sound register (0xFF10-0xFF3F); other addresses are
// ignored. Called before the byte is stored in the address space.
void SoundWrite(uint32_t address, uint8_t value);
// Renders samples-per-frame stereo samples, 4 bytes each (16-bit little-endian
// left, then right), into `block`.
void RenderFrame(uint8_t* block);

// The address space whose stored NRx4 and 0xFF26 bytes the channels update;
// null detaches it.
void SoundSetMemory(uint8_t* memory);
// The channel-enable word read for every sample; it may be changed by another
// thread at any time. Null selects a built-in word with all bits set.
void SoundSetToggles(const std::atomic<uint32_t>* toggles);
// 735 unless changed; kept within 1..SAMPLES_PER_FRAME so the block and the
// channel buffers always hold a frame.
void SoundSetSamplesPerFrame(int32_t samples);
// Read-only view of the state, for inspection.
const SoundState& SoundGetState();
