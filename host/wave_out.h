// The wave output engine: one output device fed from a ring of one-second
// PCM buffers in static storage. The playing driver's thread fills the ring
// (GetWritableBytes, WriteAudio), the device's thread releases played
// buffers, and the window thread opens, closes, pauses, sets the volume and
// samples the scope. No locks: each buffer is handed over by its queued flag.
#pragma once

#include <cstdint>

#include "platform/audio_device.h"
#include "plugin_api/input_driver.h"

#define WAVE_MAX_BUFFERS 10
#define WAVE_BUFFER_BYTES 176400  // one second of 44,100 Hz 16-bit stereo
#define WAVE_SCOPE_BYTES 200

// The driver side, as handed to every driver in HostAudioServices.
int OpenAudio(int rate, int flags, int bufferCount);
void CloseAudio();
int GetWritableBytes();
void WriteAudio(void* samples, int byteCount);

// The one services table shared by all drivers, valid for the whole run.
HostAudioServices* WaveServices();

// The program side (window thread).
void WaveSetVolume(int percent);
void WaveTogglePause();
int WaveIsStarted();
// Whether a driver has the device open: a song is playing or paused.
int WaveIsOpen();
// 100 pairs of signed 8-bit left/right values from near the playing position;
// leaves dest alone while no device is open.
void WaveScopeTap(int8_t dest[WAVE_SCOPE_BYTES]);

// The device the next OpenAudio opens: the sound card unless the program (or
// the render tool, or a test) picks another. Not owned.
void WaveUseDevice(platform::AudioDevice* device);
