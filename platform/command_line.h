// The program's command line as one text: everything after the program's
// name, as it was typed, quotes and all.
#pragma once

#include <string>

namespace platform {

// argc and argv are main's; a platform that keeps the line whole reads it
// from there instead.
std::string CommandLineText(int argc, char** argv);

}  // namespace platform
