// tunelark: the player's entry. Start-up and shutdown in their fixed order.
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>

#include <cstdio>
#include <string>

#include "host/commands.h"
#include "host/display.h"
#include "host/hit_regions.h"
#include "host/main_window.h"
#include "host/paint.h"
#include "host/plugins.h"
#include "host/settings.h"
#include "host/skin.h"
#include "host/transport.h"
#include "platform/single_instance.h"

namespace {

// A session that ends, Ctrl+C in a terminal or the terminal closing closes
// the window the normal way, so playback stops and the settings are saved.
// An open dialog or menu runs a loop of its own: it is ended first, and the
// window closes once the program is back in its main loop, so no code after
// a dialog runs on a window that is gone.
guint g_closing = 0;

gboolean CloseOnceUnwound(gpointer) {
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next)
    if (GTK_IS_DIALOG(w->data)) gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_DELETE_EVENT);
  g_list_free(windows);
  if (GtkWidget* window = static_cast<GtkWidget*>(MainWindowHandle()))
    for (GList* m = gtk_menu_get_for_attach_widget(window); m; m = m->next)
      gtk_menu_shell_deactivate(GTK_MENU_SHELL(m->data));
  if (g_main_depth() > 1) return G_SOURCE_CONTINUE;
  g_closing = 0;
  MainWindowDestroy();
  return G_SOURCE_REMOVE;
}

gboolean OnQuitSignal(gpointer) {
  if (!g_closing) g_closing = g_timeout_add(20, CloseOnceUnwound, nullptr);
  return G_SOURCE_CONTINUE;
}

void OnHandOff(const char* text, void*) {
  MainWindowPresent();
  if (text && *text) RunCommand(MainWindowHandle(), CMD_HAND_OFF, text);
}

}  // namespace

int main(int argc, char** argv) {
  // The whole text after the program name is one path, quotes and all.
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }

  if (platform::ClaimSingleInstance("TunelarkPlayerWnd", commandLine.c_str()) ==
      platform::InstanceRole::HandedOff)
    return 0;

  LoadSettings();

  // X11, so the window can be placed and moved where it was left.
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "Tunelark Deck: cannot open the display\n");
    platform::ReleaseSingleInstance();
    return 1;
  }
  MainWindowCreate();
  const bool mini = AppSettings().miniMode == 1;
  DisplayInit(MainWindowHandle(), WINDOW_WIDTH, mini ? MINI_WINDOW_HEIGHT : WINDOW_HEIGHT);
  ResetPlaylist();
  ClearSkinList();
  LayoutRegions(mini);

  LoadInputDrivers(AppSettings().programFolder);
  LoadDspPlugins(AppSettings().programFolder);
  ListSkins(true);
  BuildOpenFilter();
  PaintWindow(MainWindowHandle());  // first paint

  platform::ListenForHandOffs(OnHandOff, nullptr);
  g_unix_signal_add(SIGTERM, OnQuitSignal, nullptr);
  g_unix_signal_add(SIGINT, OnQuitSignal, nullptr);
  g_unix_signal_add(SIGHUP, OnQuitSignal, nullptr);
  if (!commandLine.empty() && SetFileName(commandLine.c_str()))
    OpenFile(MainWindowHandle(), false);

  gtk_main();

  ReleaseSkin();
  DisplayRelease();
  UnloadInputDrivers();
  UnloadDspPlugins();
  SaveSettings();
  platform::ReleaseSingleInstance();
  return 0;
}
