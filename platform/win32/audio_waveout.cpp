// The sound card through wave-out. The system plays the queued headers in
// order and calls back on a thread of its own for each finished one; the
// callback only hands the buffer back, since calling wave-out from there can
// deadlock. Headers are prepared, unprepared, reset and closed from the
// program's threads.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <mmsystem.h>

#include <mutex>

#include "platform/audio_device.h"

namespace platform {
namespace {

constexpr int kSlots = 16;  // the engine never uses more than 10 headers
// How long Reset waits for the system to hand back what it held.
constexpr DWORD kResetWaitMs = 5000;

class WaveOutDevice final : public AudioDevice {
 public:
  ~WaveOutDevice() override { Close(); }

  bool Open(const AudioFormat& format, AudioDoneFn done, void* context,
            std::string* error) override {
    Close();
    WAVEFORMATEX wave{};
    wave.wFormatTag = WAVE_FORMAT_PCM;
    wave.nChannels = WORD(format.channels);
    wave.nSamplesPerSec = DWORD(format.rate);
    wave.wBitsPerSample = WORD(format.bits);
    wave.nBlockAlign = WORD(format.BlockAlign());
    wave.nAvgBytesPerSec = DWORD(format.BytesPerSecond());
    format_ = format;
    done_ = done;
    context_ = context;
    outstanding_ = 0;
    ResetPosition();
    for (Slot& s : slots_) s = Slot{};
    HWAVEOUT device = nullptr;
    const MMRESULT result =
        waveOutOpen(&device, WAVE_MAPPER, &wave, reinterpret_cast<DWORD_PTR>(&Callback),
                    reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION);
    if (result != MMSYSERR_NOERROR) {
      if (error) {
        char text[1024] = "";
        if (waveOutGetErrorTextA(result, text, sizeof text) != MMSYSERR_NOERROR)
          wsprintfA(text, "The sound device cannot be opened (error %u).", unsigned(result));
        *error = text;
      }
      done_ = nullptr;
      return false;
    }
    device_ = device;
    return true;
  }

  void Close() override {
    if (!device_) return;
    Reset();
    for (Slot& s : slots_) {
      if (s.owner && (s.header.dwFlags & WHDR_PREPARED)) {
        waveOutUnprepareHeader(device_, &s.header, sizeof s.header);
        s.owner->flags.fetch_and(~WAVE_HDR_PREPARED);
      }
      s = Slot{};
    }
    waveOutClose(device_);
    device_ = nullptr;
    done_ = nullptr;
  }

  bool Prepare(WaveHeader* header) override {
    Slot* s = SlotOf(header, true);
    if (!device_ || !s) return false;
    if (s->header.dwFlags & WHDR_PREPARED) {
      if (header->flags.load() & WAVE_HDR_INQUEUE) return false;
      waveOutUnprepareHeader(device_, &s->header, sizeof s->header);
    }
    s->header = WAVEHDR{};
    s->header.lpData = reinterpret_cast<LPSTR>(header->data);
    s->header.dwBufferLength = header->bufferLength;
    s->header.dwUser = reinterpret_cast<DWORD_PTR>(header);
    if (waveOutPrepareHeader(device_, &s->header, sizeof s->header) != MMSYSERR_NOERROR)
      return false;
    header->flags.fetch_or(WAVE_HDR_PREPARED);
    return true;
  }

  bool Unprepare(WaveHeader* header) override {
    if (header->flags.load() & WAVE_HDR_INQUEUE) return false;
    Slot* s = SlotOf(header, false);
    if (device_ && s && (s->header.dwFlags & WHDR_PREPARED) &&
        waveOutUnprepareHeader(device_, &s->header, sizeof s->header) != MMSYSERR_NOERROR)
      return false;
    header->flags.fetch_and(~WAVE_HDR_PREPARED);
    return true;
  }

  void Write(WaveHeader* header) override {
    Slot* s = SlotOf(header, false);
    if (!device_ || !s || !(s->header.dwFlags & WHDR_PREPARED)) return;
    // The length may have been set after the header was prepared.
    s->header.dwBufferLength = header->bufferLength;
    s->header.dwFlags &= ~WHDR_DONE;
    header->flags.fetch_and(~WAVE_HDR_DONE);
    header->flags.fetch_or(WAVE_HDR_INQUEUE);
    outstanding_.fetch_add(1);
    if (waveOutWrite(device_, &s->header, sizeof s->header) != MMSYSERR_NOERROR) {
      outstanding_.fetch_sub(1);
      header->flags.fetch_and(~WAVE_HDR_INQUEUE);
    }
  }

