// System-audio loopback capture: one process-wide running flag and at most one
// detached capture thread that polls the device every 40 ms and delivers 640-sample
// 16 kHz chunks. Failures after start only reach the log handler.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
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

// Sets the running flag. When it was clear, waits for a capture thread that is
// still finishing after a stop (at most one 40 ms cycle), then starts a new
// detached thread and returns without waiting for the device. Returns true when
// this call started a thread, false when capture was already running.
bool start_loopback_capture(SourceFactory make_source, ChunkHandler on_chunk, LogHandler on_log);

// Clears the running flag; the thread ends within one cycle. Harmless when idle.
void stop_loopback_capture();

// The running flag: a capture thread exists or is being created.
bool loopback_capture_running();

// Waits until no capture thread exists any more (for shutdown and tests).
// Returns false on timeout.
bool wait_for_loopback_idle(std::chrono::milliseconds timeout);

}  // namespace movra::capture
