/*
 * Writes a launcher, a desktop entry, a MIME description and icons below the user's data folder,
 * then runs the desktop's own tools to make them count. AssociateFiles prepares every path and
 * text first, writes them in order, makes the launcher executable and only then calls the tools,
 * which work from the written files. The desktop entry runs the launcher, not the program itself.
 * A failed write ends the work, while a tool that fails does not.
 */
#include "host/file_associations.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "host/host_resources.h"
#include "host/settings.h"
#include "host/window_icon.h"
#include "platform/files.h"
#include "platform/message_box.h"

namespace {

constexpr const char* kMimeTypes[] = {"audio/x-gbs", "audio/x-gym", "audio/x-rgm", "audio/x-spc",
                                      "audio/x-rsn"};

// The search resumes behind the inserted value. ShellQuoted depends on this: its value contains
// the quote it replaces, which would otherwise be found again without end.
std::string Replace(std::string text, const std::string& placeholder, const std::string& value) {
  for (size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size()))
    text.replace(at, placeholder.size(), value);
  return text;
}

// The inside of a single-quoted shell word.
std::string ShellQuoted(const std::string& text) { return Replace(text, "'", "'\\''"); }

}  // namespace

std::string UserDataFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && data[0] == '/') return data;
  // An empty HOME counts as unset, and the platform is asked for the folder.
  const char* home = std::getenv("HOME");
  return (home && *home ? std::string(home) : platform::HomeFolder()) + "/.local/share";
}

// For /a$b the first pass gives "/a\$b" and the second "/a\\$b". One backslash in the path ends up
// as four.
std::string DesktopExecArgument(const std::string& path) {
  // Quoted for the Exec rules first, then escaped again as a string value
  // of the desktop file.
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string value;
  // The percent sign is doubled because Exec reads a single one as the start of a field code.
  for (char c : quoted) {
    if (c == '\\') value += "\\\\";
    else if (c == '\n') value += "\\n";
    else if (c == '%') value += "%%";
    else value += c;
  }
  return value;
}

bool AssociateFiles(TlWindow owner) {
  const std::string data = UserDataFolder();
  const std::string launcher = data + "/" ASSOCIATION_LAUNCHER_FILE;
  std::string program = platform::ProgramFile();
  // When the running program's file is not known, tunelark in the program folder stands in for it.
  if (program.empty()) program = std::string(AppSettings().programFolder) + "/tunelark";

  const struct {
    std::string path;
    std::string text;
  } files[] = {
      {launcher, Replace(Replace(HostResourceText("tunelark-deck.in"), "@PROGRAM_FOLDER@",
                                 ShellQuoted(AppSettings().programFolder)),
                         "@PROGRAM@", ShellQuoted(program))},
      {data + "/" ASSOCIATION_DESKTOP_FILE,
       Replace(HostResourceText("tunelark-deck.desktop.in"), "@EXEC@", DesktopExecArgument(launcher))},
      {data + "/" ASSOCIATION_MIME_FILE, HostResourceText("tunelark-deck.xml")},
  };
  std::vector<std::pair<std::string, std::string>> toWrite;
  for (const auto& f : files) toWrite.emplace_back(f.path, f.text);
  // The icon the desktop entry names, in every size the program has.
  for (const int* size = kWindowIconSizes; *size; ++size)
    toWrite.emplace_back(data + "/" ASSOCIATION_ICON_FOLDER "/" + std::to_string(*size) + "x" +
                             std::to_string(*size) + "/apps/" WINDOW_ICON_NAME ".png",
                         WindowIconPng(*size));
  // The first failure is reported and returns before any tool runs; files written up to then stay
  // in place.
  for (const auto& f : toWrite) {
    std::string error;
    if (!platform::WriteWholeFile(f.first, f.second, &error)) {
      const std::string text = "Could not write " + f.first + ": " + error;
      platform::ShowMessageBox(owner, text.c_str(), "Tunelark Deck Error",
                               platform::MessageIcon::Error);
      return false;
    }
  }
  // The entry's Exec names the launcher itself, so the file needs execute permission to be
  // started.
  platform::MakeExecutable(launcher);

  const bool mimeBuilt = platform::RunProgram({"update-mime-database", data + "/mime"});
  platform::RunProgram({"update-desktop-database", data + "/applications"});  // a cache; desktops do without
  // xdg-mime expects the desktop file's name first and the types behind it, so the loop appends
  // them.
  std::vector<std::string> makeDefault = {"xdg-mime", "default", "tunelark-deck.desktop"};
  for (const char* type : kMimeTypes) makeDefault.push_back(type);
  const bool madeDefault = platform::RunProgram(makeDefault);

  std::string text =
      "Tunelark Deck now opens Game Boy (.gbs), Genesis (.gym, .rgm) and Super Nintendo "
      "(.spc, .rsn) files for you.\n\nWritten in " + data + ":\n  " ASSOCIATION_DESKTOP_FILE
      "\n  " ASSOCIATION_MIME_FILE "\n  " ASSOCIATION_ICON_FOLDER "/.../apps/" WINDOW_ICON_NAME
      ".png\n  " ASSOCIATION_LAUNCHER_FILE
      " (starts the player in " + AppSettings().programFolder + ")";
  if (!mimeBuilt)
    text += "\n\nupdate-mime-database could not be run: the file types count once the MIME "
            "database is rebuilt.";
  if (!madeDefault)
    text += "\n\nxdg-mime could not be run: choose Tunelark Deck for these files in your "
            "desktop's settings.";
  platform::ShowMessageBox(owner, text.c_str(), "Tunelark Deck", platform::MessageIcon::Information);
  // True speaks for the files alone; a tool that could not be run changes the message, not the
  // result.
  return true;
}
