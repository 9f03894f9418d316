// Saving a file whole, so that a crash never leaves half of it: the one file
// service the plug-ins' own ini code needs beyond reading with stdio.
#pragma once

#include <string>

namespace emu {

// Makes data the whole content of the file at path, creating it when
// missing. An existing file is replaced through a temporary file beside it
// and keeps its permissions; a link is written through, not replaced. False
// when the file cannot be written.
bool ReplaceFileContent(const char* path, const std::string& data);

}  // namespace emu
