// fmchip: the input driver for Genesis GYM register logs, plain (.gym) or
// many in a RAR archive (.rgm). A playback thread replays the log into the
// YM2612 and SN76496 emulations one command per turn and hands the mix to
// the player in blocks of two 1/60-second frames.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "drivers/common/driver_skeleton.h"
#include "drivers/common/rar_access.h"
#include "drivers/gym/psg_chip.h"
#include "drivers/gym/ym_chip.h"
#include "platform/message_box.h"
#include "plugin_api/input_driver.h"

namespace {

constexpr size_t GYMX_HEADER_SIZE = 428;
constexpr size_t GYMX_SONG_TITLE = 4;
constexpr size_t GYMX_GAME_TITLE = 36;
constexpr size_t GYMX_PUBLISHER = 68;
constexpr size_t GYMX_LOOP_START = 420;
constexpr size_t GYMX_TEXT_SIZE = 32;

constexpr int BLOCK_SAMPLES = 1470;  // two frames at 44,100 Hz
constexpr int BLOCK_BYTES = BLOCK_SAMPLES * 4;
constexpr int CHIP_BUFFER_SAMPLES = 8192;
constexpr int SILENCED_SAMPLES = 2048;

constexpr uint8_t GYM_WAIT = 0x00;
constexpr uint8_t GYM_YM_PORT0 = 0x01;
constexpr uint8_t GYM_YM_PORT1 = 0x02;
constexpr uint8_t GYM_PSG = 0x03;
constexpr uint8_t YM_DAC_REGISTER = 0x2A;

constexpr uint32_t TOGGLE_FM = 0x01;
constexpr uint32_t TOGGLE_PSG = 0x02;

constexpr uint32_t YM_CLOCK = 7670442;
constexpr uint32_t PSG_CLOCK = 3579580;
constexpr int OUTPUT_RATE = 44100;

constexpr char SETTINGS_KEY[] = "Software\\Tunelark Deck\\Input\\GYM";
constexpr char CAPTION[] = "GYM Error";

struct DriverState {
  uint8_t header[GYMX_HEADER_SIZE] = {};  // of the file or member read last
  bool tagged = false;

  // The module being played. The loop start is taken from the header when
  // Play loads the stream, so the thread never reads the header copy.
  std::unique_ptr<uint8_t[]> stream;
  size_t streamSize = 0;
  size_t loopStart = 0;
  size_t position = 0;
  // Whether the current pass through the stream has met a GYM_WAIT: a pass
  // without one closes its frame at the stream's end, so that every pass
  // moves time on.
  bool waitInPass = false;

  // These two carry over from one module to the next.
  bool waitParity = false;
  uint8_t dacQueue[BLOCK_SAMPLES];
  int dacCount = 0;

  int16_t fmLeft[CHIP_BUFFER_SAMPLES];
  int16_t fmRight[CHIP_BUFFER_SAMPLES];
  int16_t psg[CHIP_BUFFER_SAMPLES];
  int16_t block[BLOCK_SAMPLES * 2];

