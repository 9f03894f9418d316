// DSP plug-ins from the test decks' DSP folders, loaded, run on the playing
// driver's blocks, told of new songs and shut down by the real code.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/dsp_chain.h"
#include "host/plugins.h"
#include "host/transport.h"
#include "host/wave_out.h"
#include "tests/common/test_support.h"
#include "tests/host/fake_audio_device.h"

namespace {

std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class DspLoadingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = testsupport::TempDir();
    dspLog = dir + "/dsp.log";
    setenv("TUNELARK_TESTDSP_LOG", dspLog.c_str(), 1);
    setenv("TUNELARK_TESTDRIVER_LOG", (dir + "/driver.log").c_str(), 1);
    WaveUseDevice(&device);
    ResetPlaylist();
  }
  void TearDown() override {
    TransportStop(nullptr);
    UnloadInputDrivers();
    UnloadDspPlugins();
    WaveUseDevice(nullptr);
  }
  // Loads a deck, opens a one-song file and waits until the driver has
  // written `blocks` blocks through the chain.
  void PlayIn(const std::string& deck) {
    ASSERT_EQ(LoadInputDrivers(deck.c_str()), 1);
    LoadDspPlugins(deck.c_str());
    const std::string path = dir + "/one.tst";
    std::ofstream(path) << "Tone|10|440\n";
    ASSERT_TRUE(SetFileName(path.c_str()));
    OpenFile(nullptr, false);
    for (int i = 0; i < 400 && !HasLine("Process", 1); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  bool HasLine(const std::string& prefix, size_t n) {
    size_t found = 0;
    for (const std::string& l : ReadLines(dspLog)) found += l.rfind(prefix, 0) == 0;
    return found >= n;
  }
  std::vector<std::string> Lines(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& l : ReadLines(dspLog))
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }
  FakeAudioDevice device;
  std::string dir, dspLog;
};

TEST_F(DspLoadingTest, ChainRunsByKeyAndNewSongAndShutdownGoInLoadOrder) {
  PlayIn(TUNELARK_TESTDECK);
  ASSERT_EQ(DspPluginCount(), 4);
  EXPECT_STREQ(DspPluginAt(0)->fileName, "dsp_a_order5.so");
  EXPECT_EQ(DspPluginAt(0)->record->moduleHandle, DspPluginAt(0)->module);
  // Told of the new song in load order, enabled or not, when they have the entry.
  EXPECT_EQ(Lines("NewSong"), (std::vector<std::string>{"NewSong order5", "NewSong order2",
                                                         "NewSong toggle"}));
  // Key 2 before key 5; key 12 and the disabled one never.
  for (int i = 0; i < 400 && !HasLine("Process", 2); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(Lines("Process"), (std::vector<std::string>{"Process order2", "Process order5"}));

  TransportStop(nullptr);
  UnloadDspPlugins();
  EXPECT_EQ(Lines("Shutdown"), (std::vector<std::string>{"Shutdown toggle", "Shutdown order12",
                                                          "Shutdown order2", "Shutdown order5"}));
}

TEST_F(DspLoadingTest, ByteCountSetToZeroCopiesNothing) {
  PlayIn(TUNELARK_TESTDECK "-zero");
  ASSERT_EQ(Lines("Process"), std::vector<std::string>{"Process zero"});
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(GetWritableBytes(), 176400);  // blocks went through the chain and vanished
  EXPECT_TRUE(device.written.empty());
}

TEST_F(DspLoadingTest, BrokenLibrariesAreReportedAndSkipped) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(LoadDspPlugins(TUNELARK_TESTDECK "-bad"), 1);
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(printed,
            "Tunelark Deck: Could not open broken.so\n"
            "Tunelark Deck: Could not find interface for dsp_noexport.so\n");
  EXPECT_STREQ(DspPluginAt(0)->fileName, "dsp_good.so");
}

TEST_F(DspLoadingTest, NoDspFolderIsNoMessage) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(LoadDspPlugins(TUNELARK_TESTDECK "-nodsp"), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(DspLoadingTest, DriversGetTheirHandleAndTheServices) {
  ASSERT_EQ(LoadInputDrivers(TUNELARK_TESTDECK), 1);
  const DriverSlot* slot = DriverAt(0);
  EXPECT_STREQ(slot->fileName, "testdriver.so");
  EXPECT_EQ(slot->record->moduleHandle, slot->module);
  EXPECT_EQ(slot->record->audio, WaveServices());
  EXPECT_EQ(LoadInputDrivers("/nonexistent"), 0);  // no Input folder: none, silently
}

}  // namespace
