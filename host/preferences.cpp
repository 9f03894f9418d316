#include "host/preferences.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>

#include "host/dsp_chain.h"
#include "host/file_associations.h"
#include "host/host_resources.h"
#include "host/main_window.h"
#include "host/plugins.h"
#include "host/settings.h"
#include "host/skin.h"

namespace {

enum Control {
  ID_ALWAYS_ON_TOP = 1019,
  ID_THIN_BARS = 1045,
  ID_THICK_BARS = 1046,
  ID_LINE = 1047,
  ID_NO_SCOPE = 1048,
  ID_ASSOCIATE = 1050,
  ID_APPLY = 1051,
  ID_CANCEL = 1052,
  ID_OK = 1053,
  ID_DRIVER_LIST = 1055,
  ID_DRIVER_CONFIGURE = 1056,
  ID_DSP_LIST = 1057,
  ID_DRIVER_ABOUT = 1058,
  ID_DSP_CONFIGURE = 1059,
  ID_DSP_ABOUT = 1060,
  ID_DSP_ENABLE = 1061,
  ID_SKIN_LIST = 1062,
};

// The style buttons in style order 0 to 3.
constexpr int kStyleButtons[] = {ID_NO_SCOPE, ID_THIN_BARS, ID_THICK_BARS, ID_LINE};

struct PreferencesDialog {
  GtkBuilder* builder = nullptr;
  GtkWidget* dialog = nullptr;
  Settings working = {};
  // Set while the dialog checks a control itself, which is no command.
  bool updating = false;
};

PreferencesDialog* g_dialog = nullptr;

GtkWidget* Control(int id) {
  char name[16];
  std::snprintf(name, sizeof name, "%d", id);
  return GTK_WIDGET(gtk_builder_get_object(g_dialog->builder, name));
}

void SetChecked(int id, bool checked) {
  g_dialog->updating = true;
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(Control(id)), checked);
  g_dialog->updating = false;
}

int SelectedRow(int listId) {
  GtkListBoxRow* row = gtk_list_box_get_selected_row(GTK_LIST_BOX(Control(listId)));
  return row ? gtk_list_box_row_get_index(row) : -1;
}

void AddRow(int listId, const char* text) {
  // Names are bytes from the file system; the list shows UTF-8.
  gchar* shown = g_filename_display_name(text);
  GtkWidget* label = gtk_label_new(shown);
  g_free(shown);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  gtk_widget_set_margin_start(label, 4);
  gtk_widget_set_margin_end(label, 4);
  gtk_container_add(GTK_CONTAINER(Control(listId)), label);
}

void EnableApply(bool enabled) { gtk_widget_set_sensitive(Control(ID_APPLY), enabled); }

void RelabelDspButton(const DspPluginRecord* record) {
  gtk_button_set_label(GTK_BUTTON(Control(ID_DSP_ENABLE)), record->enabled ? "Disable" : "Enable");
}

void Apply() {
  AppSettings() = g_dialog->working;
  MainWindowApplyTopmost();
  EnableApply(false);
}

void PickSkin(int index) {
  const SkinEntry* entry = SkinAt(index);
  if (!entry) return;
  // In both copies, so that neither Apply nor Cancel undoes it.
  std::memcpy(AppSettings().skinName, entry->fileName, sizeof entry->fileName);
  std::memcpy(g_dialog->working.skinName, entry->fileName, sizeof entry->fileName);
  LoadSkin(index);
}

