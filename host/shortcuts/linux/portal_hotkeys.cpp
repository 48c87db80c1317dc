// System-wide shortcuts on a Wayland session, through the desktop portal's GlobalShortcuts
// interface: one session, BindShortcuts with our accelerators as preferred triggers, and
// Activated/Deactivated as presses and releases. The portal asks its user (or its
// settings) before it grants anything, so a grab is answered at once and bound a moment
// later with every other grab of the same burst, in one request and so one question to
// the user; what the portal does not grant is reported through on_refused. The portal has
// no way to drop a single shortcut: a released grab is simply no longer delivered.
#include <gio/gio.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "shortcuts/accelerator.h"
#include "shortcuts/linux/hotkeys_linux.h"

namespace movra::shortcuts {
namespace {

constexpr const char* kBus = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kRequest = "org.freedesktop.portal.Request";
constexpr int kCallTimeoutMs = 5000;
// Grabs that follow each other within this time go to the portal together: one question to
// the user.
constexpr guint kBindDelayMs = 150;

std::string gerror_text(GError* error) {
  std::string text = error != nullptr ? error->message : "unknown error";
  g_clear_error(&error);
  return text;
}

// Where the portal puts the request object of a call made with this handle token.
std::string request_path(GDBusConnection* bus, const std::string& token) {
  std::string sender = g_dbus_connection_get_unique_name(bus) + 1;  // without the ':'
  std::replace(sender.begin(), sender.end(), '.', '_');
  return std::string(kPath) + "/request/" + sender + "/" + token;
}

std::string response_text(guint32 response) {
  return response == 1 ? "declined by the user" : "refused by the desktop's shortcuts portal";
}

class PortalHotkeys final : public Hotkeys {
 public:
  explicit PortalHotkeys(GDBusConnection* bus) : bus_(bus) {
    signals_.push_back(g_dbus_connection_signal_subscribe(bus_, kBus, kInterface, "Activated", kPath, nullptr,
                                                          G_DBUS_SIGNAL_FLAGS_NONE, &PortalHotkeys::on_key, this,
                                                          nullptr));
    signals_.push_back(g_dbus_connection_signal_subscribe(bus_, kBus, kInterface, "Deactivated", kPath, nullptr,
                                                          G_DBUS_SIGNAL_FLAGS_NONE, &PortalHotkeys::on_key, this,
                                                          nullptr));
    create_session();
  }

  ~PortalHotkeys() override {
    if (bind_timer_ != 0) g_source_remove(bind_timer_);
    g_cancellable_cancel(cancellable_);
    for (Pending* pending : pending_) {
      g_dbus_connection_signal_unsubscribe(bus_, pending->subscription);
      pending->self = nullptr;
      if (pending->call_returned) delete pending;  // else the call's callback frees it
    }
    g_object_unref(cancellable_);
    for (guint id : signals_) g_dbus_connection_signal_unsubscribe(bus_, id);
    if (!session_.empty())
      g_dbus_connection_call(bus_, kBus, session_.c_str(), "org.freedesktop.portal.Session", "Close", nullptr, nullptr,
                             G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    g_object_unref(bus_);
  }

  PortalHotkeys(const PortalHotkeys&) = delete;
  PortalHotkeys& operator=(const PortalHotkeys&) = delete;

  Result<Unit> grab(const Accelerator& accelerator, Handler handler) override {
    if (!broken_.empty()) return fail(broken_);
    std::string id = gtk_accelerator(accelerator);
    if (wanted_.contains(id)) return fail(std::string("already registered"));
    // Not asked twice: a user who declined a key is not asked again while the host runs.
    if (auto refused = refused_.find(id); refused != refused_.end()) return fail(refused->second);
    wanted_.emplace(id, Wanted{accelerator, std::move(handler), false});
    schedule_bind();
    return success;
  }

  void release(const Accelerator& accelerator) override { wanted_.erase(gtk_accelerator(accelerator)); }

  void on_refused(const Refusal& refusal) override { refusal_ = refusal; }

 private:
  struct Wanted {
    Accelerator accelerator;
    Handler handler;
    bool down;
  };

  // Answers the Response of a request with (response code, results) once.
  using Responder = std::function<void(guint32, GVariant*)>;
  struct Pending {
    PortalHotkeys* self;  // null once the backend is gone
    guint subscription;
    Responder respond;
    bool call_returned = false;
  };

  std::string next_token() { return "movra" + std::to_string(++tokens_); }

  // Subscribes to the request's Response before the call, so a quick answer is not missed.
  void call_with_response(const char* method, GVariant* parameters, const std::string& token, Responder respond) {
    auto* pending = new Pending{this, 0, std::move(respond), false};
    pending->subscription =
        g_dbus_connection_signal_subscribe(bus_, kBus, kRequest, "Response", request_path(bus_, token).c_str(), nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, &PortalHotkeys::on_response, pending, nullptr);
    pending_.insert(pending);
    g_dbus_connection_call(bus_, kBus, kPath, kInterface, method, parameters, G_VARIANT_TYPE("(o)"),
                           G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, cancellable_, &PortalHotkeys::on_called, pending);
  }

  static void on_called(GObject* source, GAsyncResult* result, gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    pending->call_returned = true;
    if (pending->self == nullptr) {  // the backend went away meanwhile
      if (reply != nullptr) g_variant_unref(reply);
      g_clear_error(&error);
      delete pending;
      return;
    }
    if (reply != nullptr) {
      g_variant_unref(reply);
      return;  // the answer comes as the request's Response
    }
    std::string why = gerror_text(error);
    finish(pending, 2, nullptr, why);
  }

  static void on_response(GDBusConnection* /*bus*/, const gchar* /*sender*/, const gchar* /*path*/,
                          const gchar* /*interface*/, const gchar* /*signal*/, GVariant* parameters, gpointer data) {
    guint32 response = 2;
    GVariant* results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &response, &results);
    finish(static_cast<Pending*>(data), response, results, {});
    g_variant_unref(results);
  }

