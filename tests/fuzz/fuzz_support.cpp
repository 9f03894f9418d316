/*
 * Gives the fuzz harnesses a scratch folder, a fatal check and a fake audio host that rations what
 * a driver may write. A play run arms the host with a block budget, starts the driver, waits until
 * its playback thread has spent that budget, stops it and disarms the host. The harness and the
 * playback thread meet only in one mutex-guarded state, and a failed check aborts the process from
 * whichever thread finds it. Arming must come before Play and disarming after Stop, because audio
 * calls other than CloseAudio fail while the host is disarmed.
 */
#include "tests/fuzz/fuzz_support.h"

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "drivers/common/rar_access.h"

namespace fuzz {
namespace {

// mkdtemp replaces the X's inside the string itself. The path is copied to a static because the
// exit handler captures nothing and runs long after this call.
std::string MakeScratch() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/tlfuzz.XXXXXX";
  if (!mkdtemp(pattern.data())) Fail("cannot make a scratch folder under %s", pattern.c_str());
  static std::string removeAtExit;
  removeAtExit = pattern;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(removeAtExit, ignored);
  });
  return pattern;
}

struct Audio {
  std::mutex mutex;
  std::condition_variable spent;
  int blockBytes = 0;
  int left = 0;        // blocks still allowed
  int allowed = 0;     // what the last GetWritableBytes answered
  bool armed = false;  // false: any call is one after Stop
  int opens = 0;
  uint32_t sum = 0;
};

Audio g_audio;

// Reads the shared state without locking, so the caller must hold the mutex.
void CheckArmed(const char* call) {
  FUZZ_CHECK(g_audio.armed, "%s called after the driver's Stop returned", call);
}

int OpenAudio(int rate, int flags, int buffers) {
  std::lock_guard<std::mutex> lock(g_audio.mutex);
  CheckArmed("OpenAudio");
  FUZZ_CHECK(rate == 44100 && flags == (AUDIO_STEREO | AUDIO_16BIT) && buffers == 2,
             "OpenAudio(%d, %#x, %d)", rate, flags, buffers);
  ++g_audio.opens;
  return 44100;
}

void CloseAudio() {}  // also after Stop: Stop itself closes

// The answer is a whole block or nothing. With 2 blocks of 5880 armed it is 5880 until the second
// write brings left to 0, then 0.
int GetWritableBytes() {
  std::lock_guard<std::mutex> lock(g_audio.mutex);
  CheckArmed("GetWritableBytes");
  g_audio.allowed = g_audio.left > 0 ? g_audio.blockBytes : 0;
  return g_audio.allowed;
}

void WriteAudio(void* samples, int bytes) {
  std::lock_guard<std::mutex> lock(g_audio.mutex);
  CheckArmed("WriteAudio");
  FUZZ_CHECK(bytes > 0 && bytes <= g_audio.allowed, "WriteAudio of %d bytes when %d were allowed",
             bytes, g_audio.allowed);
  // An allowance serves one write; the thread must ask again before the next, even if it wrote
  // less than a block.
  g_audio.allowed = 0;
  // Every byte is read, so a block from a bad buffer shows up here.
  const auto* p = static_cast<const uint8_t*>(samples);
  uint32_t sum = 0;
  for (int i = 0; i < bytes; ++i) sum = sum * 31 + p[i];
  g_audio.sum += sum;
  if (--g_audio.left == 0) g_audio.spent.notify_all();
}

HostAudioServices g_services = {OpenAudio, CloseAudio, GetWritableBytes, WriteAudio};

// Linux lists one folder per thread here; the dot entries are skipped.
int ThreadCount() {
  DIR* dir = opendir("/proc/self/task");
  FUZZ_CHECK(dir, "no /proc/self/task");
  int n = 0;
  while (const dirent* e = readdir(dir))
    if (e->d_name[0] != '.') ++n;
  closedir(dir);
  return n;
}

bool Terminated(const char* text, size_t size) { return std::memchr(text, 0, size) != nullptr; }

}  // namespace

const std::string& ScratchDir() {
  static const std::string dir = MakeScratch();
  return dir;
}

std::string WriteScratchFile(const std::string& name, const uint8_t* data, size_t size) {
  const std::string path = ScratchDir() + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  FUZZ_CHECK(f, "cannot write %s", path.c_str());
  // An empty input still leaves an empty file, and its data pointer is never used.
  if (size) FUZZ_CHECK(std::fwrite(data, 1, size, f) == size, "short write to %s", path.c_str());
  FUZZ_CHECK(std::fclose(f) == 0, "cannot close %s", path.c_str());
  return path;
}

