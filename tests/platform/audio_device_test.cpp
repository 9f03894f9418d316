// The audio devices under the wave output engine: SDL2 through its disk
// driver (what the device received lands in a file), the WAV sink read back
// by sox, and the null device.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio_device.h"
#include "tests/common/test_support.h"

namespace {

using platform::WaveHeader;

// Collects the buffers a device hands back, in the order the callback receives them. A test passes
// Record to Open with the log's own address as the context; the mutex lets the callback run on
// another thread, as SDL's audio callback does, while the test polls Count. The log must outlive
// the open device.
struct DoneLog {
  std::mutex mutex;
  std::vector<WaveHeader*> done;
  static void Record(WaveHeader* h, void* self) {
    auto* log = static_cast<DoneLog*>(self);
    std::lock_guard<std::mutex> lock(log->mutex);
    log->done.push_back(h);
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return done.size();
  }
  // Polls up to 1000 times with 5 ms between, about five seconds, then counts once more, so a
  // stuck device makes the test fail instead of hang. Tests index done without the lock
  // afterwards, which works because no written buffer is outstanding by then.
  bool WaitFor(size_t n) {
    for (int i = 0; i < 1000 && Count() < n; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return Count() >= n;
  }
};

// 16-bit stereo frames that are never all zero, so silence the disk driver
// writes around them can be told apart.
std::vector<uint8_t> KnownFrames(int frames, int seed) {
  std::vector<uint8_t> pcm(size_t(frames) * 4);
  for (int k = 0; k < frames; ++k) {
    // Left stays within 100 to 30099, so it fits 16 bits and is never zero; right is its negative.
    // With seed 1 the first frames are 101/-101 and 138/-138. The values repeat after 30000
    // frames, so lost or swapped frames show within a shorter buffer.
    int16_t l = int16_t(((k * 37 + seed) % 30000) + 100), r = int16_t(-l);
    std::memcpy(&pcm[4 * size_t(k)], &l, 2);
    std::memcpy(&pcm[4 * size_t(k) + 2], &r, 2);
  }
  return pcm;
}

// Drops whole four-byte frames of zeros wherever they stand and ignores a tail shorter than a
// frame. A comparison made through it proves content and order, but not the absence of gaps.
std::vector<uint8_t> WithoutSilentFrames(const std::vector<uint8_t>& raw) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 4 <= raw.size(); i += 4) {
    if (raw[i] | raw[i + 1] | raw[i + 2] | raw[i + 3]) out.insert(out.end(), &raw[i], &raw[i + 4]);
  }
  return out;
}

class SdlDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = testsupport::TempDir();
    raw = dir + "/device.raw";
    // Set before a device exists, since SDL reads these variables when its audio starts. They are
    // overwritten for each test because the environment outlives a test and another test here
    // names a different driver.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "1", 1);  // about 20 times real time
  }
  std::string dir, raw;
};

// Owns the samples and the header that points into them; the header's address is what DoneLog
// records. It must stay in place until the device has handed it back, and a copy's header would
// still point at the first object's bytes.
struct PcmBuffer {
  std::vector<uint8_t> pcm;
  WaveHeader header;
  explicit PcmBuffer(std::vector<uint8_t> bytes) : pcm(std::move(bytes)) {
    // Taken from the member, as the parameter has been moved from by now.
    header.data = pcm.data();
    header.bufferLength = uint32_t(pcm.size());
  }
};

// The output keeps soxi's line end, hence the "\n" in expected values. The path stands in single
// quotes, so it may hold spaces but no single quote.
std::string Soxi(const std::string& flag, const std::string& path) {
  return testsupport::RunCommand("soxi " + flag + " '" + path + "'");
}

