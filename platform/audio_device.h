// The output device under the wave output engine: a queue of PCM buffers
// played strictly in order, each finished buffer reported on the device's own
// thread, with pause, restart, reset, a byte position and a volume. One
// backend per file: the sound card (SDL2, wave-out), a WAV file sink and a null
// device.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// Header flags, set by the device while it owns a buffer.
enum : uint32_t {
  WAVE_HDR_DONE = 0x01,      // finished and handed back
  WAVE_HDR_PREPARED = 0x02,  // prepared for queuing
  WAVE_HDR_INQUEUE = 0x10,   // queued with the device
};

struct WaveHeader {
  uint8_t* data = nullptr;
  uint32_t bufferLength = 0;       // bytes to play
  std::atomic<uint32_t> user{0};   // free for the owner (the engine's fill level)
  std::atomic<uint32_t> flags{0};  // WAVE_HDR_*
  uint32_t loops = 0;
};

struct AudioFormat {
  int channels = 2;
  int rate = 44100;
  int bits = 16;
  int BlockAlign() const { return channels * bits / 8; }
  int BytesPerSecond() const { return BlockAlign() * rate; }
};

// Called on the device's thread (or inside Write/Reset, for devices that
// finish at once) for each finished buffer, in queue order. It must make no
// call into the device.
using AudioDoneFn = void (*)(WaveHeader* header, void* context);

struct AudioCaps {
  bool hasVolume = false;
  bool hasSeparateVolume = false;  // left and right set apart
};

class AudioDevice {
 public:
  virtual ~AudioDevice() = default;

  // Opens the device. On failure returns false and leaves the device's own
  // error text in *error.
  virtual bool Open(const AudioFormat& format, AudioDoneFn done, void* context,
                    std::string* error) = 0;
  virtual void Close() = 0;

  // Prepare marks a header ready for Write; Unprepare fails (false) while the
  // header is still queued.
  virtual bool Prepare(WaveHeader* header);
  virtual bool Unprepare(WaveHeader* header);
  // Queues a prepared header behind those already queued.
  virtual void Write(WaveHeader* header) = 0;

  virtual void Pause() = 0;
  virtual void Restart() = 0;
  // Hands back every queued buffer through the done notification and sets
  // the position to 0.
  virtual void Reset() = 0;

  // Bytes played since Open or the last Reset.
  virtual uint64_t Position() = 0;

  virtual AudioCaps Caps() = 0;
  // Left volume in the low 16 bits, right in the high 16 (0 to 0xFFFF each).
  // A device without separate volume uses the low half for both.
  virtual void SetVolume(uint32_t volume) = 0;
};

// The player's sound card: SDL's audio subsystem alone on Linux, wave-out on
// Windows.
std::unique_ptr<AudioDevice> CreateSoundCardAudioDevice();
// Writes what it is given to a standard PCM WAV file, at most maxDataBytes of
// it, and finishes each buffer as soon as it is written.
class WavFileSink : public AudioDevice {
 public:
  // Why the file, once closed, does not hold everything it was given (a full
  // disk, say), or empty when it does.
  virtual std::string WriteError() const = 0;
};
std::unique_ptr<WavFileSink> CreateWavFileAudioDevice(const std::string& path,
                                                      uint64_t maxDataBytes = UINT64_MAX);
// Discards everything, finishing each buffer at once (the WAV sink without a file).
std::unique_ptr<AudioDevice> CreateNullAudioDevice();

}  // namespace platform
