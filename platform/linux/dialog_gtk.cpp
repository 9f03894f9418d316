// Dialogs from GtkBuilder descriptions in the owning module's GResources.
// The controls keep their resource ids as builder ids; the dialog procedure
// hears of clicks, toggles and list rows as commands of those ids.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

#include "platform/dialog.h"

namespace platform {
namespace {

class GtkDialogControls : public Dialog {
 public:
  GtkDialogControls(GtkBuilder* builder, GtkWidget* dialog) : builder_(builder), dialog_(dialog) {}

  TlWindow Handle() override { return dialog_; }

  void Check(int id, bool checked) override {
    GtkWidget* w = Control(id);
    if (!w || !GTK_IS_TOGGLE_BUTTON(w)) return;
    const bool was = updating_;
    updating_ = true;
    if (checked || !GTK_IS_RADIO_BUTTON(w)) {
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), checked);
    } else if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w))) {
      // GTK keeps one option of a group checked: the group's member without
      // an id of its own (hidden) takes the check instead.
      for (GSList* m = gtk_radio_button_get_group(GTK_RADIO_BUTTON(w)); m; m = m->next)
        if (std::atoi(gtk_buildable_get_name(GTK_BUILDABLE(m->data))) <= 0)
          gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(m->data), TRUE);
    }
    updating_ = was;
  }

  bool IsChecked(int id) override {
    GtkWidget* w = Control(id);
    return w && GTK_IS_TOGGLE_BUTTON(w) && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w));
  }

  void Enable(int id, bool enabled) override {
    if (GtkWidget* w = Control(id)) gtk_widget_set_sensitive(w, enabled);
  }

  void SetText(int id, const char* text) override {
    GtkWidget* w = Control(id);
    if (!w) return;
    if (GTK_IS_BUTTON(w))
      gtk_button_set_label(GTK_BUTTON(w), text);
    else if (GTK_IS_TEXT_VIEW(w))
      gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(w)), text, -1);
    else if (GTK_IS_LABEL(w))
      gtk_label_set_text(GTK_LABEL(w), text);
    else if (GTK_IS_WINDOW(w))
      gtk_window_set_title(GTK_WINDOW(w), text);
  }

  void ListAdd(int id, const char* text) override {
    GtkWidget* list = Control(id);
    if (!list || !GTK_IS_LIST_BOX(list)) return;
    // Names are bytes from the file system; the list shows UTF-8.
    gchar* shown = g_filename_display_name(text);
    GtkWidget* label = gtk_label_new(shown);
    g_free(shown);
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    gtk_widget_set_margin_start(label, 4);
    gtk_widget_set_margin_end(label, 4);
    gtk_container_add(GTK_CONTAINER(list), label);
  }

  void ListSelect(int id, int row) override {
    GtkWidget* list = Control(id);
    if (!list || !GTK_IS_LIST_BOX(list)) return;
    const bool was = updating_;
    updating_ = true;
    GtkListBoxRow* r = row >= 0 ? gtk_list_box_get_row_at_index(GTK_LIST_BOX(list), row) : nullptr;
    if (r)
      gtk_list_box_select_row(GTK_LIST_BOX(list), r);
    else
      gtk_list_box_unselect_all(GTK_LIST_BOX(list));
    updating_ = was;
  }

  int ListSelection(int id) override {
    GtkWidget* list = Control(id);
    if (!list || !GTK_IS_LIST_BOX(list)) return -1;
    GtkListBoxRow* row = gtk_list_box_get_selected_row(GTK_LIST_BOX(list));
    return row ? gtk_list_box_row_get_index(row) : -1;
  }

  void End(int result) override { gtk_dialog_response(GTK_DIALOG(dialog_), result); }

  GtkWidget* Control(int id) {
    char name[16];
    std::snprintf(name, sizeof name, "%d", id);
    GObject* object = gtk_builder_get_object(builder_, name);
    return object && GTK_IS_WIDGET(object) ? GTK_WIDGET(object) : nullptr;
  }

  bool updating_ = false;
  DialogProcedure* procedure_ = nullptr;

 private:
  GtkBuilder* builder_;
  GtkWidget* dialog_;
};

struct Binding {
  GtkDialogControls* controls;
  int id;
};

void Notify(Binding* b) {
  if (!b->controls->updating_) b->controls->procedure_->Command(*b->controls, b->id);
}

void OnClicked(GtkWidget*, gpointer data) { Notify(static_cast<Binding*>(data)); }

// An option button that lets go of its check is no command.
void OnOptionClicked(GtkWidget* button, gpointer data) {
  if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button))) Notify(static_cast<Binding*>(data));
}

void OnRow(GtkListBox*, GtkListBoxRow*, gpointer data) { Notify(static_cast<Binding*>(data)); }

// Every control whose builder id is a number is wired to the procedure.
void Wire(GtkBuilder* builder, int dialogId, GtkDialogControls* controls, GSList** bindings) {
  GSList* objects = gtk_builder_get_objects(builder);
  for (GSList* o = objects; o; o = o->next) {
    if (!GTK_IS_WIDGET(o->data)) continue;
    const char* name = gtk_buildable_get_name(GTK_BUILDABLE(o->data));
    const int id = name ? std::atoi(name) : 0;
    if (id <= 0 || id == dialogId) continue;
    auto* b = new Binding{controls, id};
    *bindings = g_slist_prepend(*bindings, b);
    if (GTK_IS_RADIO_BUTTON(o->data)) {
      g_signal_connect(o->data, "clicked", G_CALLBACK(OnOptionClicked), b);
    } else if (GTK_IS_TOGGLE_BUTTON(o->data)) {
      g_signal_connect(o->data, "toggled", G_CALLBACK(OnClicked), b);
    } else if (GTK_IS_BUTTON(o->data)) {
      g_signal_connect(o->data, "clicked", G_CALLBACK(OnClicked), b);
    } else if (GTK_IS_LIST_BOX(o->data)) {
      // A changed selection, and a double click or Enter on a row.
      g_signal_connect(o->data, "row-selected", G_CALLBACK(OnRow), b);
      g_signal_connect(o->data, "row-activated", G_CALLBACK(OnRow), b);
    }
  }
  g_slist_free(objects);
}

}  // namespace

int RunDialog(TlWindow owner, const DialogResource& resource, DialogProcedure& procedure) {
  if (!gdk_display_get_default()) return DIALOG_FAILED;
  GtkBuilder* builder = gtk_builder_new_from_resource(resource.file);
  char name[16];
  std::snprintf(name, sizeof name, "%d", resource.dialogId);
  GObject* object = gtk_builder_get_object(builder, name);
  if (!object || !GTK_IS_DIALOG(object)) {
    g_object_unref(builder);
    return DIALOG_FAILED;
  }
  GtkWidget* dialog = GTK_WIDGET(object);
  if (owner) gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(owner));
  if (resource.centreOnOwner) {
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ON_PARENT);
  }

  GtkDialogControls controls(builder, dialog);
  controls.procedure_ = &procedure;
  controls.updating_ = true;  // what Init sets up is no command
  procedure.Init(controls);
  controls.updating_ = false;
  // The descriptions leave their widgets hidden, and running a dialog shows
  // only its window: without this the window comes up empty.
  gtk_widget_show_all(gtk_dialog_get_content_area(GTK_DIALOG(dialog)));

  GSList* bindings = nullptr;
  Wire(builder, resource.dialogId, &controls, &bindings);
  const int response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  g_object_unref(builder);
  g_slist_free_full(bindings, [](gpointer b) { delete static_cast<Binding*>(b); });
  return response < 0 ? DIALOG_CLOSED : response;
}

}  // namespace platform
