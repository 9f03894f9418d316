// apubridge: the input driver for Super Nintendo SPC snapshots (.spc) and
// RAR archives of them (.rsn). It hands a snapshot's RAM, DSP registers and
// CPU registers to the APU library, which it links against, and passes the
// PCM the library makes to the player from a playback thread. Titles and
// play time come from the snapshot's ID666 text tag.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "drivers/common/driver_skeleton.h"
#include "drivers/common/rar_access.h"
#include "drivers/spc/apu_library_name.h"
#include "platform/library.h"
#include "platform/message_box.h"
#include "plugin_api/input_driver.h"
#include "standins/snesapu/snesapu.h"

namespace {

// The snapshot as this driver reads it; offsets from the start of the file.
constexpr size_t SPC_SIZE = 0x10200;  // through the extra RAM
constexpr size_t TAG_FLAG = 0x23;
constexpr uint8_t TAG_PRESENT = 26;
constexpr size_t REG_PC = 0x25, REG_A = 0x27, REG_X = 0x28, REG_Y = 0x29, REG_PSW = 0x2A,
                 REG_SP = 0x2B;
constexpr size_t SONG_TITLE = 0x2E, GAME_TITLE = 0x4E, SECONDS = 0xA9, FADE_MS = 0xAC,
                 ARTIST = 0xB1;
constexpr size_t TEXT_FIELD = 32;
constexpr size_t MEMBER_NAME_SIZE = 261;  // the RAR layer's names, terminated
constexpr size_t RAM = 0x100, DSP_REGISTERS = 0x10100, EXTRA_RAM = 0x101C0;

constexpr uint32_t STEP_FRAMES = 735;  // 1/60 second at 44,100 Hz
constexpr int STEP_BYTES = 2940;
constexpr uint32_t TICKS_PER_SECOND = 64000;
constexpr uint32_t NO_LIMIT = 0xFFFFFFFF;
constexpr uint32_t RESET_AMPLIFICATION = 35;

constexpr char SETTINGS_KEY[] = "Software\\Tunelark Deck\\Input\\SPC";
constexpr char CAPTION[] = "SPC Error";
constexpr char LIBRARY_MISSING[] =
    "Unable to load SNESAPU.DLL\nDownload the latest version from\n"
    "the Tunelark Deck download page: the library (snesapu.so) comes with every "
    "Tunelark Deck package, in the program folder.";
constexpr char PLAIN_OPEN_FAILED[] = "Could not open SPC module for playlist insertion.";
constexpr char ARCHIVE_OPEN_FAILED[] = "Could not open SPC Module for playlist insertion.";
constexpr char NO_MEMORY[] = "Could not allocated memory for SPC.";
constexpr char NO_MEMORY_AT_PLAY[] = "Could not allocated memory for the SPC module.";
constexpr char EXTRACT_FAILED[] = "Could not open SPC Module.";

struct FreeBlock {
  void operator()(uint8_t* p) const { std::free(p); }
};

// A whole file or archive member. Zero-filled, so bytes an archive promised
// but did not deliver read as zero.
struct Snapshot {
  std::unique_ptr<uint8_t, FreeBlock> data;
  size_t size = 0;

  bool Allocate(size_t n) {
    data.reset(static_cast<uint8_t*>(std::calloc(n ? n : 1, 1)));
    size = data ? n : 0;
    return bool(data);
  }
  // A member too short to be a snapshot counts as untagged.
  bool Tagged() const { return size >= SPC_SIZE && data.get()[TAG_FLAG] == TAG_PRESENT; }
  const uint8_t* At(size_t offset) const { return data.get() + offset; }
};

struct DriverState {
  uint32_t timer = 1;  // the ID666 timer: 1 on, 0 off
  uint32_t toggles = 0xFFFFFFFF;  // kept and saved; nothing here to switch
  Snapshot loaded;
  char info[3][TEXT_FIELD] = {};  // song, game, artist
  PlaylistBlock saved = {};       // the last playlist with the tags' lengths
  PlaylistBlock* playlist = nullptr;
  PlaybackThread playback;
  TlModule library = nullptr;  // the reference Play takes and Stop drops
  alignas(4) uint8_t output[8192];
  char infoText[40];
};

DriverState g_spc;

extern InputDriverRecord g_record;

void Warn(const char* text) {
  platform::ShowMessageBox(nullptr, text, CAPTION, platform::MessageIcon::None);
}

// The last four characters of path are ".spc" (or ".rsn"), in any case.
bool EndsWith(const char* path, const char* suffix) { return RarNameHasExtension(path, suffix + 1); }

// A tag length: the field's characters as a decimal number (leading blanks,
// a sign, digits up to the first other character), 0 when there are none.
// Binary numbers in the field read as whatever text they make; a negative
// length means nothing, so it counts as 0.
int TagNumber(const uint8_t* field, size_t width) {
  char text[8] = {};
  std::memcpy(text, field, width);
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) value = value * 10 + (*p - '0');
  return negative ? 0 : value;
}

