// The main window on GTK 3: an undecorated, non-resizable GtkWindow holding
// one drawing area that paints the program's pixels through cairo; timers
// on the GLib main loop.
#include <gtk/gtk.h>

#include <cmath>
#include <string>

#include "platform/linux/keys_gtk.h"
#include "platform/window.h"

namespace platform {
namespace {

// SetTimer starts nothing while both slots are busy, so at most two different timers can run at
// once.
constexpr int kTimers = 2;

// A slot is free while source is 0. OnTimer gets the slot's address as its data, so a slot must
// not move while its timer runs.
struct TimerSlot {
  int id = 0;
  guint source = 0;
};

// There is one main window at most, and a null window member means there is none. The handlers and
// the public functions share this state; OnDestroy puts it back to its defaults, after which
// CreateMainWindow works again.
struct MainWindowState {
  GtkWidget* window = nullptr;
  GtkWidget* area = nullptr;
  WindowEvents* events = nullptr;
  TimerSlot timers[kTimers];
  // What PresentPixels handed over, and a cairo surface over it.
  const uint32_t* pixels = nullptr;
  int width = 0, height = 0;
  // Refers to the caller's pixels without copying them, so that buffer has to stay alive for as
  // long as the surface does.
  cairo_surface_t* surface = nullptr;
};

MainWindowState g_main;

// Floor keeps a point just left of or above the area negative: -0.5 becomes -1, while a plain cast
// would give 0, a point inside.
int ClientCoordinate(double v) { return int(std::floor(v)); }

void ForgetSurface() {
  if (g_main.surface) cairo_surface_destroy(g_main.surface);
  g_main.surface = nullptr;
}

gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer) {
  if (!g_main.surface) return FALSE;
  // The program changes the pixels without going through cairo, which could otherwise paint from
  // something it cached earlier.
  cairo_surface_mark_dirty(g_main.surface);
  cairo_set_source_surface(cr, g_main.surface, 0, 0);
  cairo_paint(cr);
  return TRUE;
}

// Only single presses: a double click is two presses.
gboolean OnButtonPress(GtkWidget*, GdkEventButton* event, gpointer) {
  // GTK reports a double click as an extra GDK_2BUTTON_PRESS besides the two ordinary presses;
  // passing it on would count a third.
  if (event->type != GDK_BUTTON_PRESS || !g_main.events) return FALSE;
  if (event->button == GDK_BUTTON_SECONDARY)
    g_main.events->RightButtonDown(ClientCoordinate(event->x), ClientCoordinate(event->y));
  // A right press has been reported by now but still returns FALSE, so GTK goes on offering it to
  // the parent window.
  if (event->button != GDK_BUTTON_PRIMARY) return FALSE;
  // The first pair is relative to the area, the second to the screen. Only the second holds steady
  // when the window itself moves under the pointer.
  g_main.events->LeftButtonDown(ClientCoordinate(event->x), ClientCoordinate(event->y),
                                ClientCoordinate(event->x_root), ClientCoordinate(event->y_root));
  return TRUE;
}

gboolean OnMotion(GtkWidget*, GdkEventMotion* event, gpointer) {
  if (!g_main.events) return FALSE;
  g_main.events->MouseMove(ClientCoordinate(event->x), ClientCoordinate(event->y),
                           ClientCoordinate(event->x_root), ClientCoordinate(event->y_root));
  return TRUE;
}

gboolean OnButtonRelease(GtkWidget*, GdkEventButton* event, gpointer) {
  if (!g_main.events) return FALSE;
  if (event->button == GDK_BUTTON_PRIMARY) {
    g_main.events->LeftButtonUp(ClientCoordinate(event->x), ClientCoordinate(event->y));
    return TRUE;
  }
  if (event->button == GDK_BUTTON_SECONDARY) {
    g_main.events->RightButtonUp(ClientCoordinate(event->x), ClientCoordinate(event->y));
    return TRUE;
  }
  return FALSE;
}

gboolean OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer) {
  if (!g_main.events) return FALSE;
  unsigned modifiers = 0;
  const int key = VirtualKeyOfEvent(event, &modifiers);
  // Zero means there is no key to report, and Key is then not called. Otherwise Key's own result
  // decides whether GTK still handles the press.
  return key != 0 && g_main.events->Key(key, modifiers);
}

gboolean OnFocusIn(GtkWidget* widget, GdkEvent*, gpointer) {
  if (g_main.events) g_main.events->Activated(true);
  // Deiconifying a window that is shown also raises it, above the popup
  // menu that has just taken the focus from it.
  GdkWindow* window = gtk_widget_get_window(widget);
  if (window && (gdk_window_get_state(window) & GDK_WINDOW_STATE_ICONIFIED))
    gtk_window_deiconify(GTK_WINDOW(widget));
  return FALSE;
}

