// tunelark-render: exports a song to a WAV file through exactly the road a
// file takes in the window (driver discovery, driver choice, AddToPlaylist,
// Play, the wave output engine), with a WAV file as the output device.
#include <unistd.h>  // isatty, which Windows' C runtime has too

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "host/plugins.h"
#include "host/transport.h"
#include "host/wave_out.h"
#include "platform/files.h"

namespace {

constexpr int kBytesPerSecond = 176400;  // what every driver opens: 44,100 Hz stereo 16-bit
constexpr int kDefaultSeconds = 150;
constexpr int kMaxSeconds = 24 * 60 * 60;
// The most data a WAV header can give the size of.
constexpr uint64_t kWavMaxData = 0xFFFFFFFFull - 36;
// A driver that stops writing for this long has stopped playing.
constexpr auto kStallLimit = std::chrono::seconds(20);

const char kUsage[] =
    "usage: tunelark-render FILE [--track N] [--seconds S] [--out FILE.wav] [--list]\n"
    "                       [--plugins DIR]\n"
    "Plays one song of FILE through its input driver into a WAV file.\n"
    "  --track N     song number, from 1 (default: the file's first song)\n"
    "  --seconds S   length to render, up to 86400 (24 hours)\n"
    "                (default: the song's length, else 150)\n"
    "  --out F       WAV file to write (default: FILE's name with .wav, here; for\n"
    "                a file of several songs NAME-N.wav, N the song's number)\n"
    "  --list        print the songs of FILE and render nothing\n"
    "  --plugins DIR folder holding Input/ and DSP/ (default: this program's folder)\n";

int Usage(const char* problem) {
  if (problem) std::fprintf(stderr, "tunelark-render: %s\n", problem);
  std::fputs(kUsage, stderr);
  return 2;
}

// Writes *out only on success. strtol reports overflow through errno but does not clear it, hence
// the reset beforehand; the test of *end refuses trailing characters, as in "12x".
bool ParseInt(const char* text, int minimum, int maximum, int* out) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (!text[0] || *end || errno || v < minimum || v > maximum) return false;
  *out = int(v);
  return true;
}

// Where the file name starts: after the last separator ('/' is one on
// Windows too).
size_t NameStart(const std::string& path) {
  const char separators[] = {platform::kPathSeparator, '/', 0};
  const size_t at = path.find_last_of(separators);
  return at == std::string::npos ? 0 : at + 1;
}

std::string ProgramFolder() {
  const std::string exe = platform::ProgramFile();
  const size_t start = NameStart(exe);
  return start == 0 ? "." : exe.substr(0, start - 1);
}

std::string Absolute(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.string();
}

// FILE's name with .wav in place of its extension; when FILE holds more than
// one song, the song's number too (as wide as the largest), so that the
// songs of an archive each get a file of their own.
std::string DefaultOut(const std::string& file, const PlaylistBlock& block) {
  std::string name = file.substr(NameStart(file));
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  if (block.count > 1) {
    const int width = std::snprintf(nullptr, 0, "%d", block.count);
    char number[16];
    std::snprintf(number, sizeof number, "-%0*d", width, block.current + 1);
    name += number;
  }
  return name + ".wav";
}

// Whether the output can be written, asked before any sound is made for it.
// An existing file stays as it is until the render writes it; one that
// only this question made is removed again.
bool CheckWritable(const std::string& path) {
  std::error_code error;
  const bool existed = std::filesystem::exists(path, error);
  std::FILE* f = std::fopen(path.c_str(), "ab");
  if (!f) {
    std::fprintf(stderr, "tunelark-render: cannot write the output %s: %s\n", path.c_str(),
                 std::strerror(errno));
    return false;
  }
  std::fclose(f);
  if (!existed) std::remove(path.c_str());
  return true;
}

void PrintList(const PlaylistBlock* block) {
  for (int k = 0; k < block->count; ++k) {
    const PlaylistEntry& e = block->entries[k];
    char length[16] = "--:--";
    // 185 seconds print as 03:05; a length of 0 means unknown and keeps the dashes.
    if (e.lengthSeconds != 0)
      std::snprintf(length, sizeof length, "%02i:%02i", e.lengthSeconds / 60, e.lengthSeconds % 60);
    // The precision from strnlen keeps printf inside the title array even when the text fills it
    // with no closing zero.
    std::printf("%3d. %-40.*s %s\n", k + 1, int(strnlen(e.title, sizeof e.title)), e.title,
                length);
  }
}

void ShowProgress(uint64_t done, uint64_t total) {
  const int width = 40;
  // Expects done to be no larger than total, which the caller sees to; beyond it the bar's text
  // and padding would no longer add up to 40. At half way 20 marks are shown, and a total of 0
  // shows a full bar.
  const int filled = total ? int(done * width / total) : width;
  std::fprintf(stderr, "\r[%.*s%*s] %3d%%", filled, "########################################",
               width - filled, "", total ? int(done * 100 / total) : 100);
}

}  // namespace

