// Registers Tunelark Deck with the desktop, for the current user, as the
// program that opens .gbs, .gym, .rgm, .spc and .rsn files: a launcher that
// starts it from its program folder, a desktop entry that runs the
// launcher, its icon in the hicolor theme, and the file types for the
// shared MIME database, all under
// $XDG_DATA_HOME (~/.local/share); then the databases are rebuilt and the
// entry made the default, where the tools for that are installed.
// On Windows (file_associations_shell.cpp) AssociateFiles registers the
// types with the shell for the current user instead, and the desktop-file
// helpers below are not built. Window thread only.
#pragma once

#include <string>

#include "plugin_api/common.h"

// File names under the data folder.
#define ASSOCIATION_DESKTOP_FILE "applications/tunelark-deck.desktop"
#define ASSOCIATION_MIME_FILE "mime/packages/tunelark-deck.xml"
#define ASSOCIATION_LAUNCHER_FILE "tunelark-deck/tunelark-deck"
// The icon of one size: ASSOCIATION_ICON_FOLDER "/16x16/apps/tunelark-deck.png".
#define ASSOCIATION_ICON_FOLDER "icons/hicolor"

// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
std::string UserDataFolder();

// Writes and registers everything, then tells the user in a message box
// owned by owner what was registered (or what could not be written).
// Returns whether the files were written.
bool AssociateFiles(TlWindow owner);

// How a path stands in a desktop entry's Exec value: one quoted argument.
std::string DesktopExecArgument(const std::string& path);