gboolean OnFocusOut(GtkWidget*, GdkEvent*, gpointer) {
  if (g_main.events) g_main.events->Activated(false);
  return FALSE;
}

void OnDragReceived(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data,
                    guint, guint time, gpointer) {
  gchar** uris = gtk_selection_data_get_uris(data);
  if (uris && uris[0] && g_main.events) {
    // Only the first dropped item is used. The result is null for a URI that names no local file,
    // and the path is freed as soon as FileDropped returns.
    gchar* path = g_filename_from_uri(uris[0], nullptr, nullptr);
    if (path) g_main.events->FileDropped(path);
    g_free(path);
  }
  g_strfreev(uris);
  gtk_drag_finish(context, TRUE, FALSE, time);
}

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer) {
  if (!g_main.events) return FALSE;
  g_main.events->Close();
  // TRUE stops GTK from destroying the window by itself; it goes away only when DestroyWindow is
  // called.
  return TRUE;
}

gboolean OnTimer(gpointer slot) {
  if (g_main.events) g_main.events->Timer(static_cast<TimerSlot*>(slot)->id);
  // The timer repeats until it is killed. A handler may kill its own timer: GLib does not revive a
  // removed source because of this return value.
  return G_SOURCE_CONTINUE;
}

void OnDestroy(GtkWidget*, gpointer) {
  // The timers go before the reset, which would otherwise wipe their source ids and leave them
  // firing on emptied slots.
  for (TimerSlot& t : g_main.timers)
    if (t.source) g_source_remove(t.source);
  ForgetSurface();
  WindowEvents* events = g_main.events;
  // The reset comes before Destroyed, so that handler already finds no main window and may create
  // a new one.
  g_main = MainWindowState{};
  if (events) events->Destroyed();
}

// A null handle or that of a destroyed window fails here, which turns the calls that check it into
// no-ops.
bool IsMain(TlWindow window) { return window && window == g_main.window; }

// Holds its own copy of the text, since the caller's string may be gone when the command is
// delivered.
struct PostedCommand {
  int command;
  std::string text;
};

gboolean DeliverCommand(gpointer data) {
  auto* posted = static_cast<PostedCommand*>(data);
  // If the window was destroyed in the meantime the command is dropped, but it is still deleted
  // below.
  if (g_main.events) g_main.events->Command(posted->command, posted->text.c_str());
  delete posted;
  return G_SOURCE_REMOVE;
}

}  // namespace

// Each string holds the bytes of a PNG file, not its path. Images that fail to decode are skipped,
// and with none left the default icons stay as they were.
void SetDefaultWindowIcons(const std::vector<std::string>& pngFiles) {
  GList* icons = nullptr;
  for (const std::string& png : pngFiles) {
    if (png.empty()) continue;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) continue;
    const bool written = gdk_pixbuf_loader_write(
        loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr);
    // A loader must be closed before its last reference goes, even after a failed write, so this
    // does not depend on the result above.
    const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    // The loader owns the pixbuf it returns; the extra reference keeps it alive once the loader is
    // released.
    if (pixbuf) icons = g_list_append(icons, g_object_ref(pixbuf));
    g_object_unref(loader);
  }
  if (!icons) return;
  gtk_window_set_default_icon_list(icons);
  g_list_free_full(icons, g_object_unref);
}

// Returns null if a main window already exists. The events object is not owned and must outlive
// the window.
TlWindow CreateMainWindow(const WindowOptions& o, WindowEvents* events) {
  if (g_main.window) return nullptr;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_main.window = window;
  g_main.events = events;
  gtk_window_set_title(GTK_WINDOW(window), o.title);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_window_set_wmclass(GTK_WINDOW(window), o.className, o.className);
  G_GNUC_END_IGNORE_DEPRECATIONS
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);

  g_main.area = gtk_drawing_area_new();
  gtk_widget_set_size_request(g_main.area, o.clientWidth, o.clientHeight);
  gtk_container_add(GTK_CONTAINER(window), g_main.area);
  // A drawing area does not receive button or motion events by default, so the mouse handlers
  // below depend on this mask.
  gtk_widget_add_events(g_main.area,
                        GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK);
  g_signal_connect(g_main.area, "draw", G_CALLBACK(OnDraw), nullptr);
  g_signal_connect(g_main.area, "button-press-event", G_CALLBACK(OnButtonPress), nullptr);
  g_signal_connect(g_main.area, "motion-notify-event", G_CALLBACK(OnMotion), nullptr);
  g_signal_connect(g_main.area, "button-release-event", G_CALLBACK(OnButtonRelease), nullptr);

  gtk_widget_add_events(window, GDK_KEY_PRESS_MASK | GDK_FOCUS_CHANGE_MASK);
  g_signal_connect(window, "key-press-event", G_CALLBACK(OnKeyPress), nullptr);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(OnFocusIn), nullptr);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(OnFocusOut), nullptr);
  g_signal_connect(window, "delete-event", G_CALLBACK(OnDelete), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(OnDestroy), nullptr);

  static GtkTargetEntry uriTarget = {const_cast<gchar*>("text/uri-list"), 0, 0};
  // With the default behaviours GTK itself answers the drag's motion and drop and requests the
  // data, leaving only its arrival to handle.
  gtk_drag_dest_set(window, GTK_DEST_DEFAULT_ALL, &uriTarget, 1, GDK_ACTION_COPY);
  g_signal_connect(window, "drag-data-received", G_CALLBACK(OnDragReceived), nullptr);

  gtk_window_set_keep_above(GTK_WINDOW(window), o.topmost);
  gtk_window_move(GTK_WINDOW(window), o.x, o.y);
  gtk_widget_show_all(window);
  // A window manager may choose its own place for a newly shown window, so the position is
  // requested again.
  gtk_window_move(GTK_WINDOW(window), o.x, o.y);
  return window;
}

