// The shell has split the line into words and taken its quotes: the words
// are joined again with one space.
#include "platform/command_line.h"

namespace platform {

std::string CommandLineText(int argc, char** argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text += ' ';
    text += argv[i];
  }
  return text;
}

}  // namespace platform
