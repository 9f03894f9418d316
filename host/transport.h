// The playlist of one file and the transport over it: choosing the driver
// for a path, opening a file, play, pause, stop, next, previous, play row,
// numeric entry, scrolling, timer 1's advance, and the row texts the window
// draws. Window thread only.
#pragma once

#include "plugin_api/input_driver.h"

#define FILE_NAME_BUFFER_BYTES 1000
#define OPEN_FILTER_BYTES 2048
#define PLAYLIST_ROWS 8

struct TransportState {
  unsigned elapsedSeconds;
  int paused;         // mirrors the engine's paused flag
  int enteredNumber;  // 0 to 999; 0 means nothing entered
  int scrollOffset;   // entry shown in the first row
};

PlaylistBlock* Playlist();
const TransportState& Transport();
// The driver of the current entry, or null when the list is empty or no
// driver claims it.
InputDriverRecord* CurrentDriver();
// Empties the playlist and the transport state (start-up).
void ResetPlaylist();

// Driver index for a path by its last three characters, or DriverCount().
int ChooseDriver(const char* path);

// "All Supported File Types", NUL, then every driver's patterns and ";".
void BuildOpenFilter();
const char* OpenFilter();          // the whole 2,048-byte buffer
const char* OpenFilterPatterns();  // the pattern list at offset 25

// The path the next open hands to its driver (drop, command line, hand-off).
// A path that does not fit the 1,000-byte buffer is refused (false): cut, it
// would name another file.
bool SetFileName(const char* path);
// Opens the file in the file-name buffer, or asks for one with the dialog:
// LoadFile, then StartLoadedFile.
void OpenFile(TlWindow hwnd, bool withDialog);

// The two halves of opening, for callers that want to look in between (the
// render tool). LoadFile stops the old song, chooses the driver and lets it
// fill the playlist; StartLoadedFile tells the DSP plug-ins of the new song,
// plays the entry at current and sets the volume; its result is Play's.
enum class LoadResult { NoDriver, Refused, Loaded };
LoadResult LoadFile(TlWindow hwnd);
int StartLoadedFile(TlWindow hwnd);

void TransportPlay(TlWindow hwnd);
void TransportPauseResume(TlWindow hwnd);
void TransportStop(TlWindow hwnd);
void TransportNext(TlWindow hwnd);
void TransportPrevious(TlWindow hwnd);
void TransportPlayRow(TlWindow hwnd, int row);
// key: digit 0 to 9, NUMERIC_REMOVE_DIGIT or NUMERIC_PLAY.
#define NUMERIC_REMOVE_DIGIT 10
#define NUMERIC_PLAY 11
void NumericEntry(TlWindow hwnd, int key);
void ScrollUp();
void ScrollDown();

// Timer 1: counts a second while output runs and moves on after the song.
void TransportSecondTick(TlWindow hwnd);

// The texts of a playlist row. The painter shows 28 characters of the left
// text and the ellipsis after them when it is longer.
struct RowText {
  char left[PLAYLIST_TITLE_SIZE + 8];  // "%2i. %s"
  char right[6];                       // "%02i:%02i" (at most 5 characters) or "--:--"
  bool highlighted;                    // the current entry
};
// Entry k of block as its row shows it (k within the list).
void FormatRowText(const PlaylistBlock& block, int k, RowText* out);
// Row i of the playlist view; false when no entry is shown there.
bool GetRowText(int row, RowText* out);