int TagSeconds(const Snapshot& s) { return TagNumber(s.At(SECONDS), 3); }
int TagFadeSeconds(const Snapshot& s) { return TagNumber(s.At(FADE_MS), 5) / 1000; }

// Copies a text of at most `width` characters, ending at its first NUL, and
// terminates it within outSize.
void CopyText(char* out, size_t outSize, const char* text, size_t width) {
  const size_t n = std::min(strnlen(text, width), outSize - 1);
  std::memcpy(out, text, n);
  out[n] = 0;
}

const char* TagText(const Snapshot& s, size_t offset) {
  return reinterpret_cast<const char*>(s.At(offset));
}

// Reads a whole plain snapshot. Anything shorter than a snapshot is refused
// like a file that cannot be opened.
bool ReadPlainFile(const char* path, Snapshot* out) {
  size_t size = 0;
  std::FILE* file = OpenModuleFile(path, &size);
  if (!file || size < SPC_SIZE) {
    if (file) std::fclose(file);
    Warn(PLAIN_OPEN_FAILED);
    return false;
  }
  if (!out->Allocate(size)) {
    std::fclose(file);
    Warn(NO_MEMORY);
    return false;
  }
  // A file cut short while we read keeps zeros at its end.
  (void)std::fread(out->data.get(), 1, out->size, file);
  std::fclose(file);
  return true;
}

// Walks on to the nth snapshot member (from 1) and copies its name; false
// when the walk ends first.
bool FindSnapshotMember(int nth, char* name, size_t nameSize) {
  const char* member = RarFindMember("spc", nth);
  if (member) CopyText(name, nameSize, member, nameSize);
  return member != nullptr;
}

// Unpacks the member just found. The messages differ between listing and
// playing; a null one says nothing.
bool ExtractMember(Snapshot* out, const char* noMemory, const char* failed) {
  if (!out->Allocate(RarMemberSize())) {
    if (noMemory) Warn(noMemory);
    return false;
  }
  if (!RarExtractMember(out->data.get())) {
    out->data.reset();
    if (failed) Warn(failed);
    return false;
  }
  return true;
}

void CutExtension(char* name) { name[std::strlen(name) - 4] = 0; }

// One playlist entry from a snapshot; `fallback` is the title without a tag
// or with an empty one.
void FillEntry(PlaylistEntry& e, const char* path, const Snapshot& s, const char* fallback,
               int track) {
  std::snprintf(e.path, sizeof e.path, "%s", path);  // cut to the field
  const bool tagged = s.Tagged();
  if (tagged && TagText(s, SONG_TITLE)[0])
    CopyText(e.title, sizeof e.title, TagText(s, SONG_TITLE), TEXT_FIELD);
  else
    CopyText(e.title, sizeof e.title, fallback, sizeof e.title);
  e.track = track;
  e.driverData = tagged ? TagFadeSeconds(s) : 0;
  e.lengthSeconds = tagged ? TagSeconds(s) + e.driverData : 0;
}

// The end of every successful AddToPlaylist.
int Listed(PlaylistBlock* block) {
  std::memcpy(&g_spc.saved, block, sizeof g_spc.saved);
  if (!g_spc.timer)
    for (PlaylistEntry& e : block->entries) e.lengthSeconds = 0;
  return 1;
}

int AddSnapshot(const char* path, PlaylistBlock* block) {
  Snapshot s;
  if (!ReadPlainFile(path, &s)) return 0;
  FillEntry(block->entries[0], path, s, "UNKNOWN SONG", 0);
  block->count = 1;
  block->current = 0;
  return Listed(block);
}

