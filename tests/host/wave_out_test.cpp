// The wave output engine against a recording device.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/dsp_chain.h"
#include "host/wave_out.h"
#include "tests/host/fake_audio_device.h"

namespace {

// 44,100 / 60 = 735 frames of 4 bytes each. Sixty chunks make exactly kSecond, so at this format a
// buffer fills on a chunk boundary.
constexpr int kChunk = 2940;  // 1/60 s of 44,100 Hz 16-bit stereo
// One second at 44,100 Hz 16-bit stereo, which is also the distance between two buffers in the
// ring's storage.
constexpr int kSecond = 176400;

// Runs the engine on a fake device, so a test decides when a buffer finishes and what position is
// playing. The engine and the plug-in table are global, so every test has to hand them back empty.
class WaveOutTest : public ::testing::Test {
 protected:
  void SetUp() override { WaveUseDevice(&device); }
  // The ring is closed while the fake device is still installed, and the device is taken out
  // before the fixture destroys it. The table keeps pointers to plug-in records that are locals of
  // the tests, so it must be emptied before another test writes audio.
  void TearDown() override {
    CloseAudio();
    DspClearPlugins();
    WaveUseDevice(nullptr);
  }
  // Writes without asking for room first, so tests can also use it on a full, closed or failed
  // ring. All n writes pass the same block, and a plug-in that edits samples in place would change
  // it for the later ones.
  void WriteChunks(int n, uint8_t value = 0x11) {
    std::vector<uint8_t> block(kChunk, value);
    for (int i = 0; i < n; ++i) WriteAudio(block.data(), kChunk);
  }
  FakeAudioDevice device;
};

TEST_F(WaveOutTest, PrebuffersHalfTheRingThenQueuesEachFullBuffer) {
  ASSERT_EQ(OpenAudio(44100, AUDIO_STEREO | AUDIO_16BIT, 2), 44100);
  EXPECT_EQ(device.format.channels, 2);
  EXPECT_EQ(device.format.bits, 16);
  // The count is the room in the buffer being filled, not in the whole ring: two buffers are free
  // here, yet one second is reported.
  EXPECT_EQ(GetWritableBytes(), kSecond);

  // 59 * 2,940 = 173,460 bytes, one chunk short of a full buffer, so nothing may reach the device
  // yet.
  WriteChunks(59);
  EXPECT_TRUE(device.written.empty());
  EXPECT_EQ(WaveIsStarted(), 0);
  EXPECT_EQ(GetWritableBytes(), kSecond - 59 * kChunk);

  WriteChunks(1);  // buffer 0 full: output starts with it
  ASSERT_EQ(device.written.size(), 1u);
  EXPECT_EQ(device.writtenLengths[0], uint32_t(kSecond));
  EXPECT_EQ(WaveIsStarted(), 1);
  EXPECT_EQ(GetWritableBytes(), kSecond);  // buffer 1 is free

  WriteChunks(60);  // buffer 1 queued too: the ring is full
  ASSERT_EQ(device.written.size(), 2u);
  EXPECT_NE(device.written[0], device.written[1]);
  EXPECT_EQ(GetWritableBytes(), 0);

  // Only a finished buffer can be filled again. Handing back buffer 0 makes the count go from 0 to
  // a whole second at once.
  ASSERT_TRUE(device.FinishOldest());  // buffer 0 played
  EXPECT_EQ(GetWritableBytes(), kSecond);
  WriteChunks(60);  // refilled and queued behind buffer 1
  ASSERT_EQ(device.written.size(), 3u);
  // The same header comes round again, so the ring reuses its buffers in turn.
  EXPECT_EQ(device.written[2], device.written[0]);
}

TEST_F(WaveOutTest, LargerRingStartsWhenHalfIsFullAndQueuesInOrder) {
  ASSERT_EQ(OpenAudio(44100, 0x12, 6), 44100);
  // Two of six buffers are full, which is still below the half that starts output.
  WriteChunks(60 * 2);
  EXPECT_TRUE(device.written.empty());
  WriteChunks(60);  // third buffer of six: start with buffers 0, 1, 2
  ASSERT_EQ(device.written.size(), 3u);
  // Rising addresses show that the buffers held back before the start were queued in the order
  // they were filled.
  EXPECT_LT(device.written[0]->data, device.written[1]->data);
  EXPECT_LT(device.written[1]->data, device.written[2]->data);
  EXPECT_EQ(WaveIsStarted(), 1);
}

TEST_F(WaveOutTest, PauseStopsWritableBytesUntilResume) {
  ASSERT_EQ(OpenAudio(44100, 0x12, 2), 44100);
  WaveTogglePause();
  EXPECT_EQ(device.pauses, 1);
  // Reporting no room is what holds back a driver that asks before it writes; the empty ring
  // itself has not changed.
  EXPECT_EQ(GetWritableBytes(), 0);
  WaveTogglePause();
  EXPECT_EQ(device.restarts, 1);
  EXPECT_EQ(GetWritableBytes(), kSecond);
}

TEST_F(WaveOutTest, VolumePercentBecomesEqualHalves) {
  ASSERT_EQ(OpenAudio(44100, 0x12, 2), 44100);
  for (int percent : {0, 50, 100}) WaveSetVolume(percent);
  ASSERT_EQ(device.volumes.size(), 3u);
  EXPECT_EQ(device.volumes[0], 0u);
  // The device value carries one 16-bit level per channel. 65,535 * 50 / 100 is 32,767.5, cut to
  // 32,767, and the same level goes into both halves.
  EXPECT_EQ(device.volumes[1], (32767u << 16) | 32767u);
  EXPECT_EQ(device.volumes[2], 0xFFFFFFFFu);

  device.caps = {true, false};  // one volume for both channels
  WaveSetVolume(50);
  // Without separate channel volumes only the low half is filled.
  EXPECT_EQ(device.volumes.back(), 32767u);
  device.caps = {false, false};  // no volume control: nothing is set
  WaveSetVolume(50);
  // Three settings from the loop and one from the single-volume device; the last call adds none.
  EXPECT_EQ(device.volumes.size(), 4u);
}

TEST_F(WaveOutTest, CloseReturnsQueuedBuffersAndTwiceIsHarmless) {
  ASSERT_EQ(OpenAudio(44100, 0x12, 2), 44100);
  WriteChunks(120);
  ASSERT_EQ(device.PendingCount(), 2u);
  CloseAudio();
  EXPECT_EQ(device.resets, 1);
  EXPECT_EQ(device.closes, 1);
  EXPECT_EQ(device.PendingCount(), 0u);
  // Each header must be unprepared as well as returned, or it would stay registered with a device
  // that is closed.
  for (auto* h : device.written) EXPECT_FALSE(h->flags & platform::WAVE_HDR_PREPARED);
  EXPECT_EQ(WaveIsStarted(), 0);
  EXPECT_EQ(GetWritableBytes(), 0);

  // The counts stay at 1 because a second close does not reach the device.
  CloseAudio();
  EXPECT_EQ(device.resets, 1);
  EXPECT_EQ(device.closes, 1);

  // Closed: writes, volume and pause have no effect.
  WriteChunks(60);
  WaveSetVolume(10);
  WaveTogglePause();
  // These are the two buffers from before the close; the 60 chunks written afterwards added
  // nothing.
  EXPECT_EQ(device.written.size(), 2u);
  EXPECT_TRUE(device.volumes.empty());
  EXPECT_EQ(device.pauses, 0);
}

TEST_F(WaveOutTest, ReopeningStartsAFreshRing) {
  ASSERT_EQ(OpenAudio(44100, 0x12, 2), 44100);
  // Leaves buffer 0 half full and then pauses, so that fill level or pause state carried into the
  // new ring would show in the count below.
  WriteChunks(30);
  WaveTogglePause();
  ASSERT_EQ(OpenAudio(44100, 0x12, 2), 44100);  // closes first
  EXPECT_EQ(device.closes, 1);
  EXPECT_EQ(GetWritableBytes(), kSecond);  // not paused, empty
}

TEST_F(WaveOutTest, DeviceThatCannotOpenShowsOneMessageAndPlaysNothing) {
  device.failOpen = true;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(OpenAudio(44100, 0x12, 2), 0);
  const std::string printed = ::testing::internal::GetCapturedStderr();
  // The whole output is compared, so a second message would fail the test too.
  EXPECT_EQ(printed, "Tunelark Deck Error: no output device is present\n");
  EXPECT_EQ(GetWritableBytes(), 0);
  WriteChunks(60);
  EXPECT_TRUE(device.written.empty());
  EXPECT_EQ(WaveIsStarted(), 0);
}

// One buffer is too few and eleven are too many, while 2 and 10 are accepted elsewhere in these
// tests. 48,000 Hz at 4 bytes a frame needs 192,000 bytes a second, more than the 176,400 a buffer
// holds. Zero and negative rates are refused as well.
TEST_F(WaveOutTest, FormatsTheRingCannotHoldAreRefused) {
  struct Case {
    int rate, flags, buffers;
  } cases[] = {
      {44100, 0x12, 1}, {44100, 0x12, 11}, {48000, 0x12, 2}, {0, 0x12, 2}, {-44100, 0x12, 2},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(OpenAudio(c.rate, c.flags, c.buffers), 0) << c.rate << " " << c.buffers;
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed.rfind("Tunelark Deck Error: ", 0), 0u) << printed;
    EXPECT_EQ(GetWritableBytes(), 0);
  }
  // The refusal comes before the device is touched.
  EXPECT_EQ(device.opens, 0);
  // 96 kHz mono 8-bit is 96,000 bytes a second and fits.
  EXPECT_EQ(OpenAudio(96000, 0, 10), 96000);
  EXPECT_EQ(device.format.channels, 1);
  EXPECT_EQ(device.format.bits, 8);
  // A buffer's usable size follows the format: one second of it, here less than the storage set
  // aside.
  EXPECT_EQ(GetWritableBytes(), 96000);
}

