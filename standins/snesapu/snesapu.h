// The APU library: our own emulation of the console's sound unit (SPC700
// CPU, three timers, S-DSP), with the five entry points the SPC driver links
// against. Output is 16-bit stereo PCM at 44100 Hz, left first.
//
// Call order for playing a snapshot: GetAPUData, ResetAPU, copy RAM, extra
// RAM and DSP registers into the three areas, FixAPU, optionally
// SetAPULength, then EmuAPU repeatedly. SetAPULength may be called from
// another thread while EmuAPU runs; every other entry point belongs to one
// thread at a time.
#pragma once

#include <stdint.h>

#if defined(_WIN32)
#define SNESAPU_EXPORT __declspec(dllexport)
#else
#define SNESAPU_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Hands out the library's own areas; any argument may be null.
//   ram       65536 bytes of SPC700 RAM
//   extraRam  64 bytes: the RAM under the boot ROM at 0xFFC0-0xFFFF, used
//             while the ROM is mapped
//   outPorts  4 bytes: what the SPC700 last wrote to ports 0xF4-0xF7
//   ticks64k  time emulated since ResetAPU, in 64000ths of a second
//   dsp       128 DSP registers
//   inPorts   4 bytes: what the SPC700 reads from ports 0xF4-0xF7
//   reserved7, reserved8  receive null
SNESAPU_EXPORT void GetAPUData(uint8_t** ram, uint8_t** extraRam, uint8_t** outPorts,
                               uint32_t** ticks64k, uint8_t** dsp, uint8_t** inPorts,
                               void** reserved7, void** reserved8);

// Powers the unit up: RAM cleared, DSP in its reset state, boot ROM mapped,
// CPU at the ROM's entry, no time limit. `amp` is accepted and ignored: the
// output level is the hardware's.
SNESAPU_EXPORT void ResetAPU(uint32_t amp);

// Takes the CPU registers of a snapshot and rebuilds the state that the
// snapshot keeps in RAM (control register, DSP address, ports, timer
// targets and counters) and in the DSP registers. Voices start silent.
SNESAPU_EXPORT void FixAPU(uint16_t pc, uint8_t a, uint8_t y, uint8_t x, uint8_t psw,
                           uint8_t sp);

// Song and fade time in 64000ths of a second, counted from ResetAPU: full
// level until `song`, a linear fade to silence over `fade`, then silence.
// `song` 0xFFFFFFFF, or both 0, switch the limit off.
SNESAPU_EXPORT void SetAPULength(uint32_t song, uint32_t fade);

// type nonzero: emulates `len` frames at 44100 Hz into `buffer` (4 bytes a
// frame), exactly. type 0: emulates `len` SPC700 clock cycles (1,024,000 a
// second) and writes the frames that time yields, at most
// len * 441 / 10240 + 2. A null buffer discards the sound. Returns the
// address just past the last byte written.
SNESAPU_EXPORT void* EmuAPU(void* buffer, uint32_t len, uint8_t type);

#ifdef __cplusplus
}
#endif
