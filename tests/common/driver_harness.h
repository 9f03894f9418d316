// Loads an input driver the way the player does (dlopen, the export, the
// record's audio pointer) and lends it recording audio services: every
// write is kept and checked against what GetWritableBytes allowed.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "plugin_api/input_driver.h"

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

}  // namespace testsupport