void Fail(const char* format, ...) {
  std::fprintf(stderr, "==FUZZ CHECK FAILED== ");
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fprintf(stderr, "\n");
  std::fflush(stderr);
  std::abort();
}

HostAudioServices* AudioServices() { return &g_services; }

// The open count is not reset here, so AudioOpens counts over the whole process.
void ArmAudio(int blockBytes, int blocks) {
  std::lock_guard<std::mutex> lock(g_audio.mutex);
  g_audio.blockBytes = blockBytes;
  g_audio.left = blocks;
  g_audio.allowed = 0;
  g_audio.armed = true;
}

// The condition is tested before sleeping, so blocks finished before this call are not missed.
void WaitForBlocks() {
  std::unique_lock<std::mutex> lock(g_audio.mutex);
  const bool done = g_audio.spent.wait_for(lock, std::chrono::seconds(60), [] { return g_audio.left <= 0; });
  FUZZ_CHECK(done, "the playback thread still owes %d blocks after a minute", g_audio.left);
}

void DisarmAudio() {
  std::lock_guard<std::mutex> lock(g_audio.mutex);
  g_audio.armed = false;
  g_audio.left = 0;
}

int AudioOpens() {
  std::lock_guard<std::mutex> lock(g_audio.mutex);
  return g_audio.opens;
}

// Binding happens with the library's folder as current folder, which is then restored so relative
// paths keep working. The result is kept, so later calls only recheck it.
void BindRarLibrary() {
  static const bool bound = [] {
    char here[4096];
    FUZZ_CHECK(getcwd(here, sizeof here), "no current folder");
    FUZZ_CHECK(chdir(FUZZ_RAR_DIR) == 0, "no folder %s", FUZZ_RAR_DIR);
    const int ok = RarBind();
    FUZZ_CHECK(chdir(here) == 0, "cannot return to %s", here);
    return ok != 0;
  }();
  FUZZ_CHECK(bound, "the RAR library in %s does not bind", FUZZ_RAR_DIR);
}

void CheckPlaylist(const PlaylistBlock& block) {
  FUZZ_CHECK(block.count >= 0 && block.count <= PLAYLIST_MAX_ENTRIES, "playlist count %d", block.count);
  // An empty playlist has no valid index, so 0 is accepted for it.
  FUZZ_CHECK(block.current >= 0 && (block.current < block.count || block.current == 0),
             "current entry %d of %d", block.current, block.count);
  for (int i = 0; i < block.count; ++i) {
    const PlaylistEntry& e = block.entries[i];
    FUZZ_CHECK(Terminated(e.path, sizeof e.path) && Terminated(e.title, sizeof e.title),
               "entry %d has an unterminated path or title", i);
  }
}

void CheckInfoTexts(InputDriverRecord* driver) {
  // -1 and 3 lie just outside the selectors for song, game and publisher, and must still give a
  // text.
  for (int selector = -1; selector <= 3; ++selector) {
    const char* text = driver->GetInfoText(nullptr, selector);
    FUZZ_CHECK(text && strnlen(text, 33) <= 32, "info line %d is not a text of at most 32 characters",
               selector);
  }
}

void PlayFor(InputDriverRecord* driver, PlaylistBlock* block, int index, int blockBytes, int blocks) {
  const int threads = ThreadCount();
  PlaylistEntry* entry = &block->entries[index];
  ArmAudio(blockBytes, blocks);
  if (driver->Play(nullptr, entry, entry->track)) WaitForBlocks();
  // Stop is called even when Play refused, since a driver may still hold what it loaded.
  driver->Stop(nullptr);
  DisarmAudio();
  // A joined thread leaves the task list a moment after join returns.
  for (int i = 0; i < 1000 && ThreadCount() != threads; ++i) usleep(1000);
  // The count is polled for about a second before a difference is taken as a leaked thread.
  FUZZ_CHECK(ThreadCount() == threads, "%d threads before Play, %d after Stop", threads, ThreadCount());
}

bool LooksLikeRar(const uint8_t* data, size_t size) {
  return size >= 4 && std::memcmp(data, "Rar!", 4) == 0;
}

}  // namespace fuzz
