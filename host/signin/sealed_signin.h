#pragma once
// One-time keys of the sign-ins this client started. The browser page seals the token pair
// to the key the client put in the sign-in address (a libsodium sealed box), so whoever
// else listens on the loopback port gets nothing it can use, and the answer of the client
// that opened the box proves to the page that the pair arrived.
#include <sodium.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace movra::signin {

// What a sealed hand-over opened to, and which sign-in of this client it answers.
struct Opened {
  std::string plaintext;
  std::string ticket;
};

class PendingSignIns {
 public:
  using Clock = std::chrono::steady_clock;

  struct Started {
    std::string key;     // the public key, base64url without padding: goes into the sign-in address
    std::string ticket;  // a secret between host and front end naming this sign-in; never leaves the client
  };

  explicit PendingSignIns(std::size_t capacity = 4, Clock::duration lifetime = std::chrono::minutes(30));
  ~PendingSignIns();
  PendingSignIns(const PendingSignIns&) = delete;
  PendingSignIns& operator=(const PendingSignIns&) = delete;

  // A fresh key pair; the oldest pending one makes room when all places are taken.
  Started begin(Clock::time_point now = Clock::now());

  // Opens a sealed box (standard or URL-safe base64) with the pending keys. The key that
  // opens it is used up; an expired key opens nothing.
  std::optional<Opened> open(std::string_view sealed_base64, Clock::time_point now = Clock::now());

  std::size_t pending() const;

 private:
  struct Pending {
    std::array<unsigned char, crypto_box_PUBLICKEYBYTES> public_key{};
    std::array<unsigned char, crypto_box_SECRETKEYBYTES> secret_key{};
    std::string ticket;
    Clock::time_point expires;
  };
  void forget(std::vector<Pending>::iterator it);
  void drop_expired(Clock::time_point now);

  std::size_t capacity_;
  Clock::duration lifetime_;
  mutable std::mutex mutex_;
  std::vector<Pending> pending_;  // oldest first
};

// URL-safe base64 without padding, as the sign-in address carries the key.
std::string base64url(const unsigned char* bytes, std::size_t size);

}  // namespace movra::signin
