// The desktop's media controls on Linux: the MPRIS 2 interfaces on the
// session bus, through GDBus. Without a session bus nothing is started.
#include <gio/gio.h>

#include <cstdlib>
#include <string>

#include "platform/media_controls.h"

namespace platform {
namespace {

constexpr char kObjectPath[] = "/org/mpris/MediaPlayer2";
// The track id MPRIS reserves for "no track"; Metadata sends it when entry is negative.
constexpr char kNoTrack[] = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

// The order of the two interfaces is the order in which OnBusAcquired registers them. GDBus uses
// this description to check incoming calls, so a method or property has to be declared here as
// well as handled below.
constexpr char kIntrospection[] = R"(<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg name="Offset" type="x" direction="in"/></method>
    <method name="SetPosition">
      <arg name="TrackId" type="o" direction="in"/>
      <arg name="Position" type="x" direction="in"/>
    </method>
    <method name="OpenUri"><arg name="Uri" type="s" direction="in"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="read"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="read"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
</node>)";

// What was last published, with the texts kept in UTF-8 as the bus wants.
struct Published {
  MediaStatus status = MediaStatus::Stopped;
  // Negative means that no track is loaded.
  int entry = -1;
  std::string title, album, artist;
  // Microseconds, like position. Zero or less leaves the length out of the metadata.
  int64_t length = 0;
  int64_t position = 0;
};

// Everything between MediaControlsStart and MediaControlsStop. A default-constructed value is the
// stopped state.
struct Controls {
  // The id from g_bus_own_name. Non-zero marks the controls as started: a second start is refused,
  // and publishing or stopping at zero does nothing.
  guint owner = 0;
  // A reference of our own, null until the bus has been reached, which happens some time after the
  // start.
  GDBusConnection* connection = nullptr;
  // Registration ids, zero where registering failed.
  guint objects[2] = {};
  // Kept after the start because OnBusAcquired reads the interfaces from it later.
  GDBusNodeInfo* node = nullptr;
  std::string identity, desktopEntry;
  MediaRequestHandler handler = nullptr;
  void* context = nullptr;
  Published now;
  // Changes are looked for in these, not in the converted texts: a title with the single byte 0xE9
  // is stored in UTF-8 as C3 A9 and would look changed at every call.
  std::string rawTitle, rawAlbum, rawArtist;  // as the program gave them
};
// Shared by the public functions and the GDBus callbacks without a lock. GDBus delivers the
// callbacks in the main context of the thread that started the controls, so the public functions
// belong on that thread too.
Controls g_controls;

// The program's texts are 8-bit; the bus carries UTF-8. Text that is not
// UTF-8 already is taken as Windows-1252, the code page of its files.
std::string ToUtf8(const char* text) {
  if (!text) return {};
  if (g_utf8_validate(text, -1, nullptr)) return text;
  // The conversion fails on bytes that Windows-1252 leaves undefined, such as 0x81.
  // g_utf8_make_valid then puts replacement characters in their place, so there is text in any
  // case.
  gchar* converted = g_convert(text, -1, "UTF-8", "WINDOWS-1252", nullptr, nullptr, nullptr);
  if (!converted) converted = g_utf8_make_valid(text, -1);
  std::string out = converted;
  g_free(converted);
  return out;
}

const char* StatusName(MediaStatus s) {
  switch (s) {
    case MediaStatus::Playing: return "Playing";
    case MediaStatus::Paused: return "Paused";
    default: return "Stopped";
  }
}

// Returns a floating variant, which the receiver takes over: GDBus as a property's value, or the
// builder in MediaControlsPublish.
GVariant* Metadata(const Published& p) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  if (p.entry < 0) {
    g_variant_builder_add(&b, "{sv}", "mpris:trackid", g_variant_new_object_path(kNoTrack));
    return g_variant_builder_end(&b);
  }
  // The bus requires a track id to be a valid object path, and digits are allowed in one: entry 7
  // ends in "/entry/7".
  const std::string id = "/org/tunelark/deck/entry/" + std::to_string(p.entry);
  g_variant_builder_add(&b, "{sv}", "mpris:trackid", g_variant_new_object_path(id.c_str()));
  g_variant_builder_add(&b, "{sv}", "xesam:title", g_variant_new_string(p.title.c_str()));
  if (!p.album.empty()) g_variant_builder_add(&b, "{sv}", "xesam:album", g_variant_new_string(p.album.c_str()));
  if (!p.artist.empty()) {
    // MPRIS defines the artist as a list of strings, so even a single name is sent as an array of
    // one.
    const gchar* artists[] = {p.artist.c_str(), nullptr};
    g_variant_builder_add(&b, "{sv}", "xesam:artist", g_variant_new_strv(artists, 1));
  }
  if (p.length > 0) g_variant_builder_add(&b, "{sv}", "mpris:length", g_variant_new_int64(p.length));
  return g_variant_builder_end(&b);
}

