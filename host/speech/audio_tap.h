#pragma once
// Where a native capture's chunks go: to the pages as events, until the page hands the
// source to a speech socket; from then on straight into that socket. From capture start
// the newest few seconds are held, so that what is said while the socket opens (or while
// it is replaced) reaches the next socket in order.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "speech/audio_shaping.h"

namespace movra::speech {

enum class Source : std::uint8_t { loopback, microphone };

std::optional<Source> source_named(std::string_view name);

// What a fed source writes to: a speech socket, or a test's recorder.
class AudioSink {
 public:
  virtual ~AudioSink() = default;
  virtual void send_audio(std::vector<std::uint8_t> pcm) = 0;
  virtual bool finished() const = 0;
};

class AudioTap {
 public:
  // A capture of the source starts: nothing held, its chunks go to the pages.
  void capture_started(Source source);
  // It stopped: what was held and the socket it fed are let go.
  void capture_stopped(Source source);
  // A chunk from the capture thread (the loopback's is soft-clipped on its way to a
  // socket). True when the pages are not to get it as an event.
  bool deliver(Source source, std::vector<std::uint8_t> pcm);
  // The source's chunks go to `sink` from now on, the held ones first.
  void feed(Source source, const std::shared_ptr<AudioSink>& sink);

 private:
  struct Route {
    AudioHold hold;
    std::weak_ptr<AudioSink> sink;
    bool fed = false;  // a page took the source over since the capture started
  };
  std::mutex mutex_;
  std::array<Route, 2> routes_;
};

// The host's one tap, shared by the capture commands and the speech sockets.
AudioTap& audio_tap();

}  // namespace movra::speech
