#include "host/transport.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "host/dsp_chain.h"
#include "host/plugins.h"
#include "host/settings.h"
#include "host/wave_out.h"
#include "platform/file_dialog.h"
#include "platform/files.h"

namespace {

PlaylistBlock g_block;
TransportState g_state;
char g_fileName[FILE_NAME_BUFFER_BYTES];
char g_filter[OPEN_FILTER_BYTES];
// The driver that accepted the file last opened: an accepted file may leave
// an empty playlist, whose empty path would choose another driver.
InputDriverRecord* g_loadedDriver = nullptr;
// The list as it stood before a driver was handed a new file. A driver that
// refuses the file may have written into the block first (one empties entry
// 0's path before it reads anything, an archive read part-way leaves its
// first members), and the list on screen must stay the list that plays.
PlaylistBlock g_beforeLoad;

constexpr char kFilterName[] = "All Supported File Types";
// sizeof counts the NUL, so 24 characters of name plus one put the patterns at offset 25.
constexpr size_t kFilterPatternsAt = sizeof kFilterName;  // 25

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The patterns text of a driver: what follows the description's NUL, up to
// its own NUL or the end of the field.
std::string_view Patterns(const InputDriverRecord* r) {
  const char* types = r->fileTypes;
  const void* nul = std::memchr(types, 0, FILE_TYPES_SIZE);
  // With no NUL in the field there is no pattern text. The empty view can match nothing, because
  // the text searched for holds at least "*.".
  if (!nul) return {};
  const char* p = static_cast<const char*>(nul) + 1;
  // A NUL in the field's last byte leaves room 0, so strnlen reads nothing past the field.
  const size_t room = size_t(types + FILE_TYPES_SIZE - p);
  return {p, strnlen(p, room)};
}

InputDriverRecord* Driver(int index) {
  const DriverSlot* slot = DriverAt(index);
  return slot ? slot->record : nullptr;
}

// Valid even for an empty list, as long as current is in range: it then yields entry 0, whatever
// the driver left there.
PlaylistEntry* CurrentEntry() { return &g_block.entries[g_block.current]; }

}  // namespace

InputDriverRecord* CurrentDriver() {
  if (DriverCount() == 0 || g_block.count == 0) return nullptr;
  return Driver(ChooseDriver(CurrentEntry()->path));
}

namespace {

// A foreign driver wrote count and current; keep them where they can index.
void KeepBlockInRange() {
  if (g_block.count < 0) g_block.count = 0;
  if (g_block.count > PLAYLIST_MAX_ENTRIES) g_block.count = PLAYLIST_MAX_ENTRIES;
  // An empty list gives last = 0, so current ends at 0 and CurrentEntry still points into the
  // array. With count 5 and current 9, current becomes 4.
  const int last = g_block.count > 0 ? g_block.count - 1 : 0;
  if (g_block.current < 0) g_block.current = 0;
  if (g_block.current > last) g_block.current = last;
}

// With enteredToo false, a number being typed survives the stop or row change.
void ResetCounters(bool enteredToo) {
  g_state.elapsedSeconds = 0;
  g_state.paused = 0;
  if (enteredToo) g_state.enteredNumber = 0;
}

void PlayCurrent(TlWindow hwnd, InputDriverRecord* driver) {
  PlaylistEntry* entry = CurrentEntry();
  driver->Play(hwnd, entry, entry->track);
}

void SetVolumeFromSettings() { WaveSetVolume(AppSettings().volume); }

// Next and previous after the new current entry is set.
void PlayNewCurrent(TlWindow hwnd) {
  // Looked up afresh, since the new entry's path may belong to a different driver from the one
  // just stopped.
  InputDriverRecord* driver = CurrentDriver();
  if (!driver) return;
  ResetCounters(true);
  PlayCurrent(hwnd, driver);
  SetVolumeFromSettings();
}

}  // namespace

PlaylistBlock* Playlist() { return &g_block; }
const TransportState& Transport() { return g_state; }

void ResetPlaylist() {
  std::memset(&g_block, 0, sizeof g_block);
  g_state = TransportState{};
  std::memset(g_fileName, 0, sizeof g_fileName);
  g_loadedDriver = nullptr;
}

int ChooseDriver(const char* path) {
  const size_t len = strnlen(path, FILE_NAME_BUFFER_BYTES);
  // Room for "*.", three characters and the NUL.
  char wanted[6] = "*.";
  const size_t tail = len < 3 ? len : 3;
  // "Song.MP3" becomes "*.mp3". An empty path leaves "*.", which is found in the first driver that
  // lists a pattern of that form.
  for (size_t i = 0; i < tail; ++i) wanted[2 + i] = LowerAscii(path[len - tail + i]);
  wanted[2 + tail] = 0;
  for (int i = 0; i < DriverCount(); ++i) {
    // A substring search in driver order: when two drivers list the same pattern, the lower index
    // wins.
    if (Patterns(Driver(i)).find(wanted) != std::string_view::npos) return i;
  }
  // One past the last index, meaning that no driver claims the path.
  return DriverCount();
}

