#include "loopback/loopback_capture.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "loopback/payload.h"

namespace movra::capture {
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(40);

struct CaptureState {
  // The process-wide running flag.
  std::atomic<bool> running{false};
  // Bumped by every start that creates a thread. A thread whose generation is no
  // longer current has been superseded: it stops even though a new start has set
  // the flag again, and it must not clear the flag that now belongs to its successor.
  std::atomic<std::uint64_t> generation{0};
  std::mutex mutex;
  std::condition_variable idle;
  bool thread_alive = false;  // guarded by mutex
};

// Never destroyed: a detached thread may still touch it while static objects of
// the process are being torn down.
CaptureState& state(CaptureChannel channel) {
  static auto* states = new CaptureState[2];
  return states[channel == CaptureChannel::microphone ? 1 : 0];
}

struct Handlers : CaptureHandlers {
  bool ready_sent = false;  // only touched by the capture thread (its own copy)

  void log(LogLevel level, const std::string& line) const {
    if (on_log) on_log(level, line);
  }
  void ready(const std::optional<std::string>& failure) {
    if (ready_sent) return;
    ready_sent = true;
    if (on_ready) on_ready(failure);
  }
};

// The device work of one capture; returns the failure text when it ends with one.
std::optional<std::string> run_session(LoopbackSource& source, Handlers& handlers,
                                       const std::function<bool()>& keep_running) {
  const std::string name(source.log_name());
  const StopRequested stop_requested = [&keep_running] { return !keep_running(); };
  // A failure caused by a stop while the device was still opening is no failure.
  auto format = source.open(stop_requested);
  if (!format) return keep_running() ? std::optional(format.error().text()) : std::nullopt;
  handlers.log(LogLevel::info, name + ": " + describe(*format));
  if (format->kind() == SampleKind::unsupported) {
    return "GetMixFormat: unsupported sample format " + describe(*format);
  }
  if (auto started = source.start(stop_requested); !started) {
    return keep_running() ? std::optional(started.error().text()) : std::nullopt;
  }
  handlers.log(LogLevel::info, name + " capture started");
  handlers.ready(std::nullopt);

  LoopbackChunker chunker(*format);
  std::optional<std::string> failure;
  while (keep_running()) {
    std::this_thread::sleep_for(kPollInterval);
    auto drained = source.drain([&](const Packet& packet) { chunker.append(packet); });
    chunker.emit_chunks([&](std::span<const std::uint8_t> pcm) {
      if (handlers.on_chunk) handlers.on_chunk(loopback_payload_base64(pcm));
    });
    if (!drained) {
      failure = drained.error().text();
      break;
    }
  }
  source.stop();
  if (!failure) handlers.log(LogLevel::info, name + " capture stopped");
  return failure;
}

void capture_thread(CaptureState& s, const SourceFactory& make_source, Handlers handlers, std::uint64_t generation) {
  auto keep_running = [&s, generation] { return s.running.load() && s.generation.load() == generation; };

  std::string name = "loopback";
  std::optional<std::string> failure;
  // An exception escaping a detached thread would terminate the whole host.
  try {
    std::unique_ptr<LoopbackSource> source = make_source ? make_source() : nullptr;
    if (!source) {
      failure = "Capture: no loopback source on this platform";
    } else {
      name = std::string(source->log_name());
      failure = run_session(*source, handlers, keep_running);
    }
  } catch (const std::exception& e) {
    failure = std::string("Capture: ") + e.what();
  } catch (...) {
    failure = "Capture: unknown exception";
  }
  try {
    if (failure) handlers.log(LogLevel::error, name + " error: " + *failure);
    handlers.ready(failure ? failure : std::optional<std::string>("Capture: stopped before the device started"));
  } catch (...) {
  }
  {
    std::lock_guard lock(s.mutex);
    if (s.generation.load() == generation) s.running.exchange(false);
    s.thread_alive = false;
  }
  s.idle.notify_all();
}

}  // namespace

bool start_capture(CaptureChannel channel, SourceFactory make_source, CaptureHandlers handlers) {
  CaptureState& s = state(channel);
  std::unique_lock lock(s.mutex);
  if (s.running.exchange(true)) return false;
  // Supersede a thread still finishing after a stop, and wait for it, so two
  // threads never hold the device at once and its end cannot clear our flag.
  const std::uint64_t generation = s.generation.fetch_add(1) + 1;
  s.idle.wait(lock, [&s] { return !s.thread_alive; });
  s.thread_alive = true;
  const Handlers owned{std::move(handlers)};
  try {
    std::thread(capture_thread, std::ref(s), std::move(make_source), owned, generation).detach();
  } catch (const std::system_error& e) {
    // Out of threads: capture is simply not running, like any other start failure.
    s.thread_alive = false;
    s.running.exchange(false);
    lock.unlock();
    s.idle.notify_all();
    const std::string text = std::string("Thread: ") + e.what();
    if (owned.on_log) owned.on_log(LogLevel::error, "capture error: " + text);
    if (owned.on_ready) owned.on_ready(text);
    return false;
  }
  return true;
}

void stop_capture(CaptureChannel channel) { state(channel).running.exchange(false); }

bool capture_running(CaptureChannel channel) { return state(channel).running.load(); }

bool wait_for_capture_idle(CaptureChannel channel, std::chrono::milliseconds timeout) {
  CaptureState& s = state(channel);
  std::unique_lock lock(s.mutex);
  return s.idle.wait_for(lock, timeout, [&s] { return !s.thread_alive; });
}

}  // namespace movra::capture
