// The sound card through SDL2's audio subsystem. SDL pulls PCM from its own
// thread; the callback feeds it from the queued buffers strictly in order and
// reports each buffer it has used up, still on SDL's thread. SDL has no
// device volume, so the volume is a per-channel gain applied while copying.
#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "platform/audio_device.h"

namespace platform {
namespace {

constexpr int kQueueCapacity = 16;  // the engine never queues more than 10

class SdlAudioDevice final : public AudioDevice {
 public:
  ~SdlAudioDevice() override { Close(); }

  bool Open(const AudioFormat& format, AudioDoneFn done, void* context,
            std::string* error) override {
    Close();
    // SDL's audio brings up its event queue, which would otherwise swallow
    // SIGINT and SIGTERM into events this program never reads.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      if (error) *error = SDL_GetError();
      return false;
    }
    SDL_AudioSpec want{};
    want.freq = format.rate;
    want.format = format.bits == 16 ? AUDIO_S16LSB : AUDIO_U8;
    want.channels = Uint8(format.channels);
    want.samples = 1024;
    want.callback = &SdlAudioDevice::Callback;
    want.userdata = this;
    format_ = format;
    done_ = done;
    context_ = context;
    head_ = tail_ = headOffset_ = 0;
    position_ = 0;
    // No allowed changes: SDL converts to whatever the card wants.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (device_ == 0) {
      if (error) *error = SDL_GetError();
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return false;
    }
    SDL_PauseAudioDevice(device_, 0);
    return true;
  }

  void Close() override {
    if (device_ == 0) return;
    SDL_CloseAudioDevice(device_);  // waits for the callback to finish
    device_ = 0;
    head_ = tail_ = 0;
    done_ = nullptr;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  void Write(WaveHeader* header) override {
    if (device_ == 0) return;
    SDL_LockAudioDevice(device_);
    if (tail_ - head_ < kQueueCapacity) {
      header->flags.fetch_and(~WAVE_HDR_DONE);
      header->flags.fetch_or(WAVE_HDR_INQUEUE);
      queue_[tail_ % kQueueCapacity] = header;
      ++tail_;
    }
    SDL_UnlockAudioDevice(device_);
  }

  void Pause() override {
    if (device_) SDL_PauseAudioDevice(device_, 1);
  }
  void Restart() override {
    if (device_) SDL_PauseAudioDevice(device_, 0);
  }

  void Reset() override {
    if (device_ == 0) return;
    SDL_LockAudioDevice(device_);
    while (head_ != tail_) FinishHead();
    position_ = 0;
    SDL_UnlockAudioDevice(device_);
  }

  uint64_t Position() override { return position_.load(std::memory_order_relaxed); }

  AudioCaps Caps() override { return {true, true}; }

  void SetVolume(uint32_t volume) override {
    gainLeft_ = volume & 0xFFFF;
    gainRight_ = volume >> 16;
  }

 private:
  static void SDLCALL Callback(void* self, Uint8* stream, int len) {
    static_cast<SdlAudioDevice*>(self)->Fill(stream, len);
  }

  // Runs on SDL's audio thread with the device lock held.
  void Fill(Uint8* stream, int len) {
    while (len > 0 && head_ != tail_) {
      WaveHeader* h = queue_[head_ % kQueueCapacity];
      int n = std::min<int>(len, int(h->bufferLength - headOffset_));
      CopyWithGain(stream, h->data + headOffset_, n);
      stream += n;
      len -= n;
      headOffset_ += uint32_t(n);
      position_.fetch_add(uint64_t(n), std::memory_order_relaxed);
      if (headOffset_ >= h->bufferLength) FinishHead();
    }
    if (len > 0) std::memset(stream, format_.bits == 16 ? 0 : 0x80, size_t(len));
  }

  void FinishHead() {
    WaveHeader* h = queue_[head_ % kQueueCapacity];
    ++head_;
    headOffset_ = 0;
    h->flags.fetch_and(~WAVE_HDR_INQUEUE);
    h->flags.fetch_or(WAVE_HDR_DONE);
    if (done_) done_(h, context_);
  }

  // One little-endian 16-bit sample at the gain (0 to 0xFFFF).
  static void Scale16(Uint8* out, const uint8_t* in, int32_t gain) {
    const int32_t s = int16_t(uint16_t(in[0] | in[1] << 8));
    const uint16_t v = uint16_t(int16_t(s * gain / 0xFFFF));
    out[0] = Uint8(v & 0xFF);
    out[1] = Uint8(v >> 8);
  }

  void CopyWithGain(Uint8* out, const uint8_t* in, int n) {
    const int32_t gl = int32_t(gainLeft_.load(std::memory_order_relaxed));
    const int32_t gr = int32_t(gainRight_.load(std::memory_order_relaxed));
    if (gl == 0xFFFF && gr == 0xFFFF) {
      std::memcpy(out, in, size_t(n));
      return;
    }
    const uint32_t bytes = uint32_t(format_.bits / 8);
    const uint32_t frameBytes = uint32_t(format_.channels) * bytes;
    int i = 0;
    if (bytes == 2 && headOffset_ % 2 == 0) {
      // Whole 16-bit samples, the channel flipping sample by sample: this
      // runs on every callback whenever the volume is below full.
      bool right = format_.channels == 2 && headOffset_ % frameBytes >= bytes;
      for (; i + 1 < n; i += 2) {
        Scale16(out + i, in + i, right ? gr : gl);
        if (format_.channels == 2) right = !right;
      }
    }
    for (; i < n;) {
      const uint32_t at = headOffset_ + uint32_t(i);  // position in the buffer
      const bool right = format_.channels == 2 && (at % frameBytes) >= bytes;
      const int32_t gain = right ? gr : gl;
      if (bytes == 1) {
        out[i] = Uint8((int32_t(in[i]) - 128) * gain / 0xFFFF + 128);
        i += 1;
      } else if (at % 2 == 0 && i + 1 < n) {
        Scale16(out + i, in + i, gain);
        i += 2;
      } else {
        out[i] = in[i];  // half a sample cut off by the end of a buffer
        i += 1;
      }
    }
  }

  SDL_AudioDeviceID device_ = 0;
  AudioFormat format_;
  AudioDoneFn done_ = nullptr;
  void* context_ = nullptr;
  WaveHeader* queue_[kQueueCapacity] = {};
  int head_ = 0, tail_ = 0;  // guarded by the SDL device lock
  uint32_t headOffset_ = 0;  // bytes of the head buffer already played
  std::atomic<uint64_t> position_{0};
  std::atomic<uint32_t> gainLeft_{0xFFFF}, gainRight_{0xFFFF};
};

}  // namespace

std::unique_ptr<AudioDevice> CreateSoundCardAudioDevice() {
  return std::make_unique<SdlAudioDevice>();
}

}  // namespace platform
