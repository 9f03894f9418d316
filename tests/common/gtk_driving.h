// Driving a driver's modal GTK dialogs from inside the test process: find
// the window by its title once the dialog's own main loop shows it, and
// click its buttons by label. For test programs that link GTK.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

inline GtkWidget* FindShownWindow(const char* title) {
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

inline void CollectLabelledButtons(GtkWidget* widget, std::vector<GtkWidget*>* out) {
  if (GTK_IS_BUTTON(widget) && gtk_button_get_label(GTK_BUTTON(widget))) out->push_back(widget);
  if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* c = children; c; c = c->next) CollectLabelledButtons(GTK_WIDGET(c->data), out);
    g_list_free(children);
  }
}

// The labelled buttons (check boxes included) of a window, in the order they stand.
inline std::vector<GtkWidget*> LabelledButtons(GtkWidget* window) {
  std::vector<GtkWidget*> out;
  CollectLabelledButtons(window, &out);
  return out;
}

inline std::vector<std::string> ButtonLabels(GtkWidget* window) {
  std::vector<std::string> labels;
  for (GtkWidget* b : LabelledButtons(window)) labels.push_back(gtk_button_get_label(GTK_BUTTON(b)));
  return labels;
}

inline GtkWidget* ButtonLabelled(GtkWidget* window, const std::string& label) {
  for (GtkWidget* b : LabelledButtons(window))
    if (label == gtk_button_get_label(GTK_BUTTON(b))) return b;
  return nullptr;
}

// Steps to run from the main loop once the modal window titled `title` is up.
struct ModalSteps {
  const char* title;
  std::function<void(GtkWidget*)> steps;
  bool ran = false;
};

inline gboolean RunStepsWhenShown(gpointer data) {
  auto* d = static_cast<ModalSteps*>(data);
  GtkWidget* window = FindShownWindow(d->title);
  if (!window) return G_SOURCE_CONTINUE;
  d->ran = true;
  d->steps(window);
  return G_SOURCE_REMOVE;
}

// Calls a modal entry point (Configure, About) and runs the steps inside it;
// false when the window never came up.
inline bool RunModal(int (*entry)(void*), ModalSteps* steps) {
  const guint source = g_timeout_add(20, RunStepsWhenShown, steps);
  entry(nullptr);
  if (!steps->ran) g_source_remove(source);
  return steps->ran;
}

}  // namespace testsupport
