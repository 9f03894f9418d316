// The ring with real threads: a writer thread feeds ten seconds of known PCM
// the way a driver's playback thread does, SDL's audio thread plays it into
// its disk driver's file and releases buffers. Also run under TSan.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "host/wave_out.h"
#include "tests/common/test_support.h"

namespace {

using platform::WaveHeader;

// Passes everything to the sound card and writes down the order in which
// buffers were queued and finished.
class OrderRecorder : public platform::AudioDevice {
 public:
  explicit OrderRecorder(platform::AudioDevice* inner) : inner_(inner) {}

  bool Open(const platform::AudioFormat& f, platform::AudioDoneFn done, void* context,
            std::string* error) override {
    done_ = done;
    context_ = context;
    return inner_->Open(f, &OrderRecorder::Done, this, error);
  }
  void Close() override { inner_->Close(); }
  bool Prepare(WaveHeader* h) override { return inner_->Prepare(h); }
  bool Unprepare(WaveHeader* h) override { return inner_->Unprepare(h); }
  void Write(WaveHeader* h) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queuedOrder.push_back(h);
    }
    inner_->Write(h);
  }
  void Pause() override { inner_->Pause(); }
  void Restart() override { inner_->Restart(); }
  void Reset() override { inner_->Reset(); }
  uint64_t Position() override { return inner_->Position(); }
  platform::AudioCaps Caps() override { return inner_->Caps(); }
  void SetVolume(uint32_t v) override { inner_->SetVolume(v); }

  size_t DoneCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return doneOrder.size();
  }

  std::vector<WaveHeader*> queuedOrder, doneOrder;

 private:
  static void Done(WaveHeader* h, void* self) {
    auto* me = static_cast<OrderRecorder*>(self);
    {
      std::lock_guard<std::mutex> lock(me->mutex_);
      me->doneOrder.push_back(h);
    }
    me->done_(h, me->context_);
  }
  platform::AudioDevice* inner_;
  platform::AudioDoneFn done_ = nullptr;
  void* context_ = nullptr;
  std::mutex mutex_;
};

TEST(AudioRing, TenSecondsThroughSdlArriveWholeAndInOrder) {
  const std::string raw = testsupport::TempDir() + "/device.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
  setenv("SDL_DISKAUDIODELAY", "2", 1);  // about ten times real time

  auto card = platform::CreateSoundCardAudioDevice();
  OrderRecorder recorder(card.get());
  WaveUseDevice(&recorder);
  ASSERT_EQ(OpenAudio(44100, AUDIO_STEREO | AUDIO_16BIT, 2), 44100);

  // Ten seconds of frames that are never all zero.
  constexpr int kChunk = 2940;
  constexpr int kTotal = 10 * 176400;
  std::vector<uint8_t> pcm(kTotal);
  for (int k = 0; k < kTotal / 4; ++k) {
    int16_t l = int16_t(k % 20011 + 1), r = int16_t(-(k % 30011) - 1);
    std::memcpy(&pcm[4 * size_t(k)], &l, 2);
    std::memcpy(&pcm[4 * size_t(k) + 2], &r, 2);
  }

  std::atomic<bool> stop{false};
  std::thread writer([&] {
    std::vector<uint8_t> block(kChunk);
    for (int at = 0; at < kTotal && !stop;) {
      if (GetWritableBytes() < kChunk) {
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        continue;
      }
      std::memcpy(block.data(), &pcm[size_t(at)], kChunk);
      WriteAudio(block.data(), kChunk);
      at += kChunk;
    }
  });
  // Meanwhile the window thread asks what it always asks.
  int8_t scope[WAVE_SCOPE_BYTES];
  for (int i = 0; i < 2000 && recorder.DoneCount() < 10; ++i) {
    (void)WaveIsStarted();
    WaveScopeTap(scope);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  stop = true;
  writer.join();
  ASSERT_EQ(recorder.DoneCount(), 10u) << "not every second was played";
  CloseAudio();
  WaveUseDevice(nullptr);

  ASSERT_EQ(recorder.queuedOrder.size(), 10u);
  EXPECT_EQ(recorder.doneOrder, recorder.queuedOrder);
  for (size_t i = 2; i < recorder.queuedOrder.size(); ++i)
    EXPECT_EQ(recorder.queuedOrder[i], recorder.queuedOrder[i - 2]);  // two buffers taking turns

  // The disk file holds silence while nothing was queued, and else exactly
  // the bytes written, in order.
  std::vector<uint8_t> file = testsupport::ReadFile(raw), played;
  for (size_t i = 0; i + 4 <= file.size(); i += 4)
    if (file[i] | file[i + 1] | file[i + 2] | file[i + 3])
      played.insert(played.end(), &file[i], &file[i + 4]);
  ASSERT_EQ(played.size(), pcm.size());
  EXPECT_TRUE(played == pcm);
}

}  // namespace
