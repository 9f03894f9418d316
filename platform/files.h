// Files, folders and paths as the program needs them.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The path separator and the file name extension of plug-in libraries.
extern const char kPathSeparator;
extern const char kLibraryExtension[];

// The folder the program was started in (its program folder), or empty.
std::string StartFolder();
// The program file of the running process, or empty when it cannot be told.
std::string ProgramFile();
// The user's home folder.
std::string HomeFolder();

// Names (not paths) of the regular files in folder ending in suffix, in name
// order so that the order is the same on every run. A suffix of letters
// matches ignoring case when ignoreCase is set. Empty when the folder is
// missing.
std::vector<std::string> ListFiles(const std::string& folder, const std::string& suffix,
                                   bool ignoreCase = false);

// Writes text to path, making its folders; false and *error on failure.
bool WriteWholeFile(const std::string& path, const std::string& text, std::string* error);
// Lets the user run the file (a launcher script).
void MakeExecutable(const std::string& path);
// Runs a program found on the search path with arguments, output discarded,
// and waits for it; false when it is not there, cannot run or fails.
bool RunProgram(const std::vector<std::string>& arguments);

}  // namespace platform
