// Files and folders through POSIX and GLib.
#include <dirent.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "platform/files.h"

namespace platform {

const char kPathSeparator = '/';
const char kLibraryExtension[] = ".so";

// An empty string means getcwd failed, for instance because the folder's path does not fit in
// PATH_MAX.
std::string StartFolder() {
  char folder[PATH_MAX];
  return getcwd(folder, sizeof folder) ? std::string(folder) : std::string();
}

// readlink writes no terminating zero, so the string is built from the returned count. An empty
// string means the link could not be read.
std::string ProgramFile() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  return std::string(path, size_t(n));
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  return home && *home ? home : g_get_home_dir();
}

// Returns bare names, not paths, in byte order. A folder that cannot be opened gives the same
// empty list as one without matches.
std::vector<std::string> ListFiles(const std::string& folder, const std::string& suffix,
                                   bool ignoreCase) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return names;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    // Keeps end inside the name. It also drops a name that is nothing but the suffix: ".so" is
    // skipped for ".so", while "a.so" passes with 4 > 3.
    if (name.size() <= suffix.size()) continue;
    const char* end = name.c_str() + name.size() - suffix.size();
    if (ignoreCase ? strcasecmp(end, suffix.c_str()) != 0 : suffix != end) continue;
    struct stat st;
    // stat follows symbolic links, so a link to a regular file is listed, and a folder with a
    // matching name is not.
    if (stat((folder + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// error must point to a string; it is written only on failure. g_file_set_contents writes a
// temporary file and renames it over path, so a failed write leaves the old content in place.
bool WriteWholeFile(const std::string& path, const std::string& text, std::string* error) {
  gchar* folder = g_path_get_dirname(path.c_str());
  const bool made = g_mkdir_with_parents(folder, 0755) == 0;
  g_free(folder);
  GError* e = nullptr;
  if (made && g_file_set_contents(path.c_str(), text.data(), gssize(text.size()), &e)) return true;
  *error = e ? e->message : "the folder cannot be made";
  if (e) g_error_free(e);
  return false;
}

void MakeExecutable(const std::string& path) { g_chmod(path.c_str(), 0755); }

bool RunProgram(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return false;
  gchar* program = g_find_program_in_path(arguments[0].c_str());
  if (!program) return false;
  std::vector<gchar*> argv;
  // The spawn flags ask for no PATH search, so argv[0] has to be the full path found above. The
  // other pointers borrow from arguments, which outlives the synchronous call.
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

}  // namespace platform
