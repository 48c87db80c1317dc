#pragma once
// One WebSocket to the speech service, made by the host: libcurl connects (and speaks TLS for
// wss:), the RFC 6455 client in websocket_protocol.* frames the bytes, and one worker thread
// per socket sends queued texts and audio and hands received texts to its owner.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/result.h"
#include "speech/audio_shaping.h"
#include "speech/audio_tap.h"
#include "speech/socket_wait.h"
#include "speech/websocket_protocol.h"

namespace movra::speech {

// As long as the page waits for its own sockets to open.
inline constexpr int kOpenTimeoutMs = 6000;
// A service message larger than this ends the connection.
inline constexpr std::size_t kMaxMessageBytes = 1024 * 1024;
// Audio not yet taken by the network beyond the held seconds and about 2 s more: the
// service stopped reading, and the socket is replaced rather than queueing on.
inline constexpr std::size_t kBacklogLimitBytes = kHoldBytes + 64 * 1024;
inline constexpr std::uint16_t kCloseAudioBacklog = 4002;
// How long a close waits for the service's answering close frame.
inline constexpr int kCloseWaitMs = 1000;

struct SocketEvents {
  std::function<void(std::string text)> message;  // a text frame
  std::function<void(std::uint16_t code, std::string reason)>
      closed;  // once, when the connection ends by itself or by close()
};

class SpeechSocket final : public AudioSink {
 public:
  // Connects to the address, completes the handshake and starts the worker; fails with the
  // reason ("HTTP 401: <body>" for a refused upgrade).
  static Result<std::unique_ptr<SpeechSocket>> open(const ws::Endpoint& endpoint,
                                                    const std::vector<std::string>& protocols,
                                                    const std::string& origin, SocketEvents events);
  ~SpeechSocket() override;  // ends the worker without a close event
  SpeechSocket(const SpeechSocket&) = delete;
  SpeechSocket& operator=(const SpeechSocket&) = delete;

  void send_text(std::string text);
  // A chunk of 16 kHz int16 PCM; pauses before it are filled with silence.
  void send_audio(std::vector<std::uint8_t> pcm) override;
  // Code 0: a close frame without a code, as WebSocket.close() without arguments sends.
  void close(std::uint16_t code, std::string reason);
  bool finished() const override { return finished_.load(); }
  // Audio handed to the socket so far (held chunks included), for diagnostics.
  std::uint64_t audio_bytes() const { return audio_bytes_.load(); }

 private:
  struct Item {
    enum class Kind { text, audio, close } kind;
    std::vector<std::uint8_t> data;
    std::uint16_t code = 0;
  };
  explicit SpeechSocket(SocketEvents events);
  Result<Unit> handshake(const ws::Endpoint& endpoint, const std::vector<std::string>& protocols,
                         const std::string& origin);
  void push(Item item);
  void run();
  void queue_frame(ws::Opcode opcode, std::span<const std::uint8_t> payload);
  // Handles what arrived; false once the connection is over.
  bool receive();
  bool flush();
  void finish(std::uint16_t code, std::string reason);

  SocketEvents events_;
  void* curl_ = nullptr;
  curl_socket_t socket_ = CURL_SOCKET_BAD;
  SocketWaiter waiter_;
  ws::FrameDecoder decoder_{kMaxMessageBytes};
  std::string early_bytes_;  // frames that came with the handshake's answer

  std::mutex mutex_;
  std::vector<Item> queue_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> finished_{false};
  std::atomic<std::uint64_t> audio_bytes_{0};

  // The worker's own.
  std::vector<std::uint8_t> out_;
  std::size_t out_offset_ = 0;
  SilenceFill silence_;
  bool closing_ = false;
  std::uint16_t close_code_ = ws::kCloseNormal;
  std::string close_reason_;
  std::int64_t close_deadline_ms_ = 0;
  std::thread worker_;
};

}  // namespace movra::speech
