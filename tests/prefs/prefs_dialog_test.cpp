// The popup menu, the preferences dialog and the about dialog in a real GTK
// session, driven from inside the test process while they run modally. The
// program folder holds the test input driver (no Configure or About),
// pocketchip (both), the test DSP plug-ins, which log every call, and the
// Ember skin.
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "host/about.h"
#include "host/commands.h"
#include "host/display.h"
#include "host/dsp_chain.h"
#include "host/file_associations.h"
#include "host/host_resources.h"
#include "host/main_window.h"
#include "host/plugins.h"
#include "host/popup_menu.h"
#include "host/preferences.h"
#include "host/settings.h"
#include "host/skin.h"
#include "host/transport.h"
#include "host/window_events.h"
#include "host/window_icon.h"
#include "platform/linux/keys_gtk.h"
#include "tests/common/dialog_driving.h"
#include "tests/common/test_support.h"

// Xlib last: its macros would rename parts of the test framework.
#include <gdk/gdkx.h>
#include <X11/Xlib.h>
#undef None
#undef Bool

namespace fs = std::filesystem;

namespace {

// Set in SetUpTestSuite and kept for the whole suite. A real folder with links and a copied skin
// in it, so a test can add files to it, as the skin list test does with Dusk.bmp, without touching
// the source tree.
std::string g_deck;     // the program folder
// Handed to the plug-ins through TUNELARK_TESTDSP_LOG, which is set before they are loaded.
// ClearDspLog empties the file between steps, since the tests compare its whole contents.
std::string g_dspLog;   // what the test DSP plug-ins were asked
// Becomes XDG_DATA_HOME, so Associate Files writes its desktop entry, MIME file, launcher and
// icons here and not into the account of whoever runs the tests.
std::string g_dataHome;

// ---- finding and clicking controls -------------------------------------

void Collect(GtkWidget* widget, const std::function<void(GtkWidget*)>& visit) {
  // The widget comes before its children and the children in container order. Two callers rely on
  // that order: ItemText takes the first label as the item's text, and the control test compares
  // the frame titles as a sequence.
  visit(widget);
  if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* c = children; c; c = c->next) Collect(GTK_WIDGET(c->data), visit);
    // The list is the caller's to free, but the widgets in it still belong to the container.
    g_list_free(children);
  }
}

// The control whose builder id is the resource id.
GtkWidget* ById(GtkWidget* root, int id) {
  // Builder ids are strings, so the number is compared as text: 1051 looks for "1051".
  const std::string name = std::to_string(id);
  GtkWidget* found = nullptr;
  Collect(root, [&](GtkWidget* w) {
    const char* n = gtk_buildable_get_name(GTK_BUILDABLE(w));
    // The walk isn't cut short, so with duplicate ids the last one visited would win. Without a
    // match the result stays null, which Click and Label check for but Sensitive, Checked and Rows
    // don't: those need an id that exists.
    if (n && name == n) found = w;
  });
  return found;
}

// Emits the button's clicked signal directly, with no pointer event. The handlers have run by the
// time this returns, so a test can check their effect on the next line. If the handler opens a
// modal dialog, the call doesn't return until that dialog is closed. A failed ASSERT leaves only
// this helper; the caller goes on.
void Click(GtkWidget* dialog, int id) {
  GtkWidget* w = ById(dialog, id);
  ASSERT_NE(w, nullptr) << id;
  gtk_button_clicked(GTK_BUTTON(w));
}

std::string Label(GtkWidget* dialog, int id) {
  GtkWidget* w = ById(dialog, id);
  return w ? gtk_button_get_label(GTK_BUTTON(w)) : "";
}

// Reads the control's own sensitive flag and not the combined state that also counts its parents.
// The flag is what tells whether Apply itself was switched on or off.
bool Sensitive(GtkWidget* dialog, int id) { return gtk_widget_get_sensitive(ById(dialog, id)); }
bool Checked(GtkWidget* dialog, int id) {
  return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(ById(dialog, id)));
}

// Needs each row's direct child to be a label. The texts come back in row order, so a position in
// the result is also the row's index in the list box, which SelectRow depends on.
std::vector<std::string> Rows(GtkWidget* dialog, int listId) {
  std::vector<std::string> rows;
  GList* children = gtk_container_get_children(GTK_CONTAINER(ById(dialog, listId)));
  for (GList* c = children; c; c = c->next)
    rows.push_back(gtk_label_get_text(GTK_LABEL(gtk_bin_get_child(GTK_BIN(c->data)))));
  g_list_free(children);
  return rows;
}

void SelectRow(GtkWidget* dialog, int listId, const std::string& text) {
  GtkListBox* list = GTK_LIST_BOX(ById(dialog, listId));
  const std::vector<std::string> rows = Rows(dialog, listId);
  // The first row with the text is taken. Selecting it emits the list's signals before the call
  // returns, so the dialog has already reacted when the next step runs. A missing row is reported
  // as a failure but doesn't end the caller's steps, which still have to close the dialog.
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i] == text) {
      gtk_list_box_select_row(list, gtk_list_box_get_row_at_index(list, int(i)));
      return;
    }
  ADD_FAILURE() << "no row " << text << " in list " << listId;
}

bool SomethingSelected(GtkWidget* dialog, int listId) {
  return gtk_list_box_get_selected_row(GTK_LIST_BOX(ById(dialog, listId))) != nullptr;
}

// Lets the main loop run for a while (timers, drawing, X events).
void Pump(int milliseconds) {
  // The monotonic clock counts microseconds, so Pump(50) ends 50000 ticks from now.
  const gint64 end = g_get_monotonic_time() + gint64(milliseconds) * 1000;
  while (g_get_monotonic_time() < end) {
    // Handles what is pending without blocking, then sleeps 2 ms so that the wait doesn't spin.
    // The deadline is looked at between rounds only, so a slow handler can make the wait longer
    // than asked. It also works inside a dialog's own nested loop, which is where most steps call
    // it.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(2000);
  }
}

// Meant for comparing before and after a click: an unchanged count shows that no window was
// opened. Hidden toplevels aren't counted, as GTK lists those too.
int VisibleToplevels() {
  int n = 0;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) n += gtk_widget_get_visible(GTK_WIDGET(w->data));
  g_list_free(windows);
  return n;
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  // A file that doesn't exist yields no lines, the same as an empty one.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> DspCalls() {
  // Lines that start with "Process" are dropped (rfind with position 0 is a prefix test), so the
  // exact comparisons in the tests see the button calls and don't depend on how much audio was
  // processed meanwhile.
  std::vector<std::string> calls;
  for (const std::string& l : ReadLines(g_dspLog))
    if (l.rfind("Process", 0) != 0) calls.push_back(l);
  return calls;
}

