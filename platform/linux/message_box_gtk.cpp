// Message boxes: a modal GTK dialog while the program has a display open,
// otherwise one line on stderr, so tools and tests never block on them.
#include <gtk/gtk.h>

#include <cstdio>

#include "platform/message_box.h"

namespace platform {

void ShowMessageBox(TlWindow owner, const char* text, const char* caption, MessageIcon icon) {
  if (gdk_display_get_default() == nullptr) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
    std::fflush(stderr);
    return;
  }
  GtkMessageType type = GTK_MESSAGE_INFO;
  switch (icon) {
    case MessageIcon::None: type = GTK_MESSAGE_OTHER; break;
    case MessageIcon::Information: type = GTK_MESSAGE_INFO; break;
    case MessageIcon::Warning: type = GTK_MESSAGE_WARNING; break;
    case MessageIcon::Error: type = GTK_MESSAGE_ERROR; break;
    case MessageIcon::Question: type = GTK_MESSAGE_QUESTION; break;
  }
  GtkWindow* parent = owner ? GTK_WINDOW(owner) : nullptr;
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK,
                                             "%s", text);
  gtk_window_set_title(GTK_WINDOW(dialog), caption);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

}  // namespace platform