TEST_F(WaveOutTest, OversizedWriteStopsAtTheEndOfTheBuffer) {
  std::vector<uint8_t> huge(kSecond + 5000, 0xAA);
  ASSERT_EQ(OpenAudio(44100, 0x12, 2), 44100);
  WriteAudio(huge.data(), int(huge.size()));
  // Of the 181,400 bytes the first 176,400 fill and queue buffer 0. The other 5,000 are dropped,
  // not carried into buffer 1.
  ASSERT_EQ(device.written.size(), 1u);
  EXPECT_EQ(device.writtenLengths[0], uint32_t(kSecond));
  // Buffer 1 lies right behind buffer 0 and is still as OpenAudio left it.
  const uint8_t* buffer1 = device.written[0]->data + kSecond;
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(buffer1[i], 0) << i;
  EXPECT_EQ(GetWritableBytes(), kSecond);

  // With ten buffers the last one ends where the storage ends: an overrun
  // there is also what the address sanitizer build would catch.
  ASSERT_EQ(OpenAudio(44100, 0x12, 10), 44100);
  for (int b = 0; b < 9; ++b) WriteChunks(60);
  WriteAudio(huge.data(), int(huge.size()));
  // The recorder still holds the one buffer from the first ring, followed by the ten of this one.
  ASSERT_EQ(device.writtenLengths.size(), 1u + 10u);
  EXPECT_EQ(device.writtenLengths.back(), uint32_t(kSecond));
}

