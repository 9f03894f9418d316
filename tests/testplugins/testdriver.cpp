// A test input driver: plays sine tones described by a text file, and logs
// every call it receives so tests can check what the player did.
//
// File format (".tst", plain text, one song per line):
//
//   current=N                    optional, first line only: the song to start
//                                with, 0-based, clamped into the playlist
//   title|lengthSeconds|frequencyHz
//   ...
//
// Exactly three fields split by '|'; the title may be empty and holds no '|';
// lengthSeconds is a whole number >= 0 (0: no length); frequencyHz a whole
// number from 1 to 22049. Line ends may be "\n" or "\r\n"; empty lines are
// skipped. Anything else makes the whole file unreadable: AddToPlaylist then
// shows "Cannot read test file." titled "Test Error" and returns 0. Song n
// (0-based, counting song lines only) becomes entry n with track n; songs
// past the 256th are checked but not listed.
//
// Log (file named by TUNELARK_TESTDRIVER_LOG, one line per call):
//   QuorbelPluginInterface
//   AddToPlaylist <path as received>
//   Play <track>
//   PlayRefused <file|track|services|audio>   after "Play" when it gives up
//   Stop
//   Stopped writes=N maxWrite=M overrun=O late=L   after "Stop" when it ended
//                                                  a playback
// writes: WriteAudio calls of that playback; maxWrite: largest byte count;
// overrun: 1 if a write ever passed more than the GetWritableBytes before it;
// late: audio calls from the playback thread after it was joined, counted
// over the whole run (0 unless Stop returned too early).
//
// GetInfoText: 0 the title of the song last started since the file was
// added ("Test Song" before that), 1 "Test Game", 2 "Test Maker", others "";
// cut to 32 characters. Not logged: the player asks for it on every repaint.
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/message_box.h"
#include "plugin_api/input_driver.h"
#include "tests/testplugins/testlog.h"

namespace {

constexpr const char* kLogVariable = "TUNELARK_TESTDRIVER_LOG";
constexpr int kRate = 44100;
constexpr int kChunkBytes = 2940;  // 1/60 s of 16-bit stereo
constexpr int kChunkFrames = kChunkBytes / 4;
constexpr int kMaxFrequency = kRate / 2 - 1;
constexpr double kAmplitude = 8192.0;  // a quarter of full scale
constexpr double kPi = 3.14159265358979323846;

struct Song {
  std::string title;
  int lengthSeconds;
  int frequencyHz;
};

struct TestFile {
  int current = 0;  // as written, not yet clamped
  std::vector<Song> songs;
};

struct DriverState {
  std::thread thread;
  std::atomic<int> stopRequested{0};
  std::atomic<bool> threadLive{false};
  bool audioOpen = false;
  HostAudioServices* audio = nullptr;
  std::string title;  // of the song last started from this file, for GetInfoText
  char infoText[33] = {};

  // Written by the playback thread, read by Stop after the join.
  std::atomic<int> writes{0};
  std::atomic<int> maxWrite{0};
  std::atomic<int> overrun{0};
  std::atomic<int> late{0};  // whole run
};

DriverState g_state;

void Log(const std::string& line) { testlog::Append(kLogVariable, line); }

bool ParseInt(std::string_view text, int* value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, *value);
  return ec == std::errc() && ptr == end;
}

bool ParseSong(std::string_view line, Song* song) {
  size_t first = line.find('|');
  if (first == std::string_view::npos) return false;
  size_t second = line.find('|', first + 1);
  if (second == std::string_view::npos) return false;
  if (line.find('|', second + 1) != std::string_view::npos) return false;
  song->title = std::string(line.substr(0, first));
  if (!ParseInt(line.substr(first + 1, second - first - 1), &song->lengthSeconds)) return false;
  if (!ParseInt(line.substr(second + 1), &song->frequencyHz)) return false;
  return song->lengthSeconds >= 0 && song->frequencyHz >= 1 && song->frequencyHz <= kMaxFrequency;
}

bool ReadWholeFile(const char* path, std::string* text) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text->append(buffer, n);
  bool ok = !std::ferror(f);  // a directory opens, but fails here
  std::fclose(f);
  return ok;
}

bool LoadTestFile(const char* path, TestFile* file) {
  std::string text;
  if (!ReadWholeFile(path, &text)) return false;
  std::string_view rest = text;
  bool firstLine = true;
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    bool wasFirst = firstLine;
    firstLine = false;
    if (line.empty()) continue;
    if (wasFirst && line.starts_with("current=")) {
      if (!ParseInt(line.substr(8), &file->current)) return false;
      continue;
    }
    Song song;
    if (!ParseSong(line, &song)) return false;
    file->songs.push_back(std::move(song));
  }
  return true;
}