TEST_F(SdlDiskTest, PlaysQueuedBuffersInOrderAndCountsBytes) {
  auto device = platform::CreateSoundCardAudioDevice();
  DoneLog log;
  std::string error;
  ASSERT_TRUE(device->Open({2, 44100, 16}, DoneLog::Record, &log, &error)) << error;
  PcmBuffer a(KnownFrames(3000, 1)), b(KnownFrames(5000, 2));
  device->Prepare(&a.header);
  device->Prepare(&b.header);
  device->Write(&a.header);
  device->Write(&b.header);
  // The refusal must leave b queued, because the wait below needs both buffers played.
  EXPECT_FALSE(device->Unprepare(&b.header));  // still queued
  ASSERT_TRUE(log.WaitFor(2));
  EXPECT_EQ(log.done[0], &a.header);
  EXPECT_EQ(log.done[1], &b.header);
  EXPECT_TRUE(b.header.flags & platform::WAVE_HDR_DONE);
  EXPECT_FALSE(b.header.flags & platform::WAVE_HDR_INQUEUE);
  EXPECT_TRUE(device->Unprepare(&b.header));
  // Counts bytes of the buffers, 12000 + 20000 = 32000, without the silence the driver adds.
  EXPECT_EQ(device->Position(), a.pcm.size() + b.pcm.size());
  device->Close();

  std::vector<uint8_t> expected = a.pcm;
  expected.insert(expected.end(), b.pcm.begin(), b.pcm.end());
  EXPECT_EQ(WithoutSilentFrames(testsupport::ReadFile(raw)), expected);
}

TEST_F(SdlDiskTest, PausedDevicePlaysNothingAndResetHandsEverythingBack) {
  auto device = platform::CreateSoundCardAudioDevice();
  DoneLog log;
  std::string error;
  ASSERT_TRUE(device->Open({2, 44100, 16}, DoneLog::Record, &log, &error)) << error;
  // Paused ahead of the first Write, so no sample can slip out in between.
  device->Pause();
  PcmBuffer a(KnownFrames(2000, 3)), b(KnownFrames(2000, 4));
  device->Write(&a.header);
  device->Write(&b.header);
  // At some 20 times real time, 50 ms covers about a second of sound, while the two buffers hold
  // 91 ms; a device that ignored the pause would have finished both.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(device->Position(), 0u);
  EXPECT_EQ(log.Count(), 0u);
  device->Reset();
  ASSERT_EQ(log.Count(), 2u);  // at once, in queue order
  EXPECT_EQ(log.done[0], &a.header);
  EXPECT_EQ(log.done[1], &b.header);
  EXPECT_EQ(device->Position(), 0u);

  device->Restart();
  device->Write(&a.header);
  // The log still holds the two entries from Reset, so the replayed buffer is the third.
  ASSERT_TRUE(log.WaitFor(3));
  EXPECT_EQ(device->Position(), a.pcm.size());
  device->Close();
  // One copy of a is expected: what Reset handed back must not reach the file.
  EXPECT_EQ(WithoutSilentFrames(testsupport::ReadFile(raw)), a.pcm);
}

TEST_F(SdlDiskTest, VolumeIsAGainPerChannel) {
  auto device = platform::CreateSoundCardAudioDevice();
  EXPECT_TRUE(device->Caps().hasVolume);
  EXPECT_TRUE(device->Caps().hasSeparateVolume);
  DoneLog log;
  std::string error;
  ASSERT_TRUE(device->Open({2, 44100, 16}, DoneLog::Record, &log, &error)) << error;
  // The low word is the left gain and the high word the right one, with 0xFFFF as full volume.
  device->SetVolume(0x8000FFFF);  // left whole, right at about half
  PcmBuffer a(KnownFrames(4000, 5));
  device->Write(&a.header);
  ASSERT_TRUE(log.WaitFor(1));
  device->Close();
  std::vector<uint8_t> got = WithoutSilentFrames(testsupport::ReadFile(raw));
  // Sizes can match because the untouched left sample keeps a frame from turning silent, however
  // small the right one gets.
  ASSERT_EQ(got.size(), a.pcm.size());
  for (size_t i = 0; i < a.pcm.size(); i += 4) {
    int16_t r, inR;
    std::memcpy(&r, &got[i + 2], 2);
    std::memcpy(&inR, &a.pcm[i + 2], 2);
    ASSERT_EQ(std::memcmp(&got[i], &a.pcm[i], 2), 0) << i;
    // Division drops the fraction toward zero: -105 * 32768 / 65535 is -52.5, giving -52. The
    // product stays below 2^31 for samples up to 30099.
    ASSERT_EQ(r, int16_t(int32_t(inR) * 0x8000 / 0xFFFF)) << i;
  }
}