// The unnamed stream opens the file with trunc and closes it at once, which leaves it empty, and
// creates it if it wasn't there.
void ClearDspLog() { std::ofstream(g_dspLog, std::ios::trunc); }

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the preferences dialog with owner, doing `steps` inside it; the
// steps close it. False when it never came up.
bool RunPreferences(TlWindow owner, std::function<void(GtkWidget*)> steps) {
  // PreferencesRun doesn't return until the dialog is closed, so the steps can't simply follow it.
  // They are handed to a timer that is started first and fires inside the dialog's loop, looking
  // every 20 ms for a window with this title.
  testsupport::Driving d{"Tunelark Deck Preferences", std::move(steps)};
  const guint source = g_timeout_add(20, testsupport::DriveWhenShown, &d);
  PreferencesRun(owner);
  // If the dialog never came up, the timer is still pending and points to d on this stack frame,
  // so it must go before the function returns. Once the steps ran, the source is taken to have
  // ended itself, and its id must not be removed a second time.
  if (!d.ran) g_source_remove(source);
  return d.ran;
}

// Answers the next message box with OK, keeping its caption and text.
struct MessageBoxSeen {
  // Stay empty until AnswerMessageBox has found a box; `seen` tells that apart from a box without
  // text.
  std::string caption, text;
  bool seen = false;
};

// Timer callback: it asks to be called again until a message dialog is visible, then answers it
// once and removes itself. The data must outlive the timer, so a caller whose box never appeared
// has to remove the source, as the Associate Files test does.
gboolean AnswerMessageBox(gpointer data) {
  auto* seen = static_cast<MessageBoxSeen*>(data);
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* box = nullptr;
  for (GList* w = windows; w; w = w->next)
    if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
      box = GTK_WIDGET(w->data);
  g_list_free(windows);
  if (!box) return G_SOURCE_CONTINUE;
  gchar* text = nullptr;
  // g_object_get hands out a copy of the text, so it is freed here after being stored.
  g_object_get(box, "text", &text, nullptr);
  seen->text = text ? text : "";
  g_free(text);
  seen->caption = gtk_window_get_title(GTK_WINDOW(box));
  seen->seen = true;
  // Comes last because the response can lead to the box being destroyed; its caption and text have
  // to be read before that.
  gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  return G_SOURCE_REMOVE;
}

// ---- the program folder ---------------------------------------------------

void Link(const std::string& target, const std::string& link) {
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0) << link;
}

// Fixture with the program folder, the loaded plug-ins and a display without a window. The
// expensive parts are set up once per suite; the settings and the skin are put back before each
// test.
class PrefsTest : public ::testing::Test {
 protected:
  // Runs once for PrefsTest and once more for MainWindowTest, which inherits it. The second run
  // therefore needs the teardown to have unloaded the plug-ins and a temporary folder without the
  // old links, since Link fails where a link already exists. The environment variables come first
  // because the settings and the plug-ins are loaded further down.
  static void SetUpTestSuite() {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    const std::string tmp = testsupport::TempDir();
    setenv("XDG_CONFIG_HOME", (tmp + "/config").c_str(), 1);
    g_dataHome = tmp + "/data";
    setenv("XDG_DATA_HOME", g_dataHome.c_str(), 1);
    g_dspLog = tmp + "/dsp.log";
    setenv("TUNELARK_TESTDSP_LOG", g_dspLog.c_str(), 1);
    // SDL's dummy driver plays to nowhere, so the tests run on a machine without a sound device.
    setenv("SDL_AUDIODRIVER", "dummy", 1);

    g_deck = tmp + "/deck";
    // The empty entry creates the deck folder itself. It has to be first, as create_directory
    // makes one level and fails when the parent is missing.
    for (const char* sub : {"", "/Input", "/DSP", "/Skins"}) fs::create_directory(g_deck + sub);
    Link(TESTDECK "/Input/testdriver.so", g_deck + "/Input/testdriver.so");
    Link(TUNELARK_DECK_DIR "/Input/pocketchip.so", g_deck + "/Input/pocketchip.so");
    for (const auto& e : fs::directory_iterator(TESTDECK "/DSP"))
      Link(e.path().string(), g_deck + "/DSP/" + e.path().filename().string());
    fs::copy_file(TUNELARK_DECK_DIR "/Skins/Ember.bmp", g_deck + "/Skins/Ember.bmp");

    LoadSettings();
    // Written after LoadSettings so that the test's folder is the value that stands. A path longer
    // than the field would be cut off by snprintf.
    std::snprintf(AppSettings().programFolder, sizeof AppSettings().programFolder, "%s",
                  g_deck.c_str());
    // Two input drivers were linked by name above, while the DSP folder is linked whole. A plug-in
    // added to the test deck therefore changes the count of 4 here, the reload in the test without
    // DSP plug-ins, and the list rows the control test expects.
    ASSERT_EQ(LoadInputDrivers(g_deck.c_str()), 2);
    ASSERT_EQ(LoadDspPlugins(g_deck.c_str()), 4);
    ResetPlaylist();
    ClearSkinList();
    // No window yet: the skin pixels can be checked all the same, and MainWindowTest attaches the
    // real window later.
    DisplayInit(nullptr, 300, 250);
  }
  static void TearDownTestSuite() {
    ReleaseSkin();
    DisplayRelease();
    UnloadInputDrivers();
    UnloadDspPlugins();
  }
  // The starting point that the expected values in the tests build on: not on top, style 2,
  // built-in skin. The skin name is emptied before ListSkins so that a skin picked by an earlier
  // test isn't carried over. The working copy test also calls this by hand between its cases.
  void SetUp() override {
    Settings& s = AppSettings();
    s.top = 0;
    s.visualization = 2;
    s.skinName[0] = 0;
    ListSkins(true);
    ClearDspLog();
  }

  // Looks up by file name, so a test doesn't depend on the load order. The slot is the host's own
  // and not a copy: reading its record later shows the current state.
  static const DspSlot* Dsp(const char* fileName) {
    for (int i = 0; i < DspPluginCount(); ++i)
      if (std::strcmp(DspPluginAt(i)->fileName, fileName) == 0) return DspPluginAt(i);
    return nullptr;
  }
};

// ---- the popup menu -------------------------------------------------------

// The items as the menu resource describes them, written the way the
// command table names them: & before the mnemonic, a tab before the key.
struct MenuRow {
  // The same number as the item's builder id in menu.ui and the command that PopupMenuTrack
  // returns.
  int command;  // 0: separator
  const char* text;
};

const MenuRow kMenu[] = {
    {40008, "&About Tunelark Deck"}, {40010, "P&references\tR"}, {0, nullptr},
    {40003, "&Load Song\tL"},        {40004, "&Play Song\tP"},   {40047, "Pause Song\tA"},
    {40005, "Pre&vious Song\tV"},    {40006, "&Next Song\tN"},   {40007, "&Stop Song\tS"},
    {0, nullptr},                    {40001, "&Exit\tEsc"},
};

