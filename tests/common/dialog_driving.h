// Clicking a driver's modal dialogs from inside the test process: a timer on
// the main loop finds the window by its title once it is shown and runs the
// test's steps on it while the driver's entry point waits in gtk_dialog_run.
// For GUI test programs (they link GTK and run under a virtual X server).
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// The visible top-level window titled `title`, or null.
inline GtkWidget* FindWindow(const char* title) {
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* w = windows; w; w = w->next) {
    const char* t = gtk_window_get_title(GTK_WINDOW(w->data));
    if (t && std::string(t) == title && gtk_widget_get_visible(GTK_WIDGET(w->data)))
      found = GTK_WIDGET(w->data);
  }
  g_list_free(windows);
  return found;
}

inline void CollectButtons(GtkWidget* widget, std::vector<GtkWidget*>* out) {
  if (GTK_IS_BUTTON(widget) && gtk_button_get_label(GTK_BUTTON(widget))) out->push_back(widget);
  if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* c = children; c; c = c->next) CollectButtons(GTK_WIDGET(c->data), out);
    g_list_free(children);
  }
}

// The labelled buttons and check boxes of a window in the order they stand.
inline std::vector<GtkWidget*> Buttons(GtkWidget* window) {
  std::vector<GtkWidget*> out;
  CollectButtons(window, &out);
  return out;
}

inline std::vector<std::string> ButtonLabels(GtkWidget* window) {
  std::vector<std::string> labels;
  for (GtkWidget* b : Buttons(window)) labels.push_back(gtk_button_get_label(GTK_BUTTON(b)));
  return labels;
}

inline GtkWidget* Button(GtkWidget* window, const std::string& label) {
  for (GtkWidget* b : Buttons(window))
    if (label == gtk_button_get_label(GTK_BUTTON(b))) return b;
  return nullptr;
}

// Steps to run on the window titled `title` once it is up.
struct Driving {
  const char* title;
  std::function<void(GtkWidget*)> steps;
  bool ran = false;
};

inline gboolean DriveWhenShown(gpointer data) {
  auto* d = static_cast<Driving*>(data);
  GtkWidget* window = FindWindow(d->title);
  if (!window) return G_SOURCE_CONTINUE;
  d->ran = true;
  d->steps(window);
  return G_SOURCE_REMOVE;
}

// Calls a modal entry point (Configure, About) and drives its window;
// false when the window never came up.
inline bool RunModal(int (*entry)(void*), Driving* driving) {
  const guint source = g_timeout_add(20, DriveWhenShown, driving);
  entry(nullptr);
  if (!driving->ran) g_source_remove(source);
  return driving->ran;
}

}  // namespace testsupport
