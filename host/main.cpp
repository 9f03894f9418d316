// tunelark: the player's entry. Start-up and shutdown in their fixed order.
#include <cstdio>
#include <string>

#include "host/commands.h"
#include "host/display.h"
#include "host/hit_regions.h"
#include "host/main_window.h"
#include "host/media_keys.h"
#include "host/plugins.h"
#include "host/settings.h"
#include "host/skin.h"
#include "host/transport.h"
#include "host/window_events.h"
#include "platform/command_line.h"
#include "platform/message_loop.h"
#include "platform/single_instance.h"
#include "platform/window.h"

namespace {

// A second copy's text arrives as the hand-off command, as the window's
// other commands do.
void OnHandOff(const char* text, void*) {
  platform::PostCommand(MainWindowHandle(), CMD_HAND_OFF, text);
}

// A session that ends, Ctrl+C in a terminal or the terminal closing closes
// the window the normal way, so playback stops and the settings are saved.
void CloseOnSignal() { MainWindowDestroy(); }

// What follows the message loop: drawing released, plug-ins unloaded,
// settings saved.
void Finish() {
  MediaKeysStop();
  ReleaseSkin();
  DisplayRelease();
  UnloadInputDrivers();
  UnloadDspPlugins();
  SaveSettings();
  platform::ReleaseSingleInstance();
}

}  // namespace

int main(int argc, char** argv) {
  // The whole text after the program name is one path, quotes and all.
  const std::string commandLine = platform::CommandLineText(argc, argv);

  if (platform::ClaimSingleInstance("TunelarkPlayerWnd", commandLine.c_str()) ==
      platform::InstanceRole::HandedOff)
    return 0;

  LoadSettings();

  if (!platform::OpenDisplay(&argc, &argv)) {
    std::fprintf(stderr, "Tunelark Deck: cannot open the display\n");
    platform::ReleaseSingleInstance();
    return 1;
  }
  MainWindowCreate(MainWindowEvents());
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
  platform::CloseOnQuitSignals(CloseOnSignal);
  platform::FinishWhenSessionEnds(Finish);
  MediaKeysStart(MainWindowHandle());
  if (!commandLine.empty() && SetFileName(commandLine.c_str()))
    OpenFile(MainWindowHandle(), false);

  platform::RunMessageLoop();
  Finish();
  return 0;
}
