// pocketchip: the input driver for Game Boy GBS modules. It lays a module's
// code into an emulated 64 KB address space, runs its init routine once on
// the CPU core and then, on a playback thread, its play routine once per
// 1/60 second, rendering each frame's sound into the player's output ring.
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "drivers/common/driver_skeleton.h"
#include "drivers/gbs/gb_cpu.h"
#include "drivers/gbs/gb_sound.h"
#include "drivers/gbs/track_list.h"
#include "platform/message_box.h"
#include "plugin_api/input_driver.h"

namespace {

constexpr size_t GBS_HEADER_SIZE = 112;
constexpr int FRAME_BYTES = SAMPLES_PER_FRAME * 4;
constexpr uint32_t ADDRESS_SPACE = 0x10000;
constexpr uint16_t STUB_ADDRESS = 0x0100;
constexpr char SETTINGS_KEY[] = "Software\\Tunelark Deck\\Input\\GBS";

#pragma pack(push, 1)
struct GbsHeader {
  char identifier[3];
  uint8_t version;
  uint8_t songCount;
  uint8_t firstSong;
  uint16_t loadAddress;
  uint16_t initAddress;
  uint16_t playAddress;
  uint16_t stackPointer;
  uint8_t timerModulo;
  uint8_t timerControl;
  char title[32];
  char author[32];
  char copyright[32];
};
#pragma pack(pop)
static_assert(sizeof(GbsHeader) == GBS_HEADER_SIZE, "GBS header is 112 bytes");

const MemoryHandlerRange kReads[] = {{0x0000, 0xFFFF, {.read = BusReadHandler}},
                                     {MEMORY_HANDLER_END, 0, {.read = nullptr}}};
const MemoryHandlerRange kWrites[] = {{0x0000, 0xFFFF, {.write = BusWriteHandler}},
                                      {MEMORY_HANDLER_END, 0, {.write = nullptr}}};

struct DriverState {
  GbsHeader header;  // the header read last
  std::unique_ptr<uint8_t[]> moduleData;
  size_t moduleSize = 0;
  std::unique_ptr<uint8_t[]> memory;  // the 64 KB address space
  TogglesSetting toggles{SETTINGS_KEY};
  PlaybackThread playback;
  CpuContext context;
  uint8_t block[FRAME_BYTES];
  char info[40];
};

DriverState g_gbs;

// Playback events for the transport stress test, only when the environment
// names a file in TUNELARK_PLAYBACK_TRACE: each Play that starts a thread,
// the thread's end and every Stop with its duration and the part of it
// spent joining the thread, in microseconds, one line each.
std::FILE* g_trace = nullptr;

void Trace(const char* format, ...) {
  if (!g_trace) return;
  char line[80];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // One unbuffered write per line, appended: both threads' lines stay whole
  // and are in the file as soon as they happen.
  if (n > 0) std::fwrite(line, 1, size_t(n) < sizeof line ? size_t(n) : sizeof line - 1, g_trace);
}

extern InputDriverRecord g_record;

void Warn(TlWindow owner, const char* text) {
  platform::ShowMessageBox(owner, text, "GBS Error", platform::MessageIcon::Warning);
}

void CannotOpen(TlWindow hwnd, const char* what, const char* path) {
  Warn(hwnd, "Could not open GBS module.");
  char text[1200];
  std::snprintf(text, sizeof text, "Could not open GBS module for %s.\n%s", what, path);
  platform::ShowMessageBox(nullptr, text, "GBS Error", platform::MessageIcon::None);
}

// Reads the header. A file too short to hold one is no GBS module either.
bool ReadHeader(TlWindow hwnd, std::FILE* file) {
  GbsHeader header;
  if (std::fread(&header, 1, sizeof header, file) != sizeof header ||
      std::memcmp(header.identifier, "GBS", 3) != 0) {
    Warn(hwnd, "File is not a GBS module.");
    return false;
  }
  g_gbs.header = header;
  return true;
}

// A header text of up to 32 characters; one that fills the field has no NUL.
void CopyText(char* out, size_t outSize, const char (&field)[32]) {
  const size_t n = strnlen(field, sizeof field);
  const size_t m = n < outSize - 1 ? n : outSize - 1;
  std::memcpy(out, field, m);
  out[m] = 0;
}

int AddToPlaylist(TlWindow hwnd, const char* path, PlaylistBlock* block) {
  std::memset(block->entries[0].path, 0, 4);
  std::FILE* file = std::fopen(path, "rb");
  if (!file) {
    CannotOpen(hwnd, "playlist insertion", path);
    return 0;
  }
  const bool ok = ReadHeader(hwnd, file);
  std::fclose(file);
  if (!ok) return 0;
  const int songs = g_gbs.header.songCount;  // a byte: never more than the 256 slots
  // The first song counts from 1; a field of 0 or past the last song starts
  // at the nearest song there is.
  int first = int(g_gbs.header.firstSong) - 1;
  if (first >= songs) first = songs - 1;
  if (first < 0) first = 0;

  // A track list beside the module gives the songs' order, names and
  // lengths, and is played from its top; without one, every song in the
  // module's order from its first song.
  static TrackListEntry listed[PLAYLIST_MAX_ENTRIES];
  const int count = ReadTrackList(path, songs, listed, PLAYLIST_MAX_ENTRIES);
  if (count > 0) {
    for (int i = 0; i < count; ++i) {
      PlaylistEntry& e = block->entries[i];
      std::snprintf(e.path, sizeof e.path, "%s", path);  // cut to the field
      if (listed[i].title[0])
        std::snprintf(e.title, sizeof e.title, "%s", listed[i].title);
      else
        CopyText(e.title, sizeof e.title, g_gbs.header.title);
      e.track = listed[i].track;
      e.lengthSeconds = listed[i].lengthSeconds;
    }
    block->count = count;
    block->current = 0;
    return 1;
  }
  for (int i = 0; i < songs; ++i) {
    PlaylistEntry& e = block->entries[i];
    std::snprintf(e.path, sizeof e.path, "%s", path);  // cut to the field
    CopyText(e.title, sizeof e.title, g_gbs.header.title);
    e.track = i;
    e.lengthSeconds = 0;  // a GBS song never ends by itself
  }
  block->count = songs;
  block->current = first;
  return 1;
}

void WriteStub(uint16_t routine) {
  uint8_t* m = g_gbs.memory.get();
  m[STUB_ADDRESS] = 0xCD;  // CALL routine
  m[STUB_ADDRESS + 1] = uint8_t(routine);
  m[STUB_ADDRESS + 2] = uint8_t(routine >> 8);
  m[STUB_ADDRESS + 3] = 0xFD;  // the core's exit opcode
}

void StartSong(uint8_t song) {
  uint8_t* m = g_gbs.memory.get();
  SoundReset();
  std::memset(m, 0, ADDRESS_SPACE);
  // Lay in the module up to the end of the fixed bank (below 0x4000) or of
  // the whole ROM area; a load address at or past 0x8000 has no room at all.
  const uint32_t load = g_gbs.header.loadAddress;
  const uint32_t end = load < 0x4000 ? 0x4000 : 0x8000;
  if (load < end) {
    size_t n = end - load;
    if (n > g_gbs.moduleSize) n = g_gbs.moduleSize;
    std::memcpy(m + load, g_gbs.moduleData.get(), n);
  }
  if (load < 0x4000) SwitchBank(1);
  CpuReset();
  CpuGetContext(&g_gbs.context);
  m[0xFF24] = 0xFF;
  m[0xFF25] = 0xFF;
  m[0xFF26] = 0xF1;
  WriteStub(g_gbs.header.initAddress);
  g_gbs.context.pc = STUB_ADDRESS;
  g_gbs.context.af = uint32_t(song) << 8 | (g_gbs.context.af & 0xFF);
  g_gbs.context.sp = g_gbs.header.stackPointer;
  CpuSetContext(&g_gbs.context);
  CpuExecute(CYCLES_PER_FRAME);
}

// One frame on the playback thread: the play routine, then its sound.
void* PlayFrame() {
  CpuGetContext(&g_gbs.context);
  WriteStub(g_gbs.header.playAddress);
  g_gbs.context.pc = STUB_ADDRESS;
  CpuSetContext(&g_gbs.context);
  CpuExecute(CYCLES_PER_FRAME);
  RenderFrame(g_gbs.block);
  return g_gbs.block;
}

void PlaybackEnded() { Trace("end\n"); }

// Detaches the cores from the blocks before they are freed.
void FreeBlocks() {
  CpuSetModuleImage(nullptr, 0, 0);
  SoundSetMemory(nullptr);
  CpuContext none{};
  CpuSetContext(&none);
  g_gbs.moduleData.reset();
  g_gbs.moduleSize = 0;
  g_gbs.memory.reset();
}

int Play(TlWindow hwnd, PlaylistEntry* entry, int track) {
  // The player stops before every Play; should it not, the old thread must
  // be gone before its header and blocks are replaced.
  g_gbs.playback.End();
  char path[PLAYLIST_PATH_SIZE];
  CopyEntryPath(*entry, path);
  std::FILE* file = std::fopen(path, "rb");
  if (!file) {
    CannotOpen(hwnd, "playing", path);
    return 0;
  }
  long size = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
  std::rewind(file);
  if (size < long(GBS_HEADER_SIZE) || !ReadHeader(hwnd, file)) {
    if (size >= 0 && size < long(GBS_HEADER_SIZE)) Warn(hwnd, "File is not a GBS module.");
    std::fclose(file);
    return 0;
  }
  FreeBlocks();  // a Play without Stop must not leak the last song's blocks
  g_gbs.moduleSize = size_t(size) - GBS_HEADER_SIZE;
  g_gbs.moduleData.reset(new (std::nothrow) uint8_t[g_gbs.moduleSize ? g_gbs.moduleSize : 1]);
  if (!g_gbs.moduleData) {
    std::fclose(file);
    Warn(hwnd, "Could not allocated memory for GBS module.");
    return 0;
  }
  g_gbs.moduleSize = std::fread(g_gbs.moduleData.get(), 1, g_gbs.moduleSize, file);
  std::fclose(file);
  g_gbs.memory.reset(new (std::nothrow) uint8_t[ADDRESS_SPACE]);
  if (!g_gbs.memory) {
    Warn(hwnd, "Could not allocated memory for GBS module.");
    return 0;
  }

  SoundSetSamplesPerFrame(SAMPLES_PER_FRAME);
  SoundSetMemory(g_gbs.memory.get());
  SoundSetToggles(&g_gbs.toggles.word);
  CpuSetModuleImage(g_gbs.moduleData.get(), g_gbs.moduleSize, g_gbs.header.loadAddress);
  g_gbs.context = CpuContext{};
  g_gbs.context.memoryBase = g_gbs.memory.get();
  g_gbs.context.readHandlers = kReads;
  g_gbs.context.writeHandlers = kWrites;
  g_gbs.context.restartBase = g_gbs.header.loadAddress;
  CpuSetContext(&g_gbs.context);

  StartSong(uint8_t(track));

  if (g_record.audio->OpenAudio(44100, AUDIO_STEREO | AUDIO_16BIT, 2) != 44100) return 0;
  g_gbs.playback.Start(g_record.audio, FRAME_BYTES, PlayFrame, PlaybackEnded);
  Trace("play %d\n", track);
  return 1;
}

int Stop(TlWindow) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const bool playing = g_gbs.playback.Running();
  g_gbs.playback.End();  // the blocks are the thread's until it has ended
  const auto joined = Clock::now();
  if (g_record.audio) g_record.audio->CloseAudio();
  FreeBlocks();
  if (g_trace) {
    auto us = [](Clock::duration d) {
      return (long long)std::chrono::duration_cast<std::chrono::microseconds>(d).count();
    };
    Trace("stop %lld %s %lld\n", us(Clock::now() - start), playing ? "joined" : "idle", us(joined - start));
  }
  return 1;
}