GVariant* EmptyList() { return g_variant_new_strv(nullptr, 0); }

// Answers from g_controls at the moment of asking, so a client reads the values of the latest
// publish.
GVariant* GetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                      const gchar* name, GError**, gpointer) {
  const Controls& c = g_controls;
  const std::string n = name;
  if (g_str_equal(interface, "org.mpris.MediaPlayer2")) {
    if (n == "CanQuit" || n == "CanRaise") return g_variant_new_boolean(TRUE);
    if (n == "HasTrackList") return g_variant_new_boolean(FALSE);
    if (n == "Identity") return g_variant_new_string(c.identity.c_str());
    if (n == "DesktopEntry") return g_variant_new_string(c.desktopEntry.c_str());
    if (n == "SupportedUriSchemes" || n == "SupportedMimeTypes") return EmptyList();
    return nullptr;
  }
  // Just two interfaces are registered with this callback, so from here on it is the player's.
  if (n == "PlaybackStatus") return g_variant_new_string(StatusName(c.now.status));
  if (n == "Metadata") return Metadata(c.now);
  if (n == "Rate" || n == "MinimumRate" || n == "MaximumRate" || n == "Volume") return g_variant_new_double(1.0);
  if (n == "Position") return g_variant_new_int64(c.now.position);
  if (n == "CanSeek") return g_variant_new_boolean(FALSE);
  if (n == "CanGoNext" || n == "CanGoPrevious" || n == "CanPlay" || n == "CanPause" || n == "CanControl")
    return g_variant_new_boolean(TRUE);
  return nullptr;
}

// The interface is not looked at, as no method name occurs in both of them. The methods have no
// results, which is why the answer carries a null value.
void MethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                GDBusMethodInvocation* invocation, gpointer) {
  static const struct {
    const char* name;
    MediaRequest request;
  } kMethods[] = {{"Raise", MediaRequest::Raise}, {"Quit", MediaRequest::Quit},
                  {"Play", MediaRequest::Play},   {"Pause", MediaRequest::Pause},
                  {"PlayPause", MediaRequest::PlayPause}, {"Stop", MediaRequest::Stop},
                  {"Next", MediaRequest::Next},   {"Previous", MediaRequest::Previous}};
  // Answered first: Quit ends the program, and the caller still hears back.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  for (const auto& m : kMethods)
    if (g_str_equal(method, m.name) && g_controls.handler) g_controls.handler(m.request, g_controls.context);
  // Seek, SetPosition and OpenUri: the player cannot seek and opens no
  // addresses (CanSeek is false, no URI schemes), so they do nothing.
}

// There is no setter, as every property is declared read-only.
const GDBusInterfaceVTable kVTable = {MethodCall, GetProperty, nullptr, {}};

// Runs from the main loop once the connection is there, but before the name is requested.
// Registering here means that the objects already answer when clients see the name appear.
void OnBusAcquired(GDBusConnection* connection, const gchar*, gpointer) {
  Controls& c = g_controls;
  c.connection = G_DBUS_CONNECTION(g_object_ref(connection));
  for (int i = 0; i < 2; ++i)
    c.objects[i] = g_dbus_connection_register_object(connection, kObjectPath, c.node->interfaces[i], &kVTable,
                                                     nullptr, nullptr, nullptr);
}

// Also called when the bus cannot be reached. The connection then stays null, and publishing just
// updates the stored state.
void OnNameLost(GDBusConnection*, const gchar*, gpointer) {}

