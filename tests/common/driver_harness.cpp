/*
 * Plays the host's part for an input driver under test. Loading a driver calls its export and
 * plants a services table in the record that comes back, so the driver's audio calls land in one
 * mutex-guarded recording. Tests set the answers and the keep limit in that recording before Play,
 * wait on its byte count, call Stop and then read what was kept. A separate check starts the real
 * player as a child process and searches its raw device output for the expected bytes.
 */
#include "tests/common/driver_harness.h"

#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "tests/common/test_support.h"

extern char** environ;

namespace testsupport {
namespace {

// One global instance, because the four callbacks receive no context pointer that could lead to a
// per-test one.
RecordedAudio g_audio;

// The caller must already hold g_audio.mutex, as each callback below does; locking it again here
// would deadlock.
void NoteCall() {
  if (g_audio.afterStop) ++g_audio.callsAfterStop;
}

int OpenAudio(int rate, int flags, int buffers) {
  std::lock_guard<std::mutex> lock(g_audio.mutex);
  NoteCall();
  ++g_audio.opens;
  g_audio.openRate = rate;
  g_audio.openFlags = flags;
  g_audio.openBuffers = buffers;
  return g_audio.openResult;
}
void CloseAudio() {
  std::lock_guard<std::mutex> lock(g_audio.mutex);
  NoteCall();
  ++g_audio.closes;
}
int GetWritableBytes() {
  std::lock_guard<std::mutex> lock(g_audio.mutex);
  NoteCall();
  g_audio.lastWritable = g_audio.writableAnswer;
  return g_audio.writableAnswer;
}
void WriteAudio(void* samples, int bytes) {
  std::lock_guard<std::mutex> lock(g_audio.mutex);
  NoteCall();
  ++g_audio.writes;
  // With 4096 allowed, one write of 4096 passes, but a second without asking again is measured
  // against 0 and counts as an overrun.
  if (bytes > g_audio.lastWritable) ++g_audio.overruns;
  g_audio.lastWritable = 0;  // a second write needs a second question
  if (g_audio.writeSizes.size() < 1000) g_audio.writeSizes.push_back(bytes);
  g_audio.bytesWritten += size_t(bytes > 0 ? bytes : 0);
  const auto* p = static_cast<const uint8_t*>(samples);
  // With pcmLimit 10000 and 8192 bytes kept, a 4096-byte write adds only 1808. Testing the limit
  // first keeps the unsigned subtraction from wrapping when the limit is below the kept size.
  const size_t room = g_audio.pcmLimit > g_audio.pcm.size() ? g_audio.pcmLimit - g_audio.pcm.size() : 0;
  g_audio.pcm.insert(g_audio.pcm.end(), p, p + (size_t(bytes) < room ? size_t(bytes) : room));
}

HostAudioServices g_services = {OpenAudio, CloseAudio, GetWritableBytes, WriteAudio};

}  // namespace

RecordedAudio& Audio() { return g_audio; }

void ResetAudio() {
  std::lock_guard<std::mutex> lock(g_audio.mutex);
  g_audio.opens = g_audio.closes = g_audio.writes = g_audio.overruns = 0;
  g_audio.openRate = g_audio.openFlags = g_audio.openBuffers = 0;
  g_audio.openResult = 44100;
  g_audio.writableAnswer = 176400;
  g_audio.lastWritable = 0;
  g_audio.writeSizes.clear();
  g_audio.pcm.clear();
  // Nothing is kept until a test raises this limit, though bytesWritten still counts.
  g_audio.pcmLimit = 0;
  g_audio.bytesWritten = 0;
  g_audio.afterStop = false;
  g_audio.callsAfterStop = 0;
}

HostAudioServices* RecordingServices() { return &g_services; }

DriverLibrary::DriverLibrary(const std::string& path) {
  // Never unloaded: a driver takes GTK in with it, and GTK cannot be loaded
  // a second time in one process.
  module_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  // A failed load leaves record_ null, which DriverTest::SetUp reports.
  if (module_) Reinterface();
}

DriverLibrary::~DriverLibrary() {
  if (module_) dlclose(module_);
}

InputDriverRecord* DriverLibrary::Reinterface() {
  auto entry = reinterpret_cast<InputDriverInterfaceFn>(dlsym(module_, TL_PLUGIN_EXPORT_NAME));
  record_ = entry ? entry() : nullptr;
  if (record_) {
    record_->moduleHandle = module_;
    record_->audio = RecordingServices();
  }
  return record_;
}

// Elapsed time is counted in 2 ms sleeps, so the real timeout can run somewhat longer. The lock is
// released before each sleep, or the driver's writes would be blocked.
bool DriverLibrary::WaitForBytes(size_t bytes, int timeoutMs) {
  for (int waited = 0; waited < timeoutMs; waited += 2) {
    {
      std::lock_guard<std::mutex> lock(g_audio.mutex);
      if (g_audio.bytesWritten >= bytes) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// An empty vector counts as silent, so check the size separately.
bool Silent(const std::vector<uint8_t>& pcm) {
  for (uint8_t b : pcm)
    if (b) return false;
  return true;
}

// The environment and current directory are changed in the test process itself, for the child to
// inherit, and stay changed afterwards.
bool PlayerDeviceReceives(const std::string& dir, const std::string& file,
                          const std::vector<uint8_t>& expected) {
  mkdir((dir + "/tunelark-deck").c_str(), 0700);
  // The volume is a little-endian 32-bit value: 64,00,00,00 is 0x64, or 100. The temporary stream
  // closes at the end of the statement, so the file is complete before the player starts.
  std::ofstream(dir + "/tunelark-deck/settings.ini")
      << "[Software\\Tunelark Deck]\nVolume=hex:64,00,00,00\n";
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  setenv("TMPDIR", dir.c_str(), 1);
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", (dir + "/device.raw").c_str(), 1);
  setenv("SDL_DISKAUDIODELAY", "5", 1);  // about four times real time
  if (chdir(TUNELARK_DECK_DIR) != 0) return false;
  const char* argv[] = {"tunelark", file.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, TUNELARK_DECK_DIR "/tunelark", nullptr, nullptr, const_cast<char**>(argv),
                  environ) != 0)
    return false;
  bool found = false;
  for (int i = 0; i < 60 && !found; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const std::vector<uint8_t> played = ReadFile(dir + "/device.raw");
    found = std::search(played.begin(), played.end(), expected.begin(), expected.end()) != played.end();
  }
  kill(pid, SIGTERM);
  int status = 0;
  // Reaps the child, and blocks until it has really exited.
  waitpid(pid, &status, 0);
  return found;
}

void DriverTest::SetUp() {
  dir = TempDir();
  // The driver member is built before SetUp, so its export has already run by now; settings saved
  // by a test need a Reinterface call to be read.
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  ResetAudio();
  block = std::make_unique<PlaylistBlock>();
  std::memset(block.get(), 0, sizeof *block);
  ASSERT_NE(driver.record(), nullptr) << dlerror();
}

void DriverTest::TearDown() {
  // TearDown runs even after the assertion in SetUp fails, when there may be no record to stop.
  if (driver.record()) driver->Stop(nullptr);
}

std::string DriverTest::Write(const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = dir + "/" + name;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return path;
}

int DriverTest::Add(const std::string& path, std::string* printed) {
  ::testing::internal::CaptureStderr();
  const int r = driver->AddToPlaylist(nullptr, path.c_str(), block.get());
  const std::string out = ::testing::internal::GetCapturedStderr();
  if (printed)
    *printed = out;
  else
    EXPECT_EQ(out, "") << path;
  return r;
}

int DriverTest::Play(int index, std::string* printed) {
  ::testing::internal::CaptureStderr();
  const int r = driver->Play(nullptr, &block->entries[index], block->entries[index].track);
  const std::string out = ::testing::internal::GetCapturedStderr();
  if (printed)
    *printed = out;
  else
    EXPECT_EQ(out, "");
  return r;
}

std::vector<uint8_t> DriverTest::Record(const std::string& path, size_t bytes, int index,
                                        std::optional<int> track) {
  EXPECT_EQ(driver->AddToPlaylist(nullptr, path.c_str(), block.get()), 1) << path;
  // Set before Play so that the first write is kept. WaitForBytes counts from the last ResetAudio,
  // so a second recording in one test needs a reset first, or the wait can end at once.
  Audio().pcmLimit = bytes;
  PlaylistEntry& entry = block->entries[index];
  EXPECT_EQ(driver->Play(nullptr, &entry, track ? *track : entry.track), 1) << path;
  EXPECT_TRUE(DriverLibrary::WaitForBytes(bytes)) << path;
  driver->Stop(nullptr);
  return Audio().pcm;
}

void DriverTest::ExpectRecord(const std::string& description, const std::string& patterns) {
  const InputDriverRecord* r = driver.record();
  EXPECT_EQ(r->fileTypes, description);
  // Both texts share one buffer, split by a NUL: after a 3-character description the patterns
  // start at offset 4.
  EXPECT_EQ(r->fileTypes + description.size() + 1, patterns);
  EXPECT_NE(r->Configure, nullptr);
  EXPECT_NE(r->About, nullptr);
}

void DriverTest::ExpectWholeBlocksAndNothingAfterStop(int blockBytes) {
  // Set this only after Stop has returned; a late call in the next 20 ms is then counted.
  Audio().afterStop = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(Audio().callsAfterStop, 0);
  EXPECT_EQ(Audio().openRate, 44100);
  EXPECT_EQ(Audio().openFlags, 0x12);
  EXPECT_EQ(Audio().openBuffers, 2);
  EXPECT_EQ(Audio().overruns, 0);
  for (int size : Audio().writeSizes) ASSERT_EQ(size, blockBytes);
}

std::vector<std::string> DriverTest::Info() {
  // Each text is copied into its string.
  return {driver->GetInfoText(nullptr, 0), driver->GetInfoText(nullptr, 1),
          driver->GetInfoText(nullptr, 2)};
}

}  // namespace testsupport
