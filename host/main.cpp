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

// A session that ends, or Ctrl+C in a terminal, closes the window the normal
// way, so playback stops and the settings are saved.
gboolean OnQuitSignal(gpointer) {
  MainWindowDestroy();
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