std::string ItemText(GtkWidget* item) {
  // The first label found is the item's text and further ones are the key texts, each joined on
  // with a tab. An item without labels gives an empty string.
  std::vector<GtkWidget*> labels;
  Collect(item, [&](GtkWidget* w) {
    if (GTK_IS_LABEL(w)) labels.push_back(w);
  });
  if (labels.empty()) return "";
  std::string text;
  // gtk_label_get_label keeps the underscore of the mnemonic, which gtk_label_get_text would
  // strip. "P_references" with the key label "R" thus becomes "P&references\tR", as in kMenu.
  for (const char* c = gtk_label_get_label(GTK_LABEL(labels[0])); *c; ++c) text += *c == '_' ? '&' : *c;
  // Without use-underline the label would show the underscore as a character and have no mnemonic,
  // yet the text comparison alone would still pass.
  EXPECT_TRUE(gtk_label_get_use_underline(GTK_LABEL(labels[0])));
  for (size_t i = 1; i < labels.size(); ++i) text += std::string("\t") + gtk_label_get_text(GTK_LABEL(labels[i]));
  return text;
}

TEST_F(PrefsTest, MenuItemsSeparatorsMnemonicsAndKeysInOrder) {
  GtkBuilder* builder = gtk_builder_new_from_resource(HostResourcePath("menu.ui").c_str());
  GtkWidget* menu = GTK_WIDGET(gtk_builder_get_object(builder, "102"));
  ASSERT_TRUE(menu && GTK_IS_MENU(menu));
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  std::vector<MenuRow> got;
  std::vector<std::string> texts;
  for (GList* c = children; c; c = c->next) {
    GtkWidget* item = GTK_WIDGET(c->data);
    if (GTK_IS_SEPARATOR_MENU_ITEM(item)) {
      got.push_back({0, nullptr});
      // Separators get an empty text so that got and texts stay the same length and can be read
      // with one index.
      texts.emplace_back();
      continue;
    }
    const char* id = gtk_buildable_get_name(GTK_BUILDABLE(item));
    // An item without an id becomes -1, which matches no row of kMenu and so fails the comparison.
    got.push_back({id ? std::atoi(id) : -1, nullptr});
    texts.push_back(ItemText(item));
  }
  g_list_free(children);
  // Has to stop the test, since the loop below indexes kMenu by the size of got.
  ASSERT_EQ(got.size(), std::size(kMenu));
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].command, kMenu[i].command);
    EXPECT_EQ(texts[i], kMenu[i].text ? kMenu[i].text : "");
  }
  // The keys shown beside the items are the window's shortcuts for them.
  const struct {
    unsigned key;
    int command;
  } shortcuts[] = {{GDK_KEY_r, 40010}, {GDK_KEY_l, 40003}, {GDK_KEY_p, 40004}, {GDK_KEY_a, 40047},
                   {GDK_KEY_v, 40005}, {GDK_KEY_n, 40006}, {GDK_KEY_s, 40007}, {GDK_KEY_Escape, 40001}};
  for (const auto& s : shortcuts)
    EXPECT_EQ(CommandForKey(platform::VirtualKeyOfKeyval(s.key), 0), s.command);
  gtk_widget_destroy(menu);
  g_object_unref(builder);
}

// ---- a real main window ---------------------------------------------------

// _NET_WM_STATE requests for the above band that the program sends the
// window manager: +1 put above, -1 taken out.
std::vector<int> g_aboveRequests;
// The X server assigns atom numbers, so they are looked up in SetUp, before the filter that
// compares against them is installed.
Atom g_netWmState = 0, g_netWmStateAbove = 0;

GdkFilterReturn WatchStateRequests(GdkXEvent* xevent, GdkEvent*, gpointer) {
  // On X11 GDK hands filters the raw XEvent. In a _NET_WM_STATE message l[0] is the action (1
  // adds) and l[1] the first state concerned, so requests about other states are ignored.
  const XEvent* e = static_cast<const XEvent*>(xevent);
  if (e->type == ClientMessage && e->xclient.message_type == g_netWmState &&
      Atom(e->xclient.data.l[1]) == g_netWmStateAbove)
    g_aboveRequests.push_back(e->xclient.data.l[0] == 1 ? 1 : -1);
  // The event is only watched; GDK goes on to handle it as usual.
  return GDK_FILTER_CONTINUE;
}

// Adds the real main window to the fixture. The base SetUp runs first, then the window is created
// and the display is attached to it; TearDown undoes this in reverse, so that the next test can
// create a window again.
class MainWindowTest : public PrefsTest {
 protected:
  void SetUp() override {
    PrefsTest::SetUp();
    // Set before the window is created, which is when the position is used. The menu test reckons
    // its screen coordinates from the same 40 and 30.
    AppSettings().windowX = 40;
    AppSettings().windowY = 30;
    AppSettings().miniMode = 0;
    ASSERT_TRUE(MainWindowCreate(MainWindowEvents()));
    DisplayInit(MainWindowHandle(), 300, 250);
    ListSkins(true);
    // Mapping needs the X server and the window manager, so it is polled for at most 200 rounds of
    // 10 ms, about two seconds. The further 100 ms let the events that follow the mapping arrive.
    for (int i = 0; i < 200 && !gtk_widget_get_mapped(GTK_WIDGET(MainWindowHandle())); ++i) Pump(10);
    Pump(100);

    GdkDisplay* display = gdk_display_get_default();
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    g_netWmState = XInternAtom(x, "_NET_WM_STATE", False);
    g_netWmStateAbove = XInternAtom(x, "_NET_WM_STATE_ABOVE", False);
    // The requests go to the root window, where any client may listen.
    XWindowAttributes attributes;
    // XSelectInput replaces this client's whole event mask for the window. The current mask is
    // read first and the new bit added to it, otherwise GDK would stop getting the root window
    // events it had selected.
    XGetWindowAttributes(x, DefaultRootWindow(x), &attributes);
    XSelectInput(x, DefaultRootWindow(x), attributes.your_event_mask | SubstructureNotifyMask);
    // A null window makes the filter see the events of all windows, including those from the root
    // window. It is removed in TearDown with the same function and data, which is how GDK finds
    // it.
    gdk_window_add_filter(nullptr, WatchStateRequests, nullptr);
    // Requests sent while the window was being created, or left from an earlier test, must not
    // count.
    g_aboveRequests.clear();
  }
  void TearDown() override {
    gdk_window_remove_filter(nullptr, WatchStateRequests, nullptr);
    // Its destruction ends a main loop, so one must be running.
    g_idle_add(+[](gpointer) -> gboolean {
      // Posted as an idle callback so that it runs once gtk_main below has started. The plus sign
      // before the lambda turns it into the plain function pointer that GLib takes.
      MainWindowDestroy();
      return G_SOURCE_REMOVE;
    }, nullptr);
    gtk_main();
    // The window is gone, so the display goes back to having none.
    DisplayInit(nullptr, 300, 250);
  }
  static GtkWidget* Window() { return GTK_WIDGET(MainWindowHandle()); }
};

// The tracked menu and what ends it; the test ends it from the main loop.
struct MenuAction {
  const char* item;  // builder id to activate; null: dismiss
  bool shown = false;
  // Read before the menu is answered, as activating or cancelling takes it off the screen. Both
  // stay -1 if it never appeared.
  int x = -1, y = -1;  // where the menu's window came up, on the screen
};

