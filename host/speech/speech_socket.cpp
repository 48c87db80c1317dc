#include "speech/speech_socket.h"

#include <sodium.h>

#include <chrono>

namespace movra::speech {
namespace {

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

CURL* handle(void* curl) { return static_cast<CURL*>(curl); }

// A refused upgrade's body says why (a bad token, no credit): it goes to the page, so only
// its start.
constexpr std::size_t kMaxRefusalBody = 1024;

}  // namespace

SpeechSocket::SpeechSocket(SocketEvents events) : events_(std::move(events)) {}

SpeechSocket::~SpeechSocket() {
  stop_ = true;
  waiter_.wake();
  if (worker_.joinable()) worker_.join();
  if (curl_ != nullptr) curl_easy_cleanup(handle(curl_));
}

Result<std::unique_ptr<SpeechSocket>> SpeechSocket::open(const ws::Endpoint& endpoint,
                                                         const std::vector<std::string>& protocols,
                                                         const std::string& origin, SocketEvents events) {
  std::unique_ptr<SpeechSocket> socket(new SpeechSocket(std::move(events)));
  if (auto shaken = socket->handshake(endpoint, protocols, origin); !shaken) return fail(shaken.error());
  socket->worker_ = std::thread([raw = socket.get()] { raw->run(); });
  return socket;
}

Result<Unit> SpeechSocket::handshake(const ws::Endpoint& endpoint, const std::vector<std::string>& protocols,
                                     const std::string& origin) {
  curl_ = curl_easy_init();
  if (curl_ == nullptr) return fail("libcurl could not start");
  CURL* c = handle(curl_);
  curl_easy_setopt(c, CURLOPT_URL, endpoint.http_url.c_str());
  curl_easy_setopt(c, CURLOPT_CONNECT_ONLY, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(kOpenTimeoutMs));
  // Through a configured proxy only as a tunnel: the upgrade is ours to send.
  curl_easy_setopt(c, CURLOPT_HTTPPROXYTUNNEL, 1L);
  if (CURLcode code = curl_easy_perform(c); code != CURLE_OK) return fail(std::string(curl_easy_strerror(code)));
  if (curl_easy_getinfo(c, CURLINFO_ACTIVESOCKET, &socket_) != CURLE_OK || socket_ == CURL_SOCKET_BAD)
    return fail("the connection has no socket");

  const std::int64_t deadline = now_ms() + kOpenTimeoutMs;
  auto wait = [&](bool want_write) {
    const std::int64_t left = deadline - now_ms();
    if (left <= 0) return false;
    waiter_.wait(socket_, want_write, static_cast<int>(left));
    return true;
  };

  std::uint8_t nonce[16];
  randombytes_buf(nonce, sizeof nonce);
  const std::string key = ws::key_for_nonce(nonce);
  const std::string request = ws::upgrade_request(endpoint, key, origin, protocols);
  for (std::size_t sent_total = 0; sent_total < request.size();) {
    std::size_t sent = 0;
    CURLcode code = curl_easy_send(c, request.data() + sent_total, request.size() - sent_total, &sent);
    if (code == CURLE_AGAIN) {
      if (!wait(true)) return fail("the server did not take the upgrade request in time");
      continue;
    }
    if (code != CURLE_OK) return fail(std::string(curl_easy_strerror(code)));
    sent_total += sent;
  }

  std::string received;
  ws::HandshakeAnswer answer;
  // Reads more, waiting up to the deadline; false when the connection ended or time ran out.
  auto read_more = [&]() -> bool {
    char buffer[4096];
    while (true) {
      std::size_t got = 0;
      CURLcode code = curl_easy_recv(c, buffer, sizeof buffer, &got);
      if (code == CURLE_AGAIN) {
        if (!wait(false)) return false;
        continue;
      }
      if (code != CURLE_OK || got == 0) return false;
      received.append(buffer, got);
      return true;
    }
  };
  while ((answer = ws::parse_handshake_answer(received, key)).state == ws::HandshakeAnswer::State::incomplete) {
    if (!read_more())
      return fail(received.empty() ? "the server did not answer the upgrade" : "the server's answer ended early");
  }
  switch (answer.state) {
    case ws::HandshakeAnswer::State::accepted:
      early_bytes_ = received.substr(answer.head_bytes);
      return Unit{};
    case ws::HandshakeAnswer::State::refused: {
      const std::size_t wanted = std::min(answer.content_length, kMaxRefusalBody);
      while (received.size() - answer.head_bytes < wanted && read_more()) {
      }
      std::string body = received.substr(answer.head_bytes, wanted);
      while (!body.empty() && !ws::valid_utf8(body)) body.pop_back();
      return fail(body.empty() ? answer.error : answer.error + ": " + body);
    }
    default:
      return fail(answer.error);
  }
}

void SpeechSocket::push(Item item) {
  if (finished_) return;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(item));
  }
  waiter_.wake();
}

void SpeechSocket::send_text(std::string text) {
  push({Item::Kind::text, std::vector<std::uint8_t>(text.begin(), text.end())});
}

void SpeechSocket::send_audio(std::vector<std::uint8_t> pcm) {
  audio_bytes_ += pcm.size();
  push({Item::Kind::audio, std::move(pcm)});
}

void SpeechSocket::close(std::uint16_t code, std::string reason) {
  push({Item::Kind::close, std::vector<std::uint8_t>(reason.begin(), reason.end()), code});
}

