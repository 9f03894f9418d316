// The test driver and the test DSP plug-ins, loaded with dlopen as the
// player loads them, the driver played through a recording set of audio
// services.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "plugin_api/dsp_plugin.h"
#include "plugin_api/input_driver.h"
#include "tests/common/test_support.h"

namespace {

// Checks the plug-ins from outside, through the record their entry function returns, the log file
// they append to and what the fake audio services saw. The driver tests share a fixture that sets
// the log variable, loads a fresh library and hands it the fake services. A test then fills a
// playlist block, may start playback, and compares three views of the same run: return values,
// recorded audio calls and log lines. Playback runs on the driver's own thread, so the fake's
// state is atomic or locked where both threads touch it. The DSP tests need no fixture and walk a
// table of libraries instead.
constexpr int kChunk = 2940;

// HostAudioServices that records every call. GetWritableBytes cycles through
// amounts above, at and below one chunk, so a driver that writes without
// room shows up as an overrun.
namespace fake {
// The driver writes 2940 bytes at a time, so 5000 and 2940 each allow a write while 1000 and 0
// must make it wait. Half of the calls therefore lead to a write.
constexpr int kWritableCycle[] = {5000, 2940, 1000, 0};
int openResult = 44100;
// Needs no lock: the driver calls OpenAudio inside Play, on the test's thread, before its playback
// thread exists.
std::vector<std::vector<int>> opens;  // rate, flags, buffer count
std::atomic<int> closes{0};
std::atomic<int> writableCalls{0};
std::atomic<int> lastWritable{0};
std::atomic<int> overruns{0};
// Must stay 0. It counts calls made once the test has set stopReturned, and writes made once the
// device was closed.
std::atomic<int> callsAfterStop{0};
std::atomic<bool> stopReturned{false};
// Guards writeSizes and pcm, which the playback thread extends while the test polls WriteCount.
std::mutex mutex;
std::vector<int> writeSizes;
std::vector<int16_t> pcm;  // the first second written

// Takes no lock, so it may run only while no playback thread is alive: before the library is
// loaded, or after Stop has joined the thread.
void Reset() {
  openResult = 44100;
  opens.clear();
  closes = 0;
  writableCalls = 0;
  lastWritable = 0;
  overruns = 0;
  callsAfterStop = 0;
  stopReturned = false;
  writeSizes.clear();
  pcm.clear();
}

int OpenAudio(int rate, int flags, int buffers) {
  opens.push_back({rate, flags, buffers});
  return openResult;
}
void CloseAudio() { ++closes; }
int GetWritableBytes() {
  if (stopReturned) ++callsAfterStop;
  // The old value of the counter picks the amount, so after a Reset the first call returns 5000
  // and the fifth starts the cycle again.
  int n = kWritableCycle[writableCalls++ % 4];
  lastWritable = n;
  return n;
}
void WriteAudio(void* samples, int bytes) {
  if (stopReturned || closes > 0) ++callsAfterStop;
  // Compares with the latest answer of GetWritableBytes, so a write of 2940 after an answer of
  // 1000 counts as an overrun.
  if (bytes > lastWritable) ++overruns;
  std::lock_guard<std::mutex> lock(mutex);
  writeSizes.push_back(bytes);
  const auto* s = static_cast<const int16_t*>(samples);
  // bytes / 2 turns bytes into 16-bit samples. A chunk holds 1470 of them, so exactly 60 chunks
  // fill the 88200 samples of one stereo second and later chunks are dropped.
  if (pcm.size() < 44100 * 2) pcm.insert(pcm.end(), s, s + bytes / 2);
}
int WriteCount() {
  std::lock_guard<std::mutex> lock(mutex);
  return static_cast<int>(writeSizes.size());
}

HostAudioServices services = {OpenAudio, CloseAudio, GetWritableBytes, WriteAudio};
}  // namespace fake

// A file that does not exist gives an empty list, the same as an empty log.
std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Binary mode keeps "\r\n" and a missing last line end as written. The temporary stream closes at
// the end of the statement, so the text is on disk before the driver opens the file.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The block the player owns, with guard bytes behind it.
struct GuardedBlock {
  PlaylistBlock block;
  unsigned char guard[4096];
};

// Holds one loaded driver per test, with its own log and playlist block.
class TestDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::Reset();
    dir = testsupport::TempDir();
    logPath = dir + "/driver.log";
    // Has to come before the entry function is called, because that call already writes the first
    // log line.
    setenv("TUNELARK_TESTDRIVER_LOG", logPath.c_str(), 1);
    library = dlopen(TESTDECK_DIR "/Input/testdriver.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto entry = reinterpret_cast<InputDriverInterfaceFn>(dlsym(library, TL_PLUGIN_EXPORT_NAME));
    ASSERT_NE(entry, nullptr);
    driver = entry();
    ASSERT_NE(driver, nullptr);
    // Play refuses with "PlayRefused services" while this pointer is null.
    driver->audio = &fake::services;
    guarded = std::make_unique<GuardedBlock>();
    // Fills the block as well as the guard, so a field the driver forgets to set holds 0xAB bytes
    // instead of a plausible zero.
    std::memset(guarded.get(), 0xAB, sizeof *guarded);
  }
  // Runs even when SetUp failed halfway, hence the null checks. Stop must precede dlclose: it
  // joins the playback thread, whose code lies in the library about to be unloaded.
  void TearDown() override {
    if (driver) driver->Stop(nullptr);
    if (library) dlclose(library);
    unsetenv("TUNELARK_TESTDRIVER_LOG");
  }
  std::string File(const std::string& name, const std::string& text) {
    std::string path = dir + "/" + name;
    WriteText(path, text);
    return path;
  }
  PlaylistBlock& Block() { return guarded->block; }
  // False as soon as one byte behind the block has changed, which shows a write past its end of up
  // to 4096 bytes.
  bool GuardIntact() const {
    for (unsigned char b : guarded->guard)
      if (b != 0xAB) return false;
    return true;
  }
  // Lines logged since the driver was loaded.
  std::vector<std::string> Log() {
    auto lines = ReadLines(logPath);
    if (!lines.empty() && lines[0] == "QuorbelPluginInterface") lines.erase(lines.begin());
    return lines;
  }