// PopupMenuTrack holds the test until the menu ends, so this timer callback plays the user. It
// tries again every 20 ms until the menu is mapped, notes where it is, then activates the item or
// cancels, and removes itself.
gboolean ActOnMenu(gpointer data) {
  auto* action = static_cast<MenuAction*>(data);
  // Finds the menu through the window it is attached to, so it relies on PopupMenuTrack attaching
  // it to the main window. This list belongs to GTK and must not be freed, unlike the list of
  // children below.
  GList* menus = gtk_menu_get_for_attach_widget(GTK_WIDGET(MainWindowHandle()));
  GtkWidget* menu = menus ? GTK_WIDGET(menus->data) : nullptr;
  if (!menu || !gtk_widget_get_mapped(menu)) return G_SOURCE_CONTINUE;
  action->shown = true;
  // A menu lives in a popup toplevel of its own, so the origin of that window is where it stands
  // on the screen.
  gdk_window_get_origin(gtk_widget_get_window(gtk_widget_get_toplevel(menu)), &action->x, &action->y);
  if (!action->item) {
    gtk_menu_shell_cancel(GTK_MENU_SHELL(menu));
    return G_SOURCE_REMOVE;
  }
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* c = children; c; c = c->next) {
    const char* id = gtk_buildable_get_name(GTK_BUILDABLE(c->data));
    if (id && std::strcmp(id, action->item) == 0)
      gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu), GTK_WIDGET(c->data), TRUE);
  }
  g_list_free(children);
  return G_SOURCE_REMOVE;
}

TEST_F(MainWindowTest, MenuAtTheCursorReturnsTheChosenCommand) {
  const struct {
    const char* item;
    int command;
  } cases[] = {{"40047", 40047}, {"40001", 40001}, {"40008", 40008}, {nullptr, 0}};
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item ? c.item : "dismissed");
    // With the window at (40, 30) this is (190, 150), a point inside its 300 by 250 area. The menu
    // is then expected at (191, 151), give or take 2 pixels.
    gdk_device_warp(pointer, gdk_screen_get_default(), 40 + 150, 30 + 120);
    Pump(50);
    MenuAction action{c.item};
    const guint source = g_timeout_add(20, ActOnMenu, &action);
    EXPECT_EQ(PopupMenuTrack(MainWindowHandle()), c.command);
    if (!action.shown) g_source_remove(source);
    EXPECT_TRUE(action.shown);
    // Just below and right of the cursor.
    EXPECT_NEAR(action.x, 191, 2);
    EXPECT_NEAR(action.y, 151, 2);
  }
}

// Closed by the window system (as a window manager's close button does), the
// window goes the program's way: destroyed, and the main loop ends.
TEST_F(MainWindowTest, CloseRequestDestroysTheWindowAndEndsTheLoop) {
  // Queued so that the close request arrives while the loop runs. gtk_main returns only when
  // something ends that loop, so reaching the check below already shows that closing the window
  // did it.
  g_idle_add(+[](gpointer) -> gboolean {
    gtk_window_close(GTK_WINDOW(MainWindowHandle()));
    return G_SOURCE_REMOVE;
  }, nullptr);
  gtk_main();
  EXPECT_EQ(MainWindowHandle(), nullptr);
  // TearDown closes a window of its own.
  ASSERT_TRUE(MainWindowCreate(MainWindowEvents()));
}

TEST_F(MainWindowTest, ApplyPutsTheWindowInOrOutOfTheTopBandWhereItIs) {
  // Position and size before the change. They are compared after both switches, since moving
  // between the bands must neither move nor resize the window.
  int x0, y0, w0, h0;
  gtk_window_get_position(GTK_WINDOW(Window()), &x0, &y0);
  gtk_window_get_size(GTK_WINDOW(Window()), &w0, &h0);
  ASSERT_EQ(w0, 300);
  ASSERT_EQ(h0, 250);
  ASSERT_TRUE(RunPreferences(MainWindowHandle(), [](GtkWidget* dialog) {
    // Modal to the main window, centred at the mouse.
    EXPECT_EQ(GTK_WIDGET(gtk_window_get_transient_for(GTK_WINDOW(dialog))), Window());
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
    GtkWindowPosition position;
    g_object_get(dialog, "window-position", &position, nullptr);
    EXPECT_EQ(position, GTK_WIN_POS_MOUSE);

    // Only the working copy changes here. Apply then sends the request to go above, the second
    // click takes the box back, and Ok applies that: +1, then -1, ending with `top` at 0.
    Click(dialog, 1019);
    Pump(50);
    EXPECT_TRUE(g_aboveRequests.empty());  // not before Apply
    Click(dialog, 1051);
    Pump(100);
    EXPECT_EQ(g_aboveRequests, std::vector<int>{1});
    Click(dialog, 1019);
    Click(dialog, 1053);  // Ok: as Apply
  }));
  // The request made by Ok goes through the X server and comes back as an event, so the loop has
  // to run before the list is compared.
  Pump(100);
  EXPECT_EQ(g_aboveRequests, (std::vector<int>{1, -1}));
  EXPECT_EQ(AppSettings().top, 0);
  int x1, y1, w1, h1;
  gtk_window_get_position(GTK_WINDOW(Window()), &x1, &y1);
  gtk_window_get_size(GTK_WINDOW(Window()), &w1, &h1);
  EXPECT_EQ(x1, x0);
  EXPECT_EQ(y1, y0);
  EXPECT_EQ(w1, w0);
  EXPECT_EQ(h1, h0);

  // Cancel leaves the band alone.
  ASSERT_TRUE(RunPreferences(MainWindowHandle(), [](GtkWidget* dialog) {
    Click(dialog, 1019);
    Click(dialog, 1052);
  }));
  Pump(100);
  // Still the two requests from the first dialog; Cancel added none.
  EXPECT_EQ(g_aboveRequests.size(), 2u);
}

TEST_F(MainWindowTest, APickedSkinShowsInTheWindowWhileTheDialogIsOpen) {
  const uint32_t* builtin = kBuiltinSkinPixels;
  ASSERT_TRUE(RunPreferences(MainWindowHandle(), [&](GtkWidget* dialog) {
    SelectRow(dialog, 1062, "Ember");
    // The window's frames are drawn by the main loop, which goes on running inside the modal
    // dialog.
    Pump(150);  // a few frames
    int w, h;
    const uint32_t* back = DisplayBackBuffer(&w, &h);
    const uint32_t* skin = DisplaySkinPixels(&w, &h);
    ASSERT_NE(back, nullptr);
    ASSERT_NE(skin, nullptr);
    // Compares the first row, 300 pixels of 4 bytes each. The check after it looks at column 5 of
    // row 20, index 6005 in both buffers, as both are 300 pixels wide.
    EXPECT_NE(std::memcmp(skin, builtin, 300 * sizeof *skin), 0);
    // The background row under the title strip comes from the new skin.
    EXPECT_EQ(back[300 * 20 + 5], skin[300 * 20 + 5]);
    Click(dialog, 1052);
  }));
  // The dialog was left with Cancel, yet the skin stays: a pick takes effect at once and isn't
  // part of the working copy. The setting holds the file name, while the list shows it without the
  // extension.
  EXPECT_STREQ(AppSettings().skinName, "Ember.bmp");
}

// ---- the preferences dialog ----------------------------------------------

