// Popup menus from GtkBuilder descriptions; items are named by their
// command ids.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

#include "platform/popup_menu.h"

namespace platform {
namespace {

struct Tracking {
  GMainLoop* loop;
  int command;
};

void OnItemActivate(GtkMenuItem* item, gpointer data) {
  static_cast<Tracking*>(data)->command = std::atoi(gtk_buildable_get_name(GTK_BUILDABLE(item)));
}

gboolean QuitLoop(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

// The menu lets go before the chosen item is activated, in the same
// dispatch; the loop ends once that has run.
void OnDeactivate(GtkMenuShell*, gpointer data) {
  GMainLoop* loop = static_cast<Tracking*>(data)->loop;
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, QuitLoop, g_main_loop_ref(loop),
                  reinterpret_cast<GDestroyNotify>(g_main_loop_unref));
}

void ConnectItems(GtkWidget* menu, Tracking* tracking) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* c = children; c; c = c->next) {
    const char* id = gtk_buildable_get_name(GTK_BUILDABLE(c->data));
    if (GTK_IS_MENU_ITEM(c->data) && id && std::atoi(id) > 0)
      g_signal_connect(c->data, "activate", G_CALLBACK(OnItemActivate), tracking);
  }
  g_list_free(children);
}

}  // namespace

int TrackPopupMenu(TlWindow owner, const char* file, int menuId) {
  if (!owner || !gdk_display_get_default()) return 0;
  GtkWidget* window = static_cast<GtkWidget*>(owner);
  GdkWindow* gdkWindow = gtk_widget_get_window(window);
  if (!gdkWindow) return 0;

  GtkBuilder* builder = gtk_builder_new_from_resource(file);
  char name[16];
  std::snprintf(name, sizeof name, "%d", menuId);
  GObject* object = gtk_builder_get_object(builder, name);
  if (!object || !GTK_IS_MENU(object)) {
    g_object_unref(builder);
    return 0;
  }
  GtkWidget* menu = GTK_WIDGET(object);
  Tracking tracking = {g_main_loop_new(nullptr, FALSE), 0};
  ConnectItems(menu, &tracking);
  g_signal_connect(menu, "deactivate", G_CALLBACK(OnDeactivate), &tracking);
  gtk_menu_attach_to_widget(GTK_MENU(menu), window, nullptr);
  gtk_widget_show_all(menu);

  // At the cursor, wherever the press was, with the window in front.
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(gdkWindow)));
  GdkRectangle at = {0, 0, 1, 1};
  gdk_window_get_device_position(gdkWindow, pointer, &at.x, &at.y, nullptr);
  gtk_window_present(GTK_WINDOW(window));
  GdkEvent* trigger = gtk_get_current_event();
  gtk_menu_popup_at_rect(GTK_MENU(menu), gdkWindow, &at, GDK_GRAVITY_SOUTH_EAST,
                         GDK_GRAVITY_NORTH_WEST, trigger);
  if (trigger) gdk_event_free(trigger);
  // Without its grab GTK does not show the menu, and nothing would end it.
  if (gtk_widget_get_visible(menu)) g_main_loop_run(tracking.loop);

  g_signal_handlers_disconnect_by_data(menu, &tracking);
  gtk_widget_destroy(menu);
  g_object_unref(builder);
  g_main_loop_unref(tracking.loop);
  return tracking.command;
}

}  // namespace platform