int main(int argc, char** argv) {
  std::string file, out, plugins = ProgramFolder();
  int track = 0, seconds = 0;
  bool list = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) return nullptr;
      (void)name;
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--list") {
      list = true;
    } else if (arg == "--track") {
      const char* v = value("--track");
      if (!v || !ParseInt(v, 1, INT_MAX, &track)) return Usage("--track wants a song number from 1");
    } else if (arg == "--seconds") {
      const char* v = value("--seconds");
      if (!v || !ParseInt(v, 1, kMaxSeconds, &seconds))
        return Usage("--seconds wants a whole number from 1 to 86400 (24 hours)");
    } else if (arg == "--out") {
      const char* v = value("--out");
      if (!v) return Usage("--out wants a file name");
      out = v;
    } else if (arg == "--plugins") {
      const char* v = value("--plugins");
      if (!v) return Usage("--plugins wants a folder");
      plugins = v;
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage(("unknown option " + arg).c_str());
    } else if (file.empty()) {
      file = arg;
    } else {
      return Usage("only one FILE");
    }
  }
  if (file.empty()) return Usage("no FILE given");
  file = Absolute(file);

  ResetPlaylist();
  if (LoadInputDrivers(plugins.c_str()) == 0) {
    std::fprintf(stderr, "tunelark-render: no input drivers in %s%cInput\n", plugins.c_str(),
                 platform::kPathSeparator);
    return 1;
  }
  if (!SetFileName(file.c_str())) {
    std::fprintf(stderr, "tunelark-render: path too long: %s\n", file.c_str());
    return 1;
  }
  const LoadResult loaded = LoadFile(nullptr);
  if (loaded != LoadResult::Loaded) {
    if (loaded == LoadResult::NoDriver)
      std::fprintf(stderr, "tunelark-render: no input driver plays %s\n", file.c_str());
    else
      std::fprintf(stderr, "tunelark-render: the driver refused %s\n", file.c_str());
    UnloadInputDrivers();
    return 1;
  }
  PlaylistBlock* block = Playlist();
  if (list) {
    PrintList(block);
    UnloadInputDrivers();
    return 0;
  }
  if (track > 0) {
    if (track > block->count) {
      std::fprintf(stderr, "tunelark-render: %s has %d song(s), not %d\n", file.c_str(),
                   block->count, track);
      UnloadInputDrivers();
      return 1;
    }
    block->current = track - 1;
  }
  if (seconds == 0) {
    const int length = block->entries[block->current].lengthSeconds;
    seconds = length > 0 && length <= kMaxSeconds ? length : kDefaultSeconds;
  }
  if (out.empty()) out = DefaultOut(file, *block);
  if (!CheckWritable(out)) {
    UnloadInputDrivers();
    return 1;
  }

  const uint64_t total = uint64_t(seconds) * kBytesPerSecond;
  if (total > kWavMaxData)
    std::fprintf(stderr,
                 "tunelark-render: note: past 4 GiB (6 h 45 min) the WAV header cannot give the "
                 "size; all the sound is written, but a reader that trusts the header stops there\n");
  auto sink = platform::CreateWavFileAudioDevice(out, total);
  WaveUseDevice(sink.get());
  LoadDspPlugins(plugins.c_str());

  int status = 0;
  if (!StartLoadedFile(nullptr)) {
    std::fprintf(stderr, "tunelark-render: the driver could not play %s\n", file.c_str());
    status = 1;
  } else {
    const bool progress = isatty(STDERR_FILENO);
    uint64_t last = 0;
    auto lastChange = std::chrono::steady_clock::now();
    for (;;) {
      const uint64_t done = sink->Position();
      if (progress) ShowProgress(done < total ? done : total, total);
      if (done >= total) break;
      const auto now = std::chrono::steady_clock::now();
      if (done != last) {
        last = done;
        lastChange = now;
      } else if (now - lastChange > kStallLimit) {
        std::fprintf(stderr, "\ntunelark-render: the driver stopped producing sound\n");
        status = 1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (progress) std::fputc('\n', stderr);
  }
  TransportStop(nullptr);
  CloseAudio();  // also when the driver never opened it
  UnloadInputDrivers();
  UnloadDspPlugins();
  WaveUseDevice(nullptr);
  sink->Close();  // closed already unless the driver never opened it
  if (status == 0 && !sink->WriteError().empty()) {
    std::fprintf(stderr, "tunelark-render: cannot write the output %s\n", sink->WriteError().c_str());
    status = 1;
  }
  if (status == 0) std::fprintf(stderr, "tunelark-render: wrote %s (%d s)\n", out.c_str(), seconds);
  return status;
}
