// The program as the opener of its file types in the shell, for the current
// user alone, where the shell keeps that in a store of its own (Windows: the
// user's classes in the registry). The Linux desktop reads such
// associations from files, which the program writes through files.h itself
// (host/file_associations.cpp): this service has a Windows backend only.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct ShellFileTypes {
  std::string progId;       // the name the types are registered under
  std::string description;  // what the shell calls such a file
  std::vector<std::string> extensions;  // with their dots: ".gbs"
  std::string program;      // the program file the shell starts with the file
  int iconResource;         // the files' icon, a resource of the program file
};

// Registers the types and tells the shell. *where is set to the place that
// holds them; on failure, false with *error naming what could not be written.
bool RegisterShellFileTypes(const ShellFileTypes& types, std::string* where, std::string* error);

}  // namespace platform