// Copies at most size - 1 bytes and always terminates inside the field.
template <size_t N>
void CopyField(char (&field)[N], std::string_view text) {
  size_t n = text.size() < N - 1 ? text.size() : N - 1;
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

void RenderChunk(int16_t* pcm, double* phase, double step) {
  for (int i = 0; i < kChunkFrames; ++i) {
    int16_t s = static_cast<int16_t>(std::lround(std::sin(2.0 * kPi * *phase) * kAmplitude));
    pcm[2 * i] = s;
    pcm[2 * i + 1] = s;
    *phase += step;
    if (*phase >= 1.0) *phase -= 1.0;
  }
}

void NoteLateCall() {
  if (!g_state.threadLive.load()) g_state.late.fetch_add(1);
}

void PlaybackThread(HostAudioServices* audio, int frequencyHz) {
  int16_t pcm[kChunkFrames * 2];
  double phase = 0.0;
  const double step = static_cast<double>(frequencyHz) / kRate;
  while (!g_state.stopRequested.load()) {
    NoteLateCall();
    int writable = audio->GetWritableBytes();
    if (writable < kChunkBytes) {
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
      continue;
    }
    RenderChunk(pcm, &phase, step);
    if (kChunkBytes > writable) g_state.overrun.store(1);
    if (kChunkBytes > g_state.maxWrite.load()) g_state.maxWrite.store(kChunkBytes);
    g_state.writes.fetch_add(1);
    NoteLateCall();
    audio->WriteAudio(pcm, kChunkBytes);
  }
}

// Ends the playback, if any; returns whether there was one.
bool EndPlayback() {
  bool hadThread = g_state.thread.joinable();
  if (hadThread) {
    g_state.stopRequested.store(1);
    g_state.thread.join();
    g_state.threadLive.store(false);
  }
  if (g_state.audioOpen) {
    g_state.audio->CloseAudio();
    g_state.audioOpen = false;
  }
  if (hadThread) {
    Log("Stopped writes=" + std::to_string(g_state.writes.load()) +
        " maxWrite=" + std::to_string(g_state.maxWrite.load()) +
        " overrun=" + std::to_string(g_state.overrun.load()) +
        " late=" + std::to_string(g_state.late.load()));
  }
  return hadThread;
}

InputDriverRecord g_record = {};

int AddToPlaylist(TlWindow hwnd, const char* path, PlaylistBlock* block) {
  Log(std::string("AddToPlaylist ") + path);
  TestFile file;
  if (!LoadTestFile(path, &file)) {
    platform::ShowMessageBox(hwnd, "Cannot read test file.", "Test Error",
                             platform::MessageIcon::Error);
    return 0;
  }
  int count = static_cast<int>(file.songs.size());
  if (count > PLAYLIST_MAX_ENTRIES) count = PLAYLIST_MAX_ENTRIES;
  for (int i = 0; i < count; ++i) {
    PlaylistEntry& e = block->entries[i];
    std::memset(&e, 0, sizeof e);
    CopyField(e.path, path);
    CopyField(e.title, file.songs[i].title);
    e.track = i;
    e.lengthSeconds = file.songs[i].lengthSeconds;
  }
  block->count = count;
  int current = file.current;
  if (current > count - 1) current = count - 1;
  if (current < 0) current = 0;
  block->current = current;
  g_state.title.clear();  // the old file's song is no longer current
  return 1;
}

int Play(TlWindow, PlaylistEntry* entry, int track) {
  Log("Play " + std::to_string(track));
  EndPlayback();  // the player stops first; this only keeps one thread alive
  TestFile file;
  if (!LoadTestFile(entry->path, &file)) {
    Log("PlayRefused file");
    return 0;
  }
  if (track < 0 || track >= static_cast<int>(file.songs.size())) {
    Log("PlayRefused track");
    return 0;
  }
  HostAudioServices* audio = g_record.audio;
  if (!audio) {
    Log("PlayRefused services");
    return 0;
  }
  // The player has already reported a device that would not open.
  int rate = audio->OpenAudio(kRate, AUDIO_STEREO | AUDIO_16BIT, 2);
  if (rate != kRate) {
    Log("PlayRefused audio");
    return 0;
  }
  g_state.audio = audio;
  g_state.audioOpen = true;
  g_state.title = file.songs[track].title;
  g_state.stopRequested.store(0);
  g_state.writes.store(0);
  g_state.maxWrite.store(0);
  g_state.overrun.store(0);
  g_state.threadLive.store(true);
  g_state.thread = std::thread(PlaybackThread, audio, file.songs[track].frequencyHz);
  return 1;
}

int Stop(TlWindow) {
  Log("Stop");
  EndPlayback();
  return 1;
}

const char* GetInfoText(TlWindow, int selector) {
  std::string text;
  switch (selector) {
    case 0: text = g_state.title.empty() ? "Test Song" : g_state.title; break;
    case 1: text = "Test Game"; break;
    case 2: text = "Test Maker"; break;
    default: break;
  }
  CopyField(g_state.infoText, text);
  return g_state.infoText;
}

void FillRecord() {
  g_record.AddToPlaylist = AddToPlaylist;
  g_record.Play = Play;
  g_record.Stop = Stop;
  g_record.Configure = nullptr;
  g_record.About = nullptr;
  g_record.GetInfoText = GetInfoText;
  static const char kFileTypes[] = "Test Tone Files\0*.tst;";
  std::memset(g_record.fileTypes, 0, sizeof g_record.fileTypes);
  std::memcpy(g_record.fileTypes, kFileTypes, sizeof kFileTypes);
}

}  // namespace

TL_PLUGIN_EXPORT InputDriverRecord* QuorbelPluginInterface(void) {
  Log("QuorbelPluginInterface");
  FillRecord();
  return &g_record;
}