struct ControlRow {
  int id;
  // GTK registers its types at run time, so the table holds the functions that return them and the
  // loop calls them.
  GType (*type)();
  const char* text;
};

TEST_F(PrefsTest, EveryControlUnderItsIdWithItsText) {
  AppSettings().top = 1;
  // Deliberately not the values from SetUp, so the checks show that the dialog reads the settings.
  // Style 3 is button 1047; 0 is 1048, 1 is 1045 and 2 is 1046.
  AppSettings().visualization = 3;
  ASSERT_TRUE(RunPreferences(nullptr, [](GtkWidget* dialog) {
    const ControlRow controls[] = {
        {1019, gtk_check_button_get_type, "Always On Top"},
        {1048, gtk_radio_button_get_type, "Disable"},
        {1045, gtk_radio_button_get_type, "Thin Bar Oscilliscope"},
        {1046, gtk_radio_button_get_type, "Thick Bar Oscilliscope"},
        {1047, gtk_radio_button_get_type, "Line Oscilliscope"},
        {1062, gtk_list_box_get_type, nullptr},
        {1055, gtk_list_box_get_type, nullptr},
        {1056, gtk_button_get_type, "Configure"},
        {1058, gtk_button_get_type, "About"},
        {1057, gtk_list_box_get_type, nullptr},
        {1059, gtk_button_get_type, "Configure"},
        {1061, gtk_button_get_type, "Enable"},
        {1060, gtk_button_get_type, "About"},
        {1052, gtk_button_get_type, "Cancel"},
        {1050, gtk_button_get_type, "Associate Files"},
        {1051, gtk_button_get_type, "Apply"},
        {1053, gtk_button_get_type, "Ok"},
    };
    for (const ControlRow& c : controls) {
      SCOPED_TRACE(c.id);
      GtkWidget* w = ById(dialog, c.id);
      ASSERT_NE(w, nullptr);
      EXPECT_TRUE(G_TYPE_CHECK_INSTANCE_TYPE(w, c.type()));
      if (c.text) {
        EXPECT_EQ(Label(dialog, c.id), c.text);
      }
      // Unlike gtk_widget_get_visible, this also requires all parents to be visible.
      EXPECT_TRUE(gtk_widget_is_visible(w));
    }
    std::vector<std::string> frames;
    Collect(dialog, [&](GtkWidget* w) {
      if (GTK_IS_FRAME(w)) frames.push_back(gtk_frame_get_label(GTK_FRAME(w)));
    });
    EXPECT_EQ(frames, (std::vector<std::string>{"General Display Options", "Visualization", "Skins",
                                                "Input Drivers", "DSP Plugins"}));
    // The settings as they are; lists in load order, nothing selected.
    EXPECT_TRUE(Checked(dialog, 1019));
    EXPECT_TRUE(Checked(dialog, 1047));
    for (int id : {1045, 1046, 1048}) EXPECT_FALSE(Checked(dialog, id));
    EXPECT_FALSE(Sensitive(dialog, 1051));
    EXPECT_EQ(Rows(dialog, 1055), (std::vector<std::string>{"pocketchip.so", "testdriver.so"}));
    EXPECT_EQ(Rows(dialog, 1057), (std::vector<std::string>{"dsp_a_order5.so", "dsp_b_order2.so",
                                                            "dsp_c_order12.so", "dsp_d_toggle.so"}));
    EXPECT_EQ(Rows(dialog, 1062), (std::vector<std::string>{"<Default>", "Ember"}));
    for (int id : {1055, 1057, 1062}) EXPECT_FALSE(SomethingSelected(dialog, id));
    gtk_window_close(GTK_WINDOW(dialog));
  }));
}

// Steps in the dialog: a control id is a click on it, "skin" picks Ember,
// "close" closes the window as the window manager would.
struct WorkingCopyCase {
  const char* name;
  std::vector<std::string> steps;
  // Expected in the settings once the dialog is closed; the cases start from 0 and 2.
  int top, style;
  const char* skin;
};

// One table of click sequences, each run from the same starting point. For "style, Apply, style,
// Cancel" the style starts at 2, 1045 and Apply store 1, 1047 makes the working copy 3, and Cancel
// drops that, so 1 remains.
TEST_F(PrefsTest, WorkingCopyReachesTheSettingsOnlyThroughApplyAndOk) {
  const WorkingCopyCase cases[] = {
      {"style then Cancel", {"1045", "1052"}, 0, 2, ""},
      {"style then close", {"1047", "close"}, 0, 2, ""},
      {"style then Ok", {"1047", "1053"}, 0, 3, ""},
      {"style, Apply, close", {"1048", "1051", "close"}, 0, 0, ""},
      {"style, Apply, style, Cancel", {"1045", "1051", "1047", "1052"}, 0, 1, ""},
      {"the checked style again, Ok", {"1046", "1053"}, 0, 2, ""},
      {"on top then Cancel", {"1019", "1052"}, 0, 2, ""},
      {"on top then Ok", {"1019", "1053"}, 1, 2, ""},
      {"on top twice then Ok", {"1019", "1019", "1053"}, 0, 2, ""},
      {"skin then Cancel", {"skin", "1052"}, 0, 2, "Ember.bmp"},
      {"skin then close", {"skin", "close"}, 0, 2, "Ember.bmp"},
      {"skin and style then Cancel", {"1045", "skin", "1052"}, 0, 2, "Ember.bmp"},
      {"skin, style, Ok", {"skin", "1048", "1053"}, 0, 0, "Ember.bmp"},
  };
  for (const WorkingCopyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // GoogleTest calls SetUp once per test, not per case, so without this a case would start from
    // what the one before it left.
    SetUp();
    ASSERT_TRUE(RunPreferences(nullptr, [&](GtkWidget* dialog) {
      for (const std::string& step : c.steps) {
        // Taken before each step, so that a click on the box or a style button can be shown to
        // leave the live settings as they were, even after an earlier Apply.
        const int top = AppSettings().top, style = AppSettings().visualization;
        if (step == "close") {
          gtk_window_close(GTK_WINDOW(dialog));
        } else if (step == "skin") {
          SelectRow(dialog, 1062, "Ember");
        } else {
          const int id = std::stoi(step);
          Click(dialog, id);
          // Any such click enables Apply, even one that changes nothing: in "the checked style
          // again" button 1046 is clicked while the style is already 2.
          if (id == 1019 || (id >= 1045 && id <= 1048)) {
            // The box and the buttons show the working copy; the live
            // settings wait for Apply.
            EXPECT_TRUE(Sensitive(dialog, 1051));
            EXPECT_EQ(AppSettings().top, top);
            EXPECT_EQ(AppSettings().visualization, style);
            for (int other = 1045; other <= 1048 && id != 1019; ++other)
              EXPECT_EQ(Checked(dialog, other), other == id);
          }
          if (id == 1051) {
            EXPECT_FALSE(Sensitive(dialog, 1051));
          }
        }
      }
    }));
    EXPECT_EQ(AppSettings().top, c.top);
    EXPECT_EQ(AppSettings().visualization, c.style);
    EXPECT_STREQ(AppSettings().skinName, c.skin);
    const bool ember = std::string(c.skin) == "Ember.bmp";
    // Row 0 of the skin list is the built-in skin and row 1 is Ember, the one file in the folder.
    EXPECT_EQ(CurrentSkin(), ember ? 1 : 0);
    int w, h;
    const uint32_t* pixels = DisplaySkinPixels(&w, &h);
    ASSERT_NE(pixels, nullptr);
    // Compares the whole skin, 300 by 400 pixels: it must equal the built-in one exactly when no
    // skin was picked.
    EXPECT_EQ(std::memcmp(pixels, kBuiltinSkinPixels, 300 * 400 * sizeof *pixels) == 0, !ember);
  }
}

