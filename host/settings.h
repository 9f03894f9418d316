// The program's settings: read once at start-up, written once at exit, under
// "Software\Tunelark Deck". Missing or unreadable values keep their defaults.
#pragma once

#include <cstdint>

struct Settings {
  char workingDirectory[256];  // where the open-file dialog starts
  char skinName[256];          // skin file in Skins/, empty for the built-in one
  int32_t top;                 // 1: above all other windows
  int32_t windowX, windowY;
  int32_t volume;         // percent
  int32_t visualization;  // 0 off, 1 thin bars, 2 thick bars, 3 line
  int32_t miniMode;       // 1: the 300 x 15 bar
  char programFolder[256];  // current directory at start-up; not stored
};

Settings& AppSettings();
void LoadSettings();
void SaveSettings();
