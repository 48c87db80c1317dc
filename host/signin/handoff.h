#pragma once
// The sign-in handoff: the system browser posts the token pair to a loopback server in the
// host, which turns it into a movra://auth URL for the front end.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/result.h"

namespace movra::signin {

inline constexpr const char* kHandoffHost = "127.0.0.1";
inline constexpr int kHandoffPort = 14201;

// Bytes other than ASCII letters, digits and "-._~" become %XX (upper-case hex).
std::string encode_token(std::string_view token);
std::string signin_url(std::string_view access_token, std::string_view refresh_token);

// Origins allowed to hand over tokens: the service origin, its "www." form, and local
// pages on the loopback host names (any port).
bool origin_allowed(std::string_view origin, std::string_view service_origin);

struct Request {
  std::string method;
  std::string target;                 // path and query as sent
  std::optional<std::string> origin;  // the first Origin header
  std::string body;
};

struct Answer {
  int status;
  std::string body;
  std::optional<std::string> deep_link;  // set when the request handed over a token pair
};

// What the server answers a request; no I/O, so every rule is testable on its own.
Answer decide(const Request& request, std::string_view handoff_path, std::string_view service_origin);

class HandoffServer {
 public:
  virtual ~HandoffServer() = default;
  virtual int port() const = 0;  // the bound port (tests bind port 0)
};

// Binds and serves on a thread of its own, one request at a time, until destroyed.
// deliver runs on the server thread.
Result<std::unique_ptr<HandoffServer>> start_handoff_server(int port, std::string handoff_path,
                                                             std::string service_origin,
                                                             std::function<void(const std::string&)> deliver);

}  // namespace movra::signin
