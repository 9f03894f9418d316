#include "host/main_window.h"

#include <gtk/gtk.h>

#include <cstring>

#include "host/commands.h"
#include "host/settings.h"
#include "host/transport.h"

namespace {

struct MainWindowState {
  GtkWidget* window = nullptr;
  GtkWidget* area = nullptr;
  guint secondTimer = 0;
  guint frameTimer = 0;
  bool active = false;
  bool painting = false;
  int8_t scope[WAVE_SCOPE_BYTES] = {};
};

MainWindowState g_main;

gboolean OnSecondTimer(gpointer) {
  MainWindowSecondTimer();
  return G_SOURCE_CONTINUE;
}

gboolean OnFrameTimer(gpointer) {
  MainWindowFrameTimer();
  return G_SOURCE_CONTINUE;
}

gboolean OnDraw(GtkWidget* widget, cairo_t* cr, gpointer) {
  if (g_main.painting) return TRUE;
  g_main.painting = true;
  // Until the skin is drawn here, a plain fill.
  const int w = gtk_widget_get_allocated_width(widget), h = gtk_widget_get_allocated_height(widget);
  cairo_set_source_rgb(cr, 0.11, 0.13, 0.18);
  cairo_rectangle(cr, 0, 0, w, h);
  cairo_fill(cr);
  g_main.painting = false;
  return TRUE;
}

gboolean OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer) {
  const int command = CommandForKey(event->keyval, event->state);
  if (command == 0) return FALSE;
  RunCommand(MainWindowHandle(), command);
  return TRUE;
}

gboolean OnFocusIn(GtkWidget* widget, GdkEvent*, gpointer) {
  g_main.active = true;
  gtk_window_deiconify(GTK_WINDOW(widget));
  return FALSE;
}

gboolean OnFocusOut(GtkWidget*, GdkEvent*, gpointer) {
  g_main.active = false;
  return FALSE;
}

void OnDragReceived(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data,
                    guint, guint time, gpointer) {
  gchar** uris = gtk_selection_data_get_uris(data);
  // Only the first dropped file counts.
  if (uris && uris[0]) {
    gchar* path = g_filename_from_uri(uris[0], nullptr, nullptr);
    if (path && SetFileName(path)) OpenFile(MainWindowHandle(), false);
    g_free(path);
  }
  g_strfreev(uris);
  gtk_drag_finish(context, TRUE, FALSE, time);
}

void OnDestroy(GtkWidget*, gpointer) {
  TransportStop(MainWindowHandle());
  if (g_main.secondTimer) g_source_remove(g_main.secondTimer);
  if (g_main.frameTimer) g_source_remove(g_main.frameTimer);
  g_main = MainWindowState{};
  gtk_main_quit();
}

}  // namespace

bool MainWindowCreate() {
  const Settings& s = AppSettings();
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_main.window = window;
  gtk_window_set_title(GTK_WINDOW(window), "Tunelark Deck");
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_window_set_wmclass(GTK_WINDOW(window), "TunelarkPlayerWnd", "TunelarkPlayerWnd");
  G_GNUC_END_IGNORE_DEPRECATIONS
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  const int height = s.miniMode == 1 ? MINI_WINDOW_HEIGHT : WINDOW_HEIGHT;

  g_main.area = gtk_drawing_area_new();
  gtk_widget_set_size_request(g_main.area, WINDOW_WIDTH, height);
  gtk_container_add(GTK_CONTAINER(window), g_main.area);
  g_signal_connect(g_main.area, "draw", G_CALLBACK(OnDraw), nullptr);

  gtk_widget_add_events(window, GDK_KEY_PRESS_MASK | GDK_FOCUS_CHANGE_MASK);
  g_signal_connect(window, "key-press-event", G_CALLBACK(OnKeyPress), nullptr);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(OnFocusIn), nullptr);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(OnFocusOut), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(OnDestroy), nullptr);

  static GtkTargetEntry uriTarget = {const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_drag_dest_set(window, GTK_DEST_DEFAULT_ALL, &uriTarget, 1, GDK_ACTION_COPY);
  g_signal_connect(window, "drag-data-received", G_CALLBACK(OnDragReceived), nullptr);

  // The creation handler: active, both timers, topmost or not.
  g_main.active = true;
  g_main.secondTimer = g_timeout_add(1000, OnSecondTimer, nullptr);
  g_main.frameTimer = g_timeout_add(33, OnFrameTimer, nullptr);
  gtk_window_set_keep_above(GTK_WINDOW(window), s.top == 1);

  gtk_window_move(GTK_WINDOW(window), s.windowX, s.windowY);
  gtk_widget_show_all(window);
  gtk_window_move(GTK_WINDOW(window), s.windowX, s.windowY);
  return true;
}

TlWindow MainWindowHandle() { return g_main.window; }

void MainWindowDestroy() {
  if (g_main.window) gtk_widget_destroy(g_main.window);
}

void MainWindowPresent() {
  if (g_main.window) gtk_window_present(GTK_WINDOW(g_main.window));
}

bool MainWindowIsActive() { return g_main.active; }

void MainWindowSecondTimer() { TransportSecondTick(MainWindowHandle()); }

void MainWindowFrameTimer() {
  if (WaveIsStarted() && !Transport().paused) WaveScopeTap(g_main.scope);
  if (g_main.area && !g_main.painting) gtk_widget_queue_draw(g_main.area);
}

const int8_t* ScopeBuffer() { return g_main.scope; }
