// The sign-in handoff server reads whatever any local process or web page sends to
// 127.0.0.1:14201. The input is split at random points, as TCP may deliver it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "check.h"
#include "signin/handoff.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using movra::signin::Parsed;
  // Small limits, so the fuzzer reaches them.
  const movra::signin::RequestLimits limits{1024, 16, 512};
  std::string bytes(reinterpret_cast<const char*>(data), size);
  Parsed parsed;
  for (std::size_t end = 0; end <= bytes.size(); end += 7) {
    parsed = movra::signin::parse_request(std::string_view(bytes).substr(0, end), limits);
    if (parsed.state != Parsed::State::NeedMore) break;
  }
  if (parsed.state == Parsed::State::NeedMore) parsed = movra::signin::parse_request(bytes, limits);
  if (parsed.state == Parsed::State::Refused) {
    FUZZ_CHECK(parsed.refusal.status >= 400);
    FUZZ_CHECK(!parsed.refusal.deep_link);
    FUZZ_CHECK(movra::signin::http_response(parsed.refusal).starts_with("HTTP/1.1 "));
    return 0;
  }
  if (parsed.state != Parsed::State::Complete) return 0;
  FUZZ_CHECK(parsed.request.body.size() <= limits.max_body);
  // A stand-in for the one-time key: the "box" opens to itself, so the fuzzer reaches the
  // token pair inside as easily as the request around it.
  const movra::signin::Opener open = [](std::string_view sealed) {
    return std::optional<movra::signin::Opened>(movra::signin::Opened{std::string(sealed), "ticket"});
  };
  auto answer = movra::signin::decide(parsed.request, "/desktop-auth/handoff", "https://movra.example", open);
  if (answer.deep_link) {
    FUZZ_CHECK(answer.deep_link->starts_with("movra://auth?access_token="));
    // Tokens are percent-encoded: nothing of the request can add a parameter or a space.
    FUZZ_CHECK(answer.deep_link->find_first_of(" #\r\n") == std::string::npos);
  }
  FUZZ_CHECK(movra::signin::http_response(answer).starts_with("HTTP/1.1 "));
  return 0;
}
