// A drag source of our own for the transport stress test, since xdotool can
// move the pointer but cannot drop: a small window at X, Y that offers the
// given files as text/uri-list, one per drag, in turn. The pointer gestures
// come from xdotool. On stdout: "over" when a drop target has answered that
// it takes the drag (a release before that cancels the drop), "drop N FILE"
// when it has taken the data, and "done" when the drag is over and the next
// one can begin.
//   tunelark-drag-source X Y FILE...
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_uris;
size_t g_next = 0;
int g_drops = 0;

void OnDataGet(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
  const std::string& uri = g_uris[g_next % g_uris.size()];
  gchar* uris[] = {const_cast<gchar*>(uri.c_str()), nullptr};
  gtk_selection_data_set_uris(data, uris);
  std::printf("drop %d %s\n", ++g_drops, uri.c_str());
  std::fflush(stdout);
}

void OnActionChanged(GdkDragContext*, GdkDragAction action, gpointer) {
  if (action == 0) return;
  std::printf("over\n");
  std::fflush(stdout);
}

void OnDragBegin(GtkWidget*, GdkDragContext* context, gpointer) {
  g_signal_connect(context, "action-changed", G_CALLBACK(OnActionChanged), nullptr);
}

void OnDragEnd(GtkWidget*, GdkDragContext*, gpointer) {
  ++g_next;
  std::printf("done\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 4) {
    std::fprintf(stderr, "usage: tunelark-drag-source X Y FILE...\n");
    return 2;
  }
  for (int i = 3; i < argc; ++i) {
    gchar* uri = g_filename_to_uri(argv[i], nullptr, nullptr);
    if (!uri) {
      std::fprintf(stderr, "tunelark-drag-source: %s is no absolute path\n", argv[i]);
      return 2;
    }
    g_uris.emplace_back(uri);
    g_free(uri);
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "tunelark-drag-source");
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), 80, 80);
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), box);
  static GtkTargetEntry uriTarget = {const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, &uriTarget, 1, GDK_ACTION_COPY);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(OnDataGet), nullptr);
  g_signal_connect(box, "drag-begin", G_CALLBACK(OnDragBegin), nullptr);
  g_signal_connect(box, "drag-end", G_CALLBACK(OnDragEnd), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_window_move(GTK_WINDOW(window), std::atoi(argv[1]), std::atoi(argv[2]));
  gtk_widget_show_all(window);
  gtk_window_move(GTK_WINDOW(window), std::atoi(argv[1]), std::atoi(argv[2]));
  std::printf("ready\n");
  std::fflush(stdout);
  gtk_main();
  return 0;
}
