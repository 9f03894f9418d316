#include "host/about.h"

#include <gtk/gtk.h>

#include "host/host_resources.h"

const char kVersionHistory[] =
    "Tunelark Deck v1.03:\r\n"
    "  -Windows 2000 and Window NT compliant now.\r\n"
    "Tunelark Deck v1.02:\r\n"
    "  -Added a Mini Mode on users' requests\r\n"
    "Tunelark Deck v1.01:\r\n"
    "  -Increased DSP Functionality\r\n"
    "Tunelark Deck v1.0:\r\n"
    "  -Initial Release\r\n";

namespace {

bool g_open = false;

}  // namespace

void AboutRun(TlWindow owner) {
  if (!gdk_display_get_default() || g_open) return;
  g_open = true;
  GtkBuilder* builder = HostBuilder("about.ui");
  GtkWidget* dialog = GTK_WIDGET(gtk_builder_get_object(builder, "118"));
  if (owner) gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(owner));
  GtkWidget* text = GTK_WIDGET(gtk_builder_get_object(builder, "1027"));
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(text)), kVersionHistory, -1);
  gtk_widget_set_sensitive(text, FALSE);
  gtk_widget_show_all(gtk_dialog_get_content_area(GTK_DIALOG(dialog)));
  // Closing the window is the only way out; whatever it answers ends it.
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  g_object_unref(builder);
  g_open = false;
}
