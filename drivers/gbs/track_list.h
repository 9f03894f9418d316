// Track lists beside GBS modules: NAME.m3u next to NAME.gbs, one song a line
// in the extended form FILE::GBS,TRACK,TITLE,LENGTH,LOOP,FADE[,LOOPCOUNT],
// giving the songs' order, names and lengths. Lines that cannot be read, and
// songs the module does not have, are passed over.
#pragma once

#include <cstddef>

#include "plugin_api/input_driver.h"

struct TrackListEntry {
  int track;                         // the module's song number, from 0
  char title[PLAYLIST_TITLE_SIZE];   // empty when the line names none
  int lengthSeconds;                 // length plus fade; 0 when no length is given
};

// Reads the lines of a list's text into at most `capacity` entries, in the
// list's order, keeping only songs below `songCount`. Returns how many.
int ParseTrackList(const char* text, size_t size, int songCount, TrackListEntry* out, int capacity);

// The list beside `modulePath` (its extension swapped for .m3u or .M3U),
// parsed as above; 0 when there is none.
int ReadTrackList(const char* modulePath, int songCount, TrackListEntry* out, int capacity);
