// The player's road to the sound card on Windows: a module loaded by the
// real driver DLL, played by the host's wave output engine through wave-out.
// Under Wine the sound card is an ALSA file device (the test's own HOME has
// the .asoundrc), so what was played can be read back and must be the PCM
// that the WAV export of the same song holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "host/plugins.h"
#include "host/settings.h"
#include "host/transport.h"
#include "host/wave_out.h"
#include "platform/audio_device.h"
#include "tests/common/test_support.h"

namespace {

constexpr uint64_t kSecond = 176400;
constexpr auto kBound = std::chrono::seconds(60);

// Plays FILE's first song from the program folder into device until it has
// taken `bytes`; false when it never gets there.
bool Play(platform::AudioDevice* device, const std::string& file, uint64_t bytes) {
  ResetPlaylist();
  if (LoadInputDrivers(TUNELARK_DECK_DIR) == 0) return false;
  AppSettings().volume = 100;  // the device's full level: the samples as they are
  EXPECT_TRUE(SetFileName(file.c_str()));
  EXPECT_EQ(LoadFile(nullptr), LoadResult::Loaded);
  WaveUseDevice(device);
  bool reached = false;
  if (StartLoadedFile(nullptr)) {
    const auto start = std::chrono::steady_clock::now();
    while (!(reached = device->Position() >= bytes) &&
           std::chrono::steady_clock::now() - start < kBound)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  TransportStop(nullptr);
  CloseAudio();
  UnloadInputDrivers();
  WaveUseDevice(nullptr);
  return reached;
}

TEST(WaveOut, PlaysWhatTheExportHolds) {
  const char* raw = std::getenv("TUNELARK_ALSA_FILE");
  ASSERT_NE(raw, nullptr) << "the test's ALSA file device is not set up";
  const std::string song = TUNELARK_SOURCE_DIR "\\examples\\demo.gbs";

  const std::string wav = testsupport::TempDir() + "\\export.wav";
  auto sink = platform::CreateWavFileAudioDevice(wav, 2 * kSecond);
  ASSERT_TRUE(Play(sink.get(), song, 2 * kSecond));
  sink.reset();  // writes the header's sizes
  const std::vector<uint8_t> exported = testsupport::ReadFile(wav);
  ASSERT_EQ(exported.size(), 44 + 2 * kSecond);
  const std::vector<uint8_t> expected(exported.begin() + 44, exported.end());
  ASSERT_NE(std::count(expected.begin(), expected.end(), 0), ptrdiff_t(expected.size()))
      << "the song's first two seconds are silent: they show nothing";

  // A second more than is compared: what the system's mixer still holds when
  // the device is reset never reaches the file.
  auto card = platform::CreateSoundCardAudioDevice();
  ASSERT_TRUE(Play(card.get(), song, 3 * kSecond)) << "wave-out did not play three seconds";
  // The file may be written a little after the device is closed, and may
  // hold silence before what was played.
  std::vector<uint8_t> played;
  const auto start = std::chrono::steady_clock::now();
  bool found = false;
  while (!found && std::chrono::steady_clock::now() - start < kBound) {
    played = testsupport::ReadFile(raw);
    found = std::search(played.begin(), played.end(), expected.begin(), expected.end()) !=
            played.end();
    if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(found) << "the device's " << played.size()
                     << " bytes do not hold the export's two seconds";
}

TEST(WaveOut, PauseHoldsThePositionAndResumeGoesOn) {
  ResetPlaylist();
  ASSERT_GT(LoadInputDrivers(TUNELARK_DECK_DIR), 0);
  AppSettings().volume = 50;
  auto card = platform::CreateSoundCardAudioDevice();
  WaveUseDevice(card.get());
  ASSERT_TRUE(SetFileName(TUNELARK_SOURCE_DIR "\\examples\\demo.gbs"));
  ASSERT_EQ(LoadFile(nullptr), LoadResult::Loaded);
  ASSERT_TRUE(StartLoadedFile(nullptr));
  auto waitFor = [&](auto condition) {
    const auto start = std::chrono::steady_clock::now();
    while (!condition() && std::chrono::steady_clock::now() - start < kBound)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return condition();
  };
  ASSERT_TRUE(waitFor([&] { return card->Position() > kSecond / 4; }));
  TransportPauseResume(nullptr);
  // Once paused the position stops: two readings far apart agree.
  uint64_t held = card->Position();
  ASSERT_TRUE(waitFor([&] {
    const uint64_t before = card->Position();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    held = card->Position();
    return held == before;
  }));
  EXPECT_EQ(GetWritableBytes(), 0) << "a paused engine takes nothing";
  TransportPauseResume(nullptr);
  EXPECT_TRUE(waitFor([&] { return card->Position() > held + kSecond / 4; }));
  TransportStop(nullptr);
  EXPECT_FALSE(WaveIsOpen());
  EXPECT_EQ(card->Position(), 0u) << "closed";
  UnloadInputDrivers();
  WaveUseDevice(nullptr);
}

// Run by the test waveout_test.no_device, whose HOME names an ALSA card
// that is not there: wave-out then has no device to open.
TEST(NoSoundDevice, EachPlaySaysSoOnceAndNothingPlays) {
  if (!std::getenv("TUNELARK_NO_SOUND_DEVICE")) GTEST_SKIP() << "only without a sound device";
  ResetPlaylist();
  ASSERT_GT(LoadInputDrivers(TUNELARK_DECK_DIR), 0);
  auto card = platform::CreateSoundCardAudioDevice();
  WaveUseDevice(card.get());
  ASSERT_TRUE(SetFileName(TUNELARK_SOURCE_DIR "\\examples\\demo.gbs"));
  ASSERT_EQ(LoadFile(nullptr), LoadResult::Loaded);
  for (int play = 0; play < 2; ++play) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(StartLoadedFile(nullptr));
    const std::string printed = testing::internal::GetCapturedStderr();
    // One box, with the system's own text for the error.
    EXPECT_EQ(printed.rfind("Tunelark Deck Error: ", 0), 0u) << printed;
    EXPECT_GT(printed.size(), sizeof "Tunelark Deck Error: \n") << printed;
    EXPECT_EQ(printed.find('\n'), printed.size() - 1) << printed;
    EXPECT_FALSE(WaveIsOpen());
    TransportStop(nullptr);
  }
  UnloadInputDrivers();
  WaveUseDevice(nullptr);
}

}  // namespace
