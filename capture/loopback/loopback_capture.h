// Native audio capture, one channel per device kind (the system's output, the
// microphone): each channel has one process-wide running flag and at most one
// detached capture thread that polls its device every 40 ms and delivers 640-sample
// 16 kHz chunks. Failures reach the log handler, and the ready handler when they
// happen before the device started.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "loopback/loopback_source.h"

namespace movra::capture {

enum class LogLevel { info, error };

// Receives each 40 ms chunk as Base64 of the little-endian int16 bytes, on the
// capture thread.
using ChunkHandler = std::function<void(std::string_view base64_payload)>;
// Receives complete log lines, on the capture thread.
using LogHandler = std::function<void(LogLevel level, std::string_view line)>;
using SourceFactory = std::function<std::unique_ptr<LoopbackSource>()>;
// Called once per capture thread, on it: with no text once the device has started,
// with the failure text when it failed (or the capture was stopped) before that.
using ReadyHandler = std::function<void(const std::optional<std::string>& failure)>;

// Independent capture channels: each has its own flag and thread.
enum class CaptureChannel : std::uint8_t { system_audio, microphone };

struct CaptureHandlers {
  ChunkHandler on_chunk;
  LogHandler on_log;
  ReadyHandler on_ready;  // may be empty
};

// Sets the channel's running flag. When it was clear, waits for a capture thread that is
// still finishing after a stop (at most one 40 ms cycle), then starts a new
// detached thread and returns without waiting for the device. Returns true when
// this call started a thread, false when capture was already running.
bool start_capture(CaptureChannel channel, SourceFactory make_source, CaptureHandlers handlers);

// Clears the running flag; the thread ends within one cycle. Harmless when idle.
void stop_capture(CaptureChannel channel);

// The running flag: a capture thread exists or is being created.
bool capture_running(CaptureChannel channel);

// Waits until the channel has no capture thread any more (for shutdown and tests).
// Returns false on timeout.
bool wait_for_capture_idle(CaptureChannel channel, std::chrono::milliseconds timeout);

// The system-audio channel.
inline bool start_loopback_capture(SourceFactory make_source, ChunkHandler on_chunk, LogHandler on_log) {
  return start_capture(CaptureChannel::system_audio, std::move(make_source),
                       {std::move(on_chunk), std::move(on_log), nullptr});
}
inline void stop_loopback_capture() { stop_capture(CaptureChannel::system_audio); }
inline bool loopback_capture_running() { return capture_running(CaptureChannel::system_audio); }
inline bool wait_for_loopback_idle(std::chrono::milliseconds timeout) {
  return wait_for_capture_idle(CaptureChannel::system_audio, timeout);
}

}  // namespace movra::capture
