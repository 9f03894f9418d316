// The main window on GTK 3: an undecorated, non-resizable GtkWindow holding
// one drawing area that shows a copy of the program's pixels, what changed
// put on the X window as it is presented; timers on the GLib main loop.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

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

struct MainWindowState {
  GtkWidget* window = nullptr;
  GtkWidget* area = nullptr;
  WindowEvents* events = nullptr;
  TimerSlot timers[kTimers];
  // A copy of what was last presented, and a cairo surface over it: a
  // present draws again only what changed (the rectangles it is told of,
  // or what differs from the copy), or nothing.
  std::vector<uint32_t> shown;
  int width = 0, height = 0;
  cairo_surface_t* surface = nullptr;
  // The changes of a frame go straight to the X window as images, outside
  // GTK's paint cycle, which would ask the X server for the window manager's
  // hints on every frame and send the whole frame. GTK's own paint (OnDraw)
  // still serves exposes. Made on the first present after the window is
  // mapped.
  struct Direct {
    Display* display = nullptr;
    ::Window window = 0;
    GC gc = nullptr;
    XImage image = {};  // over `shown`
    int areaX = 0, areaY = 0;  // the area's place in the top-level window
  } direct;
  bool directReady = false;
};

MainWindowState g_main;

// Floor keeps a point just left of or above the area negative: -0.5 becomes -1, while a plain cast
// would give 0, a point inside.
int ClientCoordinate(double v) { return int(std::floor(v)); }

void ForgetDirect() {
  if (g_main.directReady) XFreeGC(g_main.direct.display, g_main.direct.gc);
  g_main.direct = MainWindowState::Direct{};
  g_main.directReady = false;
}

void ForgetSurface() {
  ForgetDirect();
  if (g_main.surface) cairo_surface_destroy(g_main.surface);
  g_main.surface = nullptr;
}

// The X window and an image over the shown frame, or false while the window
// is not shown, is scaled (GTK then draws each pixel larger) or its visual
// does not take 0x00RRGGBB words as they are.
bool DirectTarget() {
  if (g_main.directReady) return true;
  if (!gtk_widget_get_mapped(g_main.area)) return false;
  GdkWindow* window = gtk_widget_get_window(g_main.window);
  if (!window || !GDK_IS_X11_WINDOW(window) || gdk_window_get_scale_factor(window) != 1) return false;
  const Visual* visual = gdk_x11_visual_get_xvisual(gdk_window_get_visual(window));
  if (gdk_visual_get_depth(gdk_window_get_visual(window)) != 24 || visual->red_mask != 0xFF0000 ||
      visual->green_mask != 0xFF00 || visual->blue_mask != 0xFF)
    return false;
  MainWindowState::Direct& d = g_main.direct;
  if (!gtk_widget_translate_coordinates(g_main.area, g_main.window, 0, 0, &d.areaX, &d.areaY))
    return false;
  d.display = GDK_WINDOW_XDISPLAY(window);
  d.window = GDK_WINDOW_XID(window);
  XImage& image = d.image;
  image.width = g_main.width;
  image.height = g_main.height;
  image.format = ZPixmap;
  image.data = reinterpret_cast<char*>(g_main.shown.data());
  image.byte_order = G_BYTE_ORDER == G_LITTLE_ENDIAN ? LSBFirst : MSBFirst;
  image.bitmap_unit = 32;
  image.bitmap_bit_order = image.byte_order;
  image.bitmap_pad = 32;
  image.depth = 24;
  image.bytes_per_line = g_main.width * 4;
  image.bits_per_pixel = 32;
  image.red_mask = 0xFF0000;
  image.green_mask = 0xFF00;
  image.blue_mask = 0xFF;
  if (!XInitImage(&image)) return false;
  d.gc = XCreateGC(d.display, d.window, 0, nullptr);
  g_main.directReady = true;
  return true;
}

