// The message box on Linux. GTK is looked up in the process, never loaded: a
// host without GTK must not get a toolkit (and its main-loop assumptions)
// pulled in by a plug-in.
#include <dlfcn.h>

#include <cstdio>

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

}  // namespace

void ShowMessage(EmuWindow, const char* text, const char* caption, MessageIcon icon) {
  if (ShowGtkDialog(text, caption, icon)) return;
  std::fprintf(stderr, "%s: %s\n", caption, text);
  std::fflush(stderr);
}

}  // namespace emu