int AddArchive(const char* path, PlaylistBlock* block) {
  if (!RarBind()) return 0;
  // Only the first 256 snapshots fit the playlist.
  const int members = std::min(RarCountMembers(path, "spc"), PLAYLIST_MAX_ENTRIES);
  if (!RarOpenForExtract(path)) {
    RarClose();
    Warn(ARCHIVE_OPEN_FAILED);
    return 0;
  }
  for (int i = 0; i < members; ++i) {
    char name[MEMBER_NAME_SIZE];
    Snapshot s;
    if (!FindSnapshotMember(1, name, sizeof name)) {  // fewer than counted: changed or damaged
      RarClose();
      Warn(EXTRACT_FAILED);
      return 0;
    }
    if (!ExtractMember(&s, NO_MEMORY, EXTRACT_FAILED)) {
      RarClose();
      return 0;
    }
    CutExtension(name);
    FillEntry(block->entries[i], path, s, name, i + 1);
  }
  block->count = members;
  block->current = 0;
  RarClose();
  return Listed(block);
}

int AddToPlaylist(TlWindow, const char* path, PlaylistBlock* block) {
  std::memset(block->entries[0].path, 0, 4);
  g_spc.playlist = block;
  if (EndsWith(path, ".spc")) return AddSnapshot(path, block);
  if (EndsWith(path, ".rsn")) return AddArchive(path, block);
  return 0;
}

// The info lines of the snapshot being played; a member's name serves as
// the song of an untagged member, cut to the field.
void SetInfo(const Snapshot& s, const char* memberName) {
  auto put = [](int line, const char* text, size_t width) {
    std::memset(g_spc.info[line], 0, TEXT_FIELD);
    std::memcpy(g_spc.info[line], text, strnlen(text, width));
  };
  auto tagOr = [&s](size_t offset, const char* fallback) {
    return TagText(s, offset)[0] ? TagText(s, offset) : fallback;
  };
  if (s.Tagged()) {
    put(0, tagOr(SONG_TITLE, "UNKNOWN SONG"), TEXT_FIELD);
    put(1, tagOr(GAME_TITLE, "UNKNOWN GAME"), TEXT_FIELD);
    put(2, tagOr(ARTIST, "UNKNOWN ARTIST"), TEXT_FIELD);
  } else {
    put(0, memberName ? memberName : "UNKNOWN SONG", TEXT_FIELD - 1);
    put(1, "UNKNOWN GAME", TEXT_FIELD);
    put(2, "UNKNOWN ARTIST", TEXT_FIELD);
  }
}

void LoadIntoLibrary(const Snapshot& s) {
  uint8_t *ram = nullptr, *extraRam = nullptr, *dsp = nullptr;
  GetAPUData(&ram, &extraRam, nullptr, nullptr, &dsp, nullptr, nullptr, nullptr);
  ResetAPU(RESET_AMPLIFICATION);
  if (ram) std::memcpy(ram, s.At(RAM), 0x10000);
  if (dsp) std::memcpy(dsp, s.At(DSP_REGISTERS), 128);
  if (extraRam) std::memcpy(extraRam, s.At(EXTRA_RAM), 64);
  const uint8_t* r = s.At(0);
  FixAPU(uint16_t(r[REG_PC] | r[REG_PC + 1] << 8), r[REG_A], r[REG_Y], r[REG_X], r[REG_PSW],
         r[REG_SP]);
}

// The tag's time limit, when the tag has a song time.
void SetLengthFromTag(const Snapshot& s) {
  const int seconds = TagSeconds(s);
  if (seconds > 0)
    SetAPULength(uint32_t(seconds) * TICKS_PER_SECOND, uint32_t(TagFadeSeconds(s)) * TICKS_PER_SECOND);
}

void* PlayStep() {
  EmuAPU(g_spc.output, STEP_FRAMES, 1);
  return g_spc.output;
}

void ReleaseLibrary() {
  if (g_spc.library) platform::FreeLibraryModule(g_spc.library);
  g_spc.library = nullptr;
}

