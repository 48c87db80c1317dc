#include "speech/audio_tap.h"

namespace movra::speech {

std::optional<Source> source_named(std::string_view name) {
  if (name == "loopback") return Source::loopback;
  if (name == "microphone") return Source::microphone;
  return std::nullopt;
}

void AudioTap::capture_started(Source source) {
  std::lock_guard lock(mutex_);
  Route& route = routes_[static_cast<std::size_t>(source)];
  route.hold.clear();
  route.sink.reset();
  route.fed = false;
}

void AudioTap::capture_stopped(Source source) { capture_started(source); }

bool AudioTap::deliver(Source source, std::vector<std::uint8_t> pcm) {
  if (source == Source::loopback) soft_clip_pcm16(pcm);
  std::shared_ptr<AudioSink> sink;
  {
    std::lock_guard lock(mutex_);
    Route& route = routes_[static_cast<std::size_t>(source)];
    sink = route.sink.lock();
    if (!sink || sink->finished()) {
      // Between sockets (the page replaces one that closed), the chunks wait for the next.
      route.hold.push(std::move(pcm));
      return route.fed;
    }
  }
  sink->send_audio(std::move(pcm));
  return true;
}

void AudioTap::feed(Source source, const std::shared_ptr<AudioSink>& sink) {
  std::lock_guard lock(mutex_);
  Route& route = routes_[static_cast<std::size_t>(source)];
  // Under the lock, so that no new chunk overtakes the held ones.
  for (auto& chunk : route.hold.take()) sink->send_audio(std::move(chunk));
  route.sink = sink;
  route.fed = true;
}

AudioTap& audio_tap() {
  static AudioTap tap;
  return tap;
}

}  // namespace movra::speech
