#include "host/wave_out.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "host/dsp_chain.h"
#include "platform/message_box.h"

namespace {

using platform::WaveHeader;

struct WaveOutState {
  std::atomic<platform::AudioDevice*> device{nullptr};  // open device, or none
  platform::AudioFormat format{0, 0, 0};  // all 0 while closed
  int bytesPerSecond = 0;                // usable length of every buffer
  std::atomic<int> bufferCount{0};
  WaveHeader buffers[WAVE_MAX_BUFFERS];  // fill level in each header's user word
  std::atomic<uint32_t> queued[WAVE_MAX_BUFFERS];
  std::atomic<int> writeIndex{0};  // buffer WriteAudio fills
  std::atomic<int> playIndex{0};   // oldest buffer still with the device
  std::atomic<int> started{0};
  std::atomic<int> paused{0};
};

WaveOutState g_wave;
alignas(16) uint8_t g_storage[WAVE_MAX_BUFFERS * WAVE_BUFFER_BYTES];
platform::AudioDevice* g_chosenDevice = nullptr;

HostAudioServices g_services = {OpenAudio, CloseAudio, GetWritableBytes, WriteAudio};

platform::AudioDevice* ChosenDevice() {
  if (!g_chosenDevice) {
    static std::unique_ptr<platform::AudioDevice> soundCard =
        platform::CreateSoundCardAudioDevice();
    g_chosenDevice = soundCard.get();
  }
  return g_chosenDevice;
}

void ShowAudioError(const std::string& text) {
  // The platform's error texts are at most 1,024 characters.
  std::string shown = text.substr(0, 1024);
  platform::ShowMessageBox(nullptr, shown.c_str(), "Tunelark Deck Error",
                           platform::MessageIcon::Warning);
}

// Device thread: one call per finished buffer, in the order they were queued.
// It must not call into the device; headers are unprepared on the writer's
// side before reuse.
void OnBufferDone(WaveHeader*, void*) {
  const int count = g_wave.bufferCount.load();
  if (count == 0) return;
  const int p = g_wave.playIndex.load();
  // Empty before free: a writer that sees the flag clear sees an empty buffer.
  g_wave.buffers[p].user.store(0, std::memory_order_release);
  g_wave.queued[p].store(0, std::memory_order_release);
  g_wave.playIndex.store((p + 1) % count);
}

}  // namespace

HostAudioServices* WaveServices() { return &g_services; }

void WaveUseDevice(platform::AudioDevice* device) { g_chosenDevice = device; }

int OpenAudio(int rate, int flags, int bufferCount) {
  CloseAudio();

  g_wave.paused = 0;
  for (int i = 0; i < WAVE_MAX_BUFFERS; ++i) {
    WaveHeader& h = g_wave.buffers[i];
    h.data = nullptr;
    h.bufferLength = 0;
    h.user = 0;
    h.flags = 0;
    h.loops = 0;
    g_wave.queued[i] = 0;
  }
  g_wave.writeIndex = 0;
  g_wave.playIndex = 0;
  g_wave.started = 0;

  platform::AudioFormat format;
  format.channels = (flags & AUDIO_STEREO) ? 2 : 1;
  format.rate = rate;
  format.bits = (flags & AUDIO_16BIT) ? 16 : 8;

  // The ring is static: a format or buffer count it cannot hold is refused
  // here rather than written past its end.
  if (bufferCount < 2 || bufferCount > WAVE_MAX_BUFFERS || rate <= 0 ||
      int64_t(rate) * format.BlockAlign() > WAVE_BUFFER_BYTES) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "The output cannot take %d Hz, %d channel(s), %d bits in %d buffers.", rate,
                  format.channels, format.bits, bufferCount);
    ShowAudioError(text);
    return 0;
  }
  g_wave.bufferCount = bufferCount;

  platform::AudioDevice* device = ChosenDevice();
  std::string error;
  if (!device->Open(format, OnBufferDone, nullptr, &error)) {
    g_wave.bufferCount = 0;
    ShowAudioError(error.empty() ? std::string("The output device could not be opened.") : error);
    return 0;
  }

  g_wave.format = format;
  g_wave.bytesPerSecond = format.BytesPerSecond();
  for (int i = 0; i < bufferCount; ++i) {
    WaveHeader& h = g_wave.buffers[i];
    device->Unprepare(&h);
    h.data = g_storage + size_t(i) * WAVE_BUFFER_BYTES;
    std::memset(h.data, 0, size_t(g_wave.bytesPerSecond));
    h.bufferLength = uint32_t(g_wave.bytesPerSecond);
  }
  g_wave.device = device;
  return rate;
}

void CloseAudio() {
  platform::AudioDevice* device = g_wave.device.load();
  if (!device) return;
  device->Reset();  // every queued buffer comes back through OnBufferDone
  for (int i = 0; i < g_wave.bufferCount; ++i) {
    if (g_wave.buffers[i].flags.load() & platform::WAVE_HDR_PREPARED)
      device->Unprepare(&g_wave.buffers[i]);
  }
  device->Close();
  g_wave.playIndex = 0;
  g_wave.writeIndex = 0;
  g_wave.started = 0;
  g_wave.format = platform::AudioFormat{0, 0, 0};
  g_wave.bufferCount = 0;
  g_wave.device = nullptr;
}

