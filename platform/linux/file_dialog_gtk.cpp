#include <gtk/gtk.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/file_dialog.h"

namespace platform {
namespace {

struct PatternList {
  std::vector<std::string> lowered;
};

gboolean MatchesIgnoringCase(const GtkFileFilterInfo* info, gpointer data) {
  const char* name = info->display_name ? info->display_name : info->filename;
  if (!name) return FALSE;
  gchar* lower = g_ascii_strdown(name, -1);
  gboolean hit = FALSE;
  for (const std::string& p : static_cast<PatternList*>(data)->lowered) {
    if (g_pattern_match_simple(p.c_str(), lower)) {
      hit = TRUE;
      break;
    }
  }
  g_free(lower);
  return hit;
}

void FreePatternList(gpointer data) { delete static_cast<PatternList*>(data); }

// Ctrl+L gives the focus to the location entry a moment before the entry
// is shown; a key that arrives in between (the release of Ctrl or L, or a
// key typed at once) would be forwarded by the toolkit to a widget that is
// not realised. Such a key could not reach the entry anyway: it ends here.
gboolean OnDialogKey(GtkWidget* dialog, GdkEventKey*, gpointer) {
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(dialog));
  return focus && !gtk_widget_get_realized(focus);
}

}  // namespace

bool ShowOpenFileDialog(TlWindow owner, const char* filterName, const char* patterns,
                        const char* startFolder, char* path, size_t pathSize) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      "Open", owner ? GTK_WINDOW(owner) : nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
      GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  auto* list = new PatternList;
  std::string all = patterns ? patterns : "";
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find(';', start);
    if (end == std::string::npos) end = all.size();
    if (end > start) {
      gchar* lower = g_ascii_strdown(all.substr(start, end - start).c_str(), -1);
      list->lowered.push_back(lower);
      g_free(lower);
    }
    start = end + 1;
  }
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, filterName);
  gtk_file_filter_add_custom(filter, GTK_FILE_FILTER_DISPLAY_NAME, MatchesIgnoringCase, list,
                             FreePatternList);
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
  if (startFolder && *startFolder)
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), startFolder);

  g_signal_connect(dialog, "key-press-event", G_CALLBACK(OnDialogKey), nullptr);
  g_signal_connect(dialog, "key-release-event", G_CALLBACK(OnDialogKey), nullptr);
  bool chosen = false;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    if (file && std::strlen(file) < pathSize) {
      std::memcpy(path, file, std::strlen(file) + 1);
      chosen = true;
    }
    g_free(file);
  }
  gtk_widget_destroy(dialog);
  return chosen;
}

}  // namespace platform