TEST_F(WaveOutTest, WriteIntoAQueuedBufferIsDropped) {
  ASSERT_EQ(OpenAudio(44100, 0x12, 2), 44100);
  WriteChunks(120, 0x22);  // both buffers queued
  ASSERT_EQ(GetWritableBytes(), 0);
  // The next buffer in turn is buffer 0, which the device still owns, so writing there would
  // change sound that is waiting to be played.
  WriteChunks(1, 0x77);  // a caller that did not ask first
  for (auto* h : device.written)
    for (int i = 0; i < kChunk; ++i) ASSERT_EQ(h->data[i], 0x22);
  device.FinishOldest();
  // A full second is free, so the dropped chunk was not counted as fill either.
  EXPECT_EQ(GetWritableBytes(), kSecond);
}

TEST_F(WaveOutTest, BlocksThatDoNotDivideTheSecondQueueShortBuffers) {
  ASSERT_EQ(OpenAudio(44100, 0x12, 2), 44100);
  std::vector<uint8_t> block(4000, 1);
  // 44 * 4,000 = 176,000 leaves 400 bytes, less than another block. The buffer is queued at its
  // real length, without padding.
  for (int i = 0; i < 44; ++i) WriteAudio(block.data(), 4000);  // 176,000 bytes
  ASSERT_EQ(device.written.size(), 1u);  // a 45th would not fit
  EXPECT_EQ(device.writtenLengths[0], 176000u);
}