  static void finish(Pending* pending, guint32 response, GVariant* results, const std::string& call_error) {
    PortalHotkeys* self = pending->self;
    if (!self->pending_.contains(pending)) return;
    self->pending_.erase(pending);
    g_dbus_connection_signal_unsubscribe(self->bus_, pending->subscription);
    if (!call_error.empty()) self->last_call_error_ = call_error;
    pending->respond(response, results);
    delete pending;
  }

  void create_session() {
    std::string token = next_token();
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(next_token().c_str()));
    call_with_response(
        "CreateSession", g_variant_new("(a{sv})", &options), token, [this](guint32 response, GVariant* results) {
          // A string in the documented interface, an object path in some versions.
          GVariant* value = response == 0 && results != nullptr
                                ? g_variant_lookup_value(results, "session_handle", nullptr)
                                : nullptr;
          const bool usable = value != nullptr && (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
                                                   g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH));
          const std::string handle = usable ? g_variant_get_string(value, nullptr) : "";
          if (value != nullptr) g_variant_unref(value);
          if (handle.empty()) {
            give_up("the shortcuts portal gave no session: " +
                    (last_call_error_.empty() ? response_text(response) : last_call_error_));
            return;
          }
          session_ = handle;
          bind();
        });
  }

  // Each grab restarts the wait, so a burst of them goes out as one request.
  void schedule_bind() {
    if (bind_timer_ != 0) g_source_remove(bind_timer_);
    bind_timer_ = g_timeout_add(kBindDelayMs, &PortalHotkeys::on_bind_timer, this);
  }

  static gboolean on_bind_timer(gpointer data) {
    auto* self = static_cast<PortalHotkeys*>(data);
    self->bind_timer_ = 0;
    self->bind();
    return G_SOURCE_REMOVE;
  }

  // Binds everything wanted when something wanted is not bound yet. The portal replaces a
  // session's shortcuts with each call, so every call carries them all.
  void bind() {
    if (session_.empty() || binding_ || bind_timer_ != 0) return;
    const bool news =
        std::any_of(wanted_.begin(), wanted_.end(), [this](const auto& w) { return !bound_.contains(w.first); });
    if (!news) return;
    binding_ = true;
    std::set<std::string> asked;
    GVariantBuilder shortcuts;
    g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
    for (const auto& [id, wanted] : wanted_) {
      GVariantBuilder props;
      g_variant_builder_init(&props, G_VARIANT_TYPE_VARDICT);
      g_variant_builder_add(&props, "{sv}", "description", g_variant_new_string(("Movra: " + id).c_str()));
      g_variant_builder_add(&props, "{sv}", "preferred_trigger",
                            g_variant_new_string(portal_trigger(wanted.accelerator).c_str()));
      g_variant_builder_add(&shortcuts, "(sa{sv})", id.c_str(), &props);
      asked.insert(id);
    }
    std::string token = next_token();
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    call_with_response("BindShortcuts", g_variant_new("(oa(sa{sv})sa{sv})", session_.c_str(), &shortcuts, "", &options),
                       token, [this, asked](guint32 response, GVariant* results) { bound(asked, response, results); });
  }

