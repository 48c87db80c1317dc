// The host's entry points for the system-audio loopback and the microphone, bound
// to this platform's devices.
#pragma once

#include <memory>

#include "loopback/loopback_capture.h"

namespace movra::capture {

// The platform's default-playback-device loopback source and default-input source
// (defined by the backend that CMake picks: linux/ today, windows/ later).
std::unique_ptr<LoopbackSource> make_system_loopback_source();
std::unique_ptr<LoopbackSource> make_system_microphone_source();

// Never reports a device failure: those happen later on the capture thread and
// reach on_log as "<backend> loopback error: <step>: <system text>".
inline bool start_system_audio_capture(ChunkHandler on_chunk, LogHandler on_log) {
  return start_loopback_capture(&make_system_loopback_source, std::move(on_chunk), std::move(on_log));
}

inline void stop_system_audio_capture() { stop_loopback_capture(); }

// The default input device: the same chunks, and a device that fails or goes away
// after the start ends the capture with "<backend> microphone error: <step>: <text>"
// on on_log. on_ready tells the caller whether the device started.
inline bool start_microphone_capture(CaptureHandlers handlers) {
  return start_capture(CaptureChannel::microphone, &make_system_microphone_source, std::move(handlers));
}

inline void stop_microphone_capture() { stop_capture(CaptureChannel::microphone); }

}  // namespace movra::capture
