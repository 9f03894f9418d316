#include "host/file_associations.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/host_resources.h"
#include "host/settings.h"
#include "host/window_icon.h"
#include "platform/message_box.h"

namespace {

constexpr const char* kMimeTypes[] = {"audio/x-gbs", "audio/x-gym", "audio/x-rgm", "audio/x-spc",
                                      "audio/x-rsn"};

std::string Replace(std::string text, const std::string& placeholder, const std::string& value) {
  for (size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size()))
    text.replace(at, placeholder.size(), value);
  return text;
}

// The inside of a single-quoted shell word.
std::string ShellQuoted(const std::string& text) { return Replace(text, "'", "'\\''"); }

std::string ProgramPath() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  return std::string(path, size_t(n));
}

bool WriteFile(const std::string& path, const std::string& text, std::string* error) {
  gchar* folder = g_path_get_dirname(path.c_str());
  const bool made = g_mkdir_with_parents(folder, 0755) == 0;
  g_free(folder);
  GError* e = nullptr;
  if (made && g_file_set_contents(path.c_str(), text.data(), gssize(text.size()), &e)) return true;
  *error = e ? e->message : "the folder cannot be made";
  if (e) g_error_free(e);
  return false;
}

// Runs a tool of the desktop when it is installed; false when it is not
// there or fails.
bool RunTool(const std::vector<std::string>& arguments) {
  gchar* program = g_find_program_in_path(arguments[0].c_str());
  if (!program) return false;
  std::vector<gchar*> argv;
  argv.push_back(program);
  for (size_t i = 1; i < arguments.size(); ++i) argv.push_back(const_cast<gchar*>(arguments[i].c_str()));
  argv.push_back(nullptr);
  gint status = 1;
  const gboolean ran = g_spawn_sync(nullptr, argv.data(), nullptr,
                                    GSpawnFlags(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                                    nullptr, nullptr, nullptr, nullptr, &status, nullptr);
  g_free(program);
  return ran && g_spawn_check_wait_status(status, nullptr);
}

}  // namespace

std::string UserDataFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && data[0] == '/') return data;
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : g_get_home_dir()) + "/.local/share";
}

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
  std::string program = ProgramPath();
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
  for (const auto& f : toWrite) {
    std::string error;
    if (!WriteFile(f.first, f.second, &error)) {
      const std::string text = "Could not write " + f.first + ": " + error;
      platform::ShowMessageBox(owner, text.c_str(), "Tunelark Deck Error",
                               platform::MessageIcon::Error);
      return false;
    }
  }
  g_chmod(launcher.c_str(), 0755);

  const bool mimeBuilt = RunTool({"update-mime-database", data + "/mime"});
  RunTool({"update-desktop-database", data + "/applications"});  // a cache; desktops do without
  std::vector<std::string> makeDefault = {"xdg-mime", "default", "tunelark-deck.desktop"};
  for (const char* type : kMimeTypes) makeDefault.push_back(type);
  const bool madeDefault = RunTool(makeDefault);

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
  return true;
}
