// A desktop portal backend for tests: what a desktop's own backend (KDE's, GNOME's) does,
// without the desktop. It owns a name on the session bus that a .portal file of the test
// points xdg-desktop-portal at, and offers
// - GlobalShortcuts: grants every shortcut it is asked to bind (or, with --decline, declines
//   them all, as a user who says no), and presses one on request;
// - Access, the question the portal asks the user before a screenshot: yes (or, with
//   --deny, no).
//
// stdout, one line each: "ready" once it owns its name, "bound <id> <preferred trigger>"
// for each granted shortcut, "declined <n>" for a declined request, "access <yes|no>".
// stdin, one line each: "press <id>" emits Activated and then Deactivated for it.
#include <gio/gio.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <string>

namespace {

constexpr const char* kName = "org.freedesktop.impl.portal.desktop.movratest";
constexpr const char* kAccess = "org.freedesktop.impl.portal.Access";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.impl.portal.GlobalShortcuts";

constexpr const char* kXml = R"xml(<node>
  <interface name="org.freedesktop.impl.portal.GlobalShortcuts">
    <method name="CreateSession">
      <arg type="o" name="handle" direction="in"/><arg type="o" name="session_handle" direction="in"/>
      <arg type="s" name="app_id" direction="in"/><arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/><arg type="a{sv}" name="results" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" name="handle" direction="in"/><arg type="o" name="session_handle" direction="in"/>
      <arg type="a(sa{sv})" name="shortcuts" direction="in"/><arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/><arg type="a{sv}" name="results" direction="out"/>
    </method>
    <method name="ListShortcuts">
      <arg type="o" name="handle" direction="in"/><arg type="o" name="session_handle" direction="in"/>
      <arg type="u" name="response" direction="out"/><arg type="a{sv}" name="results" direction="out"/>
    </method>
    <signal name="Activated">
      <arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/><arg type="t" name="timestamp"/>
      <arg type="a{sv}" name="options"/>
    </signal>
    <signal name="Deactivated">
      <arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/><arg type="t" name="timestamp"/>
      <arg type="a{sv}" name="options"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.impl.portal.Access">
    <method name="AccessDialog">
      <arg type="o" name="handle" direction="in"/><arg type="s" name="app_id" direction="in"/>
      <arg type="s" name="parent_window" direction="in"/><arg type="s" name="title" direction="in"/>
      <arg type="s" name="subtitle" direction="in"/><arg type="s" name="body" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/><arg type="a{sv}" name="results" direction="out"/>
    </method>
  </interface>
</node>)xml";

bool decline = false;
bool deny = false;
GDBusConnection* bus = nullptr;
std::string session;                           // the one session a test opens
std::map<std::string, std::string> shortcuts;  // id -> preferred trigger

void say(const std::string& line) {
  std::cout << line << std::endl;  // flushed: the test reads it as it comes
}

GVariant* shortcut_list() {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
  for (const auto& [id, trigger] : shortcuts) {
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&props, "{sv}", "description", g_variant_new_string(id.c_str()));
    g_variant_builder_add(&props, "{sv}", "trigger_description", g_variant_new_string(trigger.c_str()));
    g_variant_builder_add(&list, "(sa{sv})", id.c_str(), &props);
  }
  return g_variant_builder_end(&list);
}

GVariant* results_with_shortcuts() {
  GVariantBuilder results;
  g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&results, "{sv}", "shortcuts", shortcut_list());
  return g_variant_builder_end(&results);
}

void on_call(GDBusConnection* /*bus*/, const gchar* /*sender*/, const gchar* /*path*/, const gchar* interface,
             const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer /*data*/) {
  if (std::strcmp(interface, kAccess) == 0) {
    say(deny ? "access no" : "access yes");
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(u@a{sv})", deny ? 2u : 0u, g_variant_new("a{sv}", nullptr)));
  } else if (std::strcmp(method, "CreateSession") == 0) {
    const gchar* handle = nullptr;
    g_variant_get(parameters, "(&o&o&s@a{sv})", nullptr, &handle, nullptr, nullptr);
    session = handle;
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u@a{sv})", 0u, g_variant_new("a{sv}", nullptr)));
  } else if (std::strcmp(method, "BindShortcuts") == 0) {
    GVariantIter* iter = nullptr;
    g_variant_get(parameters, "(&o&oa(sa{sv})&s@a{sv})", nullptr, nullptr, &iter, nullptr, nullptr);
    const gchar* id = nullptr;
    GVariant* props = nullptr;
    std::map<std::string, std::string> asked;
    while (g_variant_iter_next(iter, "(&s@a{sv})", &id, &props)) {
      const gchar* trigger = "";
      g_variant_lookup(props, "preferred_trigger", "&s", &trigger);
      asked[id] = trigger;
      g_variant_unref(props);
    }
    g_variant_iter_free(iter);
    if (decline) {
      say("declined " + std::to_string(asked.size()));
      g_dbus_method_invocation_return_value(invocation,
                                            g_variant_new("(u@a{sv})", 1u, g_variant_new("a{sv}", nullptr)));
      return;
    }
    shortcuts = asked;
    for (const auto& [i, trigger] : asked) say("bound " + i + " " + trigger);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u@a{sv})", 0u, results_with_shortcuts()));
  } else {  // ListShortcuts
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u@a{sv})", 0u, results_with_shortcuts()));
  }
}

GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* /*property*/, GError**,
                 gpointer) {
  return g_variant_new_uint32(1);
}

void emit(const char* signal, const std::string& id) {
  g_dbus_connection_emit_signal(
      bus, nullptr, kPath, kInterface, signal,
      g_variant_new("(ost@a{sv})", session.c_str(), id.c_str(), static_cast<guint64>(g_get_monotonic_time() / 1000),
                    g_variant_new("a{sv}", nullptr)),
      nullptr);
}

gboolean on_stdin(GIOChannel* channel, GIOCondition /*condition*/, gpointer loop) {
  gchar* line = nullptr;
  if (g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
  }
  std::string text = g_strstrip(line);
  g_free(line);
  if (text.rfind("press ", 0) == 0) {
    std::string id = text.substr(6);
    emit("Activated", id);
    emit("Deactivated", id);
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    say("pressed " + id);
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--decline") == 0) decline = true;
    if (std::strcmp(argv[i], "--deny") == 0) deny = true;
  }
  GError* error = nullptr;
  bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::cerr << "test_portal: " << error->message << '\n';
    return 1;
  }
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
  static const GDBusInterfaceVTable vtable{on_call, on_get, nullptr, {}};
  for (int i = 0; info->interfaces[i] != nullptr; ++i)
    g_dbus_connection_register_object(bus, kPath, info->interfaces[i], &vtable, nullptr, nullptr, nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_bus_own_name_on_connection(
      bus, kName, G_BUS_NAME_OWNER_FLAGS_NONE, [](GDBusConnection*, const gchar*, gpointer) { say("ready"); },
      [](GDBusConnection*, const gchar*, gpointer) {
        std::cerr << "test_portal: could not own " << kName << '\n';
        std::exit(1);
      },
      nullptr, nullptr);
  GIOChannel* in = g_io_channel_unix_new(STDIN_FILENO);
  g_io_add_watch(in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_stdin, loop);
  g_main_loop_run(loop);
  return 0;
}