TEST(SdlAudio, UnknownDriverFailsWithSdlsText) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  auto device = platform::CreateSoundCardAudioDevice();
  DoneLog log;
  std::string error;
  EXPECT_FALSE(device->Open({2, 44100, 16}, DoneLog::Record, &log, &error));
  EXPECT_FALSE(error.empty());
  device->Close();  // harmless
}

TEST(WavSink, WritesAStandardFileThatSoxReads) {
  // The shell prints nothing for a command it cannot find, and empty output skips the test.
  TL_REQUIRE_OR_SKIP(testsupport::RunCommand("command -v soxi").size() > 0, "soxi (sox) missing");
  const std::string path = testsupport::TempDir() + "/out.wav";
  auto device = platform::CreateWavFileAudioDevice(path);
  DoneLog log;
  std::string error;
  ASSERT_TRUE(device->Open({2, 44100, 16}, DoneLog::Record, &log, &error)) << error;
  // One second and half a second: 44100 + 22050 = 66150 samples per channel, the figure soxi
  // reports below.
  PcmBuffer a(KnownFrames(44100, 6)), b(KnownFrames(22050, 7));
  device->Write(&a.header);
  EXPECT_EQ(log.Count(), 1u);  // finished as soon as written
  device->Write(&b.header);
  EXPECT_EQ(device->Position(), a.pcm.size() + b.pcm.size());
  device->Close();

  EXPECT_EQ(Soxi("-r", path), "44100\n");
  EXPECT_EQ(Soxi("-c", path), "2\n");
  EXPECT_EQ(Soxi("-b", path), "16\n");
  EXPECT_EQ(Soxi("-s", path), "66150\n");
  EXPECT_EQ(Soxi("-e", path), "Signed Integer PCM\n");
  std::vector<uint8_t> file = testsupport::ReadFile(path);
  // A plain PCM WAV header takes 44 bytes: 12 for RIFF, 24 for the format chunk and 8 for the data
  // chunk's head.
  ASSERT_EQ(file.size(), 44 + a.pcm.size() + b.pcm.size());
  EXPECT_TRUE(std::equal(a.pcm.begin(), a.pcm.end(), file.begin() + 44));
  EXPECT_TRUE(std::equal(b.pcm.begin(), b.pcm.end(), file.begin() + 44 + long(a.pcm.size())));
}

TEST(WavSink, MonoEightBitHeader) {
  TL_REQUIRE_OR_SKIP(testsupport::RunCommand("command -v soxi").size() > 0, "soxi (sox) missing");
  const std::string path = testsupport::TempDir() + "/mono.wav";
  auto device = platform::CreateWavFileAudioDevice(path);
  std::string error;
  // The sink has to accept a null callback and still write its data.
  ASSERT_TRUE(device->Open({1, 22050, 8}, nullptr, nullptr, &error));
  // In 8-bit mono a byte is a sample, so 1000 bytes read back as 1000 samples.
  PcmBuffer a(std::vector<uint8_t>(1000, 0x90));
  device->Write(&a.header);
  device->Close();
  EXPECT_EQ(Soxi("-r", path) + Soxi("-c", path) + Soxi("-b", path) + Soxi("-s", path),
            "22050\n1\n8\n1000\n");
}

TEST(WavSink, UnwritablePathFailsWithItsReason) {
  auto device = platform::CreateWavFileAudioDevice("/nonexistent-folder/x.wav");
  std::string error;
  EXPECT_FALSE(device->Open({2, 44100, 16}, nullptr, nullptr, &error));
  EXPECT_NE(error.find("/nonexistent-folder/x.wav"), std::string::npos);
  EXPECT_NE(error.find("No such file"), std::string::npos);
}

TEST(NullDevice, FinishesEachBufferAtOnce) {
  auto device = platform::CreateNullAudioDevice();
  DoneLog log;
  std::string error;
  ASSERT_TRUE(device->Open({2, 44100, 16}, DoneLog::Record, &log, &error));
  PcmBuffer a(std::vector<uint8_t>(400, 1));
  device->Write(&a.header);
  EXPECT_EQ(log.Count(), 1u);
  // Position advances by the buffer's bytes although nothing is played.
  EXPECT_EQ(device->Position(), 400u);
  EXPECT_FALSE(device->Caps().hasVolume);
}

}  // namespace
