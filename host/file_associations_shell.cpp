// "Associate Files" where the shell keeps the file types itself (Windows):
// the five extensions under one type of the current user's, opened with
// this program file and shown with its icon.
#include <string>

#include "host/file_associations.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/shell_file_types.h"

namespace {

constexpr int kIconResource = 111;

}  // namespace

bool AssociateFiles(TlWindow owner) {
  platform::ShellFileTypes types;
  types.progId = "TunelarkDeck.Song";
  types.description = "Tunelark Deck Song";
  types.extensions = {".gbs", ".gym", ".rgm", ".spc", ".rsn"};
  types.program = platform::ProgramFile();
  types.iconResource = kIconResource;
  std::string where, error;
  if (!platform::RegisterShellFileTypes(types, &where, &error)) {
    const std::string text = "Could not register the file types: " + error;
    platform::ShowMessageBox(owner, text.c_str(), "Tunelark Deck Error", platform::MessageIcon::Error);
    return false;
  }
  const std::string text =
      "Tunelark Deck now opens Game Boy (.gbs), Genesis (.gym, .rgm) and Super Nintendo "
      "(.spc, .rsn) files for you.\n\nRegistered for the current user in " + where +
      types.progId + ", starting\n  " + types.program;
  platform::ShowMessageBox(owner, text.c_str(), "Tunelark Deck", platform::MessageIcon::Information);
  return true;
}