void BuildOpenFilter() {
  std::memset(g_filter, 0, sizeof g_filter);
  if (DriverCount() == 0) return;
  std::memcpy(g_filter, kFilterName, sizeof kFilterName);
  // Two zero bytes must stay at the end to close the filter.
  size_t at = kFilterPatternsAt;
  for (int i = 0; i < DriverCount(); ++i) {
    std::string_view p = Patterns(Driver(i));
    // The 1 is for the semicolon. The first driver that does not fit ends the list, so no pattern
    // is cut in half.
    if (at + p.size() + 1 > sizeof g_filter - 2) break;
    std::memcpy(g_filter + at, p.data(), p.size());
    at += p.size();
    g_filter[at++] = ';';
  }
  // Starts after the name, which keeps its capitals.
  for (size_t i = kFilterPatternsAt; i < sizeof g_filter; ++i) g_filter[i] = LowerAscii(g_filter[i]);
}

const char* OpenFilter() { return g_filter; }
const char* OpenFilterPatterns() { return g_filter + kFilterPatternsAt; }

bool SetFileName(const char* path) {
  if (!path) path = "";
  const size_t len = strnlen(path, sizeof g_fileName);
  // strnlen returns the full buffer size when it finds no NUL in time, so 999 characters are the
  // longest path accepted. A refused path leaves the buffer as it was.
  if (len >= sizeof g_fileName) return false;
  std::memcpy(g_fileName, path, len + 1);
  return true;
}

namespace {

bool RunOpenDialog(TlWindow hwnd) {
  g_fileName[0] = 0;
  Settings& s = AppSettings();
  if (!platform::ShowOpenFileDialog(hwnd, kFilterName, OpenFilterPatterns(), s.workingDirectory,
                                    g_fileName, sizeof g_fileName))
    return false;
  // The folder of the chosen file, with its trailing separator, when it fits.
  const char* slash = std::strrchr(g_fileName, platform::kPathSeparator);
  const size_t folderLen = slash ? size_t(slash - g_fileName) + 1 : 0;
  if (folderLen > 0 && folderLen < sizeof s.workingDirectory) {
    std::memcpy(s.workingDirectory, g_fileName, folderLen);
    s.workingDirectory[folderLen] = 0;
  }
  return true;
}

}  // namespace

LoadResult LoadFile(TlWindow hwnd) {
  if (DriverCount() == 0) return LoadResult::NoDriver;
  if (g_block.count > 0) {
    // Must come before the driver call below, which may overwrite the entry this lookup reads.
    InputDriverRecord* old = CurrentDriver();
    if (!old) return LoadResult::NoDriver;
    old->Stop(hwnd);
  }
  InputDriverRecord* driver = Driver(ChooseDriver(g_fileName));
  if (!driver) return LoadResult::NoDriver;
  std::memcpy(&g_beforeLoad, &g_block, sizeof g_block);
  if (!driver->AddToPlaylist(hwnd, g_fileName, &g_block)) {
    std::memcpy(&g_block, &g_beforeLoad, sizeof g_block);
    // The old song has stopped as with Stop: the next play starts it anew
    // rather than resuming a pause of a device that is closed.
    ResetCounters(false);
    return LoadResult::Refused;
  }
  KeepBlockInRange();
  // Also returns scrollOffset to 0, so the view starts at the top of the new list.
  g_state = TransportState{};
  g_loadedDriver = driver;
  return LoadResult::Loaded;
}

int StartLoadedFile(TlWindow hwnd) {
  if (!g_loadedDriver) return 0;
  for (int i = 0; i < DspPluginCount(); ++i) {
    DspPluginRecord* dsp = DspPluginAt(i)->record;
    if (dsp->NewSong) dsp->NewSong(hwnd);
  }
  PlaylistEntry* entry = CurrentEntry();
  const int played = g_loadedDriver->Play(hwnd, entry, entry->track);
  SetVolumeFromSettings();
  return played;
}

void OpenFile(TlWindow hwnd, bool withDialog) {
  if (DriverCount() == 0) return;
  if (withDialog && !RunOpenDialog(hwnd)) return;
  if (LoadFile(hwnd) == LoadResult::Loaded) StartLoadedFile(hwnd);
}

void TransportPlay(TlWindow hwnd) {
  InputDriverRecord* driver = CurrentDriver();
  if (!driver) return;
  // A paused song resumes where it was, with its elapsed time and without a driver call. Otherwise
  // play restarts the current entry from its beginning.
  if (g_state.paused) {
    g_state.paused = 0;
    WaveTogglePause();
    return;
  }
  driver->Stop(hwnd);
  ResetCounters(true);
  PlayCurrent(hwnd, driver);
  SetVolumeFromSettings();
}