TEST_F(WaveOutTest, ScopeTapReadsHighBytesNearThePlayingPosition) {
  EXPECT_EQ(OpenAudio(44100, 0x12, 2), 44100);
  // Frame k of buffer 0: left sample 0x0100 * (k % 100), right its negative.
  std::vector<uint8_t> second(kSecond);
  // The low byte of every sample is zero and the high byte changes from frame to frame, so reading
  // the wrong byte or the wrong frame shows up. The largest value, 99 * 0x100 = 25,344, fits 16
  // bits.
  for (int k = 0; k < kSecond / 4; ++k) {
    int16_t l = int16_t(0x100 * (k % 100)), r = int16_t(-l);
    std::memcpy(&second[4 * k], &l, 2);
    std::memcpy(&second[4 * k + 2], &r, 2);
  }
  for (int off = 0; off < kSecond; off += kChunk) WriteAudio(second.data() + off, kChunk);

  int8_t scope[WAVE_SCOPE_BYTES];
  device.position = 4 * 10 + 1;  // odd position: rounds up to the next byte pair
  WaveScopeTap(scope);
  // step 1,470 bytes = 367.5 frames; offsets 42, 1512, 2982, ...
  uint32_t offset = 42;
  // The last point starts at 42 + 99 * 1,470 = 145,572, so this run stays inside buffer 0 and
  // needs no wrap.
  for (int k = 0; k < 100; ++k) {
    EXPECT_EQ(scope[2 * k], int8_t(second[offset + 1])) << k;
    EXPECT_EQ(scope[2 * k + 1], int8_t(second[offset + 3])) << k;
    offset += 1470;
    // Mirrors the tap's rounding. It adds nothing here, as 42 and 1,470 are both even.
    offset += offset & 1;
  }
}

TEST_F(WaveOutTest, ScopeTapWrapsIntoTheNextBufferAndStaysInside) {
  ASSERT_EQ(OpenAudio(44100, 0x12, 2), 44100);
  std::vector<uint8_t> a(kChunk, 0x10), b(kChunk, 0x20);
  for (int i = 0; i < 60; ++i) WriteAudio(a.data(), kChunk);
  for (int i = 0; i < 60; ++i) WriteAudio(b.data(), kChunk);
  int8_t scope[WAVE_SCOPE_BYTES];
  // Two bytes remain in buffer 0, but a stereo frame takes four.
  device.position = kSecond - 2;  // last frame half of buffer 0
  WaveScopeTap(scope);
  EXPECT_EQ(scope[0], 0x20);  // not enough of a frame left: next buffer
  EXPECT_EQ(scope[199], 0x20);

  CloseAudio();
  // A value found in neither buffer, so any write by the tap would be seen.
  std::memset(scope, 0x5A, sizeof scope);
  WaveScopeTap(scope);  // closed: untouched
  EXPECT_EQ(scope[0], 0x5A);
}

