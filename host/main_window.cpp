#include "host/main_window.h"

#include <gtk/gtk.h>

#include <cmath>
#include <cstring>

#include "host/commands.h"
#include "host/hit_regions.h"
#include "host/paint.h"
#include "host/popup_menu.h"
#include "host/settings.h"
#include "host/transport.h"
#include "host/window_icon.h"

namespace {

struct MainWindowState {
  GtkWidget* window = nullptr;
  GtkWidget* area = nullptr;
  guint secondTimer = 0;
  guint frameTimer = 0;
  bool active = false;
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

int ClientCoordinate(double v) { return int(std::floor(v)); }

// Only the left button's single presses: a double click is two presses.
gboolean OnButtonPress(GtkWidget*, GdkEventButton* event, gpointer) {
  if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return FALSE;
  MouseLeftDown(MainWindowHandle(), ClientCoordinate(event->x), ClientCoordinate(event->y),
                ClientCoordinate(event->x_root), ClientCoordinate(event->y_root));
  return TRUE;
}

gboolean OnMotion(GtkWidget*, GdkEventMotion* event, gpointer) {
  MouseMove(MainWindowHandle(), ClientCoordinate(event->x), ClientCoordinate(event->y),
            ClientCoordinate(event->x_root), ClientCoordinate(event->y_root));
  return TRUE;
}

gboolean OnButtonRelease(GtkWidget*, GdkEventButton* event, gpointer) {
  if (event->button == GDK_BUTTON_PRIMARY) {
    MouseLeftUp(MainWindowHandle(), ClientCoordinate(event->x), ClientCoordinate(event->y));
    return TRUE;
  }
  if (event->button == GDK_BUTTON_SECONDARY) {
    PopupMenuRun(MainWindowHandle());
    return TRUE;
  }
  return FALSE;
}

gboolean OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer) {
  const int command = CommandForKey(event->keyval, event->state);
  if (command == 0) return FALSE;
  RunCommand(MainWindowHandle(), command);
  return TRUE;
}

gboolean OnFocusIn(GtkWidget* widget, GdkEvent*, gpointer) {
  g_main.active = true;
  // Deiconifying a window that is shown also raises it, above the popup
  // menu that has just taken the focus from it.
  GdkWindow* window = gtk_widget_get_window(widget);
  if (window && (gdk_window_get_state(window) & GDK_WINDOW_STATE_ICONIFIED))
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
  SetDefaultWindowIcons();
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
  // The display engine draws the area; the mouse goes to the hit regions.
  gtk_widget_add_events(g_main.area,
                        GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK);
  g_signal_connect(g_main.area, "button-press-event", G_CALLBACK(OnButtonPress), nullptr);
  g_signal_connect(g_main.area, "motion-notify-event", G_CALLBACK(OnMotion), nullptr);
  g_signal_connect(g_main.area, "button-release-event", G_CALLBACK(OnButtonRelease), nullptr);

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

void MainWindowMinimise() {
  if (g_main.window) gtk_window_iconify(GTK_WINDOW(g_main.window));
}

bool MainWindowGetPosition(int* x, int* y) {
  if (!g_main.window) return false;
  gtk_window_get_position(GTK_WINDOW(g_main.window), x, y);
  return true;
}

void MainWindowMoveTo(int x, int y) {
  if (g_main.window) gtk_window_move(GTK_WINDOW(g_main.window), x, y);
}

void MainWindowApplyMode(bool mini) {
  if (!g_main.window) return;
  const int height = mini ? MINI_WINDOW_HEIGHT : WINDOW_HEIGHT;
  // The window is not resizable, so it takes the size its area asks for;
  // its top-left corner stays where it is.
  gtk_widget_set_size_request(g_main.area, WINDOW_WIDTH, height);
  gtk_window_resize(GTK_WINDOW(g_main.window), WINDOW_WIDTH, height);
  MainWindowApplyTopmost();
}

void MainWindowApplyTopmost() {
  if (g_main.window) gtk_window_set_keep_above(GTK_WINDOW(g_main.window), AppSettings().top == 1);
}

void MainWindowFrameTimer() {
  MouseFrameTick();
  if (WaveIsStarted() && !Transport().paused) WaveScopeTap(g_main.scope);
  if (!PaintInProgress()) PaintWindow(MainWindowHandle());
}

const int8_t* ScopeBuffer() { return g_main.scope; }