void OnCommand(int id) {
  PreferencesDialog& d = *g_dialog;
  const int driverRow = SelectedRow(ID_DRIVER_LIST);
  const int dspRow = SelectedRow(ID_DSP_LIST);
  const int skinRow = SelectedRow(ID_SKIN_LIST);
  const DriverSlot* driver = DriverAt(driverRow);
  const DspSlot* dsp = DspPluginAt(dspRow);
  // The plug-in may have switched itself in its own dialog.
  if (dsp) RelabelDspButton(dsp->record);

  switch (id) {
    case ID_ALWAYS_ON_TOP:
      d.working.top = d.working.top == 1 ? 0 : 1;
      SetChecked(ID_ALWAYS_ON_TOP, d.working.top == 1);
      EnableApply(true);
      break;
    case ID_NO_SCOPE:
    case ID_THIN_BARS:
    case ID_THICK_BARS:
    case ID_LINE:
      SetChecked(id, true);
      for (int style = 0; style < 4; ++style)
        if (kStyleButtons[style] == id) d.working.visualization = style;
      EnableApply(true);
      break;
    case ID_APPLY: Apply(); break;
    case ID_OK:
      Apply();
      gtk_dialog_response(GTK_DIALOG(d.dialog), GTK_RESPONSE_OK);
      break;
    case ID_CANCEL: gtk_dialog_response(GTK_DIALOG(d.dialog), GTK_RESPONSE_CANCEL); break;
    case ID_DRIVER_CONFIGURE:
      if (driver && driver->record->Configure) driver->record->Configure(d.dialog);
      break;
    case ID_DRIVER_ABOUT:
      if (driver && driver->record->About) driver->record->About(d.dialog);
      break;
    case ID_DSP_CONFIGURE:
      if (dsp && dsp->record->Configure) dsp->record->Configure(d.dialog);
      break;
    case ID_DSP_ABOUT:
      if (dsp && dsp->record->About) dsp->record->About(d.dialog);
      break;
    case ID_DSP_ENABLE:
      if (dsp) {
        if (dsp->record->ToggleEnabled) dsp->record->ToggleEnabled(d.dialog);
        RelabelDspButton(dsp->record);
      }
      break;
    case ID_SKIN_LIST:
      if (skinRow >= 0) PickSkin(skinRow);
      break;
    case ID_ASSOCIATE: AssociateFiles(d.dialog); break;
    default: break;
  }
}

void OnClicked(GtkWidget*, gpointer id) {
  if (g_dialog && !g_dialog->updating) OnCommand(GPOINTER_TO_INT(id));
}

// A style button that lets go of its check is no command.
void OnStyleClicked(GtkWidget* button, gpointer id) {
  if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button))) OnClicked(button, id);
}

void OnListRow(GtkListBox*, GtkListBoxRow*, gpointer id) { OnClicked(nullptr, id); }

void Connect(int id, const char* signal, GCallback handler) {
  g_signal_connect(Control(id), signal, handler, GINT_TO_POINTER(id));
}

}  // namespace

void PreferencesRun(TlWindow owner) {
  if (!gdk_display_get_default() || g_dialog) return;
  PreferencesDialog d;
  g_dialog = &d;
  ListSkins(false);
  d.working = AppSettings();
  d.builder = HostBuilder("preferences.ui");
  d.dialog = GTK_WIDGET(gtk_builder_get_object(d.builder, "107"));
  if (owner) gtk_window_set_transient_for(GTK_WINDOW(d.dialog), GTK_WINDOW(owner));

  SetChecked(ID_ALWAYS_ON_TOP, d.working.top == 1);
  if (d.working.visualization >= 0 && d.working.visualization < 4) {
    SetChecked(kStyleButtons[d.working.visualization], true);
  } else {
    gtk_toggle_button_set_active(
        GTK_TOGGLE_BUTTON(gtk_builder_get_object(d.builder, "noStyle")), TRUE);
  }
  for (int i = 0; i < DriverCount(); ++i) AddRow(ID_DRIVER_LIST, DriverAt(i)->fileName);
  for (int i = 0; i < DspPluginCount(); ++i) AddRow(ID_DSP_LIST, DspPluginAt(i)->fileName);
  for (int i = 0; i < SKIN_MAX; ++i) {
    const SkinEntry* e = SkinAt(i);
    if (!e || !e->used) break;
    AddRow(ID_SKIN_LIST, e->displayName);
  }
  gtk_widget_show_all(gtk_dialog_get_content_area(GTK_DIALOG(d.dialog)));

  Connect(ID_ALWAYS_ON_TOP, "toggled", G_CALLBACK(OnClicked));
  for (int id : kStyleButtons) Connect(id, "clicked", G_CALLBACK(OnStyleClicked));
  for (int id : {ID_ASSOCIATE, ID_APPLY, ID_CANCEL, ID_OK, ID_DRIVER_CONFIGURE, ID_DRIVER_ABOUT,
                 ID_DSP_CONFIGURE, ID_DSP_ABOUT, ID_DSP_ENABLE})
    Connect(id, "clicked", G_CALLBACK(OnClicked));
  // Lists tell of a changed selection and of a double click or Enter.
  for (int id : {ID_DRIVER_LIST, ID_DSP_LIST, ID_SKIN_LIST}) {
    Connect(id, "row-selected", G_CALLBACK(OnListRow));
    Connect(id, "row-activated", G_CALLBACK(OnListRow));
  }

  // Ok has put the copy in force already; Cancel and closing drop it.
  gtk_dialog_run(GTK_DIALOG(d.dialog));
  gtk_widget_destroy(d.dialog);
  g_object_unref(d.builder);
  g_dialog = nullptr;
}