  void Pause() override {
    if (device_) waveOutPause(device_);
  }
  void Restart() override {
    if (device_) waveOutRestart(device_);
  }

  void Reset() override {
    if (!device_) return;
    waveOutReset(device_);
    // The system hands the buffers back through the callback; Windows does
    // so before waveOutReset returns, but nothing promises it, so wait (with
    // a bound) until every one has come back.
    const DWORD start = GetTickCount();
    while (outstanding_.load() > 0 && GetTickCount() - start < kResetWaitMs) Sleep(1);
    ResetPosition();
  }

  uint64_t Position() override {
    if (!device_) return 0;
    MMTIME time{};
    time.wType = TIME_BYTES;
    if (waveOutGetPosition(device_, &time, sizeof time) != MMSYSERR_NOERROR) return 0;
    uint32_t bytes = 0;
    if (time.wType == TIME_BYTES)
      bytes = time.u.cb;
    else if (time.wType == TIME_SAMPLES)
      bytes = time.u.sample * uint32_t(format_.BlockAlign());
    else
      return 0;
    // The system counts in 32 bits; past 4 GiB (6 h 45 min) the count goes on.
    std::lock_guard<std::mutex> lock(positionLock_);
    if (bytes < lastPosition_) positionHigh_ += uint64_t(1) << 32;
    lastPosition_ = bytes;
    return positionHigh_ + bytes;
  }

  AudioCaps Caps() override {
    AudioCaps caps;
    WAVEOUTCAPSA info{};
    if (device_ && waveOutGetDevCapsA(reinterpret_cast<UINT_PTR>(device_), &info, sizeof info) ==
                       MMSYSERR_NOERROR) {
      caps.hasVolume = (info.dwSupport & WAVECAPS_VOLUME) != 0;
      caps.hasSeparateVolume = (info.dwSupport & WAVECAPS_LRVOLUME) != 0;
    }
    return caps;
  }

  void SetVolume(uint32_t volume) override {
    if (device_) waveOutSetVolume(device_, DWORD(volume));
  }

 private:
  struct Slot {
    WaveHeader* owner = nullptr;
    WAVEHDR header{};
  };

  // The system's header that stands for header; made on first use.
  Slot* SlotOf(WaveHeader* header, bool make) {
    Slot* free = nullptr;
    for (Slot& s : slots_) {
      if (s.owner == header) return &s;
      if (!s.owner && !free) free = &s;
    }
    if (!make || !free) return nullptr;
    free->owner = header;
    free->header = WAVEHDR{};
    return free;
  }

  void ResetPosition() {
    std::lock_guard<std::mutex> lock(positionLock_);
    lastPosition_ = 0;
    positionHigh_ = 0;
  }

  // The system's thread: only the hand-back, no call into wave-out.
  static void CALLBACK Callback(HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR param1,
                                DWORD_PTR) {
    if (message != WOM_DONE) return;
    auto* self = reinterpret_cast<WaveOutDevice*>(instance);
    auto* system = reinterpret_cast<WAVEHDR*>(param1);
    auto* header = reinterpret_cast<WaveHeader*>(system->dwUser);
    if (!header) return;
    header->flags.fetch_and(~WAVE_HDR_INQUEUE);
    header->flags.fetch_or(WAVE_HDR_DONE);
    if (self->done_) self->done_(header, self->context_);
    self->outstanding_.fetch_sub(1);
  }

  HWAVEOUT device_ = nullptr;
  AudioFormat format_;
  AudioDoneFn done_ = nullptr;
  void* context_ = nullptr;
  Slot slots_[kSlots];
  std::atomic<int> outstanding_{0};
  std::mutex positionLock_;
  uint32_t lastPosition_ = 0;
  uint64_t positionHigh_ = 0;
};

}  // namespace

std::unique_ptr<AudioDevice> CreateSoundCardAudioDevice() {
  return std::make_unique<WaveOutDevice>();
}

}  // namespace platform