TEST_F(PrefsTest, AStyleNoneOfTheButtonsStandsForChecksNone) {
  // The four buttons stand for 0 to 3, so 7 belongs to none. Applying another setting must hand it
  // back unchanged; a click on a style button then replaces it, here with 2.
  AppSettings().visualization = 7;
  ASSERT_TRUE(RunPreferences(nullptr, [](GtkWidget* dialog) {
    for (int id = 1045; id <= 1048; ++id) EXPECT_FALSE(Checked(dialog, id)) << id;
    Click(dialog, 1019);
    Click(dialog, 1051);  // Apply keeps the style it was given
    EXPECT_EQ(AppSettings().visualization, 7);
    Click(dialog, 1046);
    EXPECT_TRUE(Checked(dialog, 1046));
    Click(dialog, 1053);
  }));
  EXPECT_EQ(AppSettings().visualization, 2);
}

TEST_F(PrefsTest, ApplyIsDisabledAtOpenAndAfterEveryApply) {
  ASSERT_TRUE(RunPreferences(nullptr, [](GtkWidget* dialog) {
    EXPECT_FALSE(Sensitive(dialog, 1051));
    SelectRow(dialog, 1062, "Ember");  // a skin is in force at once: nothing to apply
    EXPECT_FALSE(Sensitive(dialog, 1051));
    // Each round stores its change, so after the three of them `top` is 1 and the style 0. Cancel
    // has nothing left to drop, and the second dialog therefore opens with 1019 and 1048 checked.
    for (int id : {1045, 1019, 1048}) {
      Click(dialog, id);
      EXPECT_TRUE(Sensitive(dialog, 1051));
      Click(dialog, 1051);
      EXPECT_FALSE(Sensitive(dialog, 1051));
    }
    Click(dialog, 1052);
  }));
  // Opened again, it starts disabled whatever happened before.
  ASSERT_TRUE(RunPreferences(nullptr, [](GtkWidget* dialog) {
    EXPECT_FALSE(Sensitive(dialog, 1051));
    EXPECT_TRUE(Checked(dialog, 1019));
    EXPECT_TRUE(Checked(dialog, 1048));
    gtk_window_close(GTK_WINDOW(dialog));
  }));
}

TEST_F(PrefsTest, TheSkinListIsReadAgainWhenTheDialogOpens) {
  // Added after SetUp has listed the skins, so the new row can only come from a fresh reading.
  fs::copy_file(g_deck + "/Skins/Ember.bmp", g_deck + "/Skins/Dusk.bmp");
  ASSERT_TRUE(RunPreferences(nullptr, [](GtkWidget* dialog) {
    std::vector<std::string> rows = Rows(dialog, 1062);
    // "<Default>", Ember and Dusk. The new row is searched for and not expected at a fixed place.
    EXPECT_EQ(rows.size(), 3u);
    EXPECT_NE(std::find(rows.begin(), rows.end(), "Dusk"), rows.end());
    gtk_window_close(GTK_WINDOW(dialog));
  }));
  // Other tests expect exactly two rows and Ember at index 1.
  fs::remove(g_deck + "/Skins/Dusk.bmp");
}

TEST_F(PrefsTest, DspButtonsCallThePluginThatIsSelectedWhenItHasTheEntry) {
  const DspSlot* toggle = Dsp("dsp_d_toggle.so");
  ASSERT_NE(toggle, nullptr);
  // The label checks below start from this state, and the test ends with the flag back at 0 for
  // the tests after it.
  ASSERT_EQ(toggle->record->enabled, 0);
  ASSERT_TRUE(RunPreferences(nullptr, [&](GtkWidget* dialog) {
    // Nothing selected: nothing called, the label as it came.
    for (int id : {1059, 1061, 1060}) Click(dialog, id);
    EXPECT_EQ(Label(dialog, 1061), "Enable");
    EXPECT_TRUE(DspCalls().empty());

    // "order12" has Configure and About but no ToggleEnabled.
    SelectRow(dialog, 1057, "dsp_c_order12.so");
    // The label names what a click would do, so "Disable" means that the plug-in is enabled now.
    // Having no ToggleEnabled entry doesn't change the label, only the effect of the click.
    EXPECT_EQ(Label(dialog, 1061), "Disable");
    for (int id : {1059, 1060, 1061}) Click(dialog, id);
    EXPECT_EQ(DspCalls(), (std::vector<std::string>{"Configure order12", "About order12"}));
    EXPECT_EQ(Label(dialog, 1061), "Disable");
    // Later comparisons cover the whole log, so they have to start from an empty one.
    ClearDspLog();

    // "order5" has none of the three.
    SelectRow(dialog, 1057, "dsp_a_order5.so");
    for (int id : {1059, 1060, 1061}) Click(dialog, id);
    EXPECT_TRUE(DspCalls().empty());

    // "toggle" starts disabled; the label follows what ToggleEnabled did.
    SelectRow(dialog, 1057, "dsp_d_toggle.so");
    EXPECT_EQ(Label(dialog, 1061), "Enable");
    Click(dialog, 1061);
    EXPECT_EQ(toggle->record->enabled, 1);
    EXPECT_EQ(Label(dialog, 1061), "Disable");
    Click(dialog, 1061);
    EXPECT_EQ(Label(dialog, 1061), "Enable");
    EXPECT_EQ(DspCalls(), (std::vector<std::string>{"ToggleEnabled toggle enabled=1",
                                                    "ToggleEnabled toggle enabled=0"}));
    // Switched by the plug-in itself: any command brings the label along.
    toggle->record->enabled = 1;
    // The label isn't kept in step by itself: it still shows the old state until a command, here a
    // style button and then a skin pick, makes the dialog read the flag again.
    EXPECT_EQ(Label(dialog, 1061), "Enable");
    Click(dialog, 1045);
    EXPECT_EQ(Label(dialog, 1061), "Disable");
    toggle->record->enabled = 0;
    SelectRow(dialog, 1062, "<Default>");
    EXPECT_EQ(Label(dialog, 1061), "Enable");
    Click(dialog, 1052);
  }));
}

