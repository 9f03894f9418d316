// The program's icon (resource 111): a cassette drawn in the built-in
// skin's colours, compiled in at 16, 32, 48 and 256 pixels.
#pragma once

#include <string>

#define WINDOW_ICON_NAME "tunelark-deck"

// Makes the icon the default of every window of the process: the main
// window, its dialogs and message boxes, and the drivers' dialogs.
void SetDefaultWindowIcons();

// The PNG file of one size (16, 32, 48 or 256); empty for another size.
std::string WindowIconPng(int size);

// The sizes, in increasing order, ended by 0.
extern const int kWindowIconSizes[];
