// The null output: accepts every buffer and finishes it at once.
#include "platform/audio_device.h"

namespace platform {
namespace {

// Nothing is ever queued here, so Reset has no buffers to hand back and only clears the position.
class NullAudioDevice final : public AudioDevice {
 public:
  bool Open(const AudioFormat&, AudioDoneFn done, void* context, std::string*) override {
    done_ = done;
    context_ = context;
    position_ = 0;
    return true;
  }
  void Close() override { done_ = nullptr; }
  void Write(WaveHeader* header) override {
    // The whole buffer counts as played at once: 176400 bytes move the position on by one second
    // of 44,100 Hz 16-bit stereo.
    position_ += header->bufferLength;
    header->flags.fetch_or(WAVE_HDR_DONE);
    // Runs on the caller's thread before Write returns, with the done flag already set.
    if (done_) done_(header, context_);
  }
  void Pause() override {}
  void Restart() override {}
  void Reset() override { position_ = 0; }
  uint64_t Position() override { return position_; }
  AudioCaps Caps() override { return {}; }
  void SetVolume(uint32_t) override {}

 private:
  AudioDoneFn done_ = nullptr;
  void* context_ = nullptr;
  std::atomic<uint64_t> position_{0};
};

}  // namespace

std::unique_ptr<AudioDevice> CreateNullAudioDevice() { return std::make_unique<NullAudioDevice>(); }

}  // namespace platform