TEST_F(PrefsTest, WithoutDspPluginsTheDspButtonsDoNothing) {
  // The plug-ins belong to the suite, so they are loaded again at the end of the test.
  UnloadDspPlugins();
  ClearDspLog();
  ASSERT_TRUE(RunPreferences(nullptr, [](GtkWidget* dialog) {
    EXPECT_TRUE(Rows(dialog, 1057).empty());
    // Counted with the preferences dialog already open, so the clicks must leave exactly this
    // number.
    const int windows = VisibleToplevels();
    for (int id : {1059, 1061, 1060, 1061}) Click(dialog, id);
    Pump(50);
    EXPECT_EQ(VisibleToplevels(), windows);
    EXPECT_EQ(Label(dialog, 1061), "Enable");
    Click(dialog, 1052);
  }));
  EXPECT_TRUE(DspCalls().empty());
  ASSERT_EQ(LoadDspPlugins(g_deck.c_str()), 4);
}

TEST_F(PrefsTest, DriverButtonsOpenTheDriversDialogsOwnedByThePreferences) {
  ASSERT_TRUE(RunPreferences(nullptr, [](GtkWidget* dialog) {
    // The test driver has neither entry: nothing comes up.
    SelectRow(dialog, 1055, "testdriver.so");
    const int windows = VisibleToplevels();
    Click(dialog, 1056);
    Click(dialog, 1058);
    // A window that came up slightly later would show in the count after this wait.
    Pump(50);
    EXPECT_EQ(VisibleToplevels(), windows);
    // Nothing selected: nothing either.
    gtk_list_box_unselect_all(GTK_LIST_BOX(ById(dialog, 1055)));
    Click(dialog, 1056);
    Pump(50);
    EXPECT_EQ(VisibleToplevels(), windows);

    SelectRow(dialog, 1055, "pocketchip.so");
    for (const auto& [button, title] : {std::pair{1056, "Gameboy Configuration"},
                                        std::pair{1058, "About pocketchip"}}) {
      GtkWidget* owner = nullptr;
      // A second driver inside the first: the click on the button stays inside the driver's modal
      // dialog, so the timer that closes it has to be running already. It matches on the title,
      // notes the window's owner and closes it.
      testsupport::Driving inner{title, [&](GtkWidget* driverDialog) {
                                   owner = GTK_WIDGET(gtk_window_get_transient_for(GTK_WINDOW(driverDialog)));
                                   gtk_window_close(GTK_WINDOW(driverDialog));
                                 }};
      const guint source = g_timeout_add(20, testsupport::DriveWhenShown, &inner);
      Click(dialog, button);
      // Same rule as in RunPreferences: a timer that never fired its steps would be left pointing
      // to `inner`.
      if (!inner.ran) g_source_remove(source);
      EXPECT_TRUE(inner.ran) << title;
      EXPECT_EQ(owner, dialog) << title;
    }
    Click(dialog, 1052);
  }));
}

// ---- Associate Files ------------------------------------------------------

std::string Output(const std::string& commandLine) {
  // Command line tools end their answer with a line break, which would spoil an exact comparison.
  std::string out = testsupport::RunCommand(commandLine);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

bool Have(const char* tool) {
  gchar* path = g_find_program_in_path(tool);
  g_free(path);
  return path != nullptr;
}

TEST_F(PrefsTest, AssociateFilesRegistersTheTypesForTheUser) {
  // Makes sure that the files read below were written by this click.
  fs::remove_all(g_dataHome);
  MessageBoxSeen seen;
  ASSERT_TRUE(RunPreferences(nullptr, [&](GtkWidget* dialog) {
    // The message box runs inside the click on 1050, so the timer that answers it is started
    // before.
    const guint source = g_timeout_add(20, AnswerMessageBox, &seen);
    Click(dialog, 1050);
    if (!seen.seen) g_source_remove(source);
    Click(dialog, 1052);
  }));
  ASSERT_TRUE(seen.seen);
  EXPECT_EQ(seen.caption, "Tunelark Deck");
  EXPECT_NE(seen.text.find(".gbs"), std::string::npos) << seen.text;
  EXPECT_NE(seen.text.find(g_dataHome), std::string::npos) << seen.text;

  const std::string desktop = ReadText(g_dataHome + "/" ASSOCIATION_DESKTOP_FILE);
  const std::string launcher = g_dataHome + "/" ASSOCIATION_LAUNCHER_FILE;
  // The line breaks around the text make it match a whole line and not part of a longer one.
  EXPECT_NE(desktop.find("\nMimeType=audio/x-gbs;audio/x-gym;audio/x-rgm;audio/x-spc;audio/x-rsn;\n"),
            std::string::npos) << desktop;
  EXPECT_NE(desktop.find("\nCategories=AudioVideo;Audio;Player;\n"), std::string::npos);
  // Exec is compared through the same function that quotes the path. Whether that quoting reads
  // back correctly is checked in the DesktopExecArgument test below.
  EXPECT_NE(desktop.find("\nExec=" + DesktopExecArgument(launcher) + " %f\n"), std::string::npos)
      << desktop;
  EXPECT_EQ(ReadText(g_dataHome + "/" ASSOCIATION_MIME_FILE), HostResourceText("tunelark-deck.xml"));
  struct stat st;
  ASSERT_EQ(stat(launcher.c_str(), &st), 0);
  // The mask drops the file type bits. The launcher must be executable, as the desktop entry
  // starts it directly.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_NE(ReadText(launcher).find("folder='" + g_deck + "'"), std::string::npos);

  // The icon the entry names, in each size, where the icon theme finds it.
  EXPECT_NE(desktop.find("\nIcon=" WINDOW_ICON_NAME "\n"), std::string::npos) << desktop;
  // A theme object of its own, with a fixed search path that has the user's folder first, so the
  // result doesn't depend on the icon theme of the session.
  GtkIconTheme* theme = gtk_icon_theme_new();
  const std::string userIcons = g_dataHome + "/icons";
  const gchar* searchPath[] = {userIcons.c_str(), "/usr/share/icons"};
  gtk_icon_theme_set_search_path(theme, searchPath, 2);
  gtk_icon_theme_set_custom_theme(theme, "hicolor");
  // The list of sizes ends with a zero.
  for (const int* size = kWindowIconSizes; *size; ++size) {
    SCOPED_TRACE(*size);
    const std::string file = g_dataHome + "/" ASSOCIATION_ICON_FOLDER "/" + std::to_string(*size) +
                             "x" + std::to_string(*size) + "/apps/" WINDOW_ICON_NAME ".png";
    EXPECT_EQ(ReadText(file), WindowIconPng(*size));
    GdkPixbuf* icon = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(icon), *size);
    EXPECT_EQ(gdk_pixbuf_get_height(icon), *size);
    EXPECT_TRUE(gdk_pixbuf_get_has_alpha(icon));
    g_object_unref(icon);
    GtkIconInfo* found = gtk_icon_theme_lookup_icon(theme, WINDOW_ICON_NAME, *size, GtkIconLookupFlags(0));
    ASSERT_NE(found, nullptr);
    // The filename belongs to the icon info, so it is copied into a string before the info is
    // released. It must be the file of exactly this size and not a scaled neighbour.
    EXPECT_EQ(std::string(gtk_icon_info_get_filename(found)), file);
    g_object_unref(found);
  }
  g_object_unref(theme);

  // What the desktop now makes of our files: the GNOME path asks GLib's
  // reading of the MIME database; the GBS and SPC headers decide without
  // an extension too, and the .spc glob outweighs the certificates'.
  TL_REQUIRE_OR_SKIP(Have("xdg-mime") && Have("update-mime-database") && Have("gio"),
                     "xdg-mime, update-mime-database or gio missing");
  const std::string files = testsupport::TempDir();
  // Each example is copied under `name` and then queried. "module" and "snapshot" have no
  // extension, so their type can come from the contents alone.
  const struct {
    const char* example;
    const char* name;
    const char* type;
  } types[] = {{"demo.gbs", "demo.gbs", "audio/x-gbs"}, {"demo.gbs", "module", "audio/x-gbs"},
               {"demo.spc", "demo.spc", "audio/x-spc"}, {"demo.spc", "snapshot", "audio/x-spc"},
               {"demo.gym", "demo.gym", "audio/x-gym"}, {"demo.rsn", "demo.rsn", "audio/x-rsn"},
               {"demo.rgm", "demo.rgm", "audio/x-rgm"}};
  for (const auto& t : types) {
    SCOPED_TRACE(t.name);
    fs::copy_file(std::string(TUNELARK_SOURCE_DIR "/examples/") + t.example, files + "/" + t.name);
    EXPECT_EQ(Output("XDG_CURRENT_DESKTOP=GNOME xdg-mime query filetype '" + files + "/" + t.name + "'"),
              t.type);
  }
  EXPECT_EQ(Output("xdg-mime query default audio/x-spc"), "tunelark-deck.desktop");
}

