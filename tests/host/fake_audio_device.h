// A recording output device for engine tests: it remembers every call and
// finishes buffers only when the test says so.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/audio_device.h"

// Stands in for a sound card without playing anything: calls are counted or recorded, and written
// buffers wait in a queue. FinishOldest ends them in the order written and calls the callback
// given to Open, on the caller's own thread, so a successful Open must come first. Position moves
// only when the test sets it or Reset clears it.
class FakeAudioDevice : public platform::AudioDevice {
 public:
  bool failOpen = false;
  std::string openError = "no output device is present";
  platform::AudioCaps caps{true, true};

  int opens = 0, closes = 0, resets = 0, pauses = 0, restarts = 0;
  platform::AudioFormat format;
  std::vector<platform::WaveHeader*> written;  // in Write order
  std::vector<uint32_t> writtenLengths;
  std::vector<uint32_t> volumes;
  uint64_t position = 0;

  bool Open(const platform::AudioFormat& f, platform::AudioDoneFn done, void* context,
            std::string* error) override {
    ++opens;
    if (failOpen) {
      *error = openError;
      return false;
    }
    format = f;
    done_ = done;
    context_ = context;
    return true;
  }
  void Close() override { ++closes; }
  void Write(platform::WaveHeader* h) override {
    h->flags.fetch_or(platform::WAVE_HDR_INQUEUE);
    written.push_back(h);
    // Kept apart from the header, whose length may change when the buffer is used again.
    writtenLengths.push_back(h->bufferLength);
    pending_.push_back(h);
  }
  void Pause() override { ++pauses; }
  void Restart() override { ++restarts; }
  void Reset() override {
    // Hands back every waiting buffer before returning; a callback that writes again prolongs the
    // loop.
    ++resets;
    while (!pending_.empty()) FinishOldest();
    position = 0;
  }
  uint64_t Position() override { return position; }
  platform::AudioCaps Caps() override { return caps; }
  void SetVolume(uint32_t v) override { volumes.push_back(v); }

  // Plays the oldest queued buffer to its end.
  bool FinishOldest() {
    if (pending_.empty()) return false;
    platform::WaveHeader* h = pending_.front();
    // Unqueued and marked done before the callback, which may write the same header again.
    pending_.pop_front();
    h->flags.fetch_and(~platform::WAVE_HDR_INQUEUE);
    h->flags.fetch_or(platform::WAVE_HDR_DONE);
    done_(h, context_);
    return true;
  }
  size_t PendingCount() const { return pending_.size(); }

 private:
  platform::AudioDoneFn done_ = nullptr;
  void* context_ = nullptr;
  std::deque<platform::WaveHeader*> pending_;
};