// DSP plug-ins as the chain sees them.
std::vector<int> g_calls;
// The count is in bytes and works both ways: it holds the block's size on entry and what the chain
// passes on afterwards.
int HalveProcess(void*, int* count, int, int) {
  g_calls.push_back(1);
  *count /= 2;
  return 0;
}
int ZeroProcess(void*, int* count, int, int) {
  g_calls.push_back(2);
  *count = 0;
  return 0;
}
// Puts the format into the first sample byte, 2 * 100 + 16 = 216 for 16-bit stereo. This proves
// both the argument order and that plug-ins work in the caller's own block.
int MarkProcess(void* samples, int*, int channels, int bits) {
  g_calls.push_back(3);
  static_cast<uint8_t*>(samples)[0] = uint8_t(channels * 100 + bits);
  return 0;
}
int NoShutdown(int) { return 0; }
// Fields not set here stay zero, so the record has no other entry points.
DspPluginRecord MakeDsp(int (*process)(void*, int*, int, int), int order, int enabled) {
  DspPluginRecord r{};
  r.Process = process;
  r.Shutdown = NoShutdown;
  r.order = order;
  r.enabled = enabled;
  return r;
}

TEST_F(WaveOutTest, DspThatHalvesTheBlockHalvesWhatIsCopied) {
  DspPluginRecord halve = MakeDsp(HalveProcess, 0, 1);
  DspAddPlugin(&halve, nullptr, "halve.so");
  ASSERT_EQ(OpenAudio(44100, 0x12, 2), 44100);
  WriteChunks(1);
  // Room shrinks by the 1,470 bytes that left the chain, not by the 2,940 that were passed in.
  EXPECT_EQ(GetWritableBytes(), kSecond - kChunk / 2);
}

// A driver writes only when a whole block of its own size has room. With a
// plug-in that halves every block, the ring must still fill, start and keep
// asking for blocks, instead of waiting on the last half block of a buffer.
TEST_F(WaveOutTest, DriverPacedByItsOwnBlockSizeKeepsPlayingThroughAHalvingPlugin) {
  DspPluginRecord halve = MakeDsp(HalveProcess, 0, 1);
  DspAddPlugin(&halve, nullptr, "halve.so");
  ASSERT_EQ(OpenAudio(44100, 0x12, 2), 44100);
  std::vector<uint8_t> block(kChunk, 0x22);
  int writes = 0;
  // After 119 halved blocks a buffer has 176,400 - 174,930 = 1,470 bytes left. The driver needs
  // 2,940, so the buffer has to be queued now, judged by the block size before the chain. The
  // limit of 1,000 writes ends the loop if the second buffer never comes.
  for (; writes < 1000 && device.written.size() < 2; ++writes) {
    ASSERT_GE(GetWritableBytes(), kChunk) << "the driver would wait for ever after " << writes
                                          << " blocks";
    WriteAudio(block.data(), kChunk);
  }
  ASSERT_EQ(device.written.size(), 2u);
  EXPECT_EQ(WaveIsStarted(), 1);
  // Each buffer holds as many halved blocks as leave room for one more
  // whole block: 119 of them.
  EXPECT_EQ(device.writtenLengths[0], uint32_t(119 * kChunk / 2));
  EXPECT_EQ(device.writtenLengths[1], uint32_t(119 * kChunk / 2));
}