// Takes the value apart again the way a launcher would: key file escapes first, then the doubled
// percent signs, then the quoting. Two arguments must remain, the original path and the %f field
// code.
TEST(DesktopExecArgument, ReadsBackAsThePathThroughTheDesktopFileRules) {
  const char* paths[] = {"/opt/tunelark/launch", "/home/a b/launch", "/q\"uote", "/d$HOME",
                         "/back\\slash",         "/per%cent",        "/tick`x`", "/it's"};
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    const std::string file = "[Desktop Entry]\nExec=" + DesktopExecArgument(path) + " %f\n";
    GKeyFile* keys = g_key_file_new();
    ASSERT_TRUE(g_key_file_load_from_data(keys, file.c_str(), file.size(), G_KEY_FILE_NONE, nullptr));
    gchar* exec = g_key_file_get_string(keys, "Desktop Entry", "Exec", nullptr);
    ASSERT_NE(exec, nullptr);
    std::string value = exec;
    g_free(exec);
    g_key_file_free(keys);
    // The search goes on one character later, past the single % just left there, so that one isn't
    // paired with a following %. "/per%%cent" becomes "/per%cent", while the lone % of %f stays.
    for (size_t at = value.find("%%"); at != std::string::npos; at = value.find("%%", at + 1))
      value.replace(at, 2, "%");
    gchar** argv = nullptr;
    gint argc = 0;
    ASSERT_TRUE(g_shell_parse_argv(value.c_str(), &argc, &argv, nullptr));
    ASSERT_EQ(argc, 2);
    EXPECT_STREQ(argv[0], path);
    EXPECT_STREQ(argv[1], "%f");
    g_strfreev(argv);
  }
}

// ---- the about dialog ----------------------------------------------------

TEST_F(PrefsTest, AboutShowsTheVersionHistoryReadOnlyAndDisabled) {
  // As with the preferences, the dialog is modal inside RunCommand, so its checks run from a
  // timer, and the last of them closes it.
  testsupport::Driving d{"About Tunelark Deck", [](GtkWidget* dialog) {
                           GtkWidget* text = ById(dialog, 1027);
                           ASSERT_TRUE(text && GTK_IS_TEXT_VIEW(text));
                           EXPECT_FALSE(gtk_text_view_get_editable(GTK_TEXT_VIEW(text)));
                           EXPECT_FALSE(gtk_widget_get_sensitive(text));
                           // A text view scrolls by itself and sits directly in the scrolled
                           // window, so the parents can be followed one by one up to the frame.
                           GtkWidget* scroller = gtk_widget_get_parent(text);
                           ASSERT_TRUE(GTK_IS_SCROLLED_WINDOW(scroller));
                           GtkPolicyType h, v;
                           gtk_scrolled_window_get_policy(GTK_SCROLLED_WINDOW(scroller), &h, &v);
                           EXPECT_EQ(h, GTK_POLICY_NEVER);
                           EXPECT_NE(v, GTK_POLICY_NEVER);
                           GtkWidget* frame = gtk_widget_get_parent(scroller);
                           ASSERT_TRUE(GTK_IS_FRAME(frame));
                           EXPECT_STREQ(gtk_frame_get_label(GTK_FRAME(frame)), "Version History");

                           GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(text));
                           GtkTextIter start, end;
                           gtk_text_buffer_get_bounds(buffer, &start, &end);
                           gchar* shown = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
                           EXPECT_STREQ(shown, kVersionHistory);
                           g_free(shown);
                           gtk_window_close(GTK_WINDOW(dialog));
                         }};
  const guint source = g_timeout_add(20, testsupport::DriveWhenShown, &d);
  RunCommand(nullptr, CMD_ABOUT);
  if (!d.ran) g_source_remove(source);
  EXPECT_TRUE(d.ran);

  // Four versions, newest first, a heading and a note each, every line
  // ended by CR LF.
  std::vector<std::string> lines;
  const std::string history = kVersionHistory;
  size_t from = 0;
  // `from` is the start of the next line and moves past each CR LF. Ending at history.size() shows
  // that the last line is terminated too and that nothing follows it.
  for (size_t at; (at = history.find("\r\n", from)) != std::string::npos; from = at + 2)
    lines.push_back(history.substr(from, at - from));
  EXPECT_EQ(from, history.size());
  ASSERT_EQ(lines.size(), 8u);
  const char* headings[] = {"Tunelark Deck v1.03:", "Tunelark Deck v1.02:", "Tunelark Deck v1.01:",
                            "Tunelark Deck v1.0:"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(lines[size_t(2 * i)], headings[i]);
    EXPECT_EQ(lines[size_t(2 * i + 1)].rfind("  -", 0), 0u) << lines[size_t(2 * i + 1)];
    EXPECT_EQ(lines[size_t(2 * i + 1)].find('\n'), std::string::npos);
  }
  EXPECT_EQ(lines[1], "  -Windows 2000 and Window NT compliant now.");
  EXPECT_EQ(lines[5], "  -Increased DSP Functionality");
  EXPECT_EQ(lines[7], "  -Initial Release");
}

TEST_F(PrefsTest, PreferencesComeFromTheCommandTable) {
  // The dialog is closed at once: the point is that the command opens it, without an owner window.
  testsupport::Driving d{"Tunelark Deck Preferences",
                         [](GtkWidget* dialog) { gtk_window_close(GTK_WINDOW(dialog)); }};
  const guint source = g_timeout_add(20, testsupport::DriveWhenShown, &d);
  RunCommand(nullptr, CMD_PREFERENCES);
  if (!d.ran) g_source_remove(source);
  EXPECT_TRUE(d.ran);
}

}  // namespace