int GetWritableBytes() {
  if (!g_wave.device.load() || g_wave.paused.load()) return 0;
  const int w = g_wave.writeIndex.load();
  if (g_wave.queued[w].load(std::memory_order_acquire)) return 0;
  return g_wave.bytesPerSecond - int(g_wave.buffers[w].user.load(std::memory_order_acquire));
}

void WriteAudio(void* samples, int byteCount) {
  platform::AudioDevice* device = g_wave.device.load();
  if (!device) return;

  // The driver waits for room for a block of the size it writes, whatever a
  // DSP plug-in makes of it.
  const int offered = byteCount;
  DspRunChain(samples, &byteCount, g_wave.format.channels, g_wave.format.bits);

  const int count = g_wave.bufferCount.load();
  const int w = g_wave.writeIndex.load();
  // The device still owns this buffer: the caller did not wait for
  // GetWritableBytes. Dropping the block keeps what is playing intact.
  if (g_wave.queued[w].load(std::memory_order_acquire)) return;

  WaveHeader& h = g_wave.buffers[w];
  int fill = int(h.user.load(std::memory_order_acquire));
  // Copy what fits and drop the rest: a caller that writes more than it was
  // allowed, or a DSP plug-in that lengthens a block, must not run past the
  // end of this buffer (the last one ends where the storage ends).
  int copied = byteCount < 0 ? 0 : byteCount;
  if (copied > g_wave.bytesPerSecond - fill) copied = g_wave.bytesPerSecond - fill;
  if (copied > 0) std::memcpy(h.data + fill, samples, size_t(copied));
  fill += copied;
  h.user.store(uint32_t(fill), std::memory_order_release);

  // Another block still fits: keep filling. Judged by the larger of the two
  // sizes: with a plug-in that shortens blocks, the rest of a buffer could
  // hold another shortened block but not the driver's next one, and the
  // driver would wait for room that never comes.
  const int64_t nextBlock = byteCount > offered ? byteCount : offered;
  if (fill < g_wave.bytesPerSecond && int64_t(fill) + nextBlock <= g_wave.bytesPerSecond) return;

  // Hand the buffer over.
  if (h.flags.load() & platform::WAVE_HDR_PREPARED) device->Unprepare(&h);
  g_wave.queued[w].store(1, std::memory_order_release);
  h.flags = 0;
  h.loops = 0;
  h.bufferLength = uint32_t(fill);
  device->Prepare(&h);

  if (g_wave.started.load()) {
    device->Write(&h);
    g_wave.writeIndex.store((w + 1) % count);
    return;
  }
  // Prebuffering: start once half the ring is full.
  g_wave.writeIndex.store((w + 1) % count);
  int queuedCount = 0;
  for (int i = 0; i < count; ++i) queuedCount += g_wave.queued[i].load() ? 1 : 0;
  if (queuedCount == count / 2) {
    for (int i = 0; i < count / 2; ++i) device->Write(&g_wave.buffers[i]);
    g_wave.started = 1;
  }
}

void WaveSetVolume(int percent) {
  platform::AudioDevice* device = g_wave.device.load();
  if (!device) return;
  const platform::AudioCaps caps = device->Caps();
  if (!caps.hasVolume) return;
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  const uint32_t v = uint32_t(percent) * 65535u / 100u;
  device->SetVolume(caps.hasSeparateVolume ? (v << 16) | v : v);
}

void WaveTogglePause() {
  platform::AudioDevice* device = g_wave.device.load();
  if (!device) return;
  const int nowPaused = g_wave.paused.load() ^ 1;
  g_wave.paused = nowPaused;
  if (nowPaused)
    device->Pause();
  else
    device->Restart();
}

int WaveIsStarted() { return g_wave.started.load(); }

int WaveIsOpen() { return g_wave.device.load() != nullptr; }

// Reads the ring while the writer may be filling it: a torn read shows in
// one frame of the scope and nowhere else, so no lock is taken.
#if defined(__clang__) || defined(__GNUC__)
__attribute__((no_sanitize("thread")))
#endif
void WaveScopeTap(int8_t dest[WAVE_SCOPE_BYTES]) {
  platform::AudioDevice* device = g_wave.device.load();
  if (!device) return;
  const int count = g_wave.bufferCount.load();
  int b = g_wave.playIndex.load();
  uint32_t length = g_wave.buffers[b].bufferLength;
  if (length == 0) return;
  uint32_t offset = uint32_t(device->Position() % length);
  offset += offset & 1;
  const uint32_t step = uint32_t(g_wave.format.rate / 30);
  for (int k = 0; k < WAVE_SCOPE_BYTES / 2; ++k) {
    // A frame that does not lie wholly inside this buffer is taken from the
    // start of the next one.
    for (int tries = 0; offset + 4 > length; ++tries) {
      if (tries == count) return;
      b = (b + 1) % count;
      length = g_wave.buffers[b].bufferLength;
      offset = 0;
    }
    const uint8_t* data = g_wave.buffers[b].data;
    dest[2 * k] = int8_t(data[offset + 1]);
    dest[2 * k + 1] = int8_t(data[offset + 3]);
    offset += step;
    offset += offset & 1;
  }
}