// Lower keys run first and equal keys keep the order of adding. A plug-in whose key is 12 or -1
// stays in the table but is never called.
TEST_F(WaveOutTest, DspChainRunsByOrderKeyThenLoadOrder) {
  struct Case {
    const char* name;
    std::vector<DspPluginRecord> plugins;
    std::vector<int> expectedCalls;
    int expectedCopied;
  };
  const Case cases[] = {
      {"key 2 before key 5", {MakeDsp(HalveProcess, 5, 1), MakeDsp(MarkProcess, 2, 1)}, {3, 1},
       kChunk / 2},
      {"same key in load order", {MakeDsp(MarkProcess, 4, 1), MakeDsp(HalveProcess, 4, 1)},
       {3, 1}, kChunk / 2},
      {"disabled is skipped", {MakeDsp(HalveProcess, 0, 0), MakeDsp(MarkProcess, 1, 1)}, {3},
       kChunk},
      {"key 12 never runs", {MakeDsp(HalveProcess, 12, 1), MakeDsp(HalveProcess, -1, 1)}, {},
       kChunk},
      {"zero bytes copies nothing", {MakeDsp(ZeroProcess, 0, 1)}, {2}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DspClearPlugins();
    g_calls.clear();
    // The table stores pointers to non-const records, so each case works on its own copy. The
    // vector is complete before any address is taken and must not grow after that.
    std::vector<DspPluginRecord> records = c.plugins;
    for (auto& r : records) DspAddPlugin(&r, nullptr, "p.so");
    ASSERT_EQ(OpenAudio(44100, 0x12, 2), 44100);
    std::vector<uint8_t> block(kChunk, 0);
    WriteAudio(block.data(), kChunk);
    EXPECT_EQ(g_calls, c.expectedCalls);
    // A freshly opened ring has a whole second free, so the difference is what this single block
    // added.
    EXPECT_EQ(kSecond - GetWritableBytes(), c.expectedCopied);
    if (!c.expectedCalls.empty() && c.expectedCalls[0] == 3) {
      EXPECT_EQ(block[0], 216);  // 2 channels, 16 bits
    }
    CloseAudio();
  }
}

TEST_F(WaveOutTest, ToggledPluginActsFromTheNextBlock) {
  DspPluginRecord halve = MakeDsp(HalveProcess, 0, 1);
  DspAddPlugin(&halve, nullptr, "halve.so");
  ASSERT_EQ(OpenAudio(44100, 0x12, 2), 44100);
  WriteChunks(1);
  // Changes the test's own record after it was added. The chain reads the flag through its pointer
  // for each block, so the room used is 1,470 + 2,940 bytes.
  halve.enabled = 0;
  WriteChunks(1);
  EXPECT_EQ(GetWritableBytes(), kSecond - kChunk / 2 - kChunk);
}

// Works without the fixture, so it clears the global table itself before and after. Adding one
// record repeatedly is allowed, and each call returns the next index until the table is full and
// gives -1.
TEST(DspTable, HoldsAtMost256Plugins) {
  DspClearPlugins();
  static DspPluginRecord r{};
  for (int i = 0; i < DSP_MAX_PLUGINS; ++i) ASSERT_EQ(DspAddPlugin(&r, nullptr, "x.so"), i);
  EXPECT_EQ(DspAddPlugin(&r, nullptr, "x.so"), -1);
  EXPECT_EQ(DspPluginCount(), DSP_MAX_PLUGINS);
  EXPECT_STREQ(DspPluginAt(255)->fileName, "x.so");
  EXPECT_EQ(DspPluginAt(256), nullptr);
  DspClearPlugins();
}

// Drivers reach the engine through this table, so its entries must be the very functions the other
// tests call directly.
TEST(WaveServicesTable, PointsAtTheEngine) {
  HostAudioServices* s = WaveServices();
  EXPECT_EQ(s->OpenAudio, &OpenAudio);
  EXPECT_EQ(s->CloseAudio, &CloseAudio);
  EXPECT_EQ(s->GetWritableBytes, &GetWritableBytes);
  EXPECT_EQ(s->WriteAudio, &WriteAudio);
}

}  // namespace

namespace {

TEST(WaveOutSoundCard, CardThatCannotOpenReportsSdlsText) {
  // Set before the open, because SDL picks its audio driver from this variable when its audio
  // starts. The value stays set for the rest of the process.
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  WaveUseDevice(nullptr);  // the sound card
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(OpenAudio(44100, 0x12, 2), 0);
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(printed.rfind("Tunelark Deck Error: ", 0), 0u) << printed;
  // SDL's wording can differ between versions, so the test only asks for some text between the
  // prefix and the line end.
  EXPECT_GT(printed.size(), std::string("Tunelark Deck Error: \n").size());
  EXPECT_EQ(GetWritableBytes(), 0);
}

}  // namespace