void DestroyWindow(TlWindow window) {
  // This emits "destroy", so the cleanup is all in OnDestroy.
  if (IsMain(window)) gtk_widget_destroy(g_main.window);
}

void MoveWindow(TlWindow window, int x, int y) {
  if (IsMain(window)) gtk_window_move(GTK_WINDOW(g_main.window), x, y);
}

bool GetWindowPosition(TlWindow window, int* x, int* y) {
  if (!IsMain(window)) return false;
  gtk_window_get_position(GTK_WINDOW(g_main.window), x, y);
  return true;
}

void SetClientSize(TlWindow window, int width, int height) {
  if (!IsMain(window)) return;
  // The window is not resizable, so it takes the size its area asks for.
  gtk_widget_set_size_request(g_main.area, width, height);
  gtk_window_resize(GTK_WINDOW(g_main.window), width, height);
}

void MinimiseWindow(TlWindow window) {
  if (IsMain(window)) gtk_window_iconify(GTK_WINDOW(g_main.window));
}

void RaiseWindow(TlWindow window) {
  if (IsMain(window)) gtk_window_present(GTK_WINDOW(g_main.window));
}

void SetTopmost(TlWindow window, bool topmost) {
  if (IsMain(window)) gtk_window_set_keep_above(GTK_WINDOW(g_main.window), topmost);
}

// GTK's implicit grab while a button is held already keeps the moves coming.
void CaptureMouse(TlWindow) {}
void ReleaseMouseCapture(TlWindow) {}

void PresentPixels(TlWindow window, const uint32_t* pixels, int width, int height) {
  if (!IsMain(window)) return;
  // The same buffer at the same size keeps its surface and is only redrawn. Passing null pixels
  // drops the surface, which lets the caller free the buffer.
  if (pixels != g_main.pixels || width != g_main.width || height != g_main.height) {
    ForgetSurface();
    g_main.pixels = pixels;
    g_main.width = width;
    g_main.height = height;
    if (pixels && width > 0 && height > 0) {
      // Rows are packed at four bytes a pixel, so a width of 300 gives a stride of 1200.
      cairo_surface_t* surface = cairo_image_surface_create_for_data(
          reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(pixels)), CAIRO_FORMAT_RGB24,
          width, height, width * 4);
      // On failure cairo returns an error object rather than null. It is released too, and OnDraw
      // then paints nothing.
      if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS)
        g_main.surface = surface;
      else
        cairo_surface_destroy(surface);
    }
  }
  gtk_widget_queue_draw(g_main.area);
}

void SetTimer(TlWindow window, int id, int milliseconds) {
  if (!IsMain(window)) return;
  // Setting a running id again restarts it with the new interval instead of taking a second slot.
  KillTimer(window, id);
  for (TimerSlot& t : g_main.timers) {
    if (t.source) continue;
    t.id = id;
    t.source = g_timeout_add(guint(milliseconds), OnTimer, &t);
    return;
  }
}

void KillTimer(TlWindow window, int id) {
  if (!IsMain(window)) return;
  // A free slot has id 0, so without the source test it would match a request to kill timer 0.
  for (TimerSlot& t : g_main.timers)
    if (t.source && t.id == id) {
      g_source_remove(t.source);
      t = TimerSlot{};
    }
}

void PostCommand(TlWindow window, int command, const char* text) {
  if (!IsMain(window)) return;
  // Delivery waits for the main loop to be idle, so Command never runs inside this call.
  g_idle_add(DeliverCommand, new PostedCommand{command, text ? text : ""});
}

}  // namespace platform
