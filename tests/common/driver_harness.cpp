#include "tests/common/driver_harness.h"

#include <dlfcn.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace testsupport {
namespace {

RecordedAudio g_audio;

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
  if (bytes > g_audio.lastWritable) ++g_audio.overruns;
  g_audio.lastWritable = 0;  // a second write needs a second question
  if (g_audio.writeSizes.size() < 1000) g_audio.writeSizes.push_back(bytes);
  g_audio.bytesWritten += size_t(bytes > 0 ? bytes : 0);
  const auto* p = static_cast<const uint8_t*>(samples);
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

}  // namespace testsupport
