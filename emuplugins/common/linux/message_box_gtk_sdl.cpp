// The message box on Linux. In a host that has GTK loaded it is a GTK
// dialog; GTK is looked up in the process, never loaded, since a host without
// GTK must not get a toolkit (and its main-loop assumptions) pulled in by a
// plug-in. Any other host (Xlib, SDL) gets SDL's box, which needs no toolkit,
// on the host's display and transient for the host's window. Without a
// display the text goes to stderr.
#include <SDL.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "emuplugins/common/message_box.h"

namespace emu {
namespace {

// Just the GTK calls the dialog needs, by their C signatures.
using DisplayGetDefault = void* (*)();
using MessageDialogNew = void* (*)(void* parent, int flags, int type, int buttons,
                                   const char* format, ...);
using WindowSetTitle = void (*)(void* window, const char* title);
using DialogRun = int (*)(void* dialog);
using WidgetDestroy = void (*)(void* widget);

constexpr int kModal = 1;            // GTK_DIALOG_MODAL
constexpr int kButtonsOk = 1;        // GTK_BUTTONS_OK
constexpr int kInfo = 0, kError = 3, kOther = 4;  // GTK_MESSAGE_INFO, _ERROR, _OTHER

bool ShowGtkDialog(const char* text, const char* caption, MessageIcon icon) {
  void* gtk = dlopen("libgtk-3.so.0", RTLD_LAZY | RTLD_NOLOAD);
  if (!gtk) return false;
  auto displayGetDefault = reinterpret_cast<DisplayGetDefault>(dlsym(gtk, "gdk_display_get_default"));
  auto dialogNew = reinterpret_cast<MessageDialogNew>(dlsym(gtk, "gtk_message_dialog_new"));
  auto setTitle = reinterpret_cast<WindowSetTitle>(dlsym(gtk, "gtk_window_set_title"));
  auto run = reinterpret_cast<DialogRun>(dlsym(gtk, "gtk_dialog_run"));
  auto destroy = reinterpret_cast<WidgetDestroy>(dlsym(gtk, "gtk_widget_destroy"));
  bool shown = false;
  if (displayGetDefault && dialogNew && setTitle && run && destroy && displayGetDefault()) {
    const int type = icon == MessageIcon::Error ? kError
                     : icon == MessageIcon::Information ? kInfo : kOther;
    // The owner is a foreign X11 window, which GTK cannot parent a dialog to.
    void* dialog = dialogNew(nullptr, kModal, type, kButtonsOk, "%s", text);
    if (dialog) {
      setTitle(dialog, caption);
      run(dialog);
      destroy(dialog);
      shown = true;
    }
  }
  dlclose(gtk);
  return shown;
}

// Blocks until the box is dismissed (OK, Enter or Esc).
bool ShowSdlBox(EmuWindow owner, const char* text, const char* caption, MessageIcon icon) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return false;
  const bool sdlRunning = SDL_WasInit(SDL_INIT_EVERYTHING) != 0;
  // SDL would turn SIGINT and SIGTERM into quit events the host never reads.
  if (!sdlRunning) SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The owner is known to SDL only as a window of its own made from the
  // host's; SDL leaves a window it did not create alone when it lets go.
  bool video = false;
  SDL_Window* parent = nullptr;
  if (owner != 0 && SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
    video = true;
    parent = SDL_CreateWindowFrom(reinterpret_cast<void*>(owner));
  }
  const Uint32 kind = icon == MessageIcon::Error ? SDL_MESSAGEBOX_ERROR
                      : icon == MessageIcon::Information ? SDL_MESSAGEBOX_INFORMATION : 0;
  const SDL_MessageBoxButtonData ok{
      SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "OK"};
  const SDL_MessageBoxData box{kind, parent, caption, text, 1, &ok, nullptr};
  int pressed = -1;
  const bool shown = SDL_ShowMessageBox(&box, &pressed) == 0;
  if (parent) SDL_DestroyWindow(parent);
  if (video) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  // SDL's global state would outlive the plug-in once it is unloaded.
  if (!sdlRunning && SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
  return shown;
}

}  // namespace

void ShowMessage(EmuWindow owner, const char* text, const char* caption, MessageIcon icon) {
  if (ShowGtkDialog(text, caption, icon)) return;
  if (ShowSdlBox(owner, text, caption, icon)) return;
  std::fprintf(stderr, "%s: %s\n", caption, text);
  std::fflush(stderr);
}

}  // namespace emu
