// Loads an input driver the way the player does (dlopen, the export, the
// record's audio pointer) and lends it recording audio services: every
// write is kept and checked against what GetWritableBytes allowed. The
// drivers' suites share one fixture on top of it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "plugin_api/input_driver.h"
#include "tools/rarwriter/rar_writer.h"

namespace testsupport {

struct RecordedAudio {
  std::mutex mutex;
  int opens = 0, closes = 0;
  int openRate = 0, openFlags = 0, openBuffers = 0;
  int openResult = 44100;         // what OpenAudio answers
  int writableAnswer = 176400;    // what GetWritableBytes answers
  int lastWritable = 0;
  int writes = 0;
  int overruns = 0;               // writes larger than the last GetWritableBytes
  std::vector<int> writeSizes;    // first 1,000
  std::vector<uint8_t> pcm;       // every byte written, up to pcmLimit
  size_t pcmLimit = 0;
  size_t bytesWritten = 0;        // all of them, kept or not
  bool afterStop = false;         // set by the test once Stop returned
  int callsAfterStop = 0;
};

// The one recording instance behind the services table.
RecordedAudio& Audio();
void ResetAudio();
HostAudioServices* RecordingServices();

class DriverLibrary {
 public:
  explicit DriverLibrary(const std::string& path);
  ~DriverLibrary();
  InputDriverRecord* operator->() const { return record_; }
  InputDriverRecord* record() const { return record_; }
  // Calls the export again (drivers read their settings there).
  InputDriverRecord* Reinterface();
  // Waits until the driver has written at least `bytes`, kept or not (false
  // on timeout).
  static bool WaitForBytes(size_t bytes, int timeoutMs = 10000);

 private:
  void* module_ = nullptr;
  InputDriverRecord* record_ = nullptr;
};

// True when every byte is zero: digital silence.
bool Silent(const std::vector<uint8_t>& pcm);

// Starts the real player in the program folder on `file`, with `dir` as its
// settings folder, at volume 100 (the samples reach the device unscaled) and
// its sound going to SDL's disk device in `dir`. True once the device has
// received `expected`, false when 15 s pass first; the player is then ended.
bool PlayerDeviceReceives(const std::string& dir, const std::string& file,
                          const std::vector<uint8_t>& expected);

// A test of one driver through its record. Each test gets a settings store
// and a folder of its own, fresh recording audio and a zeroed playlist
// block, and ends with Stop. The driver stays loaded from test to test, and
// with it what it keeps (its settings words among them).
class DriverTest : public ::testing::Test {
 protected:
  explicit DriverTest(const std::string& driverPath) : driver(driverPath) {}
  void SetUp() override;
  void TearDown() override;

  // A file of the test's folder.
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes);
  // AddToPlaylist of path, and Play of entry `index` with its own track,
  // with what they print to the user: without a place for it, nothing.
  int Add(const std::string& path, std::string* printed = nullptr);
  int Play(int index, std::string* printed = nullptr);
  // Lists path, plays entry `index` (with `track`, else the entry's own)
  // until `bytes` have been written, stops, and returns what was kept.
  std::vector<uint8_t> Record(const std::string& path, size_t bytes, int index = 0,
                              std::optional<int> track = std::nullopt);
  // The three info lines.
  std::vector<std::string> Info();
  // The record's file types, and a settings dialog and an about box.
  void ExpectRecord(const std::string& description, const std::string& patterns);
  // Once Stop has returned: no audio call follows, the output was opened at
  // 44,100 Hz, stereo, 16-bit, 2 buffers, and every write was one whole
  // block the host had room for.
  void ExpectWholeBlocksAndNothingAfterStop(int blockBytes);

  // Inline, so that only the suites that use them link the archive writer.
  std::string Archive(const std::string& name, const std::vector<rarwriter::Member>& members) {
    const std::string path = dir + "/" + name;
    EXPECT_EQ(rarwriter::WriteArchiveFile(path, members), "");
    return path;
  }

  DriverLibrary driver;
  std::unique_ptr<PlaylistBlock> block;
  std::string dir;
};

// A driver's setting in the store it reads from, and the value saved there
// (-2 when there is none). Inline: only the suites that use them link the
// settings store.
inline void SaveSetting(const char* key, const char* name, int32_t value) {
  platform::RegistryKey* k = platform::RegistryOpen(key, true);
  platform::RegistrySetInt(k, name, value);
  platform::RegistryClose(k);
}

inline int32_t SavedSetting(const char* key, const char* name) {
  platform::RegistryKey* k = platform::RegistryOpen(key, false);
  int32_t value = -2;
  if (k) {
    platform::RegistryQueryInt(k, name, &value);
    platform::RegistryClose(k);
  }
  return value;
}

}  // namespace testsupport
