#pragma once
// The sign-in handoff: the system browser posts the token pair, sealed to the one-time key
// of a sign-in this client started, to a loopback server in the host, which opens it and
// turns it into a movra://auth URL for the front end.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "signin/sealed_signin.h"

namespace movra::signin {

inline constexpr const char* kHandoffHost = "127.0.0.1";
inline constexpr int kHandoffPort = 14201;

// Bytes other than ASCII letters, digits and "-._~" become %XX (upper-case hex).
std::string encode_token(std::string_view token);
std::string signin_url(std::string_view access_token, std::string_view refresh_token);
// The sign-in URL of a hand-over that answered a sign-in of this client: the ticket names
// that sign-in to the front end, which then takes the pair without asking.
std::string signin_url(std::string_view access_token, std::string_view refresh_token, std::string_view ticket);

// Origins allowed to hand over tokens: the service origin, its "www." form, and local
// pages on the loopback host names: "http://localhost:" or "http://127.0.0.1:" followed by a
// port number and nothing else.
bool origin_allowed(std::string_view origin, std::string_view service_origin);

// Whether a request target is the handoff path, alone or followed by a query.
bool is_handoff_target(std::string_view target, std::string_view handoff_path);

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

// Opens the sealed box of a hand-over: PendingSignIns::open, or a stand-in in tests.
using Opener = std::function<std::optional<Opened>(std::string_view sealed_base64)>;

// What the server answers a request; no I/O, so every rule is testable on its own. The
// body is {"sealed": base64 of a sealed box}; the box holds {"access_token", "refresh_token",
// "proof"}, and a successful answer's body is the proof, which only the holder of the key
// can know.
Answer decide(const Request& request, std::string_view handoff_path, std::string_view service_origin,
              const Opener& open);

// What one connection may send. A browser's hand-over is a few hundred bytes of headers
// and a body of a few kilobytes.
struct RequestLimits {
  std::size_t max_header_bytes = 16 * 1024;  // request line and headers together
  std::size_t max_headers = 64;
  std::size_t max_body = 64 * 1024;
};

// Reading a request from the bytes received so far.
struct Parsed {
  enum class State { NeedMore, Complete, Refused };
  State state = State::NeedMore;
  Request request;   // Complete
  Answer refusal{};  // Refused: the answer to send before closing
};
Parsed parse_request(std::string_view bytes, const RequestLimits& limits = {});

// The whole HTTP/1.1 response, with the CORS headers every answer carries.
std::string http_response(const Answer& answer);

class HandoffServer {
 public:
  virtual ~HandoffServer() = default;
  virtual int port() const = 0;  // the bound port (tests bind port 0)
};

// Binds and serves on a thread of its own until destroyed: every connection is read side by
// side, each within one deadline for its whole request, so slow or flooding clients hold
// no one else up. open and deliver run on the server thread.
Result<std::unique_ptr<HandoffServer>> start_handoff_server(int port, std::string handoff_path,
                                                            std::string service_origin, Opener open,
                                                            std::function<void(const std::string&)> deliver);

}  // namespace movra::signin