  std::string dir, logPath;
  void* library = nullptr;
  InputDriverRecord* driver = nullptr;
  std::unique_ptr<GuardedBlock> guarded;
};

TEST_F(TestDriverTest, ClaimsTestToneFiles) {
  EXPECT_STREQ(driver->fileTypes, "Test Tone Files");
  // fileTypes holds two strings in a row, each with its own terminator. "Test Tone Files" is 15
  // characters long, so the pattern starts at offset 16.
  EXPECT_STREQ(driver->fileTypes + std::strlen(driver->fileTypes) + 1, "*.tst;");
  EXPECT_EQ(driver->Configure, nullptr);
  EXPECT_EQ(driver->About, nullptr);
  EXPECT_EQ(ReadLines(logPath), std::vector<std::string>{"QuorbelPluginInterface"});
}

TEST_F(TestDriverTest, AddToPlaylistMakesOneEntryPerSongLine) {
  // One file covers a "\r\n" ending, an empty line and a last line without an ending. The empty
  // line takes no track number, so "Second" is still track 1.
  std::string path = File("three.tst", "current=2\nFirst|90|440\r\n\nSecond|0|1000\nThird|5|220");
  ASSERT_EQ(driver->AddToPlaylist(nullptr, path.c_str(), &Block()), 1);
  ASSERT_EQ(Block().count, 3);
  EXPECT_EQ(Block().current, 2);
  const char* titles[] = {"First", "Second", "Third"};
  const int lengths[] = {90, 0, 5};
  for (int i = 0; i < 3; ++i) {
    const PlaylistEntry& e = Block().entries[i];
    EXPECT_STREQ(e.path, path.c_str());
    EXPECT_STREQ(e.title, titles[i]);
    EXPECT_EQ(e.track, i);
    EXPECT_EQ(e.lengthSeconds, lengths[i]);
  }
  EXPECT_TRUE(GuardIntact());
  EXPECT_EQ(Log(), std::vector<std::string>{"AddToPlaylist " + path});
}