  TogglesSetting toggles{SETTINGS_KEY};
  PlaybackThread playback;
  char info[40];
};

DriverState g_gym;

extern InputDriverRecord g_record;

void Tell(const char* text) {
  platform::ShowMessageBox(nullptr, text, CAPTION, platform::MessageIcon::None);
}

enum class PathKind { Other, Plain, Archive };

PathKind KindOf(const char* path) {
  if (RarNameHasExtension(path, "gym")) return PathKind::Plain;
  if (RarNameHasExtension(path, "rgm")) return PathKind::Archive;
  return PathKind::Other;
}

// The header copy from the start of a file or member. Bytes a short file
// lacks are zero, and only a complete header counts as a tag.
void TakeHeader(const uint8_t* data, size_t size) {
  const size_t n = size < GYMX_HEADER_SIZE ? size : GYMX_HEADER_SIZE;
  std::memset(g_gym.header, 0, sizeof g_gym.header);
  if (n) std::memcpy(g_gym.header, data, n);
  g_gym.tagged = n == GYMX_HEADER_SIZE && std::memcmp(g_gym.header, "GYMX", 4) == 0;
}

uint32_t HeaderLoopStart() {
  const uint8_t* p = g_gym.header + GYMX_LOOP_START;
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A text field of the header: up to its first NUL, at most 32 characters.
void CopyHeaderText(char* out, size_t offset) {
  const char* field = reinterpret_cast<const char*>(g_gym.header + offset);
  const size_t n = strnlen(field, GYMX_TEXT_SIZE);
  std::memcpy(out, field, n);
  out[n] = 0;
}

void SetText(char (&field)[PLAYLIST_TITLE_SIZE], const char* text) {
  std::snprintf(field, sizeof field, "%s", text);  // cut to 255 characters
}

const char* FileNameOf(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; ++p)
#if defined(_WIN32)
    if (*p == '/' || *p == '\\' || *p == ':') name = p + 1;
#else
    if (*p == '/') name = p + 1;
#endif
  return name;
}

// A member's block, zeroed, so that a member with fewer bytes than its
// header says leaves nothing undefined behind them.
uint8_t* AllocateBlock(uint32_t size) {
  return static_cast<uint8_t*>(std::calloc(size ? size : 1, 1));
}

// An entry for the header copy: its song title when tagged, else `fallback`.
void FillEntry(PlaylistEntry& e, const char* path, const char* fallback, int track) {
  std::snprintf(e.path, sizeof e.path, "%s", path);
  if (g_gym.tagged) {
    char title[GYMX_TEXT_SIZE + 1];
    CopyHeaderText(title, GYMX_SONG_TITLE);
    SetText(e.title, title);
  } else {
    SetText(e.title, fallback);
  }
  e.track = track;
  e.lengthSeconds = 0;
}

int AddArchive(const char* path, PlaylistBlock* block) {
  if (!RarBind()) return 0;
  int members = RarCountMembers(path, "gym");
  // The playlist has room for the first 256 of them.
  if (members > PLAYLIST_MAX_ENTRIES) members = PLAYLIST_MAX_ENTRIES;
  if (!RarOpenForExtract(path)) {
    RarClose();
    Tell("Could not open GYM Module for playlist insertion.");
    return 0;
  }
  for (int i = 0; i < members; ++i) {
    const char* name = RarFindMember("gym", 1);
    if (!name) {
      // Fewer matches than counted: the archive changed or broke in between.
      RarClose();
      Tell("Could not open GYM Module.");
      return 0;
    }
    char memberName[PLAYLIST_TITLE_SIZE];
    std::snprintf(memberName, sizeof memberName, "%s", name);
    const uint32_t size = RarMemberSize();
    uint8_t* data = AllocateBlock(size);
    if (!data) {
      Tell("Could not allocated memory for GYM.");
      RarClose();
      return 0;
    }
    if (!RarExtractMember(data)) {
      std::free(data);
      Tell("Could not open GYM Module.");
      RarClose();
      return 0;
    }
    TakeHeader(data, size);
    std::free(data);
    FillEntry(block->entries[i], path, memberName, i + 1);
  }
  block->count = members;
  block->current = 0;
  RarClose();
  return 1;
}

int AddToPlaylist(TlWindow, const char* path, PlaylistBlock* block) {
  std::memset(block->entries[0].path, 0, 4);
  const PathKind kind = KindOf(path);
  if (kind == PathKind::Archive) return AddArchive(path, block);
  if (kind != PathKind::Plain) return 0;

  size_t size = 0;
  std::FILE* file = OpenModuleFile(path, &size);
  if (!file) {
    Tell("Could not open GYM module for playlist insertion.");
    return 0;
  }
  uint8_t header[GYMX_HEADER_SIZE];
  const size_t got = std::fread(header, 1, sizeof header, file);
  std::fclose(file);
  TakeHeader(header, got);
  FillEntry(block->entries[0], path, FileNameOf(path), 0);
  block->count = 1;
  block->current = 0;
  return 1;
}

// ---- playback ---------------------------------------------------------------

void RenderBlock() {
  DriverState& g = g_gym;
  if (g.dacCount > 0) {
    // The DAC bytes of both frames spread evenly over the block, each one
    // written before its run of samples. The chip renders all the runs in
    // one call, as if each were a call of its own.
    const double step = double(BLOCK_SAMPLES) / g.dacCount;
    double e = 0.0;
    int lengths[BLOCK_SAMPLES];
    for (int i = 0; i < g.dacCount; ++i) {
      const int start = int(e);
      if (i == g.dacCount - 1) {
        lengths[i] = BLOCK_SAMPLES - start;
      } else {
        e += step;
        lengths[i] = int(e) - start;
      }
    }
    YmRenderDacRuns(g.fmLeft, g.fmRight, g.dacQueue, lengths, g.dacCount);
    g.dacCount = 0;
  } else {
    YmRender(g.fmLeft, g.fmRight, BLOCK_SAMPLES);
  }
  PsgRender(g.psg, BLOCK_SAMPLES);

  const uint32_t toggles = g.toggles.word.load(std::memory_order_relaxed);
  if (!(toggles & TOGGLE_FM)) {
    std::memset(g.fmLeft, 0, SILENCED_SAMPLES * sizeof(int16_t));
    std::memset(g.fmRight, 0, SILENCED_SAMPLES * sizeof(int16_t));
  }
  if (!(toggles & TOGGLE_PSG)) std::memset(g.psg, 0, SILENCED_SAMPLES * sizeof(int16_t));

  // 2 x (FM + PSG / 2), cut to its upper byte: the mix at 8-bit resolution.
  for (int i = 0; i < BLOCK_SAMPLES; ++i) {
    const int32_t p = g.psg[i] >> 1;
    int32_t l = 2 * (int32_t(g.fmLeft[i]) + p);
    int32_t r = 2 * (int32_t(g.fmRight[i]) + p);
    l = l < -32768 ? -32768 : l > 32767 ? 32767 : l;
    r = r < -32768 ? -32768 : r > 32767 ? 32767 : r;
    g.block[2 * i] = int16_t(l & ~0xFF);
    g.block[2 * i + 1] = int16_t(r & ~0xFF);
  }
}

// Every second GYM_WAIT ends a block of two frames.
bool FrameEnd() {
  DriverState& g = g_gym;
  g.waitInPass = true;
  if (!g.waitParity) {
    g.waitParity = true;
    return false;
  }
  RenderBlock();
  g.waitParity = false;
  return true;
}

// Runs one command; true when it finished a block.
bool RenderStep() {
  DriverState& g = g_gym;
  if (g.position >= g.streamSize) {
    if (!g.waitInPass) return FrameEnd();
    g.position = g.loopStart;
    YmReset();
    g.waitInPass = false;
    if (g.position >= g.streamSize) return false;  // an empty stream
  }
  const uint8_t* s = g.stream.get();
  const uint8_t command = s[g.position++];
  const size_t operands = (command == GYM_YM_PORT0 || command == GYM_YM_PORT1) ? 2
                          : command == GYM_PSG                                 ? 1
                                                                               : 0;
  if (g.streamSize - g.position < operands) {
    // The stream ends inside the command: it is dropped.
    g.position = g.streamSize;
    return false;
  }
  switch (command) {
    case GYM_WAIT:
      return FrameEnd();
    case GYM_YM_PORT0: {
      const uint8_t reg = s[g.position], value = s[g.position + 1];
      g.position += 2;
      if (reg == YM_DAC_REGISTER) {
        if (g.dacCount < BLOCK_SAMPLES) g.dacQueue[g.dacCount++] = value;
      } else {
        YmWrite(0, reg);
        YmWrite(1, value);
      }
      return false;
    }
    case GYM_YM_PORT1:
      YmWrite(2, s[g.position]);
      YmWrite(3, s[g.position + 1]);
      g.position += 2;
      return false;
    case GYM_PSG:
      PsgWrite(s[g.position++]);
      return false;
    default:
      return false;  // an unknown command byte stands alone
  }
}

// A turn of the playback thread is one command, so the host is asked for
// room before every command.
void* PlayCommand() { return RenderStep() ? g_gym.block : nullptr; }

void FreeStream() {
  g_gym.stream.reset();
  g_gym.streamSize = 0;
  g_gym.position = 0;
}

// The module's whole bytes, from a plain file or the track-th ".gym" member
// of an archive. Null after telling the user why (or not, where the user is
// not told). *archiveOpen says whether the archive still needs closing.
uint8_t* LoadModule(const char* path, PathKind kind, int track, size_t* size, bool* archiveOpen) {
  *archiveOpen = false;
  if (kind == PathKind::Plain) {
    std::FILE* file = OpenModuleFile(path, size);
    if (!file) {
      Tell("Could not open GYM module for playlist insertion.");
      return nullptr;
    }
    uint8_t* data = static_cast<uint8_t*>(std::malloc(*size ? *size : 1));
    if (!data) {
      std::fclose(file);
      Tell("Could not allocated memory for the GYM module.");
      return nullptr;
    }
    *size = std::fread(data, 1, *size, file);  // a file that shrank meanwhile ends early
    std::fclose(file);
    return data;
  }

  if (!RarBind()) return nullptr;
  if (!RarOpenForExtract(path)) {
    RarClose();
    Tell("Could not open GYM Module for playlist insertion.");
    return nullptr;
  }
  if (!RarFindMember("gym", track)) {  // the archive ends before the track: nothing to play
    RarClose();
    return nullptr;
  }
  const uint32_t memberSize = RarMemberSize();
  uint8_t* data = AllocateBlock(memberSize);
  if (!data) {
    RarClose();
    Tell("Could not allocated memory for the GYM module.");
    return nullptr;
  }
  if (!RarExtractMember(data)) {
    std::free(data);
    RarClose();
    return nullptr;
  }
  *size = memberSize;
  *archiveOpen = true;
  return data;
}

int Play(TlWindow, PlaylistEntry* entry, int track) {
  char path[PLAYLIST_PATH_SIZE];
  CopyEntryPath(*entry, path);
  const PathKind kind = KindOf(path);
  if (kind == PathKind::Other) return 0;
  g_gym.playback.End();  // the player stops a song before the next; never run two

  size_t size = 0;
  bool archiveOpen = false;
  uint8_t* data = LoadModule(path, kind, track, &size, &archiveOpen);
  if (!data) return 0;

  TakeHeader(data, size);
  const size_t skip = g_gym.tagged ? GYMX_HEADER_SIZE : 0;
  const size_t length = size - skip;
  FreeStream();
  g_gym.stream.reset(new (std::nothrow) uint8_t[length ? length : 1]);
  if (!g_gym.stream) {
    std::free(data);
    if (archiveOpen) RarClose();
    Tell("Could not allocated memory for GYM module.");
    return 0;
  }
  if (length) std::memcpy(g_gym.stream.get(), data + skip, length);
  g_gym.streamSize = length;
  std::free(data);
  if (archiveOpen) RarClose();

  // Loop start 0, or one at or past the end, resumes at the first command.
  const uint32_t loop = g_gym.tagged ? HeaderLoopStart() : 0;
  g_gym.loopStart = loop < length ? loop : 0;

  if (YmInit(YM_CLOCK, OUTPUT_RATE) != 0) {
    FreeStream();
    Tell("Could not allocated memory for GYM module.");
    return 0;
  }
  YmReset();
  PsgInit(PSG_CLOCK, OUTPUT_RATE);
  g_gym.position = 0;
  g_gym.waitInPass = false;

  if (g_record.audio->OpenAudio(OUTPUT_RATE, AUDIO_STEREO | AUDIO_16BIT, 2) != OUTPUT_RATE)
    return 0;  // the stream waits for Stop
  g_gym.playback.Start(g_record.audio, BLOCK_BYTES, PlayCommand);
  return 1;
}

int Stop(TlWindow) {
  g_gym.playback.End();
  if (g_record.audio) g_record.audio->CloseAudio();
  FreeStream();
  return 1;
}

// ---- settings and dialogs ---------------------------------------------------

const ToggleBox kBoxes[] = {{"1000", TOGGLE_FM}, {"1001", TOGGLE_PSG}};
const ToggleDialog kDialog = {"/tunelark/fmchip/config_dialog.ui", "102", kBoxes, 2,
                              "1002", "1004", "1003"};

// A playing song hears the new word from its next block.
int Configure(TlWindow hwnd) { return ConfigureToggles(hwnd, kDialog, g_gym.toggles); }

int About(TlWindow hwnd) {
  ShowDriverAbout(hwnd, "About fmchip",
                  "fmchip\nGenesis GYM input driver for Tunelark Deck\n\n"
                  "Replays register logs into emulated YM2612 FM and SN76496 PSG chips.\n"
                  "Copyright 2026 Tunelark Deck");
  return 1;
}

const char* GetInfoText(TlWindow, int selector) {
  static const char* const kUnknown[] = {"UNKNOWN SONG", "UNKNOWN GAME", "UNKNOWN PUBLISHER"};
  static const size_t kFields[] = {GYMX_SONG_TITLE, GYMX_GAME_TITLE, GYMX_PUBLISHER};
  std::memset(g_gym.info, 0, sizeof g_gym.info);
  if (selector >= 0 && selector <= 2) {
    if (g_gym.tagged)
      std::memcpy(g_gym.info, g_gym.header + kFields[selector], GYMX_TEXT_SIZE);
    else
      std::snprintf(g_gym.info, sizeof g_gym.info, "%s", kUnknown[selector]);
  }
  return g_gym.info;
}

InputDriverRecord g_record = {
    AddToPlaylist, Play, Stop, Configure, About, GetInfoText, nullptr,
    "Genesis Files\0*.gym;*.rgm;", nullptr, {}};

}  // namespace

TL_PLUGIN_EXPORT InputDriverRecord* QuorbelPluginInterface(void) {
  g_gym.toggles.Load();
  return &g_record;
}