// GTK clips the paint to what was invalidated.
gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer) {
  if (!g_main.surface) return FALSE;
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

// Before the X window goes.
void OnUnrealize(GtkWidget*, gpointer) { ForgetDirect(); }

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
  g_signal_connect(window, "unrealize", G_CALLBACK(OnUnrealize), nullptr);

  static GtkTargetEntry uriTarget = {const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_drag_dest_set(window, GTK_DEST_DEFAULT_ALL, &uriTarget, 1, GDK_ACTION_COPY);
  g_signal_connect(window, "drag-data-received", G_CALLBACK(OnDragReceived), nullptr);

  gtk_window_set_keep_above(GTK_WINDOW(window), o.topmost);
  gtk_window_move(GTK_WINDOW(window), o.x, o.y);
  gtk_widget_show_all(window);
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
  ForgetDirect();  // made again at the new size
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

namespace {

// Draws a rectangle of the shown frame again: straight onto the window
// when it is shown, else by GTK's paint.
void Redraw(bool direct, int x, int y, int w, int h) {
  cairo_surface_mark_dirty_rectangle(g_main.surface, x, y, w, h);
  if (!direct) {
    gtk_widget_queue_draw_area(g_main.area, x, y, w, h);
    return;
  }
  MainWindowState::Direct& d = g_main.direct;
  XPutImage(d.display, d.window, d.gc, &d.image, x, y, d.areaX + x, d.areaY + y, unsigned(w),
            unsigned(h));
}

// Copies the rows that differ into the shown frame and draws them again, a
// band of neighbouring changed rows at a time, each only as wide as its
// changes.
void UpdateShown(const uint32_t* pixels) {
  const int w = g_main.width, h = g_main.height;
  uint32_t* shown = g_main.shown.data();
  const bool direct = DirectTarget();
  bool any = false;
  int bandTop = -1, bandLeft = w, bandRight = -1;
  auto flush = [&](int bottom) {
    if (bandTop < 0) return;
    Redraw(direct, bandLeft, bandTop, bandRight - bandLeft + 1, bottom - bandTop);
    bandTop = -1, bandLeft = w, bandRight = -1;
    any = true;
  };
  for (int y = 0; y < h; ++y) {
    const uint32_t* in = pixels + size_t(y) * w;
    uint32_t* out = shown + size_t(y) * w;
    if (std::memcmp(in, out, size_t(w) * sizeof *in) == 0) {
      flush(y);
      continue;
    }
    int left = 0, right = w - 1;
    while (in[left] == out[left]) ++left;
    while (in[right] == out[right]) --right;
    std::memcpy(out + left, in + left, size_t(right - left + 1) * sizeof *in);
    if (bandTop < 0) bandTop = y;
    bandLeft = std::min(bandLeft, left);
    bandRight = std::max(bandRight, right);
  }
  flush(h);
  if (any && direct) XFlush(g_main.direct.display);
}

}  // namespace

void PresentPixels(TlWindow window, const uint32_t* pixels, int width, int height) {
  if (!IsMain(window)) return;
  if (!pixels || width <= 0 || height <= 0) {
    if (!g_main.surface) return;
    ForgetSurface();
    g_main.shown.clear();
    g_main.width = g_main.height = 0;
    gtk_widget_queue_draw(g_main.area);
    return;
  }
  if (g_main.surface && width == g_main.width && height == g_main.height) {
    cairo_surface_flush(g_main.surface);
    UpdateShown(pixels);
    return;
  }
  // A new size: the whole frame, over a buffer allocated once per size.
  ForgetSurface();
  g_main.width = width;
  g_main.height = height;
  g_main.shown.assign(pixels, pixels + size_t(width) * size_t(height));
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(g_main.shown.data()), CAIRO_FORMAT_RGB24, width, height,
      width * 4);
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS)
    g_main.surface = surface;
  else
    cairo_surface_destroy(surface);
  gtk_widget_queue_draw(g_main.area);
}

void PresentPixelRects(TlWindow window, const uint32_t* pixels, int width, int height,
                       const PixelRect* changed, int count) {
  if (!IsMain(window)) return;
  if (!pixels || !g_main.surface || width != g_main.width || height != g_main.height) {
    PresentPixels(window, pixels, width, height);
    return;
  }
  cairo_surface_flush(g_main.surface);
  const bool direct = DirectTarget();
  bool any = false;
  for (int i = 0; i < count; ++i) {
    PixelEdges e;
    if (!ClipPixelRect(changed[i], width, height, &e)) continue;
    for (int y = e.y0; y < e.y1; ++y) {
      const size_t at = size_t(y) * width + e.x0;
      std::memcpy(g_main.shown.data() + at, pixels + at, size_t(e.x1 - e.x0) * sizeof *pixels);
    }
    Redraw(direct, e.x0, e.y0, e.x1 - e.x0, e.y1 - e.y0);
    any = true;
  }
  if (any && direct) XFlush(g_main.direct.display);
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