// With three songs, 9 becomes 2 and -4 becomes 0. With no songs the upper limit is -1, so 3 first
// drops to -1 and is then raised to 0; an empty playlist is still a success.
TEST_F(TestDriverTest, CurrentIsClampedIntoThePlaylist) {
  struct Case {
    const char* text;
    int count, current;
  } cases[] = {
      {"A|1|440\nB|1|440\nC|1|440\n", 3, 0},
      {"current=1\nA|1|440\nB|1|440\nC|1|440\n", 3, 1},
      {"current=9\nA|1|440\nB|1|440\nC|1|440\n", 3, 2},
      {"current=-4\nA|1|440\nB|1|440\nC|1|440\n", 3, 0},
      {"current=3\n", 0, 0},
      {"", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Stale values show that the driver writes both fields, even when the right answer is 0.
    Block().count = Block().current = 77;
    ASSERT_EQ(driver->AddToPlaylist(nullptr, File("c.tst", c.text).c_str(), &Block()), 1);
    EXPECT_EQ(Block().count, c.count);
    EXPECT_EQ(Block().current, c.current);
  }
}

// One bad line rejects the whole file. Among the cases, 22050 is one above the highest frequency,
// the space in " 440" is not skipped by the number parser, and "current=1" after a song is read as
// a song line without separators.
TEST_F(TestDriverTest, RefusesAFileItCannotReadWithOneMessage) {
  const char* bad[] = {
      "Song|10\n",          "Song|10|440|1\n",  "Song|ten|440\n",
      "Song|-1|440\n",      "Song|10|0\n",      "Song|10|22050\n",
      "Song|10| 440\n",     "Song||440\n",      "A|1|440\ncurrent=1\n",
      "current=x\nA|1|440\n",
  };
  // The two paths fail at different points: the missing file cannot be opened, while the directory
  // opens but cannot be read.
  std::vector<std::string> paths = {dir + "/missing.tst", dir};
  for (const char* text : bad) paths.push_back(File("bad" + std::to_string(paths.size()) + ".tst", text));
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    Block().count = 7;
    Block().current = 3;
    // The driver parses everything before it touches the block, so a refused file must leave the
    // old playlist as it was.
    std::strcpy(Block().entries[0].title, "kept");
    testing::internal::CaptureStderr();
    EXPECT_EQ(driver->AddToPlaylist(nullptr, path.c_str(), &Block()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Test Error: Cannot read test file.\n");
    EXPECT_EQ(Block().count, 7);
    EXPECT_EQ(Block().current, 3);
    EXPECT_STREQ(Block().entries[0].title, "kept");
  }
}

TEST_F(TestDriverTest, LongPathsTitlesAndSongListsStayInsideTheirFields) {
  // Length comes from nested directories of 40 characters, since a single file name may not exceed
  // 255 bytes on Linux.
  std::string deep = dir;
  while (deep.size() < 290) deep += "/" + std::string(40, 'd');
  std::filesystem::create_directories(deep);
  std::string text = std::string(300, 'T') + "|1|440\n";
  // Together with the long title this makes 300 songs, and song n is titled "Song n", so a shifted
  // entry would show in its title.
  for (int i = 1; i < 300; ++i) text += "Song " + std::to_string(i) + "|2|440\n";
  std::string path = deep + "/many.tst";
  WriteText(path, text);
  ASSERT_GT(path.size(), 300u);

  ASSERT_EQ(driver->AddToPlaylist(nullptr, path.c_str(), &Block()), 1);
  EXPECT_EQ(Block().count, 256);
  const PlaylistEntry& first = Block().entries[0];
  // Compares all 256 bytes of the field, terminator included: 255 bytes of text, then the null
  // byte.
  EXPECT_EQ(std::string(first.path, 256), path.substr(0, 255) + '\0');
  EXPECT_EQ(std::string(first.title, 256), std::string(255, 'T') + '\0');
  EXPECT_EQ(Block().entries[255].track, 255);
  // The last listed entry; songs 256 to 299 are parsed but not listed.
  EXPECT_STREQ(Block().entries[255].title, "Song 255");
  EXPECT_TRUE(GuardIntact());
}

TEST_F(TestDriverTest, PlayWritesTheTrackToneInChunksUntilStop) {
  std::string path = File("tones.tst", "Low|10|440\nA title longer than thirty-two characters|10|1000\n");
  ASSERT_EQ(driver->AddToPlaylist(nullptr, path.c_str(), &Block()), 1);
  ASSERT_EQ(driver->Play(nullptr, &Block().entries[1], 1), 1);
  ASSERT_EQ(fake::opens.size(), 1u);
  EXPECT_EQ(fake::opens[0], (std::vector<int>{44100, AUDIO_STEREO | AUDIO_16BIT, 2}));

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Sixty chunks of 735 frames make 44100 frames, the full second that the tone check below needs.
  // The deadline keeps a stalled driver from hanging the test.
  while (fake::WriteCount() < 60 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(driver->GetInfoText(nullptr, 0), std::string(Block().entries[1].title).substr(0, 32));
  driver->Stop(nullptr);
  // Set only after Stop has returned, so each audio call counted from here on comes from a thread
  // that should have ended.
  fake::stopReturned = true;
  const int writes = fake::WriteCount();
  ASSERT_GE(writes, 60);
  EXPECT_EQ(fake::closes, 1);

  // The playback thread sleeps 3 ms when it has no room, so 20 ms gives a surviving thread several
  // chances to show itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(fake::callsAfterStop, 0);
  EXPECT_EQ(fake::overruns, 0);
  EXPECT_EQ(fake::WriteCount(), writes);
  for (int size : fake::writeSizes) ASSERT_EQ(size, kChunk);

  // One second of a 1,000 Hz tone crosses zero about 2,000 times, on both
  // channels alike.
  ASSERT_EQ(fake::pcm.size(), 44100u * 2);
  int crossings = 0;
  for (size_t i = 2; i < fake::pcm.size(); i += 2) {
    ASSERT_EQ(fake::pcm[i], fake::pcm[i + 1]);
    // Compares the left sample with that of the previous frame; a zero counts as positive. A
    // period has two sign changes, so 1000 periods give about 2000, and the tolerance covers the
    // ends of the recording.
    if ((fake::pcm[i - 2] < 0) != (fake::pcm[i] < 0)) ++crossings;
  }
  EXPECT_NEAR(crossings, 2000, 4);

  // With no thread left and the device closed, a second Stop adds only its own log line and does
  // not close the device again.
  driver->Stop(nullptr);
  EXPECT_EQ(fake::closes, 1);
  EXPECT_EQ(Log(), (std::vector<std::string>{
                       "AddToPlaylist " + path, "Play 1", "Stop",
                       "Stopped writes=" + std::to_string(writes) + " maxWrite=2940 overrun=0 late=0",
                       "Stop"}));
}

TEST_F(TestDriverTest, InfoTextsNameTheSongLastStarted) {
  std::string path = File("one.tst", "Only|3|440\n");
  ASSERT_EQ(driver->AddToPlaylist(nullptr, path.c_str(), &Block()), 1);
  // Adding a file clears the remembered title, so the fallback shows until Play stores one.
  EXPECT_STREQ(driver->GetInfoText(nullptr, 0), "Test Song");
  ASSERT_EQ(driver->Play(nullptr, &Block().entries[0], 0), 1);
  EXPECT_STREQ(driver->GetInfoText(nullptr, 0), "Only");
  EXPECT_STREQ(driver->GetInfoText(nullptr, 1), "Test Game");
  EXPECT_STREQ(driver->GetInfoText(nullptr, 2), "Test Maker");
  EXPECT_STREQ(driver->GetInfoText(nullptr, 3), "");
  EXPECT_STREQ(driver->GetInfoText(nullptr, -1), "");
}

TEST_F(TestDriverTest, StopBeforePlayAndTwiceDoesNothing) {
  driver->Stop(nullptr);
  driver->Stop(nullptr);
  EXPECT_EQ(fake::closes, 0);
  EXPECT_EQ(fake::writableCalls, 0);
  EXPECT_EQ(Log(), (std::vector<std::string>{"Stop", "Stop"}));
}

// The file is checked first, then the track, then the device. The opens column shows how far Play
// got: 0 when file or track was refused, 1 when the device was asked.
TEST_F(TestDriverTest, PlayGivesUpWithoutStartingItsThread) {
  struct Case {
    const char* name;
    int openResult, track;
    bool emptyPath;
    size_t opens;
    const char* logged;
  } cases[] = {
      {"device failed", 0, 0, false, 1, "PlayRefused audio"},
      {"other rate", 22050, 0, false, 1, "PlayRefused audio"},
      {"track past the end", 44100, 2, false, 0, "PlayRefused track"},
      {"negative track", 44100, -1, false, 0, "PlayRefused track"},
      {"empty path", 44100, 0, true, 0, "PlayRefused file"},
  };
  std::string path = File("two.tst", "A|1|440\nB|1|880\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Reset();
    // Has to follow Reset, which puts the result back to 44100.
    fake::openResult = c.openResult;
    ASSERT_EQ(driver->AddToPlaylist(nullptr, path.c_str(), &Block()), 1);
    // Affects this case only, as AddToPlaylist writes the path again in the next round.
    if (c.emptyPath) Block().entries[0].path[0] = '\0';
    // Drops the lines logged so far, so the comparison starts at "Play". The driver opens the log
    // anew for each line and creates it again.
    std::remove(logPath.c_str());
    EXPECT_EQ(driver->Play(nullptr, &Block().entries[0], c.track), 0);
    EXPECT_EQ(fake::opens.size(), c.opens);
    driver->Stop(nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(fake::writableCalls, 0);
    EXPECT_EQ(fake::closes, 0);
    EXPECT_EQ(ReadLines(logPath),
              (std::vector<std::string>{"Play " + std::to_string(c.track), c.logged, "Stop"}));
  }
}

// Each DSP library as the test decks hold it.
TEST(TestDspPlugins, EachLibraryIsTheOneItsDeckPromises) {
  struct Case {
    std::string file, name;
    int order, enabled, bytesAfter;
    bool dialogs, toggle, newSong;
  } cases[] = {
      {TESTDECK_DIR "/DSP/dsp_a_order5.so", "order5", 5, 1, kChunk, false, false, true},
      {TESTDECK_DIR "/DSP/dsp_b_order2.so", "order2", 2, 1, kChunk, false, false, true},
      {TESTDECK_DIR "/DSP/dsp_c_order12.so", "order12", 12, 1, kChunk, true, false, false},
      {TESTDECK_DIR "/DSP/dsp_d_toggle.so", "toggle", 3, 0, kChunk, true, true, true},
      {TESTDECK_HALVE_DIR "/DSP/dsp_halve.so", "halve", 0, 1, kChunk / 2, false, false, true},
      {TESTDECK_ZERO_DIR "/DSP/dsp_zero.so", "zero", 0, 1, 0, false, false, true},
      {TESTDECK_BAD_DIR "/DSP/dsp_good.so", "good", 0, 1, kChunk, false, false, true},
  };
  std::string logPath = testsupport::TempDir() + "/dsp.log";
  setenv("TUNELARK_TESTDSP_LOG", logPath.c_str(), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::remove(logPath.c_str());
    void* library = dlopen(c.file.c_str(), RTLD_NOW | RTLD_LOCAL);
    // Every library exports the same entry name; looking it up through this handle finds the right
    // one.
    ASSERT_NE(library, nullptr) << dlerror();
    auto entry = reinterpret_cast<DspPluginInterfaceFn>(dlsym(library, TL_PLUGIN_EXPORT_NAME));
    ASSERT_NE(entry, nullptr);
    DspPluginRecord* r = entry();
    EXPECT_EQ(r->order, c.order);
    EXPECT_EQ(r->enabled, c.enabled);
    EXPECT_EQ(r->Configure != nullptr, c.dialogs);
    EXPECT_EQ(r->About != nullptr, c.dialogs);
    EXPECT_EQ(r->ToggleEnabled != nullptr, c.toggle);
    EXPECT_EQ(r->NewSong != nullptr, c.newSong);

    std::vector<int16_t> block(kChunk / 2, 1234);
    // The DSP entry function logs nothing, so the first line comes from Process. Two calls follow
    // but one line is expected, because the first call clears the flag that asks for logging.
    std::vector<std::string> expected = {"Process " + c.name};
    for (int i = 0; i < 2; ++i) {
      // Set anew for each call, since a halving plug-in changes it in place: 2940 becomes 1470,
      // and a second pass on the same variable would give 735.
      int bytes = kChunk;
      r->Process(block.data(), &bytes, 2, 16);
      EXPECT_EQ(bytes, c.bytesAfter);
    }
    // The plug-ins change only the byte count, so the samples must be untouched even where the
    // count became 0.
    EXPECT_EQ(block, std::vector<int16_t>(kChunk / 2, 1234));
    if (c.newSong) {
      r->NewSong(nullptr);
      expected.push_back("NewSong " + c.name);
    }
    if (c.dialogs) {
      r->Configure(nullptr);
      r->About(nullptr);
      expected.insert(expected.end(), {"Configure " + c.name, "About " + c.name});
    }
    // The toggling library starts disabled, so the first toggle logs enabled=1 and the second
    // enabled=0.
    if (c.toggle) {
      int bytes = kChunk;
      r->ToggleEnabled(nullptr);
      EXPECT_EQ(r->enabled, 1 - c.enabled);
      r->Process(block.data(), &bytes, 2, 16);  // logged again after a toggle
      r->ToggleEnabled(nullptr);
      EXPECT_EQ(r->enabled, c.enabled);
      expected.insert(expected.end(), {"ToggleEnabled " + c.name + " enabled=1",
                                       "Process " + c.name,
                                       "ToggleEnabled " + c.name + " enabled=0"});
    }
    r->Shutdown(0);
    expected.push_back("Shutdown " + c.name);
    EXPECT_EQ(ReadLines(logPath), expected);
    dlclose(library);
  }
  unsetenv("TUNELARK_TESTDSP_LOG");
}

// Covers two ways a library can be unusable: one loads but has no entry function to find, the
// other cannot be loaded at all.
TEST(TestDspPlugins, TheBadDeckHoldsALibraryWithoutExportAndANonLibrary) {
  void* noExport = dlopen(TESTDECK_BAD_DIR "/DSP/dsp_noexport.so", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(noExport, nullptr) << dlerror();
  EXPECT_EQ(dlsym(noExport, TL_PLUGIN_EXPORT_NAME), nullptr);
  dlclose(noExport);
  EXPECT_EQ(dlopen(TESTDECK_BAD_DIR "/DSP/broken.so", RTLD_NOW | RTLD_LOCAL), nullptr);
}

}  // namespace
