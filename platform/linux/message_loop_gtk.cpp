// The message loop is GTK's main loop on the X11 backend, so windows can be
// placed and moved where they were left.
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>

#include "platform/message_loop.h"

namespace platform {
namespace {

void (*g_close)() = nullptr;
guint g_closing = 0;

// An open dialog or menu runs a loop of its own: it is ended first, and the
// window closes once the program is back in its main loop, so no code after
// a dialog runs on a window that is gone.
gboolean CloseOnceUnwound(gpointer) {
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) {
    if (GTK_IS_DIALOG(w->data)) gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_DELETE_EVENT);
    for (GList* m = gtk_menu_get_for_attach_widget(GTK_WIDGET(w->data)); m; m = m->next)
      gtk_menu_shell_deactivate(GTK_MENU_SHELL(m->data));
  }
  g_list_free(windows);
  if (g_main_depth() > 1) return G_SOURCE_CONTINUE;
  g_closing = 0;
  if (g_close) g_close();
  return G_SOURCE_REMOVE;
}

gboolean OnQuitSignal(gpointer) {
  if (!g_closing) g_closing = g_timeout_add(20, CloseOnceUnwound, nullptr);
  return G_SOURCE_CONTINUE;
}

}  // namespace

bool OpenDisplay(int* argc, char*** argv) {
  gdk_set_allowed_backends("x11");
  return gtk_init_check(argc, argv);
}

bool DisplayIsOpen() { return gdk_display_get_default() != nullptr; }

void RunMessageLoop() { gtk_main(); }

void QuitMessageLoop() { gtk_main_quit(); }

void CloseOnQuitSignals(void (*close)()) {
  g_close = close;
  g_unix_signal_add(SIGTERM, OnQuitSignal, nullptr);
  g_unix_signal_add(SIGINT, OnQuitSignal, nullptr);
  g_unix_signal_add(SIGHUP, OnQuitSignal, nullptr);
}

// The end of a session comes as SIGHUP or SIGTERM, through the main loop.
void FinishWhenSessionEnds(void (*)()) {}

}  // namespace platform