  void bound(const std::set<std::string>& asked, guint32 response, GVariant* results) {
    binding_ = false;
    std::set<std::string> granted;
    GVariant* list =
        results != nullptr && response == 0 ? g_variant_lookup_value(results, "shortcuts", nullptr) : nullptr;
    if (list != nullptr) {
      GVariantIter iter;
      g_variant_iter_init(&iter, list);
      const gchar* id = nullptr;
      GVariant* props = nullptr;
      while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &props)) {
        granted.insert(id);
        g_variant_unref(props);
      }
      g_variant_unref(list);
    }
    bound_ = granted;
    const std::string why = response != 0 ? (last_call_error_.empty() ? response_text(response) : last_call_error_)
                                          : "not granted by the desktop's shortcuts portal";
    last_call_error_.clear();
    for (const std::string& id : asked) {
      if (granted.contains(id)) continue;
      auto it = wanted_.find(id);
      if (it == wanted_.end()) continue;
      Accelerator accelerator = it->second.accelerator;
      wanted_.erase(it);
      refused_[id] = why;
      if (refusal_) refusal_(accelerator, why);
    }
    bind();  // grabs that came while this request was out
  }

  // The session could not be had: every grab so far and from now on is refused.
  void give_up(const std::string& why) {
    broken_ = why;
    std::vector<Accelerator> gone;
    for (const auto& entry : wanted_) gone.push_back(entry.second.accelerator);
    wanted_.clear();
    for (const Accelerator& accelerator : gone)
      if (refusal_) refusal_(accelerator, why);
  }

  static void on_key(GDBusConnection* /*bus*/, const gchar* /*sender*/, const gchar* /*path*/,
                     const gchar* /*interface*/, const gchar* signal, GVariant* parameters, gpointer data) {
    auto* self = static_cast<PortalHotkeys*>(data);
    const gchar* session = nullptr;
    const gchar* id = nullptr;
    g_variant_get(parameters, "(&o&sta{sv})", &session, &id, nullptr, nullptr);
    if (self->session_ != session) return;
    auto it = self->wanted_.find(id);
    if (it == self->wanted_.end()) return;
    const bool pressed = std::string_view(signal) == "Activated";
    if (it->second.down == pressed) return;  // a repeat
    it->second.down = pressed;
    Handler handler = it->second.handler;  // the handler may release the grab
    handler(pressed);
  }

  GDBusConnection* bus_;
  GCancellable* cancellable_ = g_cancellable_new();
  std::vector<guint> signals_;
  std::set<Pending*> pending_;
  std::string session_;
  std::string broken_;  // set when no session can be had
  std::string last_call_error_;
  std::map<std::string, Wanted> wanted_;  // by id (the GTK form of the accelerator)
  std::set<std::string> bound_;
  std::map<std::string, std::string> refused_;  // by id: why the portal did not grant it
  bool binding_ = false;
  guint bind_timer_ = 0;
  unsigned tokens_ = 0;
  Refusal refusal_;
};

}  // namespace

Result<std::unique_ptr<Hotkeys>> create_portal_hotkeys() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr)
    return fail("system-wide keys on Wayland need the desktop portal, and there is no session bus: " +
                gerror_text(error));
  // Asking for the interface's version also starts the portal when D-Bus activates it.
  GVariant* version = g_dbus_connection_call_sync(bus, kBus, kPath, "org.freedesktop.DBus.Properties", "Get",
                                                  g_variant_new("(ss)", kInterface, "version"), G_VARIANT_TYPE("(v)"),
                                                  G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
  if (version == nullptr) {
    g_object_unref(bus);
    return fail("this Wayland desktop offers no shortcuts portal (" + gerror_text(error) +
                "); bind `movra --action` commands to keys in the desktop's keyboard settings instead");
  }
  g_variant_unref(version);
  return std::unique_ptr<Hotkeys>(std::make_unique<PortalHotkeys>(bus));
}

}  // namespace movra::shortcuts