const ToggleBox kBoxes[] = {
    {"1000", TOGGLE_SQUARE_A}, {"1001", TOGGLE_SQUARE_B}, {"1003", TOGGLE_PCM}, {"1002", TOGGLE_NOISE}};
const ToggleDialog kDialog = {"/tunelark/pocketchip/config_dialog.ui", "102", kBoxes, 4,
                              "1004", "1006", "1005"};

// A playing song hears the new word from its next frame.
int Configure(TlWindow hwnd) { return ConfigureToggles(hwnd, kDialog, g_gbs.toggles); }

int About(TlWindow hwnd) {
  ShowDriverAbout(hwnd, "About pocketchip",
                  "pocketchip\nGame Boy GBS input driver for Tunelark Deck\n\n"
                  "Runs each module's own code on an emulated Game Boy CPU and sound unit.\n"
                  "Copyright 2026 Tunelark Deck");
  return 1;
}

const char* GetInfoText(TlWindow, int selector) {
  std::memset(g_gbs.info, 0, sizeof g_gbs.info);
  const char(*field)[32] = selector == 0   ? &g_gbs.header.title
                           : selector == 1 ? &g_gbs.header.author
                           : selector == 2 ? &g_gbs.header.copyright
                                           : nullptr;
  if (field) std::memcpy(g_gbs.info, *field, 32);
  return g_gbs.info;
}

InputDriverRecord g_record = {
    AddToPlaylist, Play, Stop, Configure, About, GetInfoText, nullptr,
    "Gameboy Files\0*.gbs;", nullptr, {}};

}  // namespace

TL_PLUGIN_EXPORT InputDriverRecord* QuorbelPluginInterface(void) {
  g_gbs.toggles.Load();
  const char* trace = std::getenv("TUNELARK_PLAYBACK_TRACE");
  if (trace && *trace && !g_trace) {
#if defined(_WIN32)
    g_trace = std::fopen(trace, "a");
#else
    g_trace = std::fopen(trace, "ae");  // not inherited by programs the player starts
#endif
    if (g_trace) std::setvbuf(g_trace, nullptr, _IONBF, 0);
  }
  return &g_record;
}
