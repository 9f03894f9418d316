// The WAV file sink: everything queued is appended to a PCM WAV file and
// finished at once, so whoever feeds it runs as fast as it can render. The
// header's sizes are filled in when the device is closed. Without a path it
// is the null device: the same, with nothing written.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/audio_device.h"

namespace platform {
namespace {

void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// The 44-byte canonical header: RIFF, fmt (16 bytes of PCM format), data.
void BuildHeader(uint8_t* h, const AudioFormat& f, uint32_t dataBytes) {
  std::memcpy(h, "RIFF", 4);
  PutLe32(h + 4, 36 + dataBytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  PutLe32(h + 16, 16);
  PutLe16(h + 20, 1);  // PCM
  PutLe16(h + 22, uint16_t(f.channels));
  PutLe32(h + 24, uint32_t(f.rate));
  PutLe32(h + 28, uint32_t(f.BytesPerSecond()));
  PutLe16(h + 32, uint16_t(f.BlockAlign()));
  PutLe16(h + 34, uint16_t(f.bits));
  std::memcpy(h + 36, "data", 4);
  PutLe32(h + 40, dataBytes);
}

class WavFileAudioDevice final : public WavFileSink {
 public:
  WavFileAudioDevice(std::string path, uint64_t maxDataBytes)
      : path_(std::move(path)), maxDataBytes_(maxDataBytes) {}
  ~WavFileAudioDevice() override { Close(); }

  bool Open(const AudioFormat& format, AudioDoneFn done, void* context,
            std::string* error) override {
    Close();
    format_ = format;
    done_ = done;
    context_ = context;
    dataBytes_ = 0;
    position_ = 0;
    error_.clear();
    if (path_.empty()) return true;
    file_ = std::fopen(path_.c_str(), "wb");
    if (!file_) {
      if (error) *error = path_ + ": " + std::strerror(errno);
      return false;
    }
    uint8_t header[44];
    BuildHeader(header, format_, 0);
    if (std::fwrite(header, 1, sizeof header, file_) != sizeof header) NoteError();
    return true;
  }

  void Close() override {
    done_ = nullptr;
    if (!file_) return;
    // A WAV file cannot say more than 4 GiB; the data stays, the size tops out.
    uint32_t size = dataBytes_ > 0xFFFFFFFFull - 36 ? uint32_t(0xFFFFFFFFull - 36)
                                                    : uint32_t(dataBytes_);
    uint8_t header[44];
    BuildHeader(header, format_, size);
    if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(header, 1, sizeof header, file_) != sizeof header)
      NoteError();
    if (std::fclose(file_) != 0) NoteError();  // what was still buffered
    file_ = nullptr;
  }

  std::string WriteError() const override { return error_; }

  void Write(WaveHeader* header) override {
    if (file_ && dataBytes_ < maxDataBytes_) {
      const uint64_t room = maxDataBytes_ - dataBytes_;
      const size_t wanted = header->bufferLength < room ? header->bufferLength : size_t(room);
      const size_t written = std::fwrite(header->data, 1, wanted, file_);
      dataBytes_ += written;
      if (written != wanted) NoteError();
    }
    position_ += header->bufferLength;
    header->flags.fetch_or(WAVE_HDR_DONE);
    if (done_) done_(header, context_);
  }

  void Pause() override {}
  void Restart() override {}
  void Reset() override { position_ = 0; }
  uint64_t Position() override { return position_; }
  // An export is written at the level it was rendered at.
  AudioCaps Caps() override { return {}; }
  void SetVolume(uint32_t) override {}

 private:
  // The first failure is the one that explains the rest.
  void NoteError() {
    if (error_.empty()) error_ = path_ + ": " + std::strerror(errno ? errno : EIO);
  }

  std::string path_;
  uint64_t maxDataBytes_;
  std::FILE* file_ = nullptr;
  AudioFormat format_;
  AudioDoneFn done_ = nullptr;
  void* context_ = nullptr;
  uint64_t dataBytes_ = 0;
  std::atomic<uint64_t> position_{0};
  std::string error_;
};

}  // namespace

std::unique_ptr<WavFileSink> CreateWavFileAudioDevice(const std::string& path,
                                                      uint64_t maxDataBytes) {
  return std::make_unique<WavFileAudioDevice>(path, maxDataBytes);
}

std::unique_ptr<AudioDevice> CreateNullAudioDevice() {
  return std::make_unique<WavFileAudioDevice>("", 0);
}

}  // namespace platform
