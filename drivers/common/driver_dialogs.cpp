#include "drivers/common/driver_dialogs.h"

#include <gtk/gtk.h>

#include <vector>

namespace {

struct OpenDialog {
  GtkBuilder* builder = nullptr;
  GtkWidget* apply = nullptr;
  uint32_t working = 0;
  void (*store)(uint32_t) = nullptr;
};

// The dialog being shown; one at a time. Window thread only.
OpenDialog* g_open = nullptr;

struct BoxClick {
  OpenDialog* dialog;
  uint32_t bit;
};

void OnBoxToggled(GtkToggleButton* box, gpointer data) {
  auto* click = static_cast<BoxClick*>(data);
  click->dialog->working ^= click->bit;
  // The box shows the working copy, not whatever GTK toggled it to.
  const bool ticked = (click->dialog->working & click->bit) != 0;
  if (gtk_toggle_button_get_active(box) != ticked) gtk_toggle_button_set_active(box, ticked);
  gtk_widget_set_sensitive(click->dialog->apply, TRUE);
}

void Commit(OpenDialog* d) {
  if (d->store) d->store(d->working);
}

void OnApply(GtkButton*, gpointer data) {
  auto* d = static_cast<OpenDialog*>(data);
  Commit(d);
  gtk_widget_set_sensitive(d->apply, FALSE);
}

GtkWidget* Widget(GtkBuilder* builder, const char* id) {
  return GTK_WIDGET(gtk_builder_get_object(builder, id));
}

}  // namespace

void RunToggleDialog(TlWindow owner, const ToggleDialog& spec, uint32_t initial,
                     void (*store)(uint32_t value)) {
  if (gdk_display_get_default() == nullptr || g_open) return;
  OpenDialog d;
  d.builder = gtk_builder_new_from_resource(spec.resourcePath);
  d.store = store;
  d.working = initial;
  GtkWidget* dialog = Widget(d.builder, spec.dialogId);
  if (owner) gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(owner));
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ON_PARENT);

  std::vector<BoxClick> clicks(size_t(spec.boxCount));
  for (int i = 0; i < spec.boxCount; ++i) {
    clicks[size_t(i)] = {&d, spec.boxes[i].bit};
    GtkWidget* box = Widget(d.builder, spec.boxes[i].builderId);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(box), (d.working & spec.boxes[i].bit) != 0);
    g_signal_connect(box, "toggled", G_CALLBACK(OnBoxToggled), &clicks[size_t(i)]);
  }
  d.apply = Widget(d.builder, spec.applyId);
  gtk_widget_set_sensitive(d.apply, FALSE);
  g_signal_connect(d.apply, "clicked", G_CALLBACK(OnApply), &d);
  GtkWidget* ok = Widget(d.builder, spec.okId);
  GtkWidget* cancel = Widget(d.builder, spec.cancelId);
  g_signal_connect_swapped(ok, "clicked", G_CALLBACK(+[](GtkDialog* dlg) {
                             gtk_dialog_response(dlg, GTK_RESPONSE_OK);
                           }),
                           dialog);
  g_signal_connect_swapped(cancel, "clicked", G_CALLBACK(+[](GtkDialog* dlg) {
                             gtk_dialog_response(dlg, GTK_RESPONSE_CANCEL);
                           }),
                           dialog);

  // The descriptions leave their widgets hidden, and running a dialog shows
  // only its window: without this the window comes up empty.
  gtk_widget_show_all(gtk_dialog_get_content_area(GTK_DIALOG(dialog)));

  g_open = &d;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK) Commit(&d);
  g_open = nullptr;
  gtk_widget_destroy(dialog);
  g_object_unref(d.builder);
}

void ShowDriverAbout(TlWindow owner, const char* title, const char* text) {
  if (gdk_display_get_default() == nullptr) return;
  GtkWidget* box = gtk_message_dialog_new(owner ? GTK_WINDOW(owner) : nullptr, GTK_DIALOG_MODAL,
                                          GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s", text);
  gtk_window_set_title(GTK_WINDOW(box), title);
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
}