void TransportPauseResume(TlWindow) {
  if (DriverCount() == 0 || g_block.count == 0) return;
  g_state.paused ^= 1;
  WaveTogglePause();
}

void TransportStop(TlWindow hwnd) {
  InputDriverRecord* driver = CurrentDriver();
  if (!driver) return;
  ResetCounters(false);
  driver->Stop(hwnd);
}

void TransportNext(TlWindow hwnd) {
  InputDriverRecord* driver = CurrentDriver();
  if (!driver) return;
  driver->Stop(hwnd);
  // Wraps round: in a list of 5, entry 4 is followed by entry 0. A list of one plays its entry
  // again.
  g_block.current = g_block.current + 1 >= g_block.count ? 0 : g_block.current + 1;
  PlayNewCurrent(hwnd);
}

void TransportPrevious(TlWindow hwnd) {
  InputDriverRecord* driver = CurrentDriver();
  if (!driver) return;
  driver->Stop(hwnd);
  g_block.current = g_block.current == 0 ? g_block.count - 1 : g_block.current - 1;
  PlayNewCurrent(hwnd);
}

void TransportPlayRow(TlWindow hwnd, int row) {
  InputDriverRecord* driver = CurrentDriver();
  if (!driver || row < 0 || row >= PLAYLIST_ROWS) return;
  // Rows count from the scroll offset: with offset 5, row 2 is entry 7.
  const int k = g_state.scrollOffset + row;
  if (k >= g_block.count) return;
  driver->Stop(hwnd);
  ResetCounters(false);
  g_block.current = k;
  InputDriverRecord* rowDriver = CurrentDriver();
  if (rowDriver) PlayCurrent(hwnd, rowDriver);
}

void NumericEntry(TlWindow hwnd, int key) {
  if (DriverCount() == 0 || g_block.count == 0) return;
  if (key >= 0 && key <= 9) {
    // Typing 1, 2, 3 gives 123. A fourth digit is ignored because 123 is over 99, which holds the
    // number to 999.
    if (g_state.enteredNumber <= 99) g_state.enteredNumber = g_state.enteredNumber * 10 + key;
    return;
  }
  if (key == NUMERIC_REMOVE_DIGIT) {
    g_state.enteredNumber /= 10;
    return;
  }
  if (key != NUMERIC_PLAY || g_state.enteredNumber == 0) return;
  InputDriverRecord* driver = CurrentDriver();
  if (!driver) return;
  // A number beyond the list is cleared and the current song plays on.
  if (g_state.enteredNumber > g_block.count) {
    g_state.enteredNumber = 0;
    return;
  }
  driver->Stop(hwnd);
  // Typed numbers start at 1, as the rows show them, while entries start at 0.
  g_block.current = g_state.enteredNumber - 1;
  g_state.enteredNumber = 0;
  PlayNewCurrent(hwnd);
}

void ScrollUp() {
  if (g_state.scrollOffset > 0) --g_state.scrollOffset;
}

void ScrollDown() {
  // With 10 entries the offset stops at 2, where the last row shows the last entry.
  if (g_block.count >= PLAYLIST_ROWS && g_state.scrollOffset + PLAYLIST_ROWS < g_block.count)
    ++g_state.scrollOffset;
}

void TransportSecondTick(TlWindow hwnd) {
  if (WaveIsStarted() && !g_state.paused) ++g_state.elapsedSeconds;
  if (g_block.count == 0) return;
  const int32_t length = CurrentEntry()->lengthSeconds;
  // The comparison is strict: a 180-second entry moves on when the count reaches 181. A length of
  // 0 or less does not advance by itself.
  if (length > 0 && g_state.elapsedSeconds > unsigned(length)) TransportNext(hwnd);
}

void FormatRowText(const PlaylistBlock& block, int k, RowText* out) {
  const PlaylistEntry& e = block.entries[k];
  // The precision bounds the read, so a title that fills its field without a NUL is still printed
  // correctly.
  std::snprintf(out->left, sizeof out->left, "%2i. %.*s", k + 1,
                int(strnlen(e.title, sizeof e.title)), e.title);
  if (e.lengthSeconds == 0)
    std::snprintf(out->right, sizeof out->right, "--:--");
  else
    std::snprintf(out->right, sizeof out->right, "%02i:%02i", e.lengthSeconds / 60,
                  e.lengthSeconds % 60);
  out->highlighted = k == block.current;
}

bool GetRowText(int row, RowText* out) {
  const int k = g_state.scrollOffset + row;
  if (row < 0 || row >= PLAYLIST_ROWS || k >= g_block.count) return false;
  FormatRowText(g_block, k, out);
  return true;
}
