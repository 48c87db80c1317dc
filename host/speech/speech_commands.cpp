// The speech sockets the host keeps for its pages: the page opens, talks to and closes them
// as WebSockets, and hands a native capture's audio to one, which then goes from the capture
// thread into the socket without passing through the page.
#include <map>
#include <memory>
#include <mutex>

#include "app/config.h"
#include "app/content_policy.h"
#include "app/host.h"
#include "app/log.h"
#include "speech/audio_tap.h"
#include "speech/speech_socket.h"

namespace movra::speech {
namespace {

using bridge::Args;
using bridge::Caller;
using bridge::Json;

// The app is the client: the service's proxy admits the application origin.
constexpr const char* kClientOrigin = "movra-app://localhost";

struct Entry {
  std::string label;
  std::shared_ptr<SpeechSocket> socket;
  std::string source;  // the reader feeding it, if any
};

class Speech final : public Feature {
 public:
  explicit Speech(Host& host) {
    auto& table = host.commands();
    auto& events = host.events();

    table.add(
        "speech_socket_open",
        [this, &events](const Args& args, const Caller& caller) -> Result<Json> {
          const std::string url = args.string("url");
          std::vector<std::string> protocols;
          if (args.has("protocols")) {
            const Json& list = args.raw().at("protocols");
            if (!list.is_array()) return fail("speech_socket_open: protocols must be a list of texts");
            for (const Json& p : list) {
              if (!p.is_string()) return fail("speech_socket_open: protocols must be a list of texts");
              protocols.push_back(p.get<std::string>());
            }
          }
          auto endpoint = ws::parse_url(url);
          if (!endpoint) return fail("speech socket: not a ws: or wss: address");
          if (!websocket_origin_allowed({config::kServiceOrigin, config::kSupabaseUrl, config::kSpeechOrigin},
                                        endpoint->origin))
            return fail("speech socket: " + endpoint->origin + " is not one of the service's origins");

          const std::uint64_t id = next_id_.fetch_add(1);
          const std::string label = caller.label;
          // The token may sit in the protocols or the query: only the origin and path are logged.
          const std::string address = endpoint->log_address;
          SocketEvents socket_events{
              [&events, label, id](std::string text) {
                events.emit_to(label, "speech-socket-message", Json{{"id", id}, {"data", std::move(text)}});
              },
              [&events, label, id, address](std::uint16_t code, std::string reason) {
                log::host()->info("speech socket {} to {} closed: {} {}", id, address, code, reason);
                events.emit_to(label, "speech-socket-close",
                               Json{{"id", id}, {"code", code}, {"reason", std::move(reason)}});
              }};
          auto opened = SpeechSocket::open(*endpoint, protocols, kClientOrigin, std::move(socket_events));
          if (!opened) {
            log::host()->warn("speech socket to {} failed: {}", address, opened.error());
            return fail("speech socket: " + opened.error());
          }
          log::host()->info("speech socket {} open to {}", id, address);
          std::lock_guard lock(mutex_);
          prune();
          sockets_[id] = Entry{label, std::shared_ptr<SpeechSocket>(std::move(opened).value()), {}};
          return Json{{"id", id}};
        },
        bridge::RunOn::TaskPool);

    table.add("speech_socket_send", [this](const Args& args, const Caller& caller) -> Result<Json> {
      auto socket = find(args, caller);
      if (!socket) return fail(socket.error());
      (*socket)->send_text(args.string("text"));
      return Json(nullptr);
    });

    table.add("speech_socket_close", [this](const Args& args, const Caller& caller) -> Result<Json> {
      auto socket = find(args, caller);
      if (!socket) return fail(socket.error());
      const double code = args.optional_number("code").value_or(0);
      // What WebSocket.close() accepts: 1000, or a code of the application's own.
      if (code != 0 && code != 1000 && (code < 3000 || code > 4999 || code != static_cast<int>(code)))
        return fail("speech_socket_close: the code must be 1000 or 3000-4999");
      (*socket)->close(static_cast<std::uint16_t>(code), args.optional_string("reason").value_or(""));
      return Json(nullptr);
    });

    table.add("speech_socket_feed", [this](const Args& args, const Caller& caller) -> Result<Json> {
      const auto source = source_named(args.string("source"));
      if (!source) return fail("speech_socket_feed: the source is \"loopback\" or \"microphone\"");
      auto socket = find(args, caller);
      if (!socket) return fail(socket.error());
      audio_tap().feed(*source, *socket);
      std::lock_guard lock(mutex_);
      if (auto it = sockets_.find(static_cast<std::uint64_t>(args.number("id"))); it != sockets_.end())
        it->second.source = args.string("source");
      return Json(nullptr);
    });

    // What tests and benchmarks look at: whether a reader's audio reaches its socket.
    table.add("speech_socket_stats", [this](const Args&, const Caller& caller) -> Result<Json> {
      Json list = Json::array();
      std::lock_guard lock(mutex_);
      for (const auto& [id, entry] : sockets_) {
        if (entry.label != caller.label || entry.socket->finished()) continue;
        list.push_back({{"id", id},
                        {"source", entry.source.empty() ? Json(nullptr) : Json(entry.source)},
                        {"audioBytes", entry.socket->audio_bytes()}});
      }
      return list;
    });
  }

  // A page's sockets end with it, as its own WebSockets would.
  void window_closed(const std::string& label) override {
    std::vector<std::shared_ptr<SpeechSocket>> ending;
    {
      std::lock_guard lock(mutex_);
      for (auto it = sockets_.begin(); it != sockets_.end();) {
        if (it->second.label == label) {
          ending.push_back(std::move(it->second.socket));
          it = sockets_.erase(it);
        } else {
          ++it;
        }
      }
    }
    // Outside the lock: each waits for its worker.
    ending.clear();
  }

  // The workers emit through the host: they end before it does.
  void shutdown() override {
    std::map<std::uint64_t, Entry> ending;
    {
      std::lock_guard lock(mutex_);
      ending.swap(sockets_);
    }
  }

 private:
  Result<std::shared_ptr<SpeechSocket>> find(const Args& args, const Caller& caller) {
    const double number = args.number("id");
    std::lock_guard lock(mutex_);
    prune();
    auto it = sockets_.find(static_cast<std::uint64_t>(number));
    // Another window's socket is as good as unknown to this one.
    if (number < 0 || it == sockets_.end() || it->second.label != caller.label || it->second.socket->finished())
      return fail("speech socket " + Json(number).dump() + " is not open");
    return it->second.socket;
  }

  // Sockets whose connection ended are let go on the next call (their worker has returned).
  void prune() {
    std::erase_if(sockets_, [](const auto& entry) { return entry.second.socket->finished(); });
  }

  std::atomic<std::uint64_t> next_id_{1};
  std::mutex mutex_;
  std::map<std::uint64_t, Entry> sockets_;
};

std::unique_ptr<Feature> create(Host& host) { return std::make_unique<Speech>(host); }

const FeatureRegistration kRegistered{{"speech", 35, &create}};

}  // namespace
}  // namespace movra::speech