int Play(TlWindow, PlaylistEntry* entry, int track) {
  char path[PLAYLIST_PATH_SIZE];
  CopyEntryPath(*entry, path);
  const bool archive = EndsWith(path, ".rsn");
  if (!archive && !EndsWith(path, ".spc")) return 0;
  // The player stops before every Play; should it not, the old thread must
  // not run on into the new song.
  g_spc.playback.End();

  ReleaseLibrary();
  g_spc.library = platform::LoadLibraryFile(kApuLibraryName);
  if (!g_spc.library) {
    Warn(LIBRARY_MISSING);
    return 0;
  }

  Snapshot s;
  char name[MEMBER_NAME_SIZE] = {};
  if (!archive) {
    if (!ReadPlainFile(path, &s)) return 0;
  } else {
    if (!RarBind()) return 0;
    if (!RarOpenForExtract(path)) {
      RarClose();
      Warn(ARCHIVE_OPEN_FAILED);
      return 0;
    }
    // A track past the archive's snapshots finds nothing and plays nothing.
    if (!FindSnapshotMember(track, name, sizeof name) ||
        !ExtractMember(&s, NO_MEMORY_AT_PLAY, nullptr)) {
      RarClose();
      return 0;
    }
    RarClose();
    CutExtension(name);
    if (s.size < SPC_SIZE) {
      Warn(PLAIN_OPEN_FAILED);
      return 0;
    }
  }
  g_spc.loaded = std::move(s);
  const Snapshot& loaded = g_spc.loaded;

  SetInfo(loaded, archive ? name : nullptr);
  LoadIntoLibrary(loaded);
  if (loaded.Tagged() && g_spc.timer) SetLengthFromTag(loaded);

  if (g_record.audio->OpenAudio(44100, AUDIO_STEREO | AUDIO_16BIT, 2) != 44100) return 0;
  g_spc.playback.Start(g_record.audio, STEP_BYTES, PlayStep);
  return 1;
}

int Stop(TlWindow) {
  g_spc.playback.End();
  ReleaseLibrary();
  if (g_record.audio) g_record.audio->CloseAudio();
  g_spc.loaded = Snapshot{};
  return 1;
}

// ---- settings and the dialog ---------------------------------------------------

void LoadSettings() {
  LoadSettingWords(SETTINGS_KEY, {{"Toggles", &g_spc.toggles}, {"Timer", &g_spc.timer}});
  g_spc.timer = g_spc.timer != 0;  // the dialog shows one bit
}

void SaveSettings() {
  SaveSettingWords(SETTINGS_KEY, {{"Toggles", &g_spc.toggles}, {"Timer", &g_spc.timer}});
}

// Puts the timer in force for the snapshot being played and its playlist.
// A loaded snapshot means the playlist is still ours: the player stops us
// before it lists another file. The entries' lengths follow the timer
// alone, also when the song playing has no tag.
void ApplyTimer() {
  const Snapshot& s = g_spc.loaded;
  if (!s.data) return;
  if (s.Tagged() && g_spc.timer)
    SetLengthFromTag(s);
  else
    SetAPULength(NO_LIMIT, 0);
  if (!g_spc.playlist) return;
  for (int i = 0; i < PLAYLIST_MAX_ENTRIES; ++i)
    g_spc.playlist->entries[i].lengthSeconds = g_spc.timer ? g_spc.saved.entries[i].lengthSeconds : 0;
}

void StoreTimer(uint32_t working) {
  g_spc.timer = working & 1;
  SaveSettings();
  ApplyTimer();
}

const ToggleBox kBoxes[] = {{"1005", 1}};
const ToggleDialog kDialog = {"/tunelark/apubridge/config_dialog.ui", "102", kBoxes, 1,
                              "1002", "1004", "1003"};

int Configure(TlWindow hwnd) {
  RunToggleDialog(hwnd, kDialog, g_spc.timer, StoreTimer);
  return 1;
}

int About(TlWindow hwnd) {
  ShowDriverAbout(hwnd, "About apubridge",
                  "apubridge\nSuper Nintendo SPC input driver for Tunelark Deck\n\n"
                  "Plays SPC snapshots, and RSN archives of them, on the APU library's\n"
                  "SPC700 and DSP, with the ID666 tag's titles and play time.\n"
                  "Copyright 2026 Tunelark Deck");
  return 1;
}

const char* GetInfoText(TlWindow, int selector) {
  std::memset(g_spc.infoText, 0, sizeof g_spc.infoText);
  if (selector >= 0 && selector < 3) std::memcpy(g_spc.infoText, g_spc.info[selector], TEXT_FIELD);
  return g_spc.infoText;
}

InputDriverRecord g_record = {
    AddToPlaylist, Play, Stop, Configure, About, GetInfoText, nullptr,
    "Super Nintendo Files\0*.rsn;*.spc;", nullptr, {}};

}  // namespace

TL_PLUGIN_EXPORT InputDriverRecord* QuorbelPluginInterface(void) {
  LoadSettings();
  TlModule library = platform::LoadLibraryFile(kApuLibraryName);
  if (library)
    platform::FreeLibraryModule(library);
  else
    Warn(LIBRARY_MISSING);
  return &g_record;
}