void SpeechSocket::queue_frame(ws::Opcode opcode, std::span<const std::uint8_t> payload) {
  std::array<std::uint8_t, 4> mask{};
  randombytes_buf(mask.data(), mask.size());
  auto frame = ws::encode_frame(opcode, payload, mask);
  if (out_offset_ > 0 && out_offset_ == out_.size()) {
    out_.clear();
    out_offset_ = 0;
  }
  out_.insert(out_.end(), frame.begin(), frame.end());
}

void SpeechSocket::finish(std::uint16_t code, std::string reason) {
  if (finished_.exchange(true)) return;
  if (events_.closed) events_.closed(code, std::move(reason));
}

bool SpeechSocket::receive() {
  std::vector<ws::Message> messages;
  auto handle_bytes = [&](std::string_view bytes) -> bool {
    if (auto error = decoder_.feed(bytes, messages)) {
      const auto payload = ws::close_payload(error->code, error->reason);
      if (!closing_) queue_frame(ws::Opcode::close, payload);
      flush();
      finish(error->code, error->reason);
      return false;
    }
    for (auto& message : messages) {
      switch (message.kind) {
        case ws::Opcode::text:
          if (!closing_ && events_.message) events_.message(std::move(message.data));
          break;
        case ws::Opcode::ping:
          queue_frame(ws::Opcode::pong,
                      {reinterpret_cast<const std::uint8_t*>(message.data.data()), message.data.size()});
          break;
        case ws::Opcode::close: {
          // Answered with the same code, then the connection is over (the server closes TCP).
          if (!closing_) {
            std::vector<std::uint8_t> echo;
            if (message.close_code != ws::kCloseNoStatus) echo = ws::close_payload(message.close_code, {});
            queue_frame(ws::Opcode::close, echo);
          }
          flush();
          finish(message.close_code, message.data);
          return false;
        }
        default:
          break;
      }
    }
    messages.clear();
    return true;
  };
  if (!early_bytes_.empty()) {
    std::string early = std::move(early_bytes_);
    early_bytes_.clear();
    if (!handle_bytes(early)) return false;
  }
  char buffer[16384];
  while (true) {
    std::size_t got = 0;
    CURLcode code = curl_easy_recv(handle(curl_), buffer, sizeof buffer, &got);
    if (code == CURLE_AGAIN) return true;
    if (code != CURLE_OK || got == 0) {
      // The connection ended without a close frame (or after ours went unanswered).
      if (closing_)
        finish(close_code_, close_reason_);
      else
        finish(ws::kCloseAbnormal, "");
      return false;
    }
    if (!handle_bytes({buffer, got})) return false;
  }
}

bool SpeechSocket::flush() {
  while (out_offset_ < out_.size()) {
    std::size_t sent = 0;
    CURLcode code = curl_easy_send(handle(curl_), out_.data() + out_offset_, out_.size() - out_offset_, &sent);
    if (code == CURLE_AGAIN) return true;
    if (code != CURLE_OK) {
      finish(ws::kCloseAbnormal, "");
      return false;
    }
    out_offset_ += sent;
  }
  out_.clear();
  out_offset_ = 0;
  return true;
}

void SpeechSocket::run() {
  std::vector<Item> items;
  while (!stop_ && !finished_) {
    int timeout = -1;
    if (closing_) {
      timeout = static_cast<int>(std::max<std::int64_t>(0, close_deadline_ms_ - now_ms()));
    } else if (silence_.pending()) {
      timeout = static_cast<int>(kSilenceTickMs);
    }
    const WaitResult ready = waiter_.wait(socket_, out_offset_ < out_.size(), timeout);
    if (stop_) break;
    {
      std::lock_guard lock(mutex_);
      items.swap(queue_);
    }
    for (auto& item : items) {
      if (closing_) break;
      switch (item.kind) {
        case Item::Kind::text:
          queue_frame(ws::Opcode::text, item.data);
          break;
        case Item::Kind::audio:
          if (std::size_t silence = silence_.due(now_ms()); silence > 0)
            queue_frame(ws::Opcode::binary, std::vector<std::uint8_t>(silence, 0));
          queue_frame(ws::Opcode::binary, item.data);
          silence_.sent(now_ms());
          break;
        case Item::Kind::close:
          close_code_ = item.code == 0 ? ws::kCloseNoStatus : item.code;
          close_reason_.assign(item.data.begin(), item.data.end());
          queue_frame(ws::Opcode::close,
                      item.code == 0 ? std::vector<std::uint8_t>{} : ws::close_payload(item.code, close_reason_));
          closing_ = true;
          close_deadline_ms_ = now_ms() + kCloseWaitMs;
          break;
      }
    }
    items.clear();
    if (!closing_) {
      if (std::size_t silence = silence_.due(now_ms()); silence > 0)
        queue_frame(ws::Opcode::binary, std::vector<std::uint8_t>(silence, 0));
    }
    if (ready.failed) {
      finish(closing_ ? close_code_ : ws::kCloseAbnormal, closing_ ? close_reason_ : "");
      break;
    }
    if (!receive()) break;
    if (!flush()) break;
    if (out_.size() - out_offset_ > kBacklogLimitBytes) {
      const std::string reason = "audio-backlog";
      out_.clear();
      out_offset_ = 0;
      queue_frame(ws::Opcode::close, ws::close_payload(kCloseAudioBacklog, reason));
      flush();
      finish(kCloseAudioBacklog, reason);
      break;
    }
    if (closing_ && now_ms() >= close_deadline_ms_) {
      finish(close_code_, close_reason_);
      break;
    }
  }
}

}  // namespace movra::speech