// Uses up the builder on both paths: it is cleared without a connection, and otherwise consumed by
// g_variant_new. The null stands for the empty list of invalidated properties.
void EmitChanged(GVariantBuilder* changed) {
  Controls& c = g_controls;
  if (!c.connection) {
    g_variant_builder_clear(changed);
    return;
  }
  g_dbus_connection_emit_signal(
      c.connection, nullptr, kObjectPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
      g_variant_new("(sa{sv}as)", "org.mpris.MediaPlayer2.Player", changed, nullptr), nullptr);
}

}  // namespace

// True means that the name has been asked for, not that it is owned: connecting goes on in the
// main loop. handler and context must stay valid until MediaControlsStop.
bool MediaControlsStart(const char* identity, const char* desktopEntry, MediaRequestHandler handler,
                        void* context) {
  // Only a session bus that is there: no address means none, and letting
  // GLib start one on the display would leave a bus daemon behind.
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address || !*address || g_controls.owner) return false;
  Controls& c = g_controls;
  c.node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  if (!c.node) return false;
  c.identity = identity;
  c.desktopEntry = desktopEntry;
  c.handler = handler;
  c.context = context;
  // Bus names take no '-': the desktop entry's name with '_' in its place.
  std::string name = std::string("org.mpris.MediaPlayer2.") + desktopEntry;
  // A desktop entry "my-player" is owned as "my_player", while the DesktopEntry property keeps the
  // hyphen.
  for (char& ch : name)
    if (ch == '-') ch = '_';
  // Comes last because the callbacks read the fields set above.
  c.owner = g_bus_own_name(G_BUS_TYPE_SESSION, name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, OnBusAcquired, nullptr,
                           OnNameLost, nullptr, nullptr);
  return true;
}

void MediaControlsPublish(const MediaState& state) {
  Controls& c = g_controls;
  if (!c.owner) return;
  // Called every frame: the texts are compared as they come, and only a
  // change is converted and told.
  auto same = [](const std::string& kept, const char* text) { return kept == (text ? text : ""); };
  // Stored at every call but never announced, since a moving position would send a signal each
  // frame. Clients ask for it through GetProperty.
  c.now.position = state.positionMicroseconds;
  const bool statusChanged = state.status != c.now.status;
  const bool metadataChanged = state.entry != c.now.entry || state.lengthMicroseconds != c.now.length ||
                               !same(c.rawTitle, state.title) || !same(c.rawAlbum, state.album) ||
                               !same(c.rawArtist, state.artist);
  if (!statusChanged && !metadataChanged) return;
  c.now.status = state.status;
  // The raw and converted texts change together, or the next comparison would miss a change or
  // repeat one.
  if (metadataChanged) {
    c.rawTitle = state.title ? state.title : "";
    c.rawAlbum = state.album ? state.album : "";
    c.rawArtist = state.artist ? state.artist : "";
    c.now.entry = state.entry;
    c.now.length = state.lengthMicroseconds;
    c.now.title = ToUtf8(state.title);
    c.now.album = ToUtf8(state.album);
    c.now.artist = ToUtf8(state.artist);
  }
  GVariantBuilder changed;
  g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
  if (statusChanged)
    g_variant_builder_add(&changed, "{sv}", "PlaybackStatus", g_variant_new_string(StatusName(c.now.status)));
  // Metadata is one property, so the whole dictionary is sent even if only the title changed.
  if (metadataChanged) g_variant_builder_add(&changed, "{sv}", "Metadata", Metadata(c.now));
  EmitChanged(&changed);
}

void MediaControlsStop() {
  Controls& c = g_controls;
  if (!c.owner) return;
  // Still null if the controls are stopped before the bus was reached.
  if (c.connection) {
    for (guint& id : c.objects)
      if (id) g_dbus_connection_unregister_object(c.connection, id);
    // Waits until queued messages are written, such as the answer to a Quit call, which could
    // otherwise be lost when the program ends.
    g_dbus_connection_flush_sync(c.connection, nullptr, nullptr);
    g_object_unref(c.connection);
  }
  g_bus_unown_name(c.owner);
  if (c.node) g_dbus_node_info_unref(c.node);
  // Clears the ids and pointers just released, so a second stop does nothing and a new start is
  // possible. The next publish is then compared with the defaults: stopped, no entry.
  c = Controls{};
}

}  // namespace platform
