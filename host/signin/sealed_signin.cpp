#include "signin/sealed_signin.h"

#include <algorithm>
#include <stdexcept>

namespace movra::signin {
namespace {

// The largest hand-over worth opening: two tokens of a few kilobytes and a proof.
constexpr std::size_t kMaxSealed = 48 * 1024;

std::optional<std::vector<unsigned char>> decode(std::string_view text) {
  std::vector<unsigned char> bytes(text.size());
  for (int variant : {sodium_base64_VARIANT_ORIGINAL, sodium_base64_VARIANT_URLSAFE_NO_PADDING,
                      sodium_base64_VARIANT_URLSAFE, sodium_base64_VARIANT_ORIGINAL_NO_PADDING}) {
    std::size_t size = 0;
    const char* end = nullptr;
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &size, &end, variant) == 0 &&
        end == text.data() + text.size()) {
      bytes.resize(size);
      return bytes;
    }
  }
  return std::nullopt;
}

}  // namespace

std::string base64url(const unsigned char* bytes, std::size_t size) {
  std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes, size, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  out.resize(out.find('\0'));
  return out;
}

PendingSignIns::PendingSignIns(std::size_t capacity, Clock::duration lifetime)
    : capacity_(std::max<std::size_t>(capacity, 1)), lifetime_(lifetime) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
}

PendingSignIns::~PendingSignIns() {
  for (auto& p : pending_) sodium_memzero(p.secret_key.data(), p.secret_key.size());
}

void PendingSignIns::forget(std::vector<Pending>::iterator it) {
  sodium_memzero(it->secret_key.data(), it->secret_key.size());
  pending_.erase(it);
}

void PendingSignIns::drop_expired(Clock::time_point now) {
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (it->expires <= now) {
      forget(it);
    } else {
      ++it;
    }
  }
}

PendingSignIns::Started PendingSignIns::begin(Clock::time_point now) {
  Pending p;
  crypto_box_keypair(p.public_key.data(), p.secret_key.data());
  unsigned char ticket[16];
  randombytes_buf(ticket, sizeof ticket);
  p.ticket = base64url(ticket, sizeof ticket);
  p.expires = now + lifetime_;
  Started started{base64url(p.public_key.data(), p.public_key.size()), p.ticket};

  std::lock_guard lock(mutex_);
  drop_expired(now);
  if (pending_.size() >= capacity_) forget(pending_.begin());
  pending_.push_back(p);
  sodium_memzero(p.secret_key.data(), p.secret_key.size());
  return started;
}

std::optional<Opened> PendingSignIns::open(std::string_view sealed_base64, Clock::time_point now) {
  if (sealed_base64.size() > kMaxSealed * 4 / 3 + 4) return std::nullopt;
  auto sealed = decode(sealed_base64);
  if (!sealed || sealed->size() <= crypto_box_SEALBYTES) return std::nullopt;
  std::string plaintext(sealed->size() - crypto_box_SEALBYTES, '\0');

  std::lock_guard lock(mutex_);
  drop_expired(now);
  for (auto it = pending_.begin(); it != pending_.end(); ++it) {
    if (crypto_box_seal_open(reinterpret_cast<unsigned char*>(plaintext.data()), sealed->data(), sealed->size(),
                             it->public_key.data(), it->secret_key.data()) != 0)
      continue;
    Opened opened{std::move(plaintext), it->ticket};
    forget(it);
    return opened;
  }
  return std::nullopt;
}

std::size_t PendingSignIns::pending() const {
  std::lock_guard lock(mutex_);
  return pending_.size();
}

}  // namespace movra::signin
